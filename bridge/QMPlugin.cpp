#include "bridge/QMPlugin.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bridge/CNPSignPluginApp.h"
#include "bridge/MethodTable.h"
#include "bridge/QMBrowser.h"
#include "bridge/nsScriptablePeer.h"
#include "codes/ResultCode.h"
#include "platform/Log.h"
#include "text/CSecretString.h"
#include "ui/CModalDialogs.h"
#include "ui/COwnerWindow.h"

namespace {

// Runs parallel to methodRules: the identifier at index i belongs to the rule at index i, so one
// found index serves both tables.
NPIdentifier methodIdentifiers[kMethodCount];
bool identifiersInitialized = false;

// Made by the first recognised call and kept for the life of the process:
// the registered keys and the card session outlive pages.
nsScriptablePeer* scriptablePeer = nullptr;
CNPSignPluginApp* theApp = nullptr;

// The browser window a page's windows belong to: the one the browser gave
// its plug-in, else the one the browser names for the page (QtWebKit gives
// no window, only this answer); the dialogs walk up from it to its top level.
unsigned long BrowserWindowOf(const QMPlugin& plugin)
{
    if (plugin.givenWindow) {
        return plugin.givenWindow;
    }
    unsigned long window = 0;  // an X window id
    if (QMBrowser.getvalue && QMBrowser.getvalue(plugin.npp, NPNVnetscapeWindow, &window) == NPERR_NO_ERROR) {
        return window;
    }
    return 0;
}

void initializeIdentifiers()
{
    qlog::Debug("plugin: initializeIdentifiers");
    // The object has no properties; the browser still gets asked for the
    // (empty) table.
    const NPUTF8* noNames[1] = {nullptr};
    NPIdentifier noIdentifiers[1] = {nullptr};
    QMBrowser.getstringidentifiers(noNames, 0, noIdentifiers);

    const NPUTF8* names[kMethodCount];
    for (int i = 0; i < kMethodCount; ++i) {
        names[i] = methodRules[i].name;
    }
    QMBrowser.getstringidentifiers(names, kMethodCount, methodIdentifiers);
}

int findMethod(NPIdentifier name)
{
    for (int i = 0; i < kMethodCount; ++i) {
        // The browser hands out one identifier per name, so comparing handles replaces comparing
        // strings. The null test keeps a null name from matching a slot that is still empty.
        if (name && methodIdentifiers[i] == name) {
            return i;
        }
    }
    return -1;
}

void startProcessObjects()
{
    if (!scriptablePeer) {
        scriptablePeer = new nsScriptablePeer;
    }
    if (!theApp) {
        theApp = new CNPSignPluginApp;
    }
}

// Puts `answer` into the call's result as a string the browser owns.
bool placeAnswer(const CSecretString& answer, NPVariant* result)
{
    // The text counts up to its first NUL and is copied without a terminator, since NPString
    // carries the length: "OK|1,3,0,65" takes 11 bytes.
    const size_t length = std::strlen(answer.c_str());
    if (length == 0) {
        return true;  // the preset empty string
    }
    char* block = static_cast<char*>(QMBrowser.memalloc(static_cast<uint32_t>(length)));
    if (!block) {
        return false;
    }
    // The block has to come from the browser's allocator, because the browser frees it when it
    // drops the result.
    std::memcpy(block, answer.data(), length);
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = block;
    result->value.stringValue.UTF8Length = static_cast<uint32_t>(length);
    return true;
}

// invoke calls this before anything can fail, so each of its returns leaves a valid variant. Null
// with length 0 owns no memory and can be overwritten freely.
void setEmptyString(NPVariant* result)
{
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = nullptr;
    result->value.stringValue.UTF8Length = 0;
}

NPObject* allocate(NPP instance, NPClass*)
{
    qlog::Debug("plugin: allocate");
    void* memory = QMBrowser.memalloc(sizeof(QMPlugin));
    if (!memory) {
        qlog::Error("plugin: cannot allocate memory for new instance");
        return nullptr;
    }
    if (!identifiersInitialized) {
        identifiersInitialized = true;
        initializeIdentifiers();
    }
    // Placement new builds the object in memory from the browser's allocator. It must therefore
    // never be deleted: the destructor is called by hand and the memory goes to memfree, both here
    // on failure and in deallocate.
    QMPlugin* object = new (memory) QMPlugin;
    object->_class = nullptr;
    object->referenceCount = 1;
    object->npp = instance;
    object->nativeLogic.reset(new (std::nothrow) tNativeLogic);
    if (!object->nativeLogic) {
        qlog::Error("plugin: cannot create nativeLogic instance");
        object->~QMPlugin();
        QMBrowser.memfree(memory);
        return nullptr;
    }
    return object;
}

void deallocate(NPObject* npobj)
{
    qlog::Debug("plugin: deallocate");
    std::printf("Deallocate\n");
    QMPlugin* object = static_cast<QMPlugin*>(npobj);
    object->~QMPlugin();
    QMBrowser.memfree(object);
}

void invalidate(NPObject*)
{
    qlog::Debug("plugin: invalidate");
}

bool hasMethod(NPObject*, NPIdentifier name)
{
    const int method = findMethod(name);
    if (method < 0) {
        return false;
    }
    qlog::Debug("plugin: hasMethod %s -> true", methodRules[method].name);
    return true;
}

bool invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    std::printf("Invoke");
    setEmptyString(result);
    const int method = findMethod(name);
    if (method < 0) {
        qlog::Debug("plugin: unknown method");
        std::printf("unknown method %d", method);
        return false;
    }
    startProcessObjects();

