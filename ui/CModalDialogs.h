#pragma once

#include <map>
#include <set>
#include <vector>

#include <wx/modalhook.h>

class wxDialog;

// Every modal dialog open now, innermost last, with the owner (the page)
// whose call opened it. When an owner goes away its dialogs end as
// cancelled, innermost first (a modal loop can only end while it is the
// running one), and the dialogs its unfinished calls would still open end
// at once as cancelled. All on the main thread.
class CModalDialogs : private wxModalDialogHook {
public:
    static CModalDialogs& Get();

    // The owner of the dialogs opened while a call of it runs.
    class CallScope {
    public:
        explicit CallScope(const void* owner);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        const void* m_previous;
    };

    // The owner has gone: its dialogs end as cancelled.
    void EndFor(const void* owner);

private:
    struct Open {
        wxDialog* dialog;
        const void* owner;
    };

    CModalDialogs();
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    void EndInnermostIfGone();
    void EndCall(const void* owner);

    std::vector<Open> m_open;
    const void* m_owner = nullptr;
    std::map<const void*, int> m_running;  // owner -> calls not yet returned
    std::set<const void*> m_gone;
};
