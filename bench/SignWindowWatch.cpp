// Part of the benchmark's build of the plug-in: tells the benchmark when the
// signing window is on screen, without X input. Once the window has been
// shown and drawn, and the toolkit has nothing more to do for it (the next
// idle turn of the loop), the moment goes to the descriptor named by
// QOMET_BENCH_SHOWN_FD (a steady-clock count in nanoseconds, 8 bytes) and
// the window is cancelled. With QOMET_BENCH_UNFOLD set, the window is
// unfolded first and the moment is that of the unfolded window drawn.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <wx/event.h>
#include <wx/eventfilter.h>

#include "codes/ResultCode.h"
#include "ui/CSignDlg.h"

namespace {

class SignWindowWatch : public wxEventFilter {
public:
    SignWindowWatch() { wxEvtHandler::AddFilter(this); }
    ~SignWindowWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type != wxEVT_SHOW && type != wxEVT_PAINT)
            return Event_Skip;
        auto* dialog = wxDynamicCast(event.GetEventObject(), CSignDlg);
        if (!dialog)
            return Event_Skip;
        if (type == wxEVT_SHOW) {
            m_shown = static_cast<wxShowEvent&>(event).IsShown() ? dialog : nullptr;
            m_unfolding = std::getenv("QOMET_BENCH_UNFOLD") != nullptr;
        } else if (dialog == m_shown) {
            m_shown = nullptr;
            dialog->CallAfter([this, dialog] { Drawn(*dialog); });
        }
        return Event_Skip;
    }

private:
    // Drawn with nothing left to do: the moment is told, or the window is
    // unfolded first (as its details button does) when that is asked for
    // and it opened folded.
    void Drawn(CSignDlg& dialog)
    {
        // The window keeps the customer's fold: once unfolded, it opens so.
        const wxWindow* table = dialog.FindWindow(CSignDlg::ID_LIST_ORDER);
        if (m_unfolding && !(table && table->IsShown())) {
            m_unfolding = false;
            m_shown = &dialog;
            wxCommandEvent details(wxEVT_BUTTON, CSignDlg::ID_BUTTON_DETAILS);
            dialog.ProcessWindowEvent(details);
            dialog.Refresh();
            return;
        }
        Tell(std::chrono::steady_clock::now().time_since_epoch());
        dialog.EndModal(rc::kDialogCancel);
    }

    static void Tell(std::chrono::steady_clock::duration since)
    {
        const char* fd = std::getenv("QOMET_BENCH_SHOWN_FD");
        if (!fd)
            return;
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
        // A short write leaves the benchmark waiting for the rest: it fails then.
        (void)!::write(std::atoi(fd), &ns, sizeof ns);
    }

    CSignDlg* m_shown = nullptr;
    bool m_unfolding = false;
};

SignWindowWatch watch;

}  // namespace
