/*
 * Hands out the addresses of this object's own members, so it must neither move nor die while a
 * wired registry uses them.
 */
#include "ui/CWxKeyDialogs.h"

#include "ui/ShowPassDlg.h"

void CWxKeyDialogs::Wire(KeyDialogs& dialogs)
{
    dialogs.messages = &m_messages;
    dialogs.pinPrompt = &m_pinPrompt;
    dialogs.pinChange = &m_pinChange;
    dialogs.cardInitialisation = &m_cardInitialisation;
    dialogs.signingDialog = &m_signingDialog;
    dialogs.promptFunction = ShowPassDlg;
}
