#pragma once

#include <string>

#include "platform/NPAPI.h"

// What one request on the event port carries: a NUL-terminated copy of the
// event text made with malloc by the sender, released by the receiver, and
// the page instance it is meant for.
struct EventRequest {
    char* text;
    NPP instance;
};

// "org.qomet.main.<pid>": the port of this process.
std::string mainPortName();

// The sending side, callable from any thread: copies `text` and posts it
// for `instance`. False (and nothing to release) when the port does not
// take it.
bool postEvent(const char* text, NPP instance);
