/*
 * Reads window.location.href through the browser's scripting calls and returns it as a
 * NUL-terminated copy. The walk goes from the window object to its location property and on to
 * that object's href, and each step needs the one before it. The references gathered on the way
 * sit in one PageReferences, whose destructor gives them back on every return path, early or late.
 */
#include "bridge/PageURL.h"

#include <cstring>

#include "bridge/QMBrowser.h"
#include "platform/Log.h"

namespace {

// Every reference the reading obtains, released once when it ends.
class PageReferences {
public:
    PageReferences()
    {
        // Void marks a value that holds nothing to release, so the destructor can run after a
        // failure at any step.
        location.type = NPVariantType_Void;
        href.type = NPVariantType_Void;
    }
    ~PageReferences()
    {
        if (window) {
            QMBrowser.releaseobject(window);
        }
        Release(location);
        Release(href);
    }
    static void Release(NPVariant& value)
    {
        if (value.type != NPVariantType_Void) {
            QMBrowser.releasevariantvalue(&value);
        }
    }
    PageReferences(const PageReferences&) = delete;
    PageReferences& operator=(const PageReferences&) = delete;

    NPObject* window = nullptr;
    NPVariant location;  // holds the location object's reference
    NPVariant href;
};

}  // namespace

char* copyCurrentPageURL(NPP instance)
{
    PageReferences page;

    if (QMBrowser.getvalue(instance, NPNVWindowNPObject, &page.window) != NPERR_NO_ERROR || !page.window) {
        // The pointer is cleared after a failed call so that the destructor does not release
        // something that was never obtained.
        page.window = nullptr;
        qlog::Error("cannot get window object");
        return nullptr;
    }
    NPIdentifier locationId = QMBrowser.getstringidentifier("location");
    if (!locationId) {
        qlog::Error("cannot get \"location\" string identifier");
        return nullptr;
    }
    if (!QMBrowser.getproperty(instance, page.window, locationId, &page.location)) {
        page.location.type = NPVariantType_Void;
        qlog::Error("cannot get window location property");
        return nullptr;
    }
    if (page.location.type != NPVariantType_Object) {
        qlog::Error("location is not an object");
        return nullptr;
    }
    NPObject* location = page.location.value.objectValue;
    if (!location) {
        qlog::Error("cannot get window location object");
        return nullptr;
    }
    NPIdentifier hrefId = QMBrowser.getstringidentifier("href");
    if (!hrefId) {
        qlog::Error("cannot get \"href\" string identifier");
        return nullptr;
    }
    if (!QMBrowser.getproperty(instance, location, hrefId, &page.href)) {
        page.href.type = NPVariantType_Void;
        qlog::Error("cannot get window location href property");
        return nullptr;
    }
    if (page.href.type != NPVariantType_String) {
        qlog::Error("href is not a string");
        return nullptr;
    }
    const NPString& text = page.href.value.stringValue;
    // NPString gives a length and promises no terminator, so one byte is added for the NUL: 20
    // bytes of text ask for 21.
    const uint32_t size = text.UTF8Length + 1;
    char* url = static_cast<char*>(QMBrowser.memalloc(size));
    if (!url) {
        qlog::Error("cannot allocate %d bytes", static_cast<int>(size));
        return nullptr;
    }
    // An empty string may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (text.UTF8Length) {
        std::memcpy(url, text.UTF8Characters, text.UTF8Length);
    }
    url[text.UTF8Length] = '\0';
    return url;
}
