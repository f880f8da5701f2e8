/*
 * Runs the reader dialog over private copies of the reader names and labels, and returns the
 * chosen row or kNone when the dialog ends otherwise. A refresh lets `relist` rewrite the copies,
 * then hands the dialog new pointers to them.
 */
#include "ui/CReaderChoice.h"

#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "ui/CSelectReaderDlg.h"

namespace {

constexpr int kDialogId = 421;

// The dialog reads the texts through char* arrays that must outlive its run.
std::vector<char*> TextsOf(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(&text[0]);
    return pointers;
}

}  // namespace

int CReaderChoice::Choose(const std::vector<std::string>& readers, const std::vector<std::string>& labels,
                          const Relist& relist)
{
    std::vector<std::string> readerCopies(readers);
    std::vector<std::string> labelCopies(labels);
    std::vector<char*> readerTexts;
    std::vector<char*> labelTexts;

    // Declared after the vectors, so it is destroyed before the texts it points to.
    CSelectReaderDlg dialog(nullptr, kDialogId, wxGetTranslation("Select Reader"), wxPoint(0, 0), wxSize(366, 253),
                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    const auto show = [&] {
        // Keeps one label per reader: with three readers and two labels, the third label becomes
        // an empty string.
        labelCopies.resize(readerCopies.size());
        // Pointers taken earlier may dangle once `relist` has changed the strings, so both arrays
        // are rebuilt each time.
        readerTexts = TextsOf(readerCopies);
        labelTexts = TextsOf(labelCopies);
        dialog.SetReaders(readerTexts.data(), static_cast<int>(readerTexts.size()));
        dialog.SetLabels(labelTexts.data());
    };
    show();
    dialog.SetRefresh([&] {
        relist(readerCopies, labelCopies);
        show();
    });
    if (dialog.ShowModal() != rc::kDialogOk)
        return kNone;
    return dialog.selectedIndex;
}
