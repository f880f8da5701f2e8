/*
 * Passes a message number and kind on to WxMessageBox over the stored owner, which is not owned
 * here.
 */
#include "ui/CWxMessages.h"

#include "ui/WxMessageBox.h"

CWxMessages::CWxMessages(wxWindow* owner) : m_owner(owner) {}

void CWxMessages::Show(int messageBase, MessageKind kind)
{
    WxMessageBox(m_owner, messageBase, kind);
}
