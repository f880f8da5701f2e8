// Preloaded into the page loader: remembers the instance handle QtWebKit
// gives the plug-in, so that the loader can post an event for that page
// as an extension inside the browser would. It wraps the plug-in's
// NP_Initialize (looked up with dlsym) to see the plug-in's NPP_New.

#include <dlfcn.h>

#include <cstring>

#include "platform/NPAPI.h"

namespace {

NP_InitializeFunc realInitialize = nullptr;
NPP_NewProcPtr realNew = nullptr;
NPP lastInstance = nullptr;

NPError ProbeNew(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                 NPSavedData* saved)
{
    const NPError result = realNew(type, instance, mode, argc, argn, argv, saved);
    if (result == NPERR_NO_ERROR) {
        lastInstance = instance;
    }
    return result;
}

NPError ProbeInitialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin)
{
    const NPError result = realInitialize(browser, plugin);
    if (plugin && plugin->newp) {
        realNew = plugin->newp;
        plugin->newp = &ProbeNew;
    }
    return result;
}

using DlsymFunc = void* (*)(void*, const char*);

DlsymFunc RealDlsym()
{
    static DlsymFunc real = [] {
        void* found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (!found) {
            found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
        }
        return reinterpret_cast<DlsymFunc>(found);
    }();
    return real;
}

}  // namespace

extern "C" {

void* dlsym(void* handle, const char* name)
{
    void* symbol = RealDlsym()(handle, name);
    if (symbol && std::strcmp(name, "NP_Initialize") == 0 && !realInitialize) {
        realInitialize = reinterpret_cast<NP_InitializeFunc>(symbol);
        return reinterpret_cast<void*>(&ProbeInitialize);
    }
    return symbol;
}

void* qomet_probe_instance()
{
    return lastInstance;
}

}  // extern "C"
