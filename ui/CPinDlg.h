#pragma once

#include <wx/dialog.h>

#include "codes/ResultCode.h"
#include "keys/PinRule.h"
#include "text/CSecretString.h"
#include "text/String.h"
#include "ui/wxButtonEx.h"
#include "ui/wxStaticTextEx.h"
#include "ui/wxTextCtrlEx.h"

// Asks for the card's current password and a new one typed twice. Ends with
// 1 only when the two new entries agree; the caller then reads currentText
// and newText (UTF-8), which wipe themselves.
class CPinDlg : public wxDialog {
public:
    static constexpr int ID_OK = rc::kDialogOk;
    static constexpr int ID_CANCEL = rc::kDialogCancel;
    static constexpr int ID_CURRENT = 202;
    static constexpr int ID_NEW = 203;
    static constexpr int ID_REPEAT = 204;
    static constexpr int ID_CURRENT_LABEL = 226;
    static constexpr int ID_NEW_LABEL = 227;
    static constexpr int ID_REPEAT_LABEL = 228;
    static constexpr int ID_RULE = 229;
    // The card password change, the only mode in use (0 becomes this).
    static constexpr int MODE_CHANGE = 4;

    CPinDlg();
    CPinDlg(wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxCAPTION | wxTAB_TRAVERSAL | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxTAB_TRAVERSAL | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    void CreateControls();

    // Non-zero: fields -> texts; 0: texts -> fields, captions -> labels.
    bool UpdateData(short save);

    int32_t mode = 0;
    wxButtonEx cancelButton;
    wxButtonEx okButton;
    wxTextCtrlEx currentField;
    wxTextCtrlEx newField;
    wxTextCtrlEx repeatField;
    wxStaticTextEx currentLabel;
    wxStaticTextEx newLabel;
    wxStaticTextEx repeatLabel;
    // The rule a new PIN keeps, said under the buttons.
    wxStaticTextEx ruleText;
    PinRule rule;
    CSecretString currentText;
    CSecretString newText;
    CSecretString repeatText;
    String currentCaption;
    String newCaption;
    String repeatCaption;

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);
    void FitCaptions();
    void ShowRule();

    wxDECLARE_DYNAMIC_CLASS(CPinDlg);
    wxDECLARE_EVENT_TABLE();
};
