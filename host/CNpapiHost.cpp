/*
 * Plays the browser's side of NPAPI inside one process, so that a plug-in can be loaded, embedded
 * and called without a browser. Load finds the library's entry points, Initialize exchanges the
 * function tables, and NewInstance embeds an instance on the shared page or on one of its own.
 * Calls into the plug-in go through CallWithIdentifier; the plug-in's calls back land in the
 * static functions of Browser, which reach the host through s_current. Blocks, references and
 * wrong releases are counted on the way, and page faults or refused allocations can be set to see
 * how the plug-in copes.
 */
#include "host/CNpapiHost.h"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bridge/event/EventRequest.h"
#include "host/CEventScript.h"

// Most NPAPI browser functions carry nothing that leads back to a host, so they find it here. The
// host constructed last is the one that answers.
CNpapiHost* CNpapiHost::s_current = nullptr;

namespace {

const char kMimeType[] = "application/x-qomet-plugin";
const char kEventFunction[] = "QOMET_callback_native2js";

}  // namespace

// The browser functions handed to the plug-in: each forwards to the active host.
class CNpapiHost::Browser {
public:
    static CNpapiHost& Host() { return *CNpapiHost::s_current; }

    static NPError GetURL(NPP instance, const char* url, const char* target)
    {
        CNpapiHost& host = Host();
        // The call is recorded before it is looked at, so URLs that are no event, or come while no
        // handler is set, are kept too.
        host.m_getURLCalls.push_back({instance, url ? url : "", target ? target : ""});
        std::string text;
        if (host.m_eventHandler && url && target && std::strcmp(target, "_self") == 0 &&
            CEventScript::Decode(url, kEventFunction, text)) {
            host.m_eventHandler(instance, text);
        }
        return NPERR_NO_ERROR;
    }

    static void* MemAlloc(uint32_t size) { return Host().Allocate(size); }
    static void MemFree(void* block) { Host().Free(block); }
    static uint32_t MemFlush(uint32_t) { return 0; }

    static const char* UserAgent(NPP) { return "QometHost/1.0"; }

    static NPError GetValue(NPP instance, NPNVariable variable, void* value)
    {
        // Without a browser window set, this variable falls through to the generic error below.
        if (variable == NPNVnetscapeWindow && Host().m_browserWindow) {
            *static_cast<unsigned long*>(value) = Host().m_browserWindow;
            return NPERR_NO_ERROR;
        }
        if (variable != NPNVWindowNPObject) {
            return NPERR_GENERIC_ERROR;
        }
        const Page& page = Host().PageOf(instance);
        if (page.fault == PageFault::WindowValueFails) {
            return NPERR_GENERIC_ERROR;
        }
        if (page.fault == PageFault::WindowNull) {
            *static_cast<NPObject**>(value) = nullptr;
            return NPERR_NO_ERROR;
        }
        *static_cast<NPObject**>(value) = RetainObject(page.window);
        // The plug-in receives a reference of its own and has to release it; DropPageObjects
        // depends on that count.
        return NPERR_NO_ERROR;
    }

    static NPIdentifier GetStringIdentifier(const NPUTF8* name)
    {
        CNpapiHost& host = Host();
        if (!name) {
            return nullptr;
        }
        // The call names no instance, so these two faults are read from the shared page even when
        // the asking instance has a page of its own.
        if ((host.m_page.fault == PageFault::NoLocationId && std::strcmp(name, "location") == 0) ||
            (host.m_page.fault == PageFault::NoHrefId && std::strcmp(name, "href") == 0)) {
            return nullptr;
        }
        return host.StringIdentifier(name);
    }

