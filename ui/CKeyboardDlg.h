#pragma once

#include <vector>

#include <wx/dialog.h>

#include "text/CSecretString.h"
#include "ui/CKey.h"

class wxTextCtrl;

// The on-screen keyboard: a password typed with the mouse. The keys are
// painted by the window and hit-tested against their rectangles; characters
// are typed when the button is released, special keys act when it is pressed.
// The keys' places and labels are CKeyboardLayout's. Ends with 1 when Enter
// is clicked; the close box ends it with wxID_CANCEL.
class CKeyboardDlg : public wxDialog {
public:
    // The keyboard's identifier as every caller opens it.
    static constexpr int kDialogId = 202;
    // Special key numbers, in building order.
    enum SpecialKey { BckSpc = 0, Tab, CpLk, Enter, ShiftLeft, ShiftRight, AltLeft, Space, AltRight };

    CKeyboardDlg();
    // The keyboard as every caller opens it: identifier kDialogId, the
    // title "Klawiatura" through the toolkit's translation lookup, 350 x 170
    // with caption, system menu, close box and resizable border.
    explicit CKeyboardDlg(wxWindow* parent);
    CKeyboardDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(350, 170),
                 long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    ~CKeyboardDlg() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(350, 170),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);

    // The echo field keeps the place it was built at; the toolkit would
    // otherwise stretch a window's only child over its whole client area.
    bool Layout() override;

    void OnInitDialog(wxInitDialogEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);

    CSecretString typedText;       // preset by the caller, read after the modal run
    wxTextCtrl* display = nullptr; // masked echo of typedText, a child window
    std::vector<CKey> charKeys;
    std::vector<CKey> specialKeys;
    int lastCharKey = -1;
    int lastSpecialKey = -1;
    int layoutIndex = 0;
    bool shiftOn = false;
    bool altOn = false;
    bool capsOn = false;
    bool keysBuilt = false;

private:
    void BuildKeys();
    void ProcessSpecialKey(int number);
    void ToggleMark(CKey& key);
    void SetMark(CKey& key, bool pressed);
    void ShowTypedText();

    wxDECLARE_DYNAMIC_CLASS(CKeyboardDlg);
    wxDECLARE_EVENT_TABLE();
};
