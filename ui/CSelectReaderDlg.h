#pragma once

#include <functional>

#include <wx/dialog.h>

#include "codes/ResultCode.h"
#include "text/String.h"
#include "ui/wxButtonEx.h"
#include "ui/wxListCtrlEx.h"
#include "ui/wxStaticTextEx.h"

// Lets the user pick one of several readers that hold a card. Shows what the
// token layer hands it; after ShowModal() == 1 the caller reads selectedIndex.
// Reader names and labels are shown as UTF-8 (the module's texts).
class CSelectReaderDlg : public wxDialog {
public:
    static constexpr int ID_REMINDER = 253;
    static constexpr int ID_READER_LIST = 203;
    static constexpr int ID_OK = 744;
    static constexpr int ID_CANCEL = rc::kDialogCancel;
    static constexpr int ID_REFRESH = 746;

    CSelectReaderDlg();
    // size is in dialog units.
    CSelectReaderDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(366, 253),
                     long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(366, 253),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // The arrays stay owned by the caller and must outlive the dialog's run.
    void SetReaders(char** names, int count);
    void SetLabels(char** labels);
    int PopulateReaderList();
    // Refresh runs `refresh` (which sets the readers anew), then lists them.
    void SetRefresh(std::function<void()> refresh);

    String reminder;
    char** readers = nullptr;
    char** labels = nullptr;
    int32_t readerCount = 0;
    int32_t selectedIndex = -1;
    wxListCtrlEx readerList;
    wxButtonEx refreshButton;
    wxButtonEx cancelButton;
    wxButtonEx okButton;
    wxStaticTextEx reminderText;

private:
    std::function<void()> m_refresh;

    void OnInitDialog(wxInitDialogEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(CSelectReaderDlg);
    wxDECLARE_EVENT_TABLE();
};