    static void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* identifiers)
    {
        for (int32_t i = 0; i < count; ++i) {
            // Goes straight to the table, so the missing-identifier faults act on single lookups
            // alone.
            identifiers[i] = Host().StringIdentifier(names[i]);
        }
    }

    static NPIdentifier GetIntIdentifier(int32_t number) { return Host().IntIdentifier(number); }

    static bool IdentifierIsString(NPIdentifier identifier)
    {
        return identifier && static_cast<Identifier*>(identifier)->isString;
    }

    static NPUTF8* UTF8FromIdentifier(NPIdentifier identifier)
    {
        if (!IdentifierIsString(identifier)) {
            return nullptr;
        }
        const std::string& name = static_cast<Identifier*>(identifier)->name;
        // The copy is a tracked block with room for the closing zero; it counts as live until the
        // plug-in gives it back through memfree.
        char* copy = static_cast<char*>(Host().Allocate(static_cast<uint32_t>(name.size() + 1)));
        if (copy) {
            std::memcpy(copy, name.c_str(), name.size() + 1);
        }
        return copy;
    }

    static NPObject* CreateObject(NPP instance, NPClass* aClass)
    {
        CNpapiHost& host = Host();
        if (host.m_refuseObjects || !aClass) {
            return nullptr;
        }
        // A class with its own allocate decides where the object lives. Without one the block
        // comes from Allocate, which is why ReleaseObject may hand it to Free when the class has
        // no deallocate.
        NPObject* object = aClass->allocate ? aClass->allocate(instance, aClass)
                                            : static_cast<NPObject*>(host.Allocate(sizeof(NPObject)));
        if (!object) {
            return nullptr;
        }
        object->_class = aClass;
        // The first reference belongs to the caller, so one ReleaseObject without any retain
        // destroys the object.
        object->referenceCount = 1;
        ++host.m_livePluginObjects;
        return object;
    }

    static NPObject* RetainObject(NPObject* object)
    {
        CNpapiHost& host = Host();
        if (!object) {
            // Retaining null is counted with the bad releases, so one counter shows both kinds of
            // misuse.
            ++host.m_badReleases;
            return nullptr;
        }
        ++host.m_retains;
        ++object->referenceCount;
        return object;
    }

    static void ReleaseObject(NPObject* object)
    {
        CNpapiHost& host = Host();
        if (!object || object->referenceCount == 0) {
            ++host.m_badReleases;
            return;
        }
        ++host.m_releases;
        if (--object->referenceCount > 0) {
            return;
        }
        // Page objects start with one reference held by the host, so reaching zero means the
        // plug-in released more than it retained. The object is not deleted: it stays in
        // m_hostObjects with a count of 0, and a further release is caught by the check at the
        // top.
        if (host.m_hostObjects.count(object)) {
            ++host.m_badReleases;  // the page's own reference was taken away
            return;
        }
        --host.m_livePluginObjects;
        if (object->_class && object->_class->deallocate) {
            object->_class->deallocate(object);
        } else {
            host.Free(object);
        }
    }

    static bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result)
    {
        CNpapiHost& host = Host();
        // Set before any return, so that a failed read or an undefined property leaves a void
        // result instead of stale memory.
        result->type = NPVariantType_Void;
        // An integer identifier gives an empty name, which matches none of the names below; the
        // list branch reads its number from the identifier itself.
        const std::string property = IdentifierIsString(name) ? static_cast<Identifier*>(name)->name : "";
        // The page is found by the object asked, not by the instance, so an object answers for the
        // page it was made for.
        const Page* page = host.PageOfObject(object);
        if (!page) {
            return false;
        }
        if (object == page->window && property == "location") {
            switch (page->fault) {
            case PageFault::LocationFails:
                return false;
            case PageFault::LocationNotObject:
                result->type = NPVariantType_Int32;
                result->value.intValue = 5;
                return true;
            case PageFault::LocationNullObject:
                result->type = NPVariantType_Object;
                result->value.objectValue = nullptr;
                return true;
            default:
                result->type = NPVariantType_Object;
                result->value.objectValue = RetainObject(page->location);
                return true;
            }
        }
        if (object == page->location && property == "ancestorOrigins") {
            if (page->fault == PageFault::NoAncestorOrigins) {
                return true;  // undefined
            }
            result->type = NPVariantType_Object;
            result->value.objectValue = RetainObject(page->ancestorOrigins);
            return true;
        }
        if (object == page->ancestorOrigins) {
            // A DOMStringList, the nearest frame's origin first.
            const auto count = static_cast<int32_t>(page->ancestors.size());
            const auto* index = static_cast<Identifier*>(name);
            if (property == "length") {
                result->type = NPVariantType_Int32;
                result->value.intValue = count;
            } else if (index && !index->isString && index->number >= 0 && index->number < count) {
                // Ancestors are stored with the outermost frame first and read back to front: of
                // three, index 0 reads element 2 and index 2 reads element 0.
                if (page->fault == PageFault::AncestorNotString) {
                    result->type = NPVariantType_Int32;
                    result->value.intValue = 9;
                } else {
                    *result = host.ToVariant(Value::Str(page->ancestors[page->ancestors.size() - 1 - index->number]));
                }
            }
            // An index out of range or an unknown name succeeds with a void result, as reading
            // undefined does in a script.
            return true;
        }
        if (object == page->location && property == "href") {
            switch (page->fault) {
            case PageFault::HrefFails:
                return false;
            case PageFault::HrefNotString:
                result->type = NPVariantType_Int32;
                result->value.intValue = 7;
                return true;
            default:
                *result = host.ToVariant(Value::Str(page->href));
                return true;
            }
        }
        return false;
    }

    static void ReleaseVariantValue(NPVariant* variant)
    {
        Host().ReleaseHostVariant(*variant);
    }

    static void SetException(NPObject*, const NPUTF8*) {}
};