    const MethodRule& rule = methodRules[method];
    if (!rule.Fits(args, argCount)) {
        return false;
    }
    CallArguments arguments;
    if (!rule.Copy(args, arguments)) {
        return false;
    }
    if (!rule.operation) {
        return true;
    }
    // The keyboard's answer carries what the user typed: nothing of it
    // stays behind once the browser has its copy.
    CSecretString answer;
    if (rule.opensWindows && !CNPSignPluginApp::IsStarted()) {
        // No windows can be shown: the question cannot be asked, but
        // arguments that could never do still get their own answer.
        const int code = rule.check ? rule.check(arguments) : rc::kOk;
        answer.Format("%d", code != rc::kOk ? code : rc::kCancelled);
    } else {
        // The dialogs of this call belong to its page, which may go away
        // while they are open, and to the browser window it is shown in.
        QMPlugin& plugin = *static_cast<QMPlugin*>(npobj);
        const CModalDialogs::CallScope page(plugin.npp);
        const COwnerWindow::CallScope owner(BrowserWindowOf(plugin));
        rule.operation(*scriptablePeer, arguments, answer);
    }
    if (rule.answersVoid) {
        result->type = NPVariantType_Void;
        return true;
    }
    return placeAnswer(answer, result);
}

bool invokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant* result)
{
    qlog::Debug("plugin: invokeDefault -> false");
    result->type = NPVariantType_Void;
    return false;
}

bool hasProperty(NPObject*, NPIdentifier)
{
    return false;
}

bool getProperty(NPObject*, NPIdentifier name, NPVariant* result)
{
    String shown("(number)");
    // An integer identifier has no text, so the placeholder stays. The text of a string identifier
    // is a copy from the browser and goes back through memfree once it is in the local string.
    if (name && QMBrowser.identifierisstring(name)) {
        NPUTF8* text = QMBrowser.utf8fromidentifier(name);
        shown = text ? text : "";
        QMBrowser.memfree(text);
    }
    qlog::Debug("plugin: getProperty %s -> false", shown.c_str());
    result->type = NPVariantType_Void;
    return false;
}

bool setProperty(NPObject*, NPIdentifier, const NPVariant*)
{
    return false;
}

bool removeProperty(NPObject*, NPIdentifier)
{
    return false;
}

// The initialisers are positional, so their order must follow NPClass. The closing nulls stand for
// enumerate and construct, which this object does not offer.
NPClass _QMPluginClass = {
    NP_CLASS_STRUCT_VERSION_ENUM,
    &allocate,
    &deallocate,
    &invalidate,
    &hasMethod,
    &invoke,
    &invokeDefault,
    &hasProperty,
    &getProperty,
    &setProperty,
    &removeProperty,
    nullptr,
    nullptr,
};

}  // namespace

NPClass* QMPluginClass()
{
    qlog::Debug("plugin: QMPluginClass");
    return &_QMPluginClass;
}

// Needs an object that allocate made, since it relies on the nativeLogic and npp set there.
bool initializePlugin(QMPlugin* object, const String& pageUrl, const String& applicationPath)
{
    return object->nativeLogic->Init(pageUrl, applicationPath, object->npp);
}
