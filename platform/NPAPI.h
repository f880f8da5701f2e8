/*
 * Declares the C interface between browser and plug-in as plain types with a fixed memory layout.
 * Calls go both ways through two tables of function pointers: the NP_InitializeFunc entry point
 * receives the browser's NPNetscapeFuncs and fills in NPPluginFuncs, through which the browser
 * then drives each instance. Scripting runs over NPObject and its NPClass, with NPIdentifier for
 * names and NPVariant for arguments and results. As the two sides are compiled apart, the order
 * and width of fields are the contract, and the static_asserts at the end stop the build when a
 * checked one moves.
 */
#pragma once

// The browser plug-in interface (NPAPI) as the browser and the plug-in share
// it: types, constants and the two function tables, in the 64-bit Unix layout.
// Only what this plug-in and its test host use is spelled out; the tables
// carry every slot so that their layout matches the browser's.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int16_t NPError;
typedef int16_t NPReason;
// One byte with any non-zero value meaning true, so test it against 0 and not for equality with 1.
typedef unsigned char NPBool;
typedef char* NPMIMEType;
typedef char NPUTF8;
// An opaque handle for a property or method name. The browser interns names, so two identifiers of
// the same name are equal and can be compared as pointers.
typedef void* NPIdentifier;

// The fixed underlying type makes each constant as wide as NPError, so it can be returned as one
// without a cast. Zero is the only success value.
enum : NPError {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
    NPERR_INVALID_URL = 10,
    NPERR_FILE_NOT_FOUND = 11,
    NPERR_NO_DATA = 12,
    NPERR_STREAM_NOT_SEEKABLE = 13
};

// How a stream's data is delivered. The plug-in's newstream stores one of these through its
// `stype` pointer, which is 16 bits wide like this enum.
enum : uint16_t {
    NP_NORMAL = 1,
    NP_SEEK = 2,
    NP_ASFILE = 3,
    NP_ASFILEONLY = 4
};

enum : uint16_t {
    NP_EMBED = 1,
    NP_FULL = 2
};

// One plug-in instance as both sides see it. The address of this pair identifies the instance, so
// a copy of it must not be passed in its place. Each side keeps its state behind its own pointer
// and leaves the other one alone.
typedef struct _NPP {
    void* pdata;  // the plug-in's
    void* ndata;  // the browser's
} NPP_t;
typedef NPP_t* NPP;

// Three pointers, two 32-bit numbers and two more pointers fill 48 bytes without padding; changing
// a field's width would move `headers` away from byte 40.
typedef struct _NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    // The value given to geturlnotify or posturlnotify, handed back so that the plug-in can tell
    // which request the stream answers.
    void* notifyData;
    const char* headers;
} NPStream;

// A linked list ended by a null `next`. The offset is signed because a negative one counts from
// the end of the stream.
typedef struct _NPByteRange {
    int32_t offset;
    uint32_t length;
    struct _NPByteRange* next;
} NPByteRange;

// Lets a destroyed instance leave data for a later one, which gets it as `saved` in newp. The
// browser frees it, so the memory must come from memalloc.
typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

// Four edges, not a position and a size: left 10 and right 110 make a width of 100. The order top,
// left, bottom, right is part of the layout.
typedef struct _NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

typedef void* NPRegion;
typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable } NPWindowType;

// The plug-in draws nothing; it only needs to know which window it is in.
typedef struct _NPWindow {
    // The ID is carried in the pointer's own bits: convert it to an integer, never dereference it.
    void* window;  // X11: the window's XID
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
} NPWindow;
typedef struct _NPPrint NPPrint;    // never looked into: the plug-in prints nothing

// Variables the browser asks the plug-in about.
typedef enum {
    // The numbers cross the boundary, so they are written out, with the gap from 7 to 10 kept.
    // Renumbering would make the two sides talk about different variables.
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVjavaClass = 5,
    NPPVpluginWindowSize = 6,
    NPPVpluginTimerInterval = 7,
    NPPVpluginScriptableInstance = 10,
    NPPVpluginScriptableIID = 11,
    NPPVjavascriptPushCallerBool = 12,
    NPPVpluginKeepLibraryInMemory = 13,
    NPPVpluginNeedsXEmbed = 14,
    // Here `value` points to an NPObject*. The plug-in retains the object before handing it over,
    // as the browser releases that reference later.
    NPPVpluginScriptableNPObject = 15,
    NPPVformValue = 16
} NPPVariable;