CNpapiHost::CNpapiHost()
{
    s_current = this;
    BuildBrowserFuncs();
    // No callbacks are set on the class here: GetProperty answers for page objects itself, and
    // ReleaseObject returns before it would look for their deallocate.
    m_hostClass.structVersion = NP_CLASS_STRUCT_VERSION_CTOR;
    m_page.href = "https://bank.example/qomet/index.html";
    MakePageObjects(m_page);
}

CNpapiHost::~CNpapiHost()
{
    // Takes the objects whatever their count, including those of closed pages that DropPageObjects
    // left behind.
    for (NPObject* object : m_hostObjects) {
        delete object;
    }
    // m_library unloads the plug-in after this; it stays mapped, as it marks
    // itself never to be unloaded.
    if (s_current == this) {
        s_current = nullptr;
    }
}

void CNpapiHost::BuildBrowserFuncs()
{
    NPNetscapeFuncs& f = m_browserFuncs;
    f.size = sizeof(NPNetscapeFuncs);
    f.version = 27;
    f.geturl = &Browser::GetURL;
    f.uagent = &Browser::UserAgent;
    f.memalloc = &Browser::MemAlloc;
    f.memfree = &Browser::MemFree;
    f.memflush = &Browser::MemFlush;
    f.getvalue = &Browser::GetValue;
    f.getstringidentifier = &Browser::GetStringIdentifier;
    f.getstringidentifiers = &Browser::GetStringIdentifiers;
    f.getintidentifier = &Browser::GetIntIdentifier;
    f.identifierisstring = &Browser::IdentifierIsString;
    f.utf8fromidentifier = &Browser::UTF8FromIdentifier;
    f.createobject = &Browser::CreateObject;
    f.retainobject = &Browser::RetainObject;
    f.releaseobject = &Browser::ReleaseObject;
    f.getproperty = &Browser::GetProperty;
    f.releasevariantvalue = &Browser::ReleaseVariantValue;
    f.setexception = &Browser::SetException;
}

NPObject* CNpapiHost::NewHostObject()
{
    // The count of 1 is the host's own reference. The set entry below makes ReleaseObject treat
    // the object as the page's and gives the destructor something to delete.
    NPObject* object = new NPObject{&m_hostClass, 1};
    m_hostObjects.insert(object);
    return object;
}

