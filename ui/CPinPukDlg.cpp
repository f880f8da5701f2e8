/*
 * Asks for a new PIN twice and ends with OK once both entries agree and `rule` accepts them.
 * Construction lays out the controls with placeholder texts, and OnInitDialog replaces these with
 * the translated ones, adds the rule's wording and fits the window again. The typed PIN reaches
 * `newText` and `repeatText` through UpdateData, which OnOK calls first. `rule` must be set before
 * the dialog is shown, as it is both displayed at the start and checked at the end.
 */
#include "ui/CPinPukDlg.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/CPinRuleText.h"
#include "ui/WxMessageBox.h"

wxIMPLEMENT_DYNAMIC_CLASS(CPinPukDlg, wxDialog);

wxBEGIN_EVENT_TABLE(CPinPukDlg, wxDialog)
    EVT_BUTTON(CPinPukDlg::ID_OK, CPinPukDlg::OnOK)
    EVT_INIT_DIALOG(CPinPukDlg::OnInitDialog)
    EVT_BUTTON(CPinPukDlg::ID_CANCEL, CPinPukDlg::OnCancel)
wxEND_EVENT_TABLE()

CPinPukDlg::CPinPukDlg() = default;

CPinPukDlg::CPinPukDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

// The size argument is ignored. The client size set below is provisional, because CreateControls
// ends by fitting the window to its controls; centring comes last so that it uses the fitted size.
bool CPinPukDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                        const wxSize&, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, pos, wxDefaultSize, style, "dialog");
    CDesktop::Attach(*this);
    SetClientSize(ConvertDialogToPixels(wxSize(258, 270)));
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void CPinPukDlg::CreateControls()
{
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto extent = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    repeatLabel.Create(this, ID_REPEAT_LABEL, _("RETYPE PIN"), at(17, 45), extent(100, 20), 0);
    newLabel.Create(this, ID_NEW_LABEL, _("ENTER PIN"), at(17, 15), extent(100, 20), 0);
    // The height of -1 is wxWidgets' default coordinate, which the conversion passes through
    // unchanged, so the entry takes its natural height. The two entries are created in the order
    // they are filled in, which is also the order the Tab key follows.
    newField.Create(this, ID_NEW, wxEmptyString, at(18, 30), extent(100, -1), wxTE_PASSWORD);
    repeatField.Create(this, ID_REPEAT, wxEmptyString, at(18, 60), extent(100, -1), wxTE_PASSWORD);
    okButton.Create(this, ID_OK, _("OK"), at(18, 100), extent(45, -1), 0);
    cancelButton.Create(this, ID_CANCEL, _("Cancel"), at(73, 100), extent(45, -1), 0);
    ruleText.Create(this, ID_RULE, wxEmptyString, at(17, 120), extent(100, 8), 0);
    CDesktop::FitToControls(*this);
    okButton.SetDefault();
}

bool CPinPukDlg::UpdateData(short save)
{
    if (save != 0) {
        newText = CControlText::GetSecret(newField);
        repeatText = CControlText::GetSecret(repeatField);
    } else {
        CControlText::SetSecret(newField, newText);
        CControlText::SetSecret(repeatField, repeatText);
        newLabel.SetWindowText(newCaption);
        repeatLabel.SetWindowText(repeatCaption);
    }
    return true;
}

void CPinPukDlg::OnInitDialog(wxInitDialogEvent& event)
{
    wxDialog::OnInitDialog(event);
    newCaption = CMyString::Load(msg::firstPin::kNew);
    repeatCaption = CMyString::Load(msg::firstPin::kRepeat);
    SetTitle(CControlText::ToWx(CMyString::Load(msg::firstPin::kTitle)));
    cancelButton.SetWindowText(CMyString::Load(msg::common::kCancel));
    newField.SetFocus();
    // The captions must be loaded by now, since this call copies them into the labels. It also
    // overwrites both entries with the text members.
    UpdateData(0);
    // In the dialog's font, on as many lines as the entries' width needs.
    ruleText.SetWindowText(CPinRuleText::Text(rule));
    ruleText.Wrap(repeatField.GetSize().x);
    ruleText.SetSize(ruleText.GetBestSize());
    // The window was fitted in CreateControls while the rule text was still empty, so it is fitted
    // again now that the text has its real height.
    CDesktop::FitToControls(*this);
    CDesktop::Arrange(*this);
}

void CPinPukDlg::OnOK(wxCommandEvent&)
{
    UpdateData(1);
    // Equality is tested before the rule, so a mistyped repeat is reported as a difference even
    // when the first entry also breaks the rule.
    if (newText != repeatText) {
        WxMessageBox(this, msg::firstPin::kPinsDiffer, MessageKind::Warning);
        return;
    }
    // Refused here, the window stays open with what was typed.
    if (!CPinRuleText::Check(*this, rule, newText)) {
        newField.SetFocus();
        return;
    }
    EndModal(rc::kDialogOk);
}

void CPinPukDlg::OnCancel(wxCommandEvent&)
{
    EndModal(rc::kDialogCancel);
}
