#pragma once

#include <wx/app.h>

// The toolkit's application object inside the browser: starts the toolkit
// without a main loop of its own (the browser's loop runs the toolkit's
// events, dialogs run their own modal loops) and sets the defaults every
// dialog relies on.
class CNPSignPluginApp : public wxApp {
public:
    CNPSignPluginApp();

    void Init();
    bool OnInit() override;
    int OnExit() override;

    // Whether the toolkit runs; false when no display could be opened.
    static bool IsStarted() { return s_started; }

private:
    static bool s_started;

    wxDECLARE_DYNAMIC_CLASS(CNPSignPluginApp);
    wxDECLARE_EVENT_TABLE();
};
