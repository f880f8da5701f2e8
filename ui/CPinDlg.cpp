/*
 * Collects the card's current password and a new one typed twice, and ends with OK only once the
 * two new entries match and satisfy `rule`. Create builds the controls with placeholder captions;
 * OnInitDialog, run when the dialog is shown, loads the translated texts and then sizes the window
 * around them. UpdateData is the one bridge between the text members and the fields, so OnOK calls
 * it before it compares anything. The caller has to set `rule` before showing the dialog, because
 * the rule's text is laid out during initialisation.
 */
#include "ui/CPinDlg.h"

#include <algorithm>

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/CPinRuleText.h"
#include "ui/WxMessageBox.h"

wxIMPLEMENT_DYNAMIC_CLASS(CPinDlg, wxDialog);

wxBEGIN_EVENT_TABLE(CPinDlg, wxDialog)
    EVT_INIT_DIALOG(CPinDlg::OnInitDialog)
    EVT_BUTTON(CPinDlg::ID_OK, CPinDlg::OnOK)
    EVT_BUTTON(CPinDlg::ID_CANCEL, CPinDlg::OnCancelClick)
wxEND_EVENT_TABLE()

CPinDlg::CPinDlg() = default;

CPinDlg::CPinDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

// The size argument is unnamed and ignored: the client area starts at 300 by 300 pixels and is
// widened or heightened later if the texts need it. `pos` has no lasting effect either, since
// Centre moves the window at the end.
bool CPinDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize&, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, pos, wxDefaultSize, style, "dialog");
    CDesktop::Attach(*this);
    SetClientSize(300, 300);
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void CPinDlg::CreateControls()
{
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto extent = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    // These captions are placeholders that UpdateData(0) overwrites. The controls are placed in
    // dialog units, so their pixel positions follow the dialog's font, while the client size set
    // in Create is in pixels.
    currentLabel.Create(this, ID_CURRENT_LABEL, _("ENTER_PIN"), at(7, 7), extent(104, 8), 0);
    currentField.Create(this, ID_CURRENT, wxEmptyString, at(7, 18), extent(135, 14), wxTE_PASSWORD);
    newLabel.Create(this, ID_NEW_LABEL, _("ENTER_PIN"), at(7, 39), extent(104, 8), 0);
    newField.Create(this, ID_NEW, wxEmptyString, at(7, 50), extent(135, 14), wxTE_PASSWORD);
    repeatLabel.Create(this, ID_REPEAT_LABEL, _("ENTER_PIN"), at(7, 74), extent(104, 8), 0);
    repeatField.Create(this, ID_REPEAT, wxEmptyString, at(7, 87), extent(135, 14), wxTE_PASSWORD);
    okButton.Create(this, ID_OK, _("OK"), at(23, 114), extent(50, 14), 0);
    cancelButton.Create(this, ID_CANCEL, _("Cancel"), at(77, 114), extent(50, 14), 0);
    ruleText.Create(this, ID_RULE, wxEmptyString, at(7, 134), extent(135, 8), 0);
    SetFont(CControlOps::DialogFont());
    okButton.SetDefault();
}

bool CPinDlg::UpdateData(short save)
{
    if (save != 0) {
        currentText = CControlText::GetSecret(currentField);
        newText = CControlText::GetSecret(newField);
        repeatText = CControlText::GetSecret(repeatField);
    } else {
        CControlText::SetSecret(currentField, currentText);
        CControlText::SetSecret(newField, newText);
        CControlText::SetSecret(repeatField, repeatText);
        currentLabel.SetWindowText(currentCaption);
        newLabel.SetWindowText(newCaption);
        repeatLabel.SetWindowText(repeatCaption);
    }
    return true;
}

void CPinDlg::OnInitDialog(wxInitDialogEvent& event)
{
    if (mode == 0)
        mode = MODE_CHANGE;
    currentCaption = CMyString::Load(msg::pinChange::kCurrent);
    newCaption = CMyString::Load(msg::pinChange::kNew);
    repeatCaption = CMyString::Load(msg::pinChange::kRepeat);
    wxDialog::OnInitDialog(event);
    SetTitle(CControlText::ToWx(CMyString::Load(msg::pinChange::kTitle)));
    cancelButton.SetWindowText(CMyString::Load(msg::common::kCancel));
    SetFont(CControlOps::DialogFont());
    // The next three calls depend on their order. UpdateData puts the captions into the labels,
    // FitCaptions measures those labels and may widen the window, and ShowRule wraps the rule to
    // the width that results.
    UpdateData(0);
    FitCaptions();
    ShowRule();
    currentField.SetFocus();
    CDesktop::Arrange(*this);
}

void CPinDlg::FitCaptions()
{
    // The 12-point captions are wider than 300 pixels in Polish: widen the
    // dialog so that they show whole, keeping the right margin.
    const int margin = currentLabel.GetPosition().x;
    int width = GetClientSize().x;
    // With a margin of 10 and a caption 320 pixels wide, 10 + 320 + 10 gives 340, so a 300-pixel
    // client area grows to 340. The width starts from the present one, so short captions never
    // narrow the window.
    for (const wxStaticTextEx* label : {&currentLabel, &newLabel, &repeatLabel})
        width = std::max(width, label->GetPosition().x + label->GetBestSize().x + margin);
    if (width != GetClientSize().x) {
        SetClientSize(width, GetClientSize().y);
    }
}

// In the dialog's font, on as many lines as the window's width needs.
void CPinDlg::ShowRule()
{
    const int margin = currentLabel.GetPosition().x;
    ruleText.SetWindowText(CPinRuleText::Text(rule));
    // The margin is taken off both sides: a client width of 340 with a margin of 10 wraps the text
    // at 320.
    ruleText.Wrap(GetClientSize().x - 2 * margin);
    ruleText.SetSize(ruleText.GetBestSize());
    // The window grows to hold it, with the margin kept at the left.
    const int bottom = ruleText.GetRect().GetBottom() + 1 + margin;
    // GetBottom is the last row inside the rectangle, hence the 1 added above. A text at y 285
    // that is 40 high has its bottom at 324, so the window must reach 325 plus the margin.
    if (bottom > GetClientSize().y)
        SetClientSize(GetClientSize().x, bottom);
}

void CPinDlg::OnOK(wxCommandEvent&)
{
    UpdateData(1);
    // Two empty entries count as equal here and go on to the rule check. The current password is
    // not examined in this dialog; it is handed to the caller as typed.
    if (newText != repeatText) {
        WxMessageBox(this, msg::pinChange::kPasswordsDiffer, MessageKind::Warning);
        return;
    }
    // Refused here, the window stays open with what was typed.
    if (!CPinRuleText::Check(*this, rule, newText)) {
        newField.SetFocus();
        return;
    }
    EndModal(rc::kDialogOk);
}

void CPinDlg::OnCancelClick(wxCommandEvent&)
{
    EndModal(rc::kDialogCancel);
}
