/*
 * Holds one window number for the whole process, zero until Set.
 */
#include "ui/COwnerWindow.h"

unsigned long COwnerWindow::s_window = 0;

void COwnerWindow::Set(unsigned long window)
{
    s_window = window;
}

unsigned long COwnerWindow::Get()
{
    return s_window;
}
