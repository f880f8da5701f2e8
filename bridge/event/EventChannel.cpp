/*
 * Takes events from the process's message port and passes them to the page of the instance they
 * name. For each request of the right size handleEevent looks the instance up in the registry,
 * sends the text on as a javascript: URL if it is found, and frees the text; discardEvent frees
 * the text of a request that was not handled. Registering has an effect only after
 * initializeEvents has made the registry.
 */
#include "bridge/event/EventChannel.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "bridge/QMBrowser.h"
#include "bridge/event/EventRequest.h"
#include "bridge/event/JavaScriptEscape.h"
#include "platform/LocalMessagePort.h"
#include "platform/Log.h"

namespace {

// Live instances, compared by address; read and changed on the main thread only.
std::unique_ptr<std::unordered_set<NPP>> instanceRegistry;
std::unique_ptr<std::string> mainPortNameText;
std::unique_ptr<LocalMessagePort> runLoopSource;

bool readRequest(const void* data, size_t length, EventRequest& request)
{
    // Data of another size is not an EventRequest, so no pointer is read from it and nothing is
    // freed.
    if (length != sizeof(EventRequest)) {
        return false;
    }
    std::memcpy(&request, data, sizeof(request));
    return true;
}

void handleEevent(const void* data, size_t length, void*)
{
    qlog::Debug("event: %s", "handleEevent");
    EventRequest request;
    if (!readRequest(data, length, request)) {
        return;
    }
    // The page may have gone between posting and delivery. Until the registry knows the address it
    // is only compared and logged, not used to call the browser.
    if (instanceRegistry && instanceRegistry->count(request.instance)) {
        sendEventToJavaScript(request.text, request.instance);
    } else {
        qlog::Debug("event: instance: 0x%" PRIxPTR " is not registered", reinterpret_cast<uintptr_t>(request.instance));
    }
    // Ownership of the text came with the message, so it is freed whether or not the instance was
    // found.
    std::free(request.text);
}

// A request still waiting when the port goes away: its text is released.
void discardEvent(const void* data, size_t length, void*)
{
    EventRequest request;
    if (readRequest(data, length, request)) {
        std::free(request.text);
    }
}

}  // namespace

void initializeEvents()
{
    qlog::Debug("event: %s", "initializeEvents");
    if (runLoopSource) {
        return;  // already up: a second NP_Initialize keeps the channel it has
    }
    // The registry outlives cleanupEvents, so a later set-up finds the instances that are still
    // registered.
    if (!instanceRegistry) {
        instanceRegistry.reset(new (std::nothrow) std::unordered_set<NPP>);
        if (!instanceRegistry) {
            qlog::Error("event: cannot create plugin registry");
            return;
        }
        instanceRegistry->reserve(10);
    }
    if (!mainPortNameText) {
        mainPortNameText = std::make_unique<std::string>(mainPortName());
    }
    std::unique_ptr<LocalMessagePort> port =
        LocalMessagePort::Create(*mainPortNameText, &handleEevent, &discardEvent, nullptr);
    if (!port) {
        qlog::Error("event: cannot create local message port");
        return;
    }
    qlog::Debug("event: adding run loop source");
    if (!port->AddToMainLoop()) {
        qlog::Error("event: cannot create runloop soruce");
        return;
    }
    // Stored only once the port is in the main loop. On the earlier returns the local pointer
    // destroys the port, and a later call can try again.
    runLoopSource = std::move(port);
}

void cleanupEvents()
{
    qlog::Debug("event: %s", "cleanupEvents");
    if (runLoopSource) {
        qlog::Debug("event: removing run loop source");
        runLoopSource.reset();
    }
}

void registerInstance(NPP instance)
{
    if (instanceRegistry) {
        // A set keeps one entry however often an instance is added, so a single unregisterInstance
        // removes it.
        instanceRegistry->insert(instance);
    }
}

void unregisterInstance(NPP instance)
{
    if (instanceRegistry) {
        instanceRegistry->erase(instance);
    }
}

bool sendEventToJavaScript(const char* text, NPP instance)
{
    qlog::Debug("event: %s: event:%s context:0x%" PRIxPTR, "sendEventToJavaScript", text,
                reinterpret_cast<uintptr_t>(instance));
    const std::string url = "javascript:QOMET_callback_native2js('" + escapeForJavaScript(text) + "')";
    return QMBrowser.geturl(instance, url.c_str(), "_self") == NPERR_NO_ERROR;
}