void CNpapiHost::MakePageObjects(Page& page)
{
    page.window = NewHostObject();
    page.location = NewHostObject();
    page.ancestorOrigins = NewHostObject();
}

// A closed page's objects go when the plug-in holds no reference to them any
// more; otherwise they stay with the host, so that a late release still
// finds them.
void CNpapiHost::DropPageObjects(Page& page)
{
    for (NPObject* object : {page.window, page.location, page.ancestorOrigins}) {
        // Exactly 1 means that the host's reference alone is left. A count above that is a
        // reference still held, and 0 is one release too many; both keep the object in the set.
        if (object->referenceCount == 1) {
            m_hostObjects.erase(object);
            delete object;
        }
    }
}

CNpapiHost::Page& CNpapiHost::PageOf(NPP instance)
{
    // An instance made without an address has no entry and shares m_page, and so does one whose
    // own page went in DestroyInstance.
    auto found = m_ownPages.find(instance);
    return found == m_ownPages.end() ? m_page : found->second;
}

CNpapiHost::Page* CNpapiHost::PageOfObject(NPObject* object)
{
    const auto ofPage = [object](const Page& page) {
        return object == page.window || object == page.location || object == page.ancestorOrigins;
    };
    if (ofPage(m_page)) {
        return &m_page;
    }
    for (auto& entry : m_ownPages) {
        if (ofPage(entry.second)) {
            return &entry.second;
        }
    }
    return nullptr;
}

bool CNpapiHost::Load(const std::string& path, std::string& error)
{
    if (!m_library.Load(path.c_str(), DynamicLibrary::Binding::Now)) {
        error = m_library.Error();
        return false;
    }
    m_getMIMEDescription = reinterpret_cast<NP_GetMIMEDescriptionFunc>(m_library.Symbol("NP_GetMIMEDescription"));
    m_getValue = reinterpret_cast<NP_GetValueFunc>(m_library.Symbol("NP_GetValue"));
    m_initialize = reinterpret_cast<NP_InitializeFunc>(m_library.Symbol("NP_Initialize"));
    m_getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(m_library.Symbol("NP_GetEntryPoints"));
    m_shutdown = reinterpret_cast<NP_ShutdownFunc>(m_library.Symbol("NP_Shutdown"));
    // The methods below call through these pointers without a check, so they may be used only
    // after Load has returned true.
    if (!m_getMIMEDescription || !m_getValue || !m_initialize || !m_getEntryPoints || !m_shutdown) {
        error = "an entry point is missing";
        return false;
    }
    return true;
}

bool CNpapiHost::HasEntryPoint(const char* name) const
{
    return m_library.Symbol(name) != nullptr;
}

const char* CNpapiHost::GetMIMEDescription()
{
    return m_getMIMEDescription();
}

NPError CNpapiHost::GetPluginValue(NPPVariable variable, void* value)
{
    return m_getValue(nullptr, variable, value);
}

NPError CNpapiHost::Initialize(bool withPluginTable)
{
    // Each call starts from an empty table. Without the plug-in table it stays empty but for its
    // size, and NewInstance, DestroyInstance and ScriptableObject, which call through it, cannot
    // be used.
    m_pluginFuncs = NPPluginFuncs{};
    m_pluginFuncs.size = sizeof(NPPluginFuncs);
    return m_initialize(&m_browserFuncs, withPluginTable ? &m_pluginFuncs : nullptr);
}

NPError CNpapiHost::GetEntryPoints(NPPluginFuncs& table)
{
    // Fills the caller's table and leaves m_pluginFuncs alone, so this does not replace the table
    // from Initialize.
    return m_getEntryPoints(&table);
}

NPError CNpapiHost::Shutdown()
{
    return m_shutdown();
}

