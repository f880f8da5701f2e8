#include "ui/WxMessageBox.h"

#include <wx/stattext.h>

#include "text/MessageId.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/sample.h"
#include "text/CMyString.h"

namespace {
constexpr int kStyle = 3;
// A title bar, so that a window manager frames the box like any dialog.
constexpr long kBoxStyle = wxCAPTION;
}  // namespace

int WxMessageBox(wxWindow* parent, const char* text, const char* caption, int, MessageKind kind)
{
    auto* box = new sample(parent, wxID_ANY, CControlText::ToWx(caption), wxDefaultPosition,
                           wxSize(400, 100), kBoxStyle);
    wxStaticText* label = box->GetText();
    label->SetFont(CControlOps::DialogFont());
    label->SetLabel(CControlText::ToWx(text));
    box->SetKind(kind);
    // Comes after the font and text, which it measures, and before Arrange, because it may still
    // make the box taller.
    box->FitText();
    CDesktop::Arrange(*box);
    box->ShowModal();
    // wxWidgets windows on the heap are deleted through Destroy, not with delete.
    box->Destroy();
    return 0;
}

int WxMessageBox(const char* text, const char* caption, int style, MessageKind kind)
{
    return WxMessageBox(nullptr, text, caption, style, kind);
}

int WxMessageBox(wxWindow* parent, int messageBase, MessageKind kind)
{
    return WxMessageBox(parent, CMyString::Load(messageBase).c_str(),
                        CMyString::Load(msg::common::kBankTitle).c_str(), kStyle, kind);
}
