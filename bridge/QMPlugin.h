#pragma once

#include <memory>

#include "bridge/tNativeLogic.h"
#include "platform/NPAPI.h"
#include "text/String.h"

// The scriptable object a page gets: one per page instance, allocated and
// reference-counted by the browser.
struct QMPlugin : NPObject {
    NPP npp = nullptr;
    // The X window the browser gave this page's plug-in (NPP_SetWindow), 0 if none.
    unsigned long givenWindow = 0;
    std::unique_ptr<tNativeLogic> nativeLogic;
};

// The class record of QMPlugin (struct version 2).
NPClass* QMPluginClass();

// Initialises the object's record for its page.
bool initializePlugin(QMPlugin* object, const String& pageUrl, const String& applicationPath);
