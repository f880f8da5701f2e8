/*
 * Set stores a lasting window; nested CallScope objects override it and restore the previous value
 * as they end, innermost first.
 */
#include "ui/COwnerWindow.h"

unsigned long COwnerWindow::s_window = 0;
unsigned long COwnerWindow::s_callWindow = 0;

void COwnerWindow::Set(unsigned long window)
{
    s_window = window;
}

unsigned long COwnerWindow::Get()
{
    return s_callWindow ? s_callWindow : s_window;
}

COwnerWindow::CallScope::CallScope(unsigned long window) : m_previous(s_callWindow)
{
    s_callWindow = window;
}

COwnerWindow::CallScope::~CallScope()
{
    s_callWindow = m_previous;
}