// Variables the plug-in asks the browser about.
typedef enum {
    // Numbered apart from NPPVariable: 15 is the window object here and the plug-in's scriptable
    // object there. C++ does not convert one enum to the other, so a mix-up fails to compile.
    NPNVxDisplay = 1,
    NPNVxtAppContext = 2,
    NPNVnetscapeWindow = 3,
    NPNVjavascriptEnabledBool = 4,
    NPNVasdEnabledBool = 5,
    NPNVisOfflineBool = 6,
    NPNVserviceManager = 10,
    NPNVDOMElement = 11,
    NPNVDOMWindow = 12,
    NPNVToolkit = 13,
    NPNVSupportsXEmbedBool = 14,
    // This and the next variable yield an NPObject* with a reference for the plug-in, which must
    // give it back through releaseobject.
    NPNVWindowNPObject = 15,
    NPNVPluginElementNPObject = 16,
    NPNVSupportsWindowless = 17,
    NPNVprivateModeBool = 18
} NPNVariable;

// Scripting (npruntime).
typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

// The length is in bytes, and the text need not end in a zero byte. Build strings from pointer and
// length; strlen could run past the end.
typedef struct _NPString {
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;
} NPString;

typedef enum {
    NPVariantType_Void = 0,
    NPVariantType_Null = 1,
    NPVariantType_Bool = 2,
    NPVariantType_Int32 = 3,
    NPVariantType_Double = 4,
    NPVariantType_String = 5,
    NPVariantType_Object = 6
} NPVariantType;

// `type` says which union member may be read; Void and Null have none. A number can arrive as
// Int32 or as Double, so code that expects one must take both.
typedef struct _NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        // The receiver of a result frees its string through releasevariantvalue, so the bytes must
        // come from memalloc, not from new or a literal.
        NPString stringValue;
        NPObject* objectValue;
    } value;
} NPVariant;

// Returns room for the plug-in's whole object, with the NPObject at its start. The deallocate
// function has to free it in the matching way.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// `args` belongs to the caller and is good for this call only: copy strings and retain objects
// that must last longer. `result` counts only when the function returns true.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The callee allocates the identifier array with memalloc and the caller frees it; `count` is its
// length.
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Values for structVersion, which tell the browser how far it may read the table: `enumerate` from
// 2 on, `construct` from 3 on.
enum : uint32_t {
    NP_CLASS_STRUCT_VERSION_ENUM = 2,
    NP_CLASS_STRUCT_VERSION_CTOR = 3
};

// Objects point to this table and do not copy it, so it must outlive the last of them.
struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// A plug-in's own object must begin with this, as both sides pass around only the NPObject* and
// cast it. Change the count through retainobject and releaseobject; when it reaches zero, the
// class's deallocate runs.
struct NPObject {
    NPClass* _class;
    uint32_t referenceCount;
};

// Browser functions.
typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                      const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window,
                                        NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
// Memory that changes hands between browser and plug-in is made and freed with this pair, as the
// two sides may use different allocators.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window,
                                           void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window,
                                            uint32_t len, const char* buf, NPBool file, void* notifyData);
// The browser answers questions about itself here, hence NPNVariable; its setvalue takes
// NPPVariable because it changes what the browser knows of the plug-in. In the plug-in's table the
// two are the other way round.
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// Gives the caller a copy of the name, to be freed with memfree.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
// Goes through the class's allocate, and the new object starts with one reference, which the
// creator must release.
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
// Releases the string or object inside the variant, not the NPVariant itself, which may therefore
// live on the stack.
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
// A plain pointer is as wide as a function pointer here, so a slot keeps its place without its
// signature being declared.
typedef void* NPN_UnusedProcPtr;  // later slots, never called here

// Slot n, counted from 0, lies at byte 8 + 8n, after two 16-bit fields and 4 bytes of padding.
// Even an unused slot must stay: without it, each later call would land in its neighbour.
typedef struct _NPNetscapeFuncs {
    // The table's length in bytes as its provider knows it. A slot can be used only if it ends
    // within that: setexception starts at 320 and needs a size of at least 328.
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
    NPN_GetStringIdentifierProcPtr getstringidentifier;
    NPN_GetStringIdentifiersProcPtr getstringidentifiers;
    NPN_GetIntIdentifierProcPtr getintidentifier;
    NPN_IdentifierIsStringProcPtr identifierisstring;
    NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
    NPN_IntFromIdentifierProcPtr intfromidentifier;
    NPN_CreateObjectProcPtr createobject;
    NPN_RetainObjectProcPtr retainobject;
    NPN_ReleaseObjectProcPtr releaseobject;
    NPN_InvokeProcPtr invoke;
    NPN_InvokeDefaultProcPtr invokeDefault;
    NPN_EvaluateProcPtr evaluate;
    NPN_GetPropertyProcPtr getproperty;
    NPN_SetPropertyProcPtr setproperty;
    NPN_RemovePropertyProcPtr removeproperty;
    NPN_HasPropertyProcPtr hasproperty;
    NPN_HasMethodProcPtr hasmethod;
    NPN_ReleaseVariantValueProcPtr releasevariantvalue;
    NPN_SetExceptionProcPtr setexception;
    NPN_UnusedProcPtr pushpopupsenabledstate;
    NPN_UnusedProcPtr poppopupsenabledstate;
    NPN_UnusedProcPtr enumerate;
    NPN_UnusedProcPtr pluginthreadasynccall;
    NPN_UnusedProcPtr construct;
    NPN_UnusedProcPtr getvalueforurl;
    NPN_UnusedProcPtr setvalueforurl;
    NPN_UnusedProcPtr getauthenticationinfo;
    NPN_UnusedProcPtr scheduletimer;
    NPN_UnusedProcPtr unscheduletimer;
    NPN_UnusedProcPtr popupcontextmenu;
    NPN_UnusedProcPtr convertpoint;
    NPN_UnusedProcPtr handleevent;
    NPN_UnusedProcPtr unfocusinstance;
    NPN_UnusedProcPtr urlredirectresponse;
} NPNetscapeFuncs;

