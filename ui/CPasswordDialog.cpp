#include "ui/CPasswordDialog.h"

#include <algorithm>

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/CGfxRes.h"
#include "ui/CKeyboardDlg.h"

namespace {

constexpr double kSizeScale = 1.6;
constexpr int kWorkingMode = 4;
// Vertical distances in pixels for ArrangeControls. It replaces the created y of the entry, the
// keyboard button and both lower buttons, and keeps their x.
constexpr int kPromptToRowGap = 5;
constexpr int kRowToButtonsGap = 15;
constexpr int kButtonsToBottom = 35;

// Where the controls are created. The layout starts from these every time the
// dialog is shown, so a dialog shown again (the card PIN loop) keeps its shape.
const wxRect kEditCreated(11, 35, 203, 32);
const wxRect kKeyboardCreated(214, 30, 41, 32);
const wxRect kOkCreated(44, 67, 80, 25);
const wxRect kCancelCreated(142, 67, 80, 25);
const wxRect kPromptCreated(11, 11, 137, 9);

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CPasswordDialog, wxDialog);

wxBEGIN_EVENT_TABLE(CPasswordDialog, wxDialog)
    EVT_INIT_DIALOG(CPasswordDialog::OnInitDialog)
    EVT_BUTTON(ID_OK, CPasswordDialog::OnOK)
    EVT_BUTTON(ID_KEYBOARD, CPasswordDialog::OnKeyboard)
    EVT_BUTTON(ID_CANCEL, CPasswordDialog::OnCancel)
    EVT_TEXT_ENTER(ID_PASSWORD, CPasswordDialog::OnPasswordEnter)
wxEND_EVENT_TABLE()

CPasswordDialog::CPasswordDialog() = default;

CPasswordDialog::CPasswordDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

CPasswordDialog::~CPasswordDialog()
{
    // Empties the native entry so the typed password does not stay there until the window goes.
    // The handle is tested because a default-constructed dialog may never have had Create called.
    // ChangeValue, unlike SetValue, sends no text event.
    if (passwordEdit.GetHandle())
        passwordEdit.ChangeValue(wxString());
}