NPP CNpapiHost::NewInstance(NPError* result)
{
    m_instances.push_back(std::make_unique<NPP_t>());
    return Embed(result);
}

NPP CNpapiHost::NewInstance(const std::string& href, NPError* result, const std::vector<std::string>& ancestors)
{
    m_instances.push_back(std::make_unique<NPP_t>());
    // The page is complete before Embed runs, because the plug-in may ask for its window and
    // address while NPP_New is still running.
    Page& page = m_ownPages[m_instances.back().get()];
    page.href = href;
    page.ancestors = ancestors;
    MakePageObjects(page);
    return Embed(result);
}

// NPP_New for the instance made last.
NPP CNpapiHost::Embed(NPError* result)
{
    // The NPP_t stays in m_instances even after DestroyInstance, so its address is not reused for
    // another instance while the host lives.
    NPP instance = m_instances.back().get();
    // NPP_New takes writable strings, hence the local copies. They last for this call alone.
    char mime[sizeof(kMimeType)];
    std::memcpy(mime, kMimeType, sizeof(kMimeType));
    char typeName[] = "type";
    char* argn[] = {typeName};
    char* argv[] = {mime};
    const NPError answer = m_pluginFuncs.newp(mime, instance, NP_EMBED, 1, argn, argv, nullptr);
    if (result) {
        *result = answer;
    }
    // The instance is returned even when NPP_New failed; only result tells the two apart.
    return instance;
}

NPError CNpapiHost::DestroyInstance(NPP instance)
{
    NPSavedData* saved = nullptr;
    // The plug-in goes first: it can still reach its page while it closes, and the references it
    // gives up there bring the counts down to 1, so that DropPageObjects can delete the objects.
    const NPError answer = m_pluginFuncs.destroy(instance, &saved);
    auto own = m_ownPages.find(instance);
    if (own != m_ownPages.end()) {
        DropPageObjects(own->second);
        m_ownPages.erase(own);
    }
    return answer;
}

NPObject* CNpapiHost::ScriptableObject(NPP instance, NPError* result)
{
    NPObject* object = nullptr;
    const NPError answer = m_pluginFuncs.getvalue(instance, NPPVpluginScriptableNPObject, &object);
    if (result) {
        *result = answer;
    }
    // Adds no reference of its own; an object that came with an error code is not passed on.
    return answer == NPERR_NO_ERROR ? object : nullptr;
}

NPIdentifier CNpapiHost::IntIdentifier(int32_t number)
{
    // One identifier per number, kept in the table, so equal numbers give equal pointers and the
    // plug-in may compare identifiers by address. StringIdentifier does the same for names.
    std::unique_ptr<Identifier>& slot = m_intIds[number];
    if (!slot) {
        slot.reset(new Identifier{false, "", number});
    }
    return slot.get();
}

NPIdentifier CNpapiHost::StringIdentifier(const std::string& name)
{
    std::unique_ptr<Identifier>& slot = m_stringIds[name];
    if (!slot) {
        slot.reset(new Identifier{true, name, 0});
    }
    return slot.get();
}

bool CNpapiHost::HasMethod(NPObject* object, const std::string& name)
{
    return object->_class->hasMethod(object, StringIdentifier(name));
}

CNpapiHost::CallResult CNpapiHost::Call(NPObject* object, const std::string& method, const std::vector<Value>& args)
{
    return CallWithIdentifier(object, StringIdentifier(method), args);
}

