// A PKCS#11 module for the token-layer tests, loaded as "libpkcs11.dylib":
// it forwards every call to a target module (QOMET_FAULT_TARGET, else the
// path compiled in) and answers chosen calls with chosen return values, for
// the answers a real token cannot be made to give.
//
//   QOMET_FAULT="C_Sign=0x30,C_InitToken=0x6"   answer these calls so
//   QOMET_FAULT="C_Sign=corrupt"                 sign, then spoil the signature
//   QOMET_FAULT="C_GetAttributeValue=withhold-private-modulus"
//                                                a card that keeps its private
//                                                keys' modulus to itself
//   QOMET_FAULT="object_SignKey=1"               the extension fails
//   QOMET_FAULT="C_FindObjectsInit=0x30@2"       only the second call of it
//   QOMET_FAULT="C_SignInit=hook"                run the test's hook first
//                                                (qomet_fault_set_hook), then
//                                                the call, say to pull the card
//   QOMET_FAULT="count"                          nothing: qomet_fault_calls(name)
//                                                counts each call from here on
//
// The variable is read at every call, so a test can change it between calls.
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

CK_FUNCTION_LIST* g_target = nullptr;
CK_FUNCTION_LIST g_wrapped;
typedef CK_RV (*SignKeyFunction)(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, unsigned char*);
SignKeyFunction g_targetSignKey = nullptr;
typedef void (*FaultHook)(const char* call);
constexpr const char* kWithholdPrivateModulus = "withhold-private-modulus";
FaultHook g_hook = nullptr;

