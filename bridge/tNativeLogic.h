#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/NPAPI.h"
#include "text/String.h"

// The per-instance record of a page: where the page is and where extension
// libraries would come from. The extension tables are filled by nothing in
// this plug-in; they are kept so that the record's life cycle stays whole.
class tNativeLogic {
public:
    tNativeLogic() = default;
    ~tNativeLogic();
    tNativeLogic(const tNativeLogic&) = delete;
    tNativeLogic& operator=(const tNativeLogic&) = delete;

    bool Init(const String& url, const String& path, NPP npp);
    void Cleanup();

    String applicationPath;
    String pageUrl;
    String userAgent;
    int objectCount = 0;
    NPP instance = nullptr;

    // Extension libraries by name, extension objects by identifier, and the
    // sites allowed to use them.
    std::map<std::string, std::unique_ptr<DynamicLibrary>> libraries;
    std::map<int, NPObject*> objects;
    std::vector<std::string> permissions;
};
