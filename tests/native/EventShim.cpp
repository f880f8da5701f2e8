// A plug-in in front of the real one, for tests of event delivery: it hands
// every entry point on to the plug-in named by QOMET_SHIM_TARGET, notes each
// instance the browser makes, and posts the events that lines of the FIFO
// QOMET_EVENT_FIFO ask for ("INDEX TEXT": the INDEX-th instance made, from
// 0, or "last TEXT": the one made last), from a thread of its own as an
// extension would. Nothing of the
// plug-in's own behaviour changes.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/event/EventRequest.h"
#include "platform/NPAPI.h"

namespace {

void* g_target = nullptr;
NPP_NewProcPtr g_newInstance = nullptr;
std::mutex g_lock;
std::vector<NPP> g_instances;

template <typename Function>
Function Target(const char* name)
{
    if (!g_target) {
        g_target = dlopen(std::getenv("QOMET_SHIM_TARGET"), RTLD_NOW | RTLD_LOCAL);
    }
    return g_target ? reinterpret_cast<Function>(dlsym(g_target, name)) : nullptr;
}

NPError NewInstance(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                    NPSavedData* saved)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_instances.push_back(instance);
    }
    return g_newInstance(type, instance, mode, argc, argn, argv, saved);
}

void PostFromFifo(std::string fifo)
{
    FILE* lines = std::fopen(fifo.c_str(), "r+");  // r+: no end when a writer goes
    if (!lines) {
        return;
    }
    // Lines of any length: an event may be as long as a message may be.
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t read;
    while ((read = getline(&line, &capacity, lines)) > 0) {
        std::string text(line, static_cast<size_t>(read));
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const size_t space = text.find(' ');
        const std::string which = text.substr(0, space);
        NPP instance = nullptr;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            const size_t index = which == "last" ? g_instances.size() - 1 : std::strtoul(which.c_str(), nullptr, 10);
            instance = index < g_instances.size() ? g_instances[index] : nullptr;
        }
        if (instance) {
            postEvent(space == std::string::npos ? "" : text.c_str() + space + 1, instance);
        }
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* NP_GetMIMEDescription()
{
    return Target<NP_GetMIMEDescriptionFunc>("NP_GetMIMEDescription")();
}

__attribute__((visibility("default"))) NPError NP_GetValue(void* future, NPPVariable variable, void* value)
{
    return Target<NP_GetValueFunc>("NP_GetValue")(future, variable, value);
}

__attribute__((visibility("default"))) NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin)
{
    const NPError answer = Target<NP_InitializeFunc>("NP_Initialize")(browser, plugin);
    if (answer == NPERR_NO_ERROR && plugin) {
        g_newInstance = plugin->newp;
        plugin->newp = &NewInstance;
    }
    if (const char* fifo = std::getenv("QOMET_EVENT_FIFO")) {
        std::thread(PostFromFifo, std::string(fifo)).detach();
    }
    return answer;
}

__attribute__((visibility("default"))) NPError NP_GetEntryPoints(NPPluginFuncs* plugin)
{
    return Target<NP_GetEntryPointsFunc>("NP_GetEntryPoints")(plugin);
}

__attribute__((visibility("default"))) NPError NP_Shutdown()
{
    return Target<NP_ShutdownFunc>("NP_Shutdown")();
}

}  // extern "C"