bool CPasswordDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
{
    const wxSize scaled(static_cast<int>(size.x * kSizeScale), static_cast<int>(size.y * kSizeScale));
    // Keeps command events of the controls from travelling on to a parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, scaled, style, "dialog"))
        return false;
    CDesktop::Attach(*this);
    // ArrangeControls uses this scaled width as the client width on every showing; the default
    // width of 180 gives 288.
    createdWidth_ = scaled.x;
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void CPasswordDialog::CreateControls()
{
    // Return in the entry confirms like "OK" (OnPasswordEnter): GTK does not
    // hand it to the default button by itself.
    passwordEdit.Create(this, ID_PASSWORD, wxString(), kEditCreated.GetPosition(), kEditCreated.GetSize(),
                        wxTE_PASSWORD | wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    keyboardButton.Create(this, ID_KEYBOARD, wxGFXRES("keyboard3.png", wxBITMAP_TYPE_ANY),
                          kKeyboardCreated.GetPosition(), kKeyboardCreated.GetSize(),
                          wxBU_AUTODRAW | wxBU_EXACTFIT);
    okButton.Create(this, ID_OK, wxGetTranslation("OK"), kOkCreated.GetPosition(), kOkCreated.GetSize());
    okButton.SetDefault();
    cancelButton.Create(this, ID_CANCEL, "CANCEL", kCancelCreated.GetPosition(), kCancelCreated.GetSize());
    // The layout sizes the caption itself, so a new text must not resize it.
    promptLabel.Create(this, ID_PROMPT, "ENTER_PASSWORD", kPromptCreated.GetPosition(),
                       kPromptCreated.GetSize(), wxST_NO_AUTORESIZE, "staticText");
}

bool CPasswordDialog::UpdateData(bool save)
{
    // Only the password travels back; the caption goes one way, into the label.
    if (save) {
        password = CControlText::GetSecret(passwordEdit);
    } else {
        promptLabel.SetWindowText(prompt);
        CControlText::SetSecret(passwordEdit, password);
    }
    return true;
}

void CPasswordDialog::OnInitDialog(wxInitDialogEvent& event)
{
    mode = kWorkingMode;
    prompt = CMyString::Load(msg::common::kEnterPassword);
    UpdateData(false);
    event.Skip();

    SetTitle(CControlText::ToWx(prompt));
    cancelButton.SetWindowText(CMyString::Load(msg::common::kCancel));
    okButton.SetWindowText(CMyString::Load(msg::common::kOk));
    ArrangeControls();
    passwordEdit.SetFocus();
    CDesktop::Arrange(*this);
}

void CPasswordDialog::ArrangeControls()
{
    // The rule counts extents as Rectangle does: a size less one.
    const int labelWidth = kPromptCreated.width - 1;
    // Twice 9 - 1 gives 16, so the entry row starts at 11 + 16 + 5 = 32.
    const int labelHeight = 2 * (kPromptCreated.height - 1);
    const int rowY = kPromptCreated.y + labelHeight + kPromptToRowGap;
    // The created rectangle is too small for the prompt at the dialogs' font
    // in some languages: widen it to the text within the window, and heighten
    // it to the text down to the entry row, so no letter is cut.
    const wxSize text = promptLabel.GetTextExtent(promptLabel.GetLabelText());
    // At least 136, at most the client width less 22. In a client area 288 wide, a text of 200
    // gives 202 and a text of 300 is held to 266.
    const int shownWidth =
        std::max(labelWidth, std::min(text.x + 2, GetClientSize().x - 2 * kPromptCreated.x));
    // Stays between 16 and 21: a text 19 high gives 19, one 30 high gives 21 and ends at the entry
    // row.
    const int shownHeight = std::max(labelHeight, std::min(text.y, rowY - kPromptCreated.y));
    promptLabel.SetWindowPos(nullptr, 0, 0, shownWidth, shownHeight, CControlOps::NoMove);

    passwordEdit.SetWindowPos(nullptr, kEditCreated.x, rowY, 0, 0, CControlOps::NoSize);
    keyboardButton.SetWindowPos(nullptr, kKeyboardCreated.x, rowY, 0, 0, CControlOps::NoSize);

    // 11 + 16 + 31 + 15 = 73, which makes the client height below 73 + 24 + 35 = 132. It counts
    // labelHeight, not shownHeight, so a taller prompt does not move the buttons.
    const int buttonsY = kPromptCreated.y + labelHeight + (kKeyboardCreated.height - 1) + kRowToButtonsGap;
    okButton.SetWindowPos(nullptr, kOkCreated.x, buttonsY, 0, 0, CControlOps::NoSize);
    cancelButton.SetWindowPos(nullptr, kCancelCreated.x, buttonsY, 0, 0, CControlOps::NoSize);
    if (hideCancel)
        cancelButton.ShowWindow(0);

    SetClientSize(createdWidth_, buttonsY + (kOkCreated.height - 1) + kButtonsToBottom);
}

void CPasswordDialog::OnOK(wxCommandEvent&)
{
    UpdateData(true);
    failed = 0;
    EndModal(rc::kDialogOk);
}

void CPasswordDialog::OnPasswordEnter(wxCommandEvent&)
{
    // Command() would run the handler even for a disabled button, so the state is tested first.
    // The event then reaches OnOK by the same route as a click.
    if (!okButton.IsEnabled())
        return;
    wxCommandEvent click(wxEVT_BUTTON, ID_OK);
    click.SetEventObject(&okButton);
    okButton.Command(click);
}

void CPasswordDialog::OnCancel(wxCommandEvent&)
{
    EndModal(rc::kDialogCancel);
}

void CPasswordDialog::OnKeyboard(wxCommandEvent&)
{
    CKeyboardDlg keyboard(this);
    keyboard.typedText = CControlText::GetSecret(passwordEdit);
    if (keyboard.ShowModal() == rc::kDialogOk) {
        password = keyboard.typedText;
        CControlText::SetSecret(passwordEdit, password);
    }
}
