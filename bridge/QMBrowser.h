#pragma once

#include "platform/NPAPI.h"

// The browser's function table, copied once by NP_Initialize. All bridge code
// calls the browser through it.
extern NPNetscapeFuncs QMBrowser;

// Copies the entries the plug-in calls; the others stay empty. The table's
// size and version are copied as they come.
void copyBrowserFunctions(const NPNetscapeFuncs& browser);
