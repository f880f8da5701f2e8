/*
 * Implements the entry points the browser calls for one plug-in instance and puts them into the
 * browser's table. NPP_New makes the scriptable object, reads the page's address and the frames
 * above it, and gives the object up again if an origin is refused. The object lives in
 * instance->pdata, from where NPP_GetValue hands it to scripts and NPP_Destroy releases it. Page
 * events reach an instance only between its registration at the end of NPP_New and the start of
 * NPP_Destroy. The stream, print and notification entries do no work on what they are given.
 */
#include "bridge/NPPFunctions.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/PageURL.h"
#include "bridge/QMBrowser.h"
#include "bridge/QMPlugin.h"
#include "bridge/event/EventChannel.h"
#include "platform/AllowedOrigins.h"
#include "platform/Log.h"
#include "platform/PluginFolder.h"
#include "ui/CModalDialogs.h"
#include "ui/COwnerWindow.h"

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*)
{
    qlog::Debug("main: NPP_NEW");
    if (!instance) {
        qlog::Error("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    NPObject* object = QMBrowser.createobject(instance, QMPluginClass());
    // Holds the reference createobject returned, which NPP_Destroy gives back. A failed creation
    // stores null here, and the other entries test for that before they use the object.
    instance->pdata = object;
    if (!object) {
        qlog::Error("cannot create plugin instance");
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    // The text comes from the browser's allocator, so it is copied into a String and returned with
    // memfree. An unreadable address goes on as an empty text and still has to pass the origin
    // check.
    char* url = copyCurrentPageURL(instance);
    const String pageUrl(url ? url : "");
    if (url) {
        QMBrowser.memfree(url);
    }
    // Only the origin is logged: paths and queries can carry session data.
    const std::string origin = AllowedOrigins::OriginOf(pageUrl);
    qlog::Debug("page origin: %s", origin.empty() ? "(none)" : origin.c_str());
    // A page in a frame gets the card only when every frame above it is of an
    // allowed origin too: else any site could frame the bank's page.
    const AllowedOrigins allowed = AllowedOrigins::FromSettings(platform::ConfigFile());
    const char* shown = origin.empty() ? "(none)" : origin.c_str();
    std::vector<std::string> ancestors;
    // Starts as refused, so only a page that is allowed itself and whose frame list could be read
    // clears it. A top-level page has an empty list: the loop below does not run and the page is
    // accepted.
    bool refused = true;
    if (!allowed.Allows(pageUrl)) {
        qlog::Error("main: origin not allowed: %s", shown);
    } else if (!readAncestorOrigins(instance, ancestors)) {
        qlog::Error("main: the frames above a page of %s cannot be told: refused", shown);
    } else {
        refused = false;
        for (const std::string& ancestor : ancestors) {
            // Once one frame is refused the rest are skipped, so a refusal logs one line: with
            // frames A (allowed), B and C (both not), only B is reported.
            if (!refused && !allowed.Allows(ancestor)) {
                const std::string above = AllowedOrigins::OriginOf(ancestor);
                qlog::Error("main: origin not allowed: %s in a frame of %s", shown,
                            above.empty() ? "(none)" : above.c_str());
                refused = true;
            }
        }
    }
    if (refused) {
        // Cleared before the release, so that a later call for this instance finds null and not an
        // object that may be gone.
        instance->pdata = nullptr;
        QMBrowser.releaseobject(object);
        return NPERR_GENERIC_ERROR;
    }
    // The cast holds because createobject was given QMPluginClass(), whose allocate constructs a
    // QMPlugin.
    if (!initializePlugin(static_cast<QMPlugin*>(object), pageUrl, String(platform::ExtensionFolder()))) {
        qlog::Error("problem initializing plugin");
        return NPERR_GENERIC_ERROR;
    }
    registerInstance(instance);
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**)
{
    qlog::Debug("main: NPP_Destroy");
    std::printf("Release object\n");
    if (!instance) {
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    // Comes first, so that events posted from other threads no longer find this page while it is
    // taken down.
    unregisterInstance(instance);
    // A dialog of this page still open would answer nobody: it ends as
    // cancelled, and so does the page's call.
    CModalDialogs::Get().EndFor(instance);
    if (instance->pdata) {
        NPObject* object = static_cast<NPObject*>(instance->pdata);
        instance->pdata = nullptr;
        // Gives back only the reference kept in pdata; those handed out by NPP_GetValue are
        // counted separately.
        QMBrowser.releaseobject(object);
    }
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window)
{
    if (!instance || !window) {
        return NPERR_NO_ERROR;
    }
    // The dialogs belong to the browser window this page's plug-in sits in.
    if (window->type == NPWindowTypeWindow && window->window) {
        // For a windowed plug-in this field carries the X window id itself, not a pointer to one,
        // hence the cast to a number.
        const unsigned long given = reinterpret_cast<uintptr_t>(window->window);
        if (instance->pdata) {
            // Remembered per page as well, because invoke prefers this value to asking the browser
            // for the page's window.
            static_cast<QMPlugin*>(instance->pdata)->givenWindow = given;
        }
        COwnerWindow::Set(given);
    }
    return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t* stype)
{
    qlog::Debug("main: NPP_NewStream");
    if (stype) {
        *stype = NP_ASFILEONLY;
    }
    return NPERR_NO_ERROR;
}

NPError NPP_DestroyStream(NPP, NPStream*, NPReason)
{
    qlog::Debug("main: NPP_DestroyStream");
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP, NPStream*, const char*)
{
    qlog::Debug("main: NPP_StreamAsFile");
}

int32_t NPP_WriteReady(NPP, NPStream*)
{
    qlog::Debug("main: NPP_WriteReady");
    return 0;
}

int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t, void*)
{
    qlog::Debug("main: NPP_Write");
    return 0;
}

void NPP_Print(NPP, NPPrint*)
{
    qlog::Debug("main: NPP_Print");
}

int16_t NPP_HandleEvent(NPP, void*)
{
    return 0;
}

void NPP_URLNotify(NPP, const char*, NPReason, void*)
{
    qlog::Debug("main: NPP_URLNotify");
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value)
{
    qlog::Debug("main: NPP_GetValue");
    if (variable != NPPVpluginScriptableNPObject || !instance || !instance->pdata || !value) {
        return NPERR_GENERIC_ERROR;
    }
    NPObject* object = static_cast<NPObject*>(instance->pdata);
    // The caller gets a reference of its own and releases it later. Without this retain, that
    // release would use up the one pdata holds.
    QMBrowser.retainobject(object);
    *static_cast<NPObject**>(value) = object;
    qlog::Debug("main: main");
    return NPERR_NO_ERROR;
}

NPError NPP_SetValue(NPP, NPNVariable, void*)
{
    qlog::Debug("main: NPP_SetValue");
    return NPERR_GENERIC_ERROR;
}

// The browser reaches the functions above only through these slots, so a new entry point has to be
// entered here too.
void fillPluginFunctions(NPPluginFuncs& table)
{
    table.version = 11;
    table.size = sizeof(NPPluginFuncs);
    table.newp = &NPP_New;
    table.destroy = &NPP_Destroy;
    table.setwindow = &NPP_SetWindow;
    table.newstream = &NPP_NewStream;
    table.destroystream = &NPP_DestroyStream;
    table.asfile = &NPP_StreamAsFile;
    table.writeready = &NPP_WriteReady;
    table.write = &NPP_Write;
    table.print = &NPP_Print;
    table.event = &NPP_HandleEvent;
    table.urlnotify = &NPP_URLNotify;
    table.getvalue = &NPP_GetValue;
    table.setvalue = &NPP_SetValue;
}
