/*
 * Mouse presses and releases become text here through the pressed flags of the two key tables:
 * OnLeftDown sets a mark, and OnLeftUp types the caption of the marked character key.
 * ProcessSpecialKey edits typedText or flips a modifier, then rewrites the character captions,
 * which are both what is drawn and what is typed. The tables are filled by OnInitDialog, so
 * painting and clicks do nothing until keysBuilt is set. typedText holds the real text, and
 * ShowTypedText copies it to the masked field.
 */
#include "ui/CKeyboardDlg.h"

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

#include "codes/ResultCode.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/CKeyboardLayout.h"

namespace {

// The same number as kDialogId; the code reaches the field through display, not by its identifier.
constexpr int kDisplayId = 202;

const wxColour& KeyFill()
{
    static const wxColour grey(160, 160, 160);
    return grey;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CKeyboardDlg, wxDialog);

wxBEGIN_EVENT_TABLE(CKeyboardDlg, wxDialog)
    EVT_INIT_DIALOG(CKeyboardDlg::OnInitDialog)
    EVT_PAINT(CKeyboardDlg::OnPaint)
    EVT_LEFT_DOWN(CKeyboardDlg::OnLeftDown)
    // The toolkit reports the second of two quick clicks as a double click
    // only; it is a key press all the same (a PIN may repeat a character).
    EVT_LEFT_DCLICK(CKeyboardDlg::OnLeftDown)
    EVT_LEFT_UP(CKeyboardDlg::OnLeftUp)
    EVT_LEAVE_WINDOW(CKeyboardDlg::OnLeaveWindow)
wxEND_EVENT_TABLE()

CKeyboardDlg::CKeyboardDlg() = default;

CKeyboardDlg::CKeyboardDlg(wxWindow* parent)
    : CKeyboardDlg(parent, kDialogId, wxGetTranslation("Klawiatura"))
{
}

CKeyboardDlg::CKeyboardDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

CKeyboardDlg::~CKeyboardDlg()
{
    // display is still null if the dialog was never created or its creation failed. ChangeValue
    // empties the field without sending a text event, which SetValue would do.
    if (display)
        display->ChangeValue(wxString());
}

bool CKeyboardDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                          const wxPoint& pos, const wxSize& size, long style)
{
    // Keeps command events from the echo field from travelling on to the parent window's handlers.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    // The size is that of the inside, whatever frame a window manager adds.
    if (!wxDialog::Create(parent, id, title, pos, wxDefaultSize, style, "dialog"))
        return false;
    CDesktop::Attach(*this);
    SetClientSize(size);
    // Above the first row of keys (y 32), clear of it.
    display = new wxTextCtrl(this, kDisplayId, wxString(), wxPoint(30, 8), wxSize(100, 20),
                             wxTE_PASSWORD | wxTE_READONLY, wxDefaultValidator, "text");
    display->SetMaxSize(wxSize(350, 20));
    Centre(wxBOTH);
    return true;
}

bool CKeyboardDlg::Layout()
{
    return true;
}

// Expects both tables to be empty: a key's index is the table's size before it is added, and it
// also picks the key's character in the caption strings. The layout gives 13 + 13 + 11 + 10 = 47
// character keys, one for each character of a string.
void CKeyboardDlg::BuildKeys()
{
    for (const CKeyboardLayout::Key& place : CKeyboardLayout::CharKeys()) {
        CKey key;
        key.index = static_cast<int>(charKeys.size());
        key.width = place.width;
        key.x = place.x;
        key.y = place.y;
        key.caption = wxString::FromAscii(CKeyboardLayout::szKeyNames[0][key.index]);
        charKeys.push_back(key);
    }
    for (const CKeyboardLayout::Key& place : CKeyboardLayout::SpecialKeys()) {
        CKey key;
        // Numbers follow the keys built, not the layout slots. The skipped slot 6 gets no number,
        // so the left Alt from slot 7 becomes 6, as the SpecialKey enum expects.
        key.index = static_cast<int>(specialKeys.size());
        key.special = true;
        key.width = place.width;
        key.x = place.x;
        key.y = place.y;
        key.caption = place.label;
        specialKeys.push_back(key);
    }
    lastCharKey = static_cast<int>(charKeys.size()) - 1;
    lastSpecialKey = static_cast<int>(specialKeys.size()) - 1;
    keysBuilt = true;
}

void CKeyboardDlg::OnInitDialog(wxInitDialogEvent& event)
{
    BuildKeys();
    // Lets the dialog's default initialisation run as well, after this handler has returned.
    event.Skip();
    SetTitle(CControlText::ToWx(CMyString::Load(msg::keyboard::kTitle)));
    CDesktop::Arrange(*this);
    // Opened for an entry of another window: it must not hide that window.
    if (GetParent())
        CDesktop::PlaceBeside(*this, *GetParent());
}

void CKeyboardDlg::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create its wxPaintDC even when it draws nothing, so this stands
    // before the early return.
    wxPaintDC dc(this);
    if (!keysBuilt)
        return;
    dc.SetBrush(wxBrush(KeyFill()));
    dc.SetPen(*wxBLACK_PEN);
    for (const CKey& key : charKeys)
        key.Draw(dc);
    for (const CKey& key : specialKeys)
        key.Draw(dc);
}

