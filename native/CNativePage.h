#pragma once

#include "host/CNpapiHost.h"

// One page of the extension's (a tab's frame) with the plug-in embedded:
// its instance and the scriptable object the host calls. Closing destroys
// the instance at once, as a browser does when a tab goes; the host's own
// reference keeps the object alive until a call still running on it has
// returned, and goes with the page.
class CNativePage {
public:
    CNativePage(CNpapiHost& browser, NPP instance, NPObject* object);
    ~CNativePage();
    CNativePage(const CNativePage&) = delete;
    CNativePage& operator=(const CNativePage&) = delete;

    void Close();
    bool IsOpen() const { return m_open; }
    NPP instance() const { return m_instance; }
    NPObject* object() const { return m_object; }

private:
    CNpapiHost& m_browser;
    NPP m_instance;
    NPObject* m_object;
    bool m_open = true;
};
