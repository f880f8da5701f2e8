#pragma once

#include <wx/dialog.h>

#include "codes/ResultCode.h"
#include "text/CSecretString.h"
#include "text/String.h"
#include "ui/wxBitmapButtonEx.h"
#include "ui/wxButtonEx.h"
#include "ui/wxStaticTextEx.h"
#include "ui/wxTextCtrlEx.h"

// Asks for one password (the card PIN): a caption, a password entry with the
// on-screen keyboard button, "OK" and "Cancel". The caller sets the members,
// runs it modally, reads `password` and destroys it. Ends with 1 (OK) or 2.
class CPasswordDialog : public wxDialog {
public:
    enum ControlId {
        ID_OK = rc::kDialogOk,
        ID_CANCEL = rc::kDialogCancel,
        ID_KEYBOARD = 3,
        ID_PASSWORD = 201,
        ID_PROMPT = 235,
    };

    CPasswordDialog();
    // `size` is in the callers' units and multiplied by 1.6.
    CPasswordDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(180, 40),
                    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    ~CPasswordDialog() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(180, 40),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    void CreateControls();

    // Moves the members into the controls (false) or back (true).
    bool UpdateData(bool save);

    void OnInitDialog(wxInitDialogEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnKeyboard(wxCommandEvent& event);

    wxTextCtrlEx passwordEdit;
    wxBitmapButtonEx keyboardButton;
    wxButtonEx okButton;
    wxButtonEx cancelButton;
    wxStaticTextEx promptLabel;

    CSecretString password;  // in: the entry's first text; out: the password
    String prompt;      // the caption
    String subject;     // the key's label; not shown
    int mode = 0;       // set by callers; the dialog works in mode 4
    bool hideCancel = false;
    int failed = -1;    // 0 after "OK"

private:
    void ArrangeControls();
    void OnPasswordEnter(wxCommandEvent& event);

    int createdWidth_ = 0;

    wxDECLARE_DYNAMIC_CLASS(CPasswordDialog);
    wxDECLARE_EVENT_TABLE();
};
