/*
 * Finds out where a page sits by walking the browser's script objects: its own address from
 * window.location.href, and the origins of the frames above it from
 * window.location.ancestorOrigins. Both functions start at the instance's window object, go down
 * property by property and stop with a logged reason at the first step that fails. What the
 * browser hands out on the way is reference-counted, so guard types release it at every exit and
 * callers receive copies only. All calls go through the QMBrowser table, which must be filled
 * beforehand.
 */
#include "bridge/PageURL.h"

#include <cstring>

#include "bridge/QMBrowser.h"
#include "platform/Log.h"

namespace {

// Every reference the reading obtains, released once when it ends.
class PageReferences {
public:
    // Void marks a slot that was never filled; the destructor skips such slots.
    PageReferences()
    {
        location.type = NPVariantType_Void;
        href.type = NPVariantType_Void;
    }
    // Runs at each return of copyCurrentPageURL, so its error paths need no clean-up of their own.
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
    // A copy would release the same references a second time.
    PageReferences(const PageReferences&) = delete;
    PageReferences& operator=(const PageReferences&) = delete;

    NPObject* window = nullptr;
    NPVariant location;  // holds the location object's reference
    NPVariant href;
};

// One property value, released when it goes.
class Property {
public:
    Property() { value.type = NPVariantType_Void; }
    ~Property() { PageReferences::Release(value); }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    // Reads `name` of `object`; false (the value stays void) when the browser fails.
    bool Read(NPP instance, NPObject* object, NPIdentifier name)
    {
        // A missing identifier counts as a failed read. After a failure the value is set back to
        // void, so that the destructor does not release something that was never obtained.
        if (!name || !QMBrowser.getproperty(instance, object, name, &value)) {
            value.type = NPVariantType_Void;
            return false;
        }
        return true;
    }
    // Null both for a value of another type and for an object value without a pointer, so one test
    // covers both. The pointer is borrowed: it lasts as long as this Property.
    NPObject* object() const { return value.type == NPVariantType_Object ? value.value.objectValue : nullptr; }

    NPVariant value;
};

// A frame deeper than this is not a page a bank would make.
constexpr int32_t kMaxAncestors = 64;

}  // namespace

char* copyCurrentPageURL(NPP instance)
{
    PageReferences page;

    if (QMBrowser.getvalue(instance, NPNVWindowNPObject, &page.window) != NPERR_NO_ERROR || !page.window) {
        // Whatever a failed call left here is dropped, since the destructor releases any window
        // that is not null.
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
    // Borrowed from page.location, which keeps the reference; it needs no release of its own.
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
    // The browser's length leaves out a terminator, and the text need not have one. For "abc" the
    // length is 3, so 4 bytes are allocated and url[3] becomes the NUL.
    const uint32_t size = text.UTF8Length + 1;
    char* url = static_cast<char*>(QMBrowser.memalloc(size));
    if (!url) {
        qlog::Error("cannot allocate %d bytes", static_cast<int>(size));
        return nullptr;
    }
    // An empty string may come with a null pointer, which memcpy must not get even for zero bytes.
    if (text.UTF8Length) {
        std::memcpy(url, text.UTF8Characters, text.UTF8Length);
    }
    url[text.UTF8Length] = '\0';
    return url;
}

bool readAncestorOrigins(NPP instance, std::vector<std::string>& origins)
{
    // Emptied first, and again if an entry fails, so a false return never leaves a partial list
    // behind.
    origins.clear();
    NPObject* window = nullptr;
    if (QMBrowser.getvalue(instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window) {
        qlog::Error("cannot get window object");
        return false;
    }
    Property location;
    Property list;
    Property length;
    // The order of the chain matters: each read needs the object the one before it delivered, and
    // the first failure skips the rest.
    const bool read = location.Read(instance, window, QMBrowser.getstringidentifier("location")) &&
                      location.object() &&
                      list.Read(instance, location.object(), QMBrowser.getstringidentifier("ancestorOrigins")) &&
                      list.object() && length.Read(instance, list.object(), QMBrowser.getstringidentifier("length"));
    // Released before the result is tested, so both outcomes give the window back. The values read
    // stay held by their Property objects; `list` is still needed below.
    QMBrowser.releaseobject(window);
    if (!read) {
        qlog::Error("cannot read location.ancestorOrigins");
        return false;
    }
    // -1 stands for no usable length. The number may arrive as an integer or a double, and a
    // double is range-checked before the cast, because converting one that does not fit is
    // undefined. 2.0 gives 2, while 65.0 and NaN stay -1; an integer 65 is caught by the check
    // that follows.
    int32_t count = -1;
    if (length.value.type == NPVariantType_Int32) {
        count = length.value.value.intValue;
    } else if (length.value.type == NPVariantType_Double && length.value.value.doubleValue >= 0 &&
               length.value.value.doubleValue <= kMaxAncestors) {
        count = static_cast<int32_t>(length.value.value.doubleValue);
    }
    if (count < 0 || count > kMaxAncestors) {
        qlog::Error("location.ancestorOrigins has no usable length");
        return false;
    }
    // The browser lists the nearest frame first.
    for (int32_t i = count - 1; i >= 0; --i) {
        Property entry;
        if (!entry.Read(instance, list.object(), QMBrowser.getintidentifier(i)) ||
            entry.value.type != NPVariantType_String) {
            qlog::Error("location.ancestorOrigins[%d] is not a text", static_cast<int>(i));
            origins.clear();
            return false;
        }
        const NPString& text = entry.value.value.stringValue;
        origins.emplace_back(text.UTF8Characters ? text.UTF8Characters : "", text.UTF8Length);
    }
    return true;
}
