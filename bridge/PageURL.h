#pragma once

#include <string>
#include <vector>

#include "platform/NPAPI.h"

// The URL of the page that embeds `instance` (window.location.href), as a
// NUL-terminated text from NPN_MemAlloc that the caller frees with
// NPN_MemFree; null when it cannot be read (the reason is logged).
char* copyCurrentPageURL(NPP instance);

// The origins of the frames above the page of `instance`, outermost first, as
// the browser lists them in window.location.ancestorOrigins (empty for a
// top-level page). False when the browser does not tell (the reason is
// logged): the page may then sit in a frame of any origin.
bool readAncestorOrigins(NPP instance, std::vector<std::string>& origins);
