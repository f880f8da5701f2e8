/*
 * Starts and ends the record of one page. Init stores the address, path and instance handle and
 * resets the counter but leaves the tables as they are. Cleanup empties objects and libraries, so
 * the destructor's own call finds nothing left to release after an explicit one.
 */
#include "bridge/tNativeLogic.h"

#include <cstdio>

#include "bridge/QMBrowser.h"
#include "platform/AllowedOrigins.h"

tNativeLogic::~tNativeLogic()
{
    Cleanup();
}

bool tNativeLogic::Init(const String& url, const String& path, NPP npp)
{
    std::printf("tNativeLogic::Init %s,%s\n", AllowedOrigins::OriginOf(url).c_str(), path.c_str());
    pageUrl = url;
    applicationPath = path;
    userAgent.clear();
    objectCount = 0;
    instance = npp;
    return true;
}

void tNativeLogic::Cleanup()
{
    // Objects first: they may still use code of the libraries.
    for (auto& entry : objects) {
        QMBrowser.releaseobject(entry.second);
    }
    objects.clear();
    libraries.clear();
}
