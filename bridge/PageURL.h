#pragma once

#include "platform/NPAPI.h"

// The URL of the page that embeds `instance` (window.location.href), as a
// NUL-terminated text from NPN_MemAlloc that the caller frees with
// NPN_MemFree; null when it cannot be read (the reason is logged).
char* copyCurrentPageURL(NPP instance);
