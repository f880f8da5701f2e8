#pragma once

#include "platform/NPAPI.h"

// The page event channel: events posted from any thread of the process
// (see EventRequest.h) reach the page of their instance on the main thread,
// through the page function QOMET_callback_native2js.

// Sets the channel up: the registry of live instances, the port and its
// place in the main loop. A failure is logged and leaves no channel.
void initializeEvents();
// Takes the port down; the registry and the port name stay.
void cleanupEvents();

void registerInstance(NPP instance);
void unregisterInstance(NPP instance);

// Hands `text` to the page of `instance`; true when the browser took it.
bool sendEventToJavaScript(const char* text, NPP instance);
