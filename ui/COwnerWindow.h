#pragma once

// The browser window the plug-in's windows belong to. Process-wide, as the
// dialogs are: the window of the running call when it named one, else the
// X window the browser last gave the plug-in (NPP_SetWindow); 0 when there
// is none (a host without windows, a browser that names none).
class COwnerWindow {
public:
    static void Set(unsigned long window);
    static unsigned long Get();

    // The browser window of the call that runs while the scope lives; a
    // call nested in one of its dialogs has its own.
    class CallScope {
    public:
        explicit CallScope(unsigned long window);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        unsigned long m_previous;
    };

private:
    static unsigned long s_window;
    static unsigned long s_callWindow;
};
