#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/NPAPI.h"

// A browser for the plug-in, as far as the plug-in uses one: it loads the
// plug-in library, calls its entry points and per-instance functions, plays
// each page (window, location, href, the origins of the frames above it),
// hands the events the plug-in sends a page (NPN_GetURL of a "javascript:"
// URL) back as their text, runs the GLib main loop, and watches everything
// the plug-in does with the browser: each NPN_MemAlloc block, each object
// reference, each NPN_GetURL. One host
// is active at a time (the browser functions the plug-in calls are plain
// functions); all calls on the main thread. The fault and refusal options
// exist for tests of the plug-in's failure paths.
class CNpapiHost {
public:
    // Where reading window.location.href goes wrong, step by step.
    enum class PageFault {
        None,
        WindowValueFails,     // NPN_GetValue(NPNVWindowNPObject) answers an error
        WindowNull,           // ... answers no error and no object
        NoLocationId,         // NPN_GetStringIdentifier("location") gives null
        LocationFails,        // NPN_GetProperty(window, location) is false
        LocationNotObject,    // location is a number
        LocationNullObject,   // location is an object value holding null
        NoHrefId,             // NPN_GetStringIdentifier("href") gives null
        HrefFails,            // NPN_GetProperty(location, href) is false
        HrefNotString,        // href is a number
        NoAncestorOrigins,    // location has no ancestorOrigins (an older engine)
        AncestorNotString,    // an entry of ancestorOrigins is a number
    };

    // One argument of a script call.
    struct Value {
        static Value Void();
        static Value Null();
        static Value Bool(bool value);
        static Value Int(int32_t value);
        static Value Double(double value);
        static Value Str(const std::string& bytes);
        // A text the call reads where it is, as a browser passes its own
        // strings: no copy, and `bytes` must outlive the call.
        static Value Borrowed(std::string_view bytes);
        static Value Object(NPObject* object);

        NPVariantType type = NPVariantType_Void;
        bool boolValue = false;
        int32_t intValue = 0;
        double doubleValue = 0;
        std::string text;
        const char* borrowed = nullptr;  // with borrowedSize, a Borrowed text's bytes
        size_t borrowedSize = 0;
        NPObject* object = nullptr;
    };

    // What a script call gave back. The host releases the result as a
    // browser does, after recording whether its text came from NPN_MemAlloc
    // with exactly the text's length.
    struct CallResult {
        bool ok = false;
        NPVariantType type = NPVariantType_Void;
        std::string text;
        bool textNull = false;            // a string result with no pointer
        bool textFromAllocator = false;   // a live block of exactly text.size() bytes
    };

    struct GetURLCall {
        NPP instance;
        std::string url;
        std::string target;
    };

    // Receives the text of each event the plug-in sends a page's
    // QOMET_callback_native2js.
    using EventHandler = std::function<void(NPP instance, const std::string& text)>;

    CNpapiHost();
    ~CNpapiHost();
    CNpapiHost(const CNpapiHost&) = delete;
    CNpapiHost& operator=(const CNpapiHost&) = delete;

    // Loads the plug-in library and looks up its entry points.
    bool Load(const std::string& path, std::string& error);
    bool HasEntryPoint(const char* name) const;

    const char* GetMIMEDescription();
    NPError GetPluginValue(NPPVariable variable, void* value);
    // The Unix form: browser table and (unless `withPluginTable` is false)
    // the plug-in table, which then is pluginFuncs().
    NPError Initialize(bool withPluginTable = true);
    NPError GetEntryPoints(NPPluginFuncs& table);
    NPError Shutdown();

    const NPPluginFuncs& pluginFuncs() const { return m_pluginFuncs; }
    NPNetscapeFuncs& browserFuncs() { return m_browserFuncs; }

    // Instances (the plug-in's NPP functions through pluginFuncs()). The
    // first form embeds the plug-in in the page of SetPage(); the second in a
    // page of its own whose window.location.href is `href`, in a frame below
    // pages of the `ancestors` origins, outermost first (its
    // location.ancestorOrigins lists them nearest first, as browsers do).
    NPP NewInstance(NPError* result = nullptr);
    NPP NewInstance(const std::string& href, NPError* result, const std::vector<std::string>& ancestors = {});
    NPError DestroyInstance(NPP instance);
    // NPP_GetValue(NPPVpluginScriptableNPObject): the caller owns the reference.
    NPObject* ScriptableObject(NPP instance, NPError* result = nullptr);

    // Script calls as the page makes them.
    bool HasMethod(NPObject* object, const std::string& name);
    CallResult Call(NPObject* object, const std::string& method, const std::vector<Value>& args = {});
    CallResult CallWithIdentifier(NPObject* object, NPIdentifier name, const std::vector<Value>& args);
    NPIdentifier StringIdentifier(const std::string& name);
    NPIdentifier IntIdentifier(int32_t number);

