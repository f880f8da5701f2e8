/*
 * Shows readers and their card labels in a two-column list and reports the chosen row through
 * `selectedIndex`. The caller supplies the texts with SetReaders and SetLabels before the run; the
 * dialog keeps the bare pointers and reads them each time PopulateReaderList rebuilds the rows.
 * OnInitDialog creates the columns and fills the list for the first time. Refresh calls the
 * caller's function, which is expected to set new arrays, and then fills the list again. OK needs
 * a selected row, and Cancel leaves `selectedIndex` as it was.
 */
#include "ui/CSelectReaderDlg.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/WxMessageBox.h"

namespace {

constexpr const char* kBankName = "Brenvik";

// The module pads reader names and card labels with blanks to their field
// width; shown, the blanks only push the text into an ellipsis.
wxString Shown(const char* text)
{
    // A null pointer is shown as an empty cell.
    wxString shown = CControlText::ToWx(text != nullptr ? text : "");
    shown.Trim(true);
    return shown;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CSelectReaderDlg, wxDialog);

wxBEGIN_EVENT_TABLE(CSelectReaderDlg, wxDialog)
    EVT_INIT_DIALOG(CSelectReaderDlg::OnInitDialog)
    EVT_BUTTON(CSelectReaderDlg::ID_OK, CSelectReaderDlg::OnOK)
    EVT_BUTTON(CSelectReaderDlg::ID_REFRESH, CSelectReaderDlg::OnRefresh)
    EVT_BUTTON(CSelectReaderDlg::ID_CANCEL, CSelectReaderDlg::OnCancel)
wxEND_EVENT_TABLE()

CSelectReaderDlg::CSelectReaderDlg() = default;

CSelectReaderDlg::CSelectReaderDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool CSelectReaderDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& pos, const wxSize& size, long style)
{
    // Keeps command events from the controls from travelling past this dialog to a parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, pos, wxDefaultSize, style, "dialog");
    CDesktop::Attach(*this);
    // Unlike the position, which Centre overrides, `size` is used here, converted from dialog
    // units; CreateControls then fits the window to its controls.
    SetClientSize(ConvertDialogToPixels(size));
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void CSelectReaderDlg::CreateControls()
{
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto extent = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    reminderText.Create(this, ID_REMINDER, _("Static text"), at(9, 9), extent(263, 60),
                        wxST_NO_AUTORESIZE);
    readerList.Create(this, ID_READER_LIST, at(9, 46), extent(248, 58), wxLC_REPORT);
    okButton.Create(this, ID_OK, _("OK"), at(48, 110), extent(50, 14), 0);
    cancelButton.Create(this, ID_CANCEL, _("CANCEL"), at(110, 110), extent(50, 14), 0);
    refreshButton.Create(this, ID_REFRESH, _("REFRESH"), at(168, 110), extent(50, 14), 0);
    CDesktop::FitToControls(*this);
}

void CSelectReaderDlg::SetReaders(char** names, int count)
{
    // Only the pointer is stored. After the caller changes its strings or arrays, it must call
    // this and SetLabels again before the list is next filled.
    readers = names;
    readerCount = count;
}

void CSelectReaderDlg::SetLabels(char** cardLabels)
{
    labels = cardLabels;
}

int CSelectReaderDlg::PopulateReaderList()
{
    // Clearing first also drops the selection, so a row chosen before a refresh cannot be
    // confirmed by accident afterwards.
    readerList.DeleteAllItems();
    for (int i = 0; i < readerCount; ++i) {
        // Rows are appended in array order, so a row's number is also its index in `readers` and
        // `labels`. OnOK relies on this when it returns the row as the choice. `labels` must hold
        // at least `readerCount` entries unless it is null.
        const long row = readerList.InsertItem(readerList.GetItemCount(), Shown(readers ? readers[i] : nullptr));
        readerList.SetItem(row, 1, Shown(labels ? labels[i] : nullptr));
    }
    Rectangle rect;
    readerList.GetClientRect(&rect);
    const int w = rect.right - rect.left;
    // The columns share the width 6 to 4 in whole tenths. A width of 405 gives 40 * 6 = 240 and 40
    // * 4 = 160, leaving 5 pixels unused; rounding down keeps the sum within the client area.
    readerList.SetColumnWidth(0, (w / 10) * 6);
    readerList.SetColumnWidth(1, (w / 10) * 4);
    return 0;
}

void CSelectReaderDlg::OnInitDialog(wxInitDialogEvent& event)
{
    reminder.Format(CMyString::Load(msg::reader::kReminder).c_str(), kBankName);
    wxDialog::OnInitDialog(event);
    SetFont(CControlOps::DialogFont());
    cancelButton.SetWindowText(CMyString::Load(msg::common::kCancel));
    refreshButton.SetWindowText(CMyString::Load(msg::reader::kRefresh));
    SetTitle(CControlText::ToWx(CMyString::Load(msg::reader::kTitle)));

    Rectangle rect;
    readerList.GetWindowRect(&rect);
    const int w = rect.right - rect.left;
    // Both columns must exist before PopulateReaderList runs, because it writes to column 1 of
    // each row and sets both widths anew.
    readerList.InsertColumn(0, CControlText::ToWx(CMyString::Load(msg::reader::kReaderColumn)), wxLIST_FORMAT_LEFT,
                            (w / 10) * 6);
    readerList.InsertColumn(1, CControlText::ToWx(CMyString::Load(msg::reader::kLabelColumn)), wxLIST_FORMAT_LEFT,
                            (w / 10) * 4);
    PopulateReaderList();
    reminderText.SetWindowText(reminder);
    CDesktop::Arrange(*this);
}

void CSelectReaderDlg::OnOK(wxCommandEvent&)
{
    // Starting at -1 searches from the first row. The list is not created as single-selection, so
    // if several rows are selected, the topmost is taken.
    const long row = readerList.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row == -1) {
        WxMessageBox(this, msg::reader::kChooseOne, MessageKind::Information);
        return;
    }
    selectedIndex = static_cast<int32_t>(row);
    // The result code is passed explicitly because this dialog's OK button has an ID of its own
    // that differs from the code callers test for.
    EndModal(rc::kDialogOk);
}

void CSelectReaderDlg::SetRefresh(std::function<void()> refresh)
{
    m_refresh = std::move(refresh);
}

// The customer put a card in or took one out: the list shows the readers
// as they are now, and no row of the old list stays chosen.
void CSelectReaderDlg::OnRefresh(wxCommandEvent&)
{
    // Without a callback, the list is simply rebuilt from the arrays already set. With one, it has
    // to finish before the rows are read again.
    if (m_refresh)
        m_refresh();
    PopulateReaderList();
}

void CSelectReaderDlg::OnCancel(wxCommandEvent&)
{
    EndModal(rc::kDialogCancel);
}
