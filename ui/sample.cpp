#include "ui/sample.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "codes/ResultCode.h"
#include "ui/CDesktop.h"
#include "ui/CGfxRes.h"

wxIMPLEMENT_DYNAMIC_CLASS(sample, wxDialog);

wxBEGIN_EVENT_TABLE(sample, wxDialog)
    EVT_BUTTON(sample::ID_OK, sample::OnOK)
wxEND_EVENT_TABLE()

sample::sample() = default;

sample::sample(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
               const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool sample::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                    const wxSize& size, long style)
{
    // Keeps command events from travelling on to the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    // The size is that of the inside, whatever frame a window manager adds.
    wxDialog::Create(parent, id, title, pos, wxDefaultSize, style, "dialog");
    CDesktop::Attach(*this);
    SetClientSize(size);
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void sample::CreateControls()
{
    m_text = new wxStaticText(this, ID_TEXT, _("To jest samplowy dialog"), wxPoint(70, 20),
                              wxSize(300, 40), wxALIGN_CENTRE, "staticText");
    auto* ok = new wxButton(this, ID_OK, _("OK"), wxPoint(300, 60), wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    // Lets the Enter key press OK.
    ok->SetDefault();
    m_ok = ok;
    m_picture = new wxStaticBitmap(this, ID_TEXT, wxGFXRES("mac_error_small.png", wxBITMAP_TYPE_ANY),
                                   wxPoint(10, 20), wxSize(50, 50), 0, "staticBitmap");
}

void sample::SetKind(MessageKind kind)
{
    // A kind other than information or warning falls back to the error picture.
    const char* picture = "mac_error_small.png";
    if (kind == MessageKind::Information)
        picture = "mac_info_small.png";
    else if (kind == MessageKind::Warning)
        picture = "mac_warning_small.png";
    m_picture->SetBitmap(wxGFXRES(picture, wxBITMAP_TYPE_ANY));
}

void sample::FitText()
{
    const wxPoint origin(70, 20);
    const wxSize area(300, 40);
    // Wrap puts line breaks into the label itself, and the multi-line measuring below counts on
    // them.
    if (m_text->GetBestSize().x > area.x)
        m_text->Wrap(area.x);
    // Measured with the text's own font: the best size is still that of the
    // font the text was created with.
    wxClientDC dc(m_text);
    dc.SetFont(m_text->GetFont());
    const wxSize text = dc.GetMultiLineTextExtent(m_text->GetLabel());
    // The control never gets lower than 40, so a short text keeps the original layout.
    m_text->SetSize(origin.x, origin.y, area.x, std::max(text.y, area.y));
    // Lines that fill the room would touch the OK button: keep them clear.
    constexpr int kGapAboveOk = 6;
    // A text 34 high gives 34 + 6 - 40 = 0 and nothing moves; one 60 high gives 26. Button and box
    // change by the same amount, which keeps the margin below OK.
    const int extra = text.y + kGapAboveOk - area.y;
    if (extra > 0) {
        m_ok->Move(m_ok->GetPosition() + wxPoint(0, extra));
        SetClientSize(GetClientSize() + wxSize(0, extra));
    }
}

void sample::OnOK(wxCommandEvent& event)
{
    EndModal(rc::kDialogOk);
    event.Skip();
}