    // The page of the first NewInstance form.
    void SetPage(const std::string& href, PageFault fault = PageFault::None,
                 const std::vector<std::string>& ancestors = {});
    NPObject* windowObject() const { return m_page.window; }
    NPObject* locationObject() const { return m_page.location; }
    NPObject* ancestorOriginsObject() const { return m_page.ancestorOrigins; }

    void SetEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }

    // Allocator watch. A refused size makes NPN_MemAlloc of exactly that
    // size fail (0: none).
    void RefuseAllocationSize(uint32_t size) { m_refusedSize = size; }
    void RefuseAllAllocations(bool refuse) { m_refuseAll = refuse; }
    size_t LiveBlocks() const { return m_blocks.size(); }
    bool IsLiveBlock(const void* block, size_t size) const;
    int allocations() const { return m_allocations; }
    int frees() const { return m_frees; }
    int badFrees() const { return m_badFrees; }

    // Object watch.
    int ReferenceCount(NPObject* object) const;
    int retains() const { return m_retains; }
    int releases() const { return m_releases; }
    int badReleases() const { return m_badReleases; }
    // Plug-in objects made through NPN_CreateObject and not yet deallocated.
    int LivePluginObjects() const { return m_livePluginObjects; }
    void RefuseObjectCreation(bool refuse) { m_refuseObjects = refuse; }

    // NPN_GetURL calls, in order.
    const std::vector<GetURLCall>& getURLCalls() const { return m_getURLCalls; }
    void ClearGetURLCalls() { m_getURLCalls.clear(); }
    // The browser window NPN_GetValue(NPNVnetscapeWindow) names from now
    // on (an X window id); with 0 it answers an error, as a host without
    // windows does.
    void SetBrowserWindow(unsigned long window) { m_browserWindow = window; }

    // Runs the main loop (the default GLib context) until `done` or until
    // `timeoutMs` passed; true when `done` became true.
    bool RunMainLoopUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    // Runs the main loop until QuitMainLoop().
    void RunMainLoop();
    void QuitMainLoop();

    // Posts an event for `instance` to this process's event port, as an
    // extension running on any thread would.
    static bool PostEvent(const std::string& text, NPP instance);

private:
    struct Identifier {
        bool isString;
        std::string name;
        int32_t number;
    };
    // A page's window, location and ancestorOrigins objects; the page holds
    // one reference to each.
    struct Page {
        std::string href;
        std::vector<std::string> ancestors;  // outermost first
        PageFault fault = PageFault::None;
        NPObject* window = nullptr;
        NPObject* location = nullptr;
        NPObject* ancestorOrigins = nullptr;
    };
    class Browser;

    void BuildBrowserFuncs();
    NPObject* NewHostObject();
    void MakePageObjects(Page& page);
    void DropPageObjects(Page& page);
    NPP Embed(NPError* result);
    Page& PageOf(NPP instance);
    Page* PageOfObject(NPObject* object);
    void* Allocate(uint32_t size);
    void Free(void* block);
    NPVariant ToVariant(const Value& value);
    void ReleaseHostVariant(NPVariant& variant);

    static CNpapiHost* s_current;

    DynamicLibrary m_library;
    NP_GetMIMEDescriptionFunc m_getMIMEDescription = nullptr;
    NP_GetValueFunc m_getValue = nullptr;
    NP_InitializeFunc m_initialize = nullptr;
    NP_GetEntryPointsFunc m_getEntryPoints = nullptr;
    NP_ShutdownFunc m_shutdown = nullptr;

    NPNetscapeFuncs m_browserFuncs{};
    NPPluginFuncs m_pluginFuncs{};

    std::vector<std::unique_ptr<NPP_t>> m_instances;
    std::map<std::string, std::unique_ptr<Identifier>> m_stringIds;
    std::map<int32_t, std::unique_ptr<Identifier>> m_intIds;
    std::map<void*, size_t> m_blocks;
    std::set<NPObject*> m_hostObjects;  // window and location; counts in their headers
    NPClass m_hostClass{};
    Page m_page;  // the page of SetPage()
    std::map<NPP, Page> m_ownPages;
    EventHandler m_eventHandler;
    void* m_mainLoop = nullptr;  // the GMainLoop of RunMainLoop()

    uint32_t m_refusedSize = 0;
    bool m_refuseAll = false;
    bool m_refuseObjects = false;
    int m_allocations = 0;
    int m_frees = 0;
    int m_badFrees = 0;
    int m_retains = 0;
    int m_releases = 0;
    int m_badReleases = 0;
    int m_livePluginObjects = 0;
    std::vector<GetURLCall> m_getURLCalls;
    unsigned long m_browserWindow = 0;
};