CNpapiHost::CallResult CNpapiHost::CallWithIdentifier(NPObject* object, NPIdentifier name,
                                                      const std::vector<Value>& args)
{
    std::vector<NPVariant> variants;
    for (const Value& value : args) {
        variants.push_back(ToVariant(value));
    }
    NPVariant result;
    // An invoke that leaves the result untouched is then reported as void, and its release does
    // nothing.
    result.type = NPVariantType_Void;
    CallResult outcome;
    outcome.ok = object->_class->invoke(object, name, variants.data(), static_cast<uint32_t>(variants.size()),
                                        &result);
    outcome.type = result.type;
    if (result.type == NPVariantType_String) {
        const NPString& text = result.value.stringValue;
        outcome.textNull = text.UTF8Characters == nullptr;
        if (text.UTF8Characters) {
            // Copied by length, so zero bytes inside the text are kept, and before the release
            // below frees the block.
            outcome.text.assign(text.UTF8Characters, text.UTF8Length);
        }
        // Has to be asked while the block is still live. The size must match exactly: a text of 5
        // bytes in a block of 6, with room for a closing zero, does not count as coming from the
        // allocator.
        outcome.textFromAllocator = text.UTF8Characters && IsLiveBlock(text.UTF8Characters, text.UTF8Length);
    }
    // A result text that is not a tracked block raises the bad-free count here and is not freed.
    ReleaseHostVariant(result);
    for (size_t i = 0; i < variants.size(); ++i) {
        // Borrowed bytes never came from Allocate, and freeing them would count as a bad free. The
        // other arguments give back the block or reference that ToVariant took.
        if (!args[i].borrowed) {
            ReleaseHostVariant(variants[i]);
        }
    }
    return outcome;
}

void CNpapiHost::SetPage(const std::string& href, PageFault fault, const std::vector<std::string>& ancestors)
{
    // Changes the shared page in place: its objects stay the same, so references the plug-in holds
    // remain valid and show the new address. Pages owned by single instances are not touched.
    m_page.href = href;
    m_page.fault = fault;
    m_page.ancestors = ancestors;
}

bool CNpapiHost::IsLiveBlock(const void* block, size_t size) const
{
    auto found = m_blocks.find(const_cast<void*>(block));
    return found != m_blocks.end() && found->second == size;
}

int CNpapiHost::ReferenceCount(NPObject* object) const
{
    return static_cast<int>(object->referenceCount);
}

void* CNpapiHost::Allocate(uint32_t size)
{
    // A refused size of 0 means that no size is refused, so a request for 0 bytes fails only when
    // everything is refused.
    if (m_refuseAll || (m_refusedSize != 0 && size == m_refusedSize)) {
        return nullptr;
    }
    // malloc(0) may return null, which would look like a refusal. One byte is taken instead, while
    // the table keeps the requested 0 for IsLiveBlock to compare.
    void* block = std::malloc(size ? size : 1);
    if (block) {
        ++m_allocations;
        m_blocks[block] = size;
    }
    return block;
}

void CNpapiHost::Free(void* block)
{
    if (!block) {
        return;
    }
    auto found = m_blocks.find(block);
    if (found == m_blocks.end()) {
        ++m_badFrees;  // not ours, or freed before: never hand it to free()
        return;
    }
    // The entry goes with the block, so a second free of the same address is counted as bad until
    // malloc hands that address out again.
    m_blocks.erase(found);
    ++m_frees;
    std::free(block);
}

NPVariant CNpapiHost::ToVariant(const Value& value)
{
    NPVariant variant;
    variant.type = value.type;
    switch (value.type) {
    case NPVariantType_Bool:
        variant.value.boolValue = value.boolValue;
        break;
    case NPVariantType_Int32:
        variant.value.intValue = value.intValue;
        break;
    case NPVariantType_Double:
        variant.value.doubleValue = value.doubleValue;
        break;
    case NPVariantType_String: {
        // The plug-in sees the caller's own memory, without a copy and without an entry in the
        // block table.
        if (value.borrowed) {
            variant.value.stringValue.UTF8Characters = value.borrowed;
            variant.value.stringValue.UTF8Length = static_cast<uint32_t>(value.borrowedSize);
            break;
        }
        // The block is as long as the text and has no closing zero, so a plug-in that reads past
        // UTF8Length leaves the block.
        char* bytes = static_cast<char*>(Allocate(static_cast<uint32_t>(value.text.size())));
        if (!value.text.empty()) {
            std::memcpy(bytes, value.text.data(), value.text.size());
        }
        variant.value.stringValue.UTF8Characters = bytes;
        variant.value.stringValue.UTF8Length = static_cast<uint32_t>(value.text.size());
        break;
    }
    case NPVariantType_Object:
        // The reference lasts as long as the variant; ReleaseHostVariant gives it back.
        variant.value.objectValue = value.object ? Browser::RetainObject(value.object) : nullptr;
        break;
    default:
        variant.value.objectValue = nullptr;
        break;
    }
    return variant;
}

