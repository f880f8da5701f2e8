#pragma once

#include <wx/dialog.h>

#include "codes/ResultCode.h"
#include "keys/PinRule.h"
#include "text/CSecretString.h"
#include "text/String.h"
#include "ui/wxButtonEx.h"
#include "ui/wxStaticTextEx.h"
#include "ui/wxTextCtrlEx.h"

// Asks twice for the PIN a blank card is to receive. Ends with 1 only when
// both entries agree; the caller then reads newText (UTF-8), which wipes
// itself.
class CPinPukDlg : public wxDialog {
public:
    static constexpr int ID_OK = rc::kDialogOk;
    static constexpr int ID_CANCEL = rc::kDialogCancel;
    static constexpr int ID_REPEAT = 204;
    static constexpr int ID_NEW = 205;
    static constexpr int ID_REPEAT_LABEL = 228;
    static constexpr int ID_NEW_LABEL = 229;
    static constexpr int ID_RULE = 230;

    CPinPukDlg();
    CPinPukDlg(wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // Non-zero: fields -> texts; 0: texts -> fields, captions -> labels.
    bool UpdateData(short save);

    CSecretString newText;
    CSecretString repeatText;
    String newCaption;
    String repeatCaption;
    wxStaticTextEx repeatLabel;
    wxStaticTextEx newLabel;
    // The rule a new PIN keeps, said under the buttons.
    wxStaticTextEx ruleText;
    PinRule rule;
    wxTextCtrlEx repeatField;
    wxTextCtrlEx newField;
    wxButtonEx okButton;
    wxButtonEx cancelButton;

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(CPinPukDlg);
    wxDECLARE_EVENT_TABLE();
};