// The fault configured for `name`: empty when none.
std::string FaultFor(const char* name)
{
    const char* faults = std::getenv("QOMET_FAULT");
    if (faults == nullptr)
        return std::string();
    const std::string all(faults);
    const std::string key = std::string(name) + "=";
    size_t at = 0;
    while ((at = all.find(key, at)) != std::string::npos) {
        if (at == 0 || all[at - 1] == ',') {
            const size_t start = at + key.size();
            const size_t end = all.find(',', start);
            return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    return std::string();
}

// Calls of each function since the fault text last changed.
std::map<std::string, int>& Calls()
{
    static std::string counted;
    static std::map<std::string, int> calls;
    const char* faults = std::getenv("QOMET_FAULT");
    const std::string now = faults != nullptr ? faults : "";
    if (now != counted) {
        counted = now;
        calls.clear();
    }
    return calls;
}

int CountCall(const char* name)
{
    return ++Calls()[name];
}

bool Injected(const char* name, CK_RV& rv)
{
    const int call = CountCall(name);
    std::string fault = FaultFor(name);
    const size_t at = fault.find('@');
    if (at != std::string::npos) {
        if (std::atoi(fault.c_str() + at + 1) != call)
            return false;
        fault.resize(at);
    }
    if (fault == "hook" && g_hook != nullptr)
        g_hook(name);
    if (fault.empty() || fault == "corrupt" || fault == "hook" || fault == kWithholdPrivateModulus)
        return false;
    rv = std::strtoul(fault.c_str(), nullptr, 0);
    return true;
}

bool LoadTarget()
{
    if (g_target != nullptr)
        return true;
    const char* path = std::getenv("QOMET_FAULT_TARGET");
    if (path == nullptr || *path == '\0')
        path = QOMET_FAULT_DEFAULT_TARGET;
    // Kept for the life of the process: backends do not like being reloaded.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    g_targetSignKey = reinterpret_cast<SignKeyFunction>(dlsym(handle, "object_SignKey"));
    return getList != nullptr && getList(&g_target) == CKR_OK && g_target != nullptr;
}

#define QOMET_WRAP(name, params, args)                  \
    CK_RV Wrapped_##name params                         \
    {                                                   \
        CK_RV rv = CKR_OK;                              \
        if (Injected(#name, rv))                        \
            return rv;                                  \
        return g_target->name args;                     \
    }

// Calls that end an operation or a session: the target still does it (so the
// next call finds no operation left active), only the answer is replaced.
#define QOMET_WRAP_ENDING(name, params, args)           \
    CK_RV Wrapped_##name params                         \
    {                                                   \
        CK_RV rv = g_target->name args;                 \
        Injected(#name, rv);                            \
        return rv;                                      \
    }

QOMET_WRAP(C_Initialize, (CK_VOID_PTR a), (a))
QOMET_WRAP(C_GetSlotList, (CK_BBOOL p, CK_SLOT_ID_PTR l, CK_ULONG_PTR c), (p, l, c))
QOMET_WRAP(C_GetSlotInfo, (CK_SLOT_ID s, CK_SLOT_INFO_PTR i), (s, i))
QOMET_WRAP(C_GetTokenInfo, (CK_SLOT_ID s, CK_TOKEN_INFO_PTR i), (s, i))
QOMET_WRAP(C_OpenSession, (CK_SLOT_ID s, CK_FLAGS f, CK_VOID_PTR a, CK_NOTIFY n, CK_SESSION_HANDLE_PTR h),
           (s, f, a, n, h))
QOMET_WRAP_ENDING(C_CloseSession, (CK_SESSION_HANDLE h), (h))
QOMET_WRAP(C_GetSessionInfo, (CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR i), (h, i))
QOMET_WRAP(C_Login, (CK_SESSION_HANDLE h, CK_USER_TYPE u, CK_UTF8CHAR_PTR p, CK_ULONG l), (h, u, p, l))
QOMET_WRAP(C_SetPIN, (CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR o, CK_ULONG ol, CK_UTF8CHAR_PTR n, CK_ULONG nl),
           (h, o, ol, n, nl))
QOMET_WRAP(C_InitToken, (CK_SLOT_ID s, CK_UTF8CHAR_PTR p, CK_ULONG l, CK_UTF8CHAR_PTR b), (s, p, l, b))
QOMET_WRAP(C_FindObjectsInit, (CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG c), (h, t, c))
QOMET_WRAP(C_FindObjects, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR o, CK_ULONG m, CK_ULONG_PTR c), (h, o, m, c))
QOMET_WRAP_ENDING(C_FindObjectsFinal, (CK_SESSION_HANDLE h), (h))
QOMET_WRAP(C_SetAttributeValue, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG c),
           (h, o, t, c))
QOMET_WRAP(C_CreateObject, (CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG c, CK_OBJECT_HANDLE_PTR o),
           (h, t, c, o))
QOMET_WRAP(C_DestroyObject, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o), (h, o))
QOMET_WRAP(C_SignInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
QOMET_WRAP(C_GenerateKeyPair,
           (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pt, CK_ULONG pc, CK_ATTRIBUTE_PTR st,
            CK_ULONG sc, CK_OBJECT_HANDLE_PTR pk, CK_OBJECT_HANDLE_PTR sk),
           (h, m, pt, pc, st, sc, pk, sk))

CK_RV Wrapped_C_Sign(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength)
{
    CK_RV rv = g_target->C_Sign(h, data, length, out, outLength);
    if (rv == CKR_OK && out != nullptr && *outLength > 0 && FaultFor("C_Sign") == "corrupt")
        out[*outLength / 2] ^= 0x01;
    Injected("C_Sign", rv);
    return rv;
}

// A private key's CKA_MODULUS answered as a card that does not give it
// answers: the other attributes read, that one CK_UNAVAILABLE_INFORMATION.
CK_RV Wrapped_C_GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG c)
{
    CK_RV rv = CKR_OK;
    if (Injected("C_GetAttributeValue", rv))
        return rv;
    rv = g_target->C_GetAttributeValue(h, o, t, c);
    if (FaultFor("C_GetAttributeValue") != kWithholdPrivateModulus)
        return rv;
    CK_OBJECT_CLASS objectClass = 0;
    CK_ATTRIBUTE kind = {CKA_CLASS, &objectClass, sizeof objectClass};
    if (g_target->C_GetAttributeValue(h, o, &kind, 1) != CKR_OK || objectClass != CKO_PRIVATE_KEY)
        return rv;
    for (CK_ULONG i = 0; i < c; ++i) {
        if (t[i].type == CKA_MODULUS) {
            t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            if (rv == CKR_OK)
                rv = CKR_ATTRIBUTE_SENSITIVE;
        }
    }
    return rv;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void qomet_fault_set_hook(FaultHook hook)
{
    g_hook = hook;
}

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    CK_RV rv = CKR_OK;
    if (Injected("C_GetFunctionList", rv))
        return rv;
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!LoadTarget())
        return CKR_GENERAL_ERROR;
    g_wrapped = *g_target;
    g_wrapped.C_Initialize = Wrapped_C_Initialize;
    g_wrapped.C_GetSlotList = Wrapped_C_GetSlotList;
    g_wrapped.C_GetSlotInfo = Wrapped_C_GetSlotInfo;
    g_wrapped.C_GetTokenInfo = Wrapped_C_GetTokenInfo;
    g_wrapped.C_OpenSession = Wrapped_C_OpenSession;
    g_wrapped.C_CloseSession = Wrapped_C_CloseSession;
    g_wrapped.C_GetSessionInfo = Wrapped_C_GetSessionInfo;
    g_wrapped.C_Login = Wrapped_C_Login;
    g_wrapped.C_SetPIN = Wrapped_C_SetPIN;
    g_wrapped.C_InitToken = Wrapped_C_InitToken;
    g_wrapped.C_FindObjectsInit = Wrapped_C_FindObjectsInit;
    g_wrapped.C_FindObjects = Wrapped_C_FindObjects;
    g_wrapped.C_FindObjectsFinal = Wrapped_C_FindObjectsFinal;
    g_wrapped.C_GetAttributeValue = Wrapped_C_GetAttributeValue;
    g_wrapped.C_SetAttributeValue = Wrapped_C_SetAttributeValue;
    g_wrapped.C_CreateObject = Wrapped_C_CreateObject;
    g_wrapped.C_DestroyObject = Wrapped_C_DestroyObject;
    g_wrapped.C_SignInit = Wrapped_C_SignInit;
    g_wrapped.C_Sign = Wrapped_C_Sign;
    g_wrapped.C_GenerateKeyPair = Wrapped_C_GenerateKeyPair;
    *list = &g_wrapped;
    return CKR_OK;
}

// How often `name` was called since QOMET_FAULT last changed (the calls
// that can carry a fault), for tests that count what the layer asks.
__attribute__((visibility("default"))) int qomet_fault_calls(const char* name)
{
    const auto& calls = Calls();
    const auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
}

#ifndef QOMET_FAULT_WITHOUT_SIGNKEY
// Forwards to the target's extension; a stand-in signature when it has none.
__attribute__((visibility("default"))) CK_RV object_SignKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                                                            unsigned char* signature)
{
    CK_RV rv = CKR_OK;
    if (Injected("object_SignKey", rv))
        return rv;
    if (g_targetSignKey != nullptr)
        return g_targetSignKey(session, key, signature);
    std::memset(signature, 0xA5, 128);
    return CKR_OK;
}
#endif

}  // extern "C"
