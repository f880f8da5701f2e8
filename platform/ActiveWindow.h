#pragma once

namespace platform {

// The top-level window that has the customer's attention now, as the
// window manager names it (an X window id on Linux); 0 without a desktop or
// a manager that tells. Needs no GUI toolkit: a host without windows of its
// own asks it for the browser window a call came from.
unsigned long ActiveWindow();

}  // namespace platform
