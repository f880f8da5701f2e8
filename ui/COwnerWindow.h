#pragma once

// The browser window the plug-in's windows belong to: the X window the
// browser last gave the plug-in (NPP_SetWindow). Process-wide, as the
// dialogs are; 0 when there is none (a page without a visible plug-in, or
// a host without windows).
class COwnerWindow {
public:
    static void Set(unsigned long window);
    static unsigned long Get();

private:
    static unsigned long s_window;
};
