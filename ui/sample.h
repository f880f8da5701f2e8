#pragma once

#include <wx/dialog.h>

#include "keys/MessageKind.h"

class wxStaticBitmap;
class wxStaticText;

// The message box dialog behind WxMessageBox.
class sample : public wxDialog {
public:
    static constexpr int ID_TEXT = 5105;
    static constexpr int ID_OK = 10001;

    sample();
    sample(wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = 0);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0);
    void CreateControls();

    wxStaticText* GetText() const { return m_text; }
    wxStaticBitmap* GetPicture() const { return m_picture; }
    // Shows the picture of the kind; a new box shows the error picture.
    void SetKind(MessageKind kind);
    // Wraps a text wider than its 300 pixels and makes the box taller when
    // the lines need more than the 40 pixels (less a gap above OK), so that
    // the whole text shows.
    void FitText();

private:
    void OnOK(wxCommandEvent& event);

    wxStaticText* m_text = nullptr;
    wxWindow* m_ok = nullptr;
    wxStaticBitmap* m_picture = nullptr;

    wxDECLARE_DYNAMIC_CLASS(sample);
    wxDECLARE_EVENT_TABLE();
};
