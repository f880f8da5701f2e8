/*
 * Names the process's event port and posts events to it. Only the text's pointer travels, so
 * sender and receiver must share one process; after a successful Send the receiver owns the copy,
 * after a failed one it is freed here.
 */
#include "bridge/event/EventRequest.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/LocalMessagePort.h"

std::string mainPortName()
{
    return "org.qomet.main." + std::to_string(getpid());
}

bool postEvent(const char* text, NPP instance)
{
    if (!text) {
        return false;
    }
    EventRequest request{strdup(text), instance};
    if (!request.text) {
        return false;
    }
    if (!LocalMessagePort::Send(mainPortName(), &request, sizeof(request))) {
        std::free(request.text);
        return false;
    }
    return true;
}
