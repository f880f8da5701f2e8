// The plug-in's exported entry points, Unix form. Everything else in the
// library stays hidden (see exports.map).

#include "bridge/NPPFunctions.h"
#include "bridge/QMBrowser.h"
#include "bridge/event/EventChannel.h"
#include "platform/Log.h"

#define QOMET_EXPORT extern "C" __attribute__((visibility("default")))

QOMET_EXPORT const char* NP_GetMIMEDescription(void)
{
    return "application/x-qomet-plugin::Qomet";
}

// The type behind value depends on variable: for both strings it is a const char**, which receives
// a literal with static storage, so the caller must not free it.
QOMET_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value)
{
    if (!value) {
        return NPERR_INVALID_PARAM;
    }
    switch (variable) {
    case NPPVpluginNameString:
        *static_cast<const char**>(value) = "Qomet";
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = "Signs bank orders and logins with the keys on your chip card.";
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}

// Also reached from NP_Initialize, so the null check here covers a browser that calls it directly.
QOMET_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    qlog::Debug("main: NP_GetEntryPoints");
    if (!pluginFuncs) {
        return NPERR_INVALID_FUNCTABLE_ERROR;
    }
    fillPluginFunctions(*pluginFuncs);
    return NPERR_NO_ERROR;
}

QOMET_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs)
{
    qlog::Debug("main: NP_Initialize");
    if (!browserFuncs) {
        return NPERR_INVALID_FUNCTABLE_ERROR;
    }
    // The browser's table is taken over before events are set up and before the plug-in's own
    // table is filled; a null table has already left with an error, so none of these steps has
    // run.
    copyBrowserFunctions(*browserFuncs);
    initializeEvents();
    // A null pluginFuncs still counts as success, and the plug-in's table then waits for a
    // separate NP_GetEntryPoints call.
    if (pluginFuncs) {
        return NP_GetEntryPoints(pluginFuncs);
    }
    return NPERR_NO_ERROR;
}

QOMET_EXPORT NPError NP_Shutdown(void)
{
    qlog::Debug("main: NP_Shutdown");
    cleanupEvents();
    return NPERR_NO_ERROR;
}
