#include "ui/CPasswordDialog.h"

#include <algorithm>

#include <openssl/crypto.h>

#include <wx/intl.h>

#include "text/CMyString.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/CGfxRes.h"
#include "ui/CKeyboardDlg.h"

namespace {

constexpr double kSizeScale = 1.6;
constexpr int kTextPrompt = 643;
constexpr int kTextCancel = 294;
constexpr int kTextOk = 309;
constexpr int kWorkingMode = 4;
constexpr int kKeyboardId = 202;
constexpr int kPromptToRowGap = 5;
constexpr int kRowToButtonsGap = 15;
constexpr int kButtonsToBottom = 35;

void Wipe(String& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

String Catalogue(int base)
{
    CMyString text;
    text.LoadString(base);
    return text.m_str;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CPasswordDialog, wxDialog);

wxBEGIN_EVENT_TABLE(CPasswordDialog, wxDialog)
    EVT_INIT_DIALOG(CPasswordDialog::OnInitDialog)
    EVT_BUTTON(ID_OK, CPasswordDialog::OnOK)
    EVT_BUTTON(ID_KEYBOARD, CPasswordDialog::OnKeyboard)
    EVT_BUTTON(ID_CANCEL, CPasswordDialog::OnCancel)
wxEND_EVENT_TABLE()

CPasswordDialog::CPasswordDialog() = default;

CPasswordDialog::CPasswordDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

CPasswordDialog::~CPasswordDialog()
{
    if (passwordEdit.GetHandle())
        passwordEdit.ChangeValue(wxString());
    Wipe(password);
}

bool CPasswordDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
{
    const wxSize scaled(static_cast<int>(size.x * kSizeScale), static_cast<int>(size.y * kSizeScale));
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, scaled, style, "dialog"))
        return false;
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void CPasswordDialog::CreateControls()
{
    passwordEdit.Create(this, ID_PASSWORD, wxString(), wxPoint(11, 35), wxSize(203, 32),
                        wxTE_PASSWORD, wxDefaultValidator, "text");
    keyboardButton.Create(this, ID_KEYBOARD, wxGFXRES("keyboard3.png", wxBITMAP_TYPE_ANY),
                          wxPoint(214, 30), wxSize(41, 32), wxBU_AUTODRAW | wxBU_EXACTFIT);
    okButton.Create(this, ID_OK, wxGetTranslation("OK"), wxPoint(44, 67), wxSize(80, 25));
    okButton.SetDefault();
    cancelButton.Create(this, ID_CANCEL, "CANCEL", wxPoint(142, 67), wxSize(80, 25));
    // The layout sizes the caption from its created rectangle, so a new text
    // must not resize it first.
    promptLabel.Create(this, ID_PROMPT, "ENTER_PASSWORD", wxPoint(11, 11), wxSize(137, 9),
                       wxST_NO_AUTORESIZE, "staticText");
}

bool CPasswordDialog::UpdateData(bool save)
{
    if (save) {
        passwordEdit.GetWindowText(password);
    } else {
        promptLabel.SetWindowText(prompt);
        passwordEdit.SetWindowText(password);
    }
    return true;
}

void CPasswordDialog::OnInitDialog(wxInitDialogEvent& event)
{
    mode = kWorkingMode;
    prompt = Catalogue(kTextPrompt);
    UpdateData(false);
    event.Skip();

    SetTitle(CControlText::ToWx(prompt));
    cancelButton.SetWindowText(Catalogue(kTextCancel));
    okButton.SetWindowText(Catalogue(kTextOk));
    ArrangeControls();
}

void CPasswordDialog::ArrangeControls()
{
    Rectangle label;
    promptLabel.GetWindowRect(&label);
    const int labelWidth = label.right - label.left;
    const int labelHeight = 2 * (label.bottom - label.top);
    const int rowY = label.top + labelHeight + kPromptToRowGap;
    // The created rectangle is too small for the prompt at the dialogs' font
    // in some languages: widen it to the text within the window, and heighten
    // it to the text down to the entry row, so no letter is cut.
    const wxSize text = promptLabel.GetTextExtent(promptLabel.GetLabelText());
    const int shownWidth = std::max(labelWidth, std::min(text.x + 2, GetClientSize().x - 2 * label.left));
    const int shownHeight = std::max(labelHeight, std::min(text.y, rowY - label.top));
    promptLabel.SetWindowPos(nullptr, 0, 0, shownWidth, shownHeight, CControlOps::NoMove);

    Rectangle edit;
    passwordEdit.GetWindowRect(&edit);
    passwordEdit.SetWindowPos(nullptr, edit.left, rowY, 0, 0, CControlOps::NoSize);
    Rectangle keyboard;
    keyboardButton.GetWindowRect(&keyboard);
    keyboardButton.SetWindowPos(nullptr, keyboard.left, rowY, 0, 0, CControlOps::NoSize);

    const int buttonsY = label.top + labelHeight + (keyboard.bottom - keyboard.top) + kRowToButtonsGap;
    Rectangle ok;
    okButton.GetWindowRect(&ok);
    okButton.SetWindowPos(nullptr, ok.left, buttonsY, 0, 0, CControlOps::NoSize);
    Rectangle cancel;
    cancelButton.GetWindowRect(&cancel);
    cancelButton.SetWindowPos(nullptr, cancel.left, buttonsY, 0, 0, CControlOps::NoSize);
    if (hideCancel)
        cancelButton.ShowWindow(0);

    SetSize(GetSize().x, buttonsY + (ok.bottom - ok.top) + kButtonsToBottom);
}

void CPasswordDialog::OnOK(wxCommandEvent&)
{
    UpdateData(true);
    failed = 0;
    EndModal(1);
}

void CPasswordDialog::OnCancel(wxCommandEvent&)
{
    EndModal(2);
}

void CPasswordDialog::OnKeyboard(wxCommandEvent&)
{
    String entry;
    passwordEdit.GetWindowText(entry);
    CKeyboardDlg keyboard(nullptr, kKeyboardId, wxGetTranslation("Klawiatura"), wxPoint(0, 0),
                          wxSize(350, 170),
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    if (!entry.empty())
        keyboard.typedText = entry;
    Wipe(entry);
    if (keyboard.ShowModal() == 1) {
        password = keyboard.typedText;
        passwordEdit.SetWindowText(password);
    }
}