void CNpapiHost::ReleaseHostVariant(NPVariant& variant)
{
    if (variant.type == NPVariantType_String) {
        Free(const_cast<NPUTF8*>(variant.value.stringValue.UTF8Characters));
    } else if (variant.type == NPVariantType_Object && variant.value.objectValue) {
        Browser::ReleaseObject(variant.value.objectValue);
    }
    // Leaves an empty variant, so releasing it a second time neither frees nor counts anything.
    variant.type = NPVariantType_Void;
    variant.value.objectValue = nullptr;
}

bool CNpapiHost::RunMainLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is asked before the clock, so one that already holds succeeds even with a
    // timeout of 0 and without running any event. The clock is read between events; a slow
    // callback can therefore overrun the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Does not block: with nothing to dispatch, the short sleep keeps the loop from spinning,
        // and done is asked again even when no event arrives.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

void CNpapiHost::RunMainLoop()
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Stored before the loop runs, so that a callback inside it can reach QuitMainLoop; cleared
    // before the loop is given up, so that a later quit does nothing.
    m_mainLoop = loop;
    g_main_loop_run(loop);
    m_mainLoop = nullptr;
    g_main_loop_unref(loop);
}

void CNpapiHost::QuitMainLoop()
{
    if (m_mainLoop) {
        g_main_loop_quit(static_cast<GMainLoop*>(m_mainLoop));
    }
}

bool CNpapiHost::PostEvent(const std::string& text, NPP instance)
{
    // Passed as a C string, so the event ends at the first zero byte of the text.
    return postEvent(text.c_str(), instance);
}

CNpapiHost::Value CNpapiHost::Value::Void()
{
    return Value{};
}

CNpapiHost::Value CNpapiHost::Value::Null()
{
    Value v;
    v.type = NPVariantType_Null;
    return v;
}

CNpapiHost::Value CNpapiHost::Value::Bool(bool value)
{
    Value v;
    v.type = NPVariantType_Bool;
    v.boolValue = value;
    return v;
}

CNpapiHost::Value CNpapiHost::Value::Int(int32_t value)
{
    Value v;
    v.type = NPVariantType_Int32;
    v.intValue = value;
    return v;
}

CNpapiHost::Value CNpapiHost::Value::Double(double value)
{
    Value v;
    v.type = NPVariantType_Double;
    v.doubleValue = value;
    return v;
}

CNpapiHost::Value CNpapiHost::Value::Str(const std::string& bytes)
{
    Value v;
    v.type = NPVariantType_String;
    v.text = bytes;
    return v;
}

CNpapiHost::Value CNpapiHost::Value::Borrowed(std::string_view bytes)
{
    Value v;
    v.type = NPVariantType_String;
    // Never null, so that the call can tell a borrowed text from a copied one.
    v.borrowed = bytes.data() ? bytes.data() : "";
    // Only the pointer and the length are kept: the caller's bytes have to outlive the call they
    // are used in.
    v.borrowedSize = bytes.size();
    return v;
}

CNpapiHost::Value CNpapiHost::Value::Object(NPObject* object)
{
    Value v;
    v.type = NPVariantType_Object;
    // Takes no reference yet; the object must stay alive until ToVariant retains it for the call.
    v.object = object;
    return v;
}
