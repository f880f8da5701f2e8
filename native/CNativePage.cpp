/*
 * Destroys the instance on the first Close and releases the object only with the page itself.
 */
#include "native/CNativePage.h"

CNativePage::CNativePage(CNpapiHost& browser, NPP instance, NPObject* object)
    : m_browser(browser), m_instance(instance), m_object(object)
{
}

CNativePage::~CNativePage()
{
    Close();
    m_browser.browserFuncs().releaseobject(m_object);
}

void CNativePage::Close()
{
    if (m_open) {
        // Cleared first, so a Close arriving during the destruction does nothing.
        m_open = false;
        m_browser.DestroyInstance(m_instance);
    }
}