void CKeyboardDlg::SetMark(CKey& key, bool pressed)
{
    key.pressed = pressed;
    key.Refresh(*this);
}

void CKeyboardDlg::ToggleMark(CKey& key)
{
    SetMark(key, !key.pressed);
}

void CKeyboardDlg::OnLeftDown(wxMouseEvent& event)
{
    if (!keysBuilt)
        return;
    const wxPoint p = event.GetPosition();

    // Only the key under the pointer stays marked, so a release that never
    // arrived cannot type a second, stale character later.
    bool found = false;
    for (CKey& key : charKeys) {
        if (!found && key.Clicked(p)) {
            SetMark(key, true);
            found = true;
        } else if (key.pressed) {
            SetMark(key, false);
        }
    }

    // A press on a character key matches nothing here. At most one special key acts for each
    // press.
    for (CKey& key : specialKeys) {
        if (!key.Clicked(p))
            continue;
        switch (key.index) {
        case BckSpc:
        case Enter:
        case Space:
            SetMark(key, true);
            break;
        case ShiftLeft:
        case ShiftRight:
            // Both Shift keys flip together, and ProcessSpecialKey flips shiftOn once for the same
            // click, so the marks and the flag stay in step. Alt and CpLk follow the same rule.
            ToggleMark(specialKeys[ShiftLeft]);
            ToggleMark(specialKeys[ShiftRight]);
            break;
        case AltLeft:
        case AltRight:
            ToggleMark(specialKeys[AltLeft]);
            ToggleMark(specialKeys[AltRight]);
            break;
        case CpLk:
            ToggleMark(key);
            break;
        default:
            break;
        }
        ProcessSpecialKey(key.index);
        break;
    }
}

void CKeyboardDlg::ProcessSpecialKey(int number)
{
    switch (number) {
    case BckSpc:
        // Without the test, size() - 1 would wrap round to a huge length on an empty text.
        if (!typedText.empty())
            typedText.Assign(typedText.data(), typedText.size() - 1);
        break;
    case CpLk:
        capsOn = !capsOn;
        break;
    case Enter:
        // EndModal only asks the modal loop to stop; the lines after the switch still run for
        // Enter.
        EndModal(rc::kDialogOk);
        break;
    case ShiftLeft:
    case ShiftRight:
        shiftOn = !shiftOn;
        break;
    case AltLeft:
    case AltRight:
        altOn = !altOn;
        break;
    case Space:
        typedText.Append(" ", 1);
        break;
    default:
        break;
    }
    // Shift with CpLk gives 1 + 0 + 4 = 5, the strings where letters are small again but the digit
    // keys show their shifted signs.
    layoutIndex = (shiftOn ? 1 : 0) + (altOn ? 2 : 0) + (capsOn ? 4 : 0);
    for (CKey& key : charKeys)
        key.caption = wxString::FromAscii(CKeyboardLayout::szKeyNames[layoutIndex][key.index]);
    // Any character caption may have changed, so the whole window is repainted instead of single
    // keys.
    Refresh();
    ShowTypedText();
}

void CKeyboardDlg::OnLeftUp(wxMouseEvent&)
{
    if (!keysBuilt)
        return;
    for (CKey& key : charKeys) {
        if (!key.pressed)
            continue;
        // The caption must be read before Shift or Alt is let go below, because ProcessSpecialKey
        // rewrites it. With Shift on, the "1" key types "!" and only then shows "1" again.
        const wxScopedCharBuffer typed = key.caption.utf8_str();
        typedText.Append(typed.data(), typed.length());
        // Shift and Alt last for one character. ProcessSpecialKey is called once for the pair,
        // since a second call would switch the modifier back on.
        if (specialKeys[ShiftLeft].pressed || specialKeys[ShiftRight].pressed) {
            SetMark(specialKeys[ShiftLeft], false);
            SetMark(specialKeys[ShiftRight], false);
            ProcessSpecialKey(ShiftLeft);
        }
        if (specialKeys[AltLeft].pressed || specialKeys[AltRight].pressed) {
            SetMark(specialKeys[AltLeft], false);
            SetMark(specialKeys[AltRight], false);
            ProcessSpecialKey(AltLeft);
        }
        // Needed when no modifier was on, as ProcessSpecialKey has not shown the new character
        // then.
        ShowTypedText();
        SetMark(key, false);
    }
    // These marks last only while the button is down; those of Shift, Alt and CpLk show a lasting
    // state and stay.
    for (int number : {BckSpc, Enter, Space}) {
        if (specialKeys[number].pressed)
            SetMark(specialKeys[number], false);
    }
}

void CKeyboardDlg::OnLeaveWindow(wxMouseEvent& event)
{
    // The marks are repainted but not cleared, so a key is still typed if the pointer comes back
    // before the release.
    for (const CKey& key : charKeys) {
        if (key.pressed)
            key.Refresh(*this);
    }
    event.Skip();
}

void CKeyboardDlg::ShowTypedText()
{
    CControlText::SetSecret(*display, typedText);
}