// Plug-in functions.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
// The real type behind `ret_value` depends on `variable`, such as a const char* for the name and
// an NPObject* for the scriptable object, so a wrong store is not caught by the compiler.
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef void* NPP_UnusedProcPtr;  // later slots, left empty here

// The browser calls the plug-in through this table, so the plug-in's functions must have exactly
// the signatures of their slots.
typedef struct _NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
    NPP_UnusedProcPtr gotfocus;
    NPP_UnusedProcPtr lostfocus;
    NPP_UnusedProcPtr urlredirectnotify;
    NPP_UnusedProcPtr clearsitedata;
    NPP_UnusedProcPtr getsitesforclearing;
    NPP_UnusedProcPtr didComposite;
} NPPluginFuncs;

// Exported entry points, Unix form.
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
typedef NPError (*NP_GetValueFunc)(void* future, NPPVariable variable, void* value);
// The Unix form passes both tables at once, so the plug-in keeps the browser's functions and fills
// in its own in one call.
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFunc)(void);

}  // extern "C"

// The layout the browser was built with (LP64).
static_assert(sizeof(void*) == 8, "64-bit layout only");
// 4 bytes of type, 4 of padding and the 16 of NPString, the largest union member, make 24. Arrays
// of arguments are stepped through by this size.
static_assert(sizeof(NPVariant) == 24, "NPVariant layout");
static_assert(offsetof(NPVariant, value) == 8, "NPVariant layout");
static_assert(sizeof(NPString) == 16, "NPString layout");
static_assert(sizeof(NPObject) == 16, "NPObject layout");
// The version with its padding takes 8 bytes and the twelve pointers 96. Slot 9, removeProperty,
// is thus at 8 + 72 = 80.
static_assert(sizeof(NPClass) == 104, "NPClass layout");
static_assert(offsetof(NPClass, allocate) == 8 && offsetof(NPClass, removeProperty) == 80 &&
                  offsetof(NPClass, construct) == 96,
              "NPClass slots");
static_assert(sizeof(_NPP) == 16, "NPP layout");

// Spot checks along the table: an inserted, missing or swapped slot moves a checked one after it
// or beside it. For example, getvalue is slot 16, so 8 + 16 * 8 = 136.
static_assert(offsetof(NPNetscapeFuncs, version) == 2, "NPNetscapeFuncs header");
static_assert(offsetof(NPNetscapeFuncs, geturl) == 8, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, uagent) == 64, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 72, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, memfree) == 80, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, getvalue) == 136, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, getstringidentifier) == 176, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, getstringidentifiers) == 184, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, utf8fromidentifier) == 208, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, intfromidentifier) == 216, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, createobject) == 224, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, releaseobject) == 240, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, evaluate) == 264, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, getproperty) == 272, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, hasmethod) == 304, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, releasevariantvalue) == 312, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, setexception) == 320, "NPNetscapeFuncs slots");
static_assert(offsetof(NPNetscapeFuncs, pluginthreadasynccall) == 352, "NPNetscapeFuncs slots");
// The last slot, number 54: 8 + 54 * 8 = 440. It holds only if none of the slots before it, the
// undeclared ones included, is lost.
static_assert(offsetof(NPNetscapeFuncs, urlredirectresponse) == 440, "NPNetscapeFuncs slots");

static_assert(offsetof(NPPluginFuncs, newp) == 8, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, destroy) == 16, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, write) == 64, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, event) == 80, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, urlnotify) == 88, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, javaClass) == 96, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, getvalue) == 104, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, setvalue) == 112, "NPPluginFuncs slots");
static_assert(offsetof(NPPluginFuncs, didComposite) == 160, "NPPluginFuncs slots");
// Twenty pointers after the 8-byte header: 8 + 160 = 168. The total also catches a slot added
// after didComposite, which the offsets alone would not.
static_assert(sizeof(NPPluginFuncs) == 168, "NPPluginFuncs size");
