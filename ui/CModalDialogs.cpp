#include "ui/CModalDialogs.h"
#include "codes/ResultCode.h"

#include <wx/dialog.h>

CModalDialogs& CModalDialogs::Get()
{
    // Never destroyed: the toolkit keeps the hook until the process ends.
    static CModalDialogs* dialogs = new CModalDialogs;
    return *dialogs;
}

CModalDialogs::CModalDialogs()
{
    Register();
}

CModalDialogs::CallScope::CallScope(const void* owner) : m_previous(Get().m_owner)
{
    CModalDialogs& dialogs = Get();
    dialogs.m_owner = owner;
    ++dialogs.m_running[owner];
}

CModalDialogs::CallScope::~CallScope()
{
    CModalDialogs& dialogs = Get();
    dialogs.EndCall(dialogs.m_owner);
    dialogs.m_owner = m_previous;
}

void CModalDialogs::EndCall(const void* owner)
{
    if (--m_running[owner] > 0) {
        return;
    }
    // The owner's last call is back: a new page at the same address starts clean.
    m_running.erase(owner);
    m_gone.erase(owner);
}

void CModalDialogs::EndFor(const void* owner)
{
    if (!owner || m_running.count(owner) == 0) {
        return;
    }
    m_gone.insert(owner);
    EndInnermostIfGone();
}

int CModalDialogs::Enter(wxDialog* dialog)
{
    if (m_gone.count(m_owner) > 0) {
        return rc::kDialogCancel;
    }
    m_open.push_back({dialog, m_owner});
    return wxID_NONE;
}

void CModalDialogs::Exit(wxDialog* dialog)
{
    for (auto open = m_open.rbegin(); open != m_open.rend(); ++open) {
        if (open->dialog == dialog) {
            m_open.erase(std::next(open).base());
            break;
        }
    }
    // The next dialog's loop runs again only once this one has returned.
    if (!m_open.empty() && m_gone.count(m_open.back().owner) > 0) {
        m_open.back().dialog->CallAfter([this] { EndInnermostIfGone(); });
    }
}

void CModalDialogs::EndInnermostIfGone()
{
    if (m_open.empty()) {
        return;
    }
    wxDialog* innermost = m_open.back().dialog;
    if (m_gone.count(m_open.back().owner) > 0 && innermost->IsModal()) {
        innermost->EndModal(rc::kDialogCancel);
    }
}
