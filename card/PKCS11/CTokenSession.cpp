/*
 * Loads a PKCS#11 module, starts it and holds one session on it. OpenSession runs the whole chain
 * of binding, initialising and opening a slot; DeInit undoes it and also cleans up when a step
 * fails. The flags loaded and initialized record how far the chain got, and session is 0 while
 * none is held. Search and the attribute readers work on that session and cut their results to the
 * size the caller allowed.
 */
#include "card/PKCS11/CTokenSession.h"

#include <algorithm>
#include <cstring>

#include "codes/ResultCode.h"

CTokenSession::~CTokenSession()
{
    // Called explicitly because moduleHandle, declared after door, would otherwise be destroyed
    // first; this way the module is finalised and unbound while its library is still loaded.
    DeInit();
}

int CTokenSession::AssignDLLFunctions(const char* module)
{
    if (module == nullptr || std::strcmp(module, kModuleName) != 0)
        return rc::kModuleNameRefused;
    // Runs after the name check, so a refused name leaves the present binding alone, while an
    // accepted one rebinds from nothing.
    DeInit();
    if (!moduleHandle.Load(kModuleName))
        return rc::kModuleInitFailed;
    const auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(moduleHandle.Symbol("C_GetFunctionList"));
    const auto signKey = reinterpret_cast<ObjectSignKeyFunction>(moduleHandle.Symbol("object_SignKey"));
    if (getFunctionList == nullptr || signKey == nullptr || !door.Bind(getFunctionList, signKey))
        return rc::kModuleInitFailed;
    loaded = 1;
    return rc::kOk;
}

int CTokenSession::InitPKCS()
{
    if (!loaded)
        return rc::kModuleInitFailed;
    SetSession(0);
    if (initialized)
        return rc::kOk;
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
    const CK_RV rv = door.Raw("C_Initialize", &CK_FUNCTION_LIST::C_Initialize, &args);
    // A module already initialised elsewhere in the process counts as success; initialized is then
    // set as well, so DeInit will finalise it.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return CCardDoor::Map(rv, true);
    initialized = 1;
    return rc::kOk;
}

int CTokenSession::DeInit()
{
    if (initialized) {
        initialized = 0;
        door.Tidy("C_Finalize", &CK_FUNCTION_LIST::C_Finalize, nullptr);
    }
    // Finalising ended every session; a handle kept would be meaningless.
    SetSession(0);
    loaded = 0;
    door.Unbind();
    moduleHandle.Unload();
    return rc::kOk;
}

int CTokenSession::OpenSession(const char* module, int slot)
{
    if (AssignDLLFunctions(module) != rc::kOk || InitPKCS() != rc::kOk) {
        DeInit();
        return rc::kModuleInitFailed;
    }
    SetSession(0);
    CK_SESSION_HANDLE opened = 0;
    const int result = door.Mapped("C_OpenSession", &CK_FUNCTION_LIST::C_OpenSession, static_cast<CK_SLOT_ID>(slot),
                                   CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &opened);
    if (result != rc::kOk) {
        DeInit();
        return result;
    }
    SetSession(opened);
    // Set only once the slot has opened. GetTokenInfo asks about this slot, and DeInit does not
    // reset it.
    slotId = static_cast<CK_SLOT_ID>(slot);
    return rc::kOk;
}

// Clearing counts too: a successful OpenSession comes through here four times (DeInit, InitPKCS,
// its own clearing, the new handle), so the epoch rises by 4. Compare epochs only for equality.
void CTokenSession::SetSession(CK_SESSION_HANDLE handle)
{
    session = handle;
    ++sessionEpoch;
}

int CTokenSession::CloseSession()
{
    if (session == 0)
        return rc::kNoSession;
    const CK_RV rv = door.Raw("C_CloseSession", &CK_FUNCTION_LIST::C_CloseSession, session);
    // Forgotten whatever the module answered, so a second call gives kNoSession without reaching
    // the module.
    SetSession(0);
    return static_cast<int>(rv);
}

int CTokenSession::GetSessionInfo()
{
    if (session == 0)
        return rc::kNoSession;
    CK_SESSION_INFO info = {};
    return door.Mapped("C_GetSessionInfo", &CK_FUNCTION_LIST::C_GetSessionInfo, session, &info);
}

int CTokenSession::GetTokenInfo()
{
    if (!loaded)
        return rc::kModuleInitFailed;
    CK_TOKEN_INFO info = {};
    // Needs the loaded module but no session. On failure the flags and PIN bounds keep their
    // earlier values.
    const int result = door.Mapped("C_GetTokenInfo", &CK_FUNCTION_LIST::C_GetTokenInfo, slotId, &info);
    if (result != rc::kOk)
        return result;
    tokenInitialized = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    userPinInitialized = (info.flags & CKF_USER_PIN_INITIALIZED) != 0;
    userPinLocked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
    soPinLocked = (info.flags & CKF_SO_PIN_LOCKED) != 0;
    userPinCountLow = (info.flags & CKF_USER_PIN_COUNT_LOW) != 0;
    userPinFinalTry = (info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
    // A card that names no bounds, or bounds that cross, leaves ours.
    minPinLength = std::clamp<unsigned long>(info.ulMinPinLen, kMinPin, kMaxPin);
    // The lower bound is at most kMaxPin by now, as std::clamp requires. Card bounds 6 and 8 stay
    // so, 0 and 0 give 4 and 16, and 8 and 6 give 8 and 8.
    maxPinLength = info.ulMaxPinLen == 0 ? kMaxPin : std::clamp<unsigned long>(info.ulMaxPinLen, minPinLength, kMaxPin);
    return rc::kOk;
}

int CTokenSession::Search(CK_ATTRIBUTE* criteria, CK_ULONG criteriaCount, CK_ULONG maxObjects, bool initFailureMapped,
                    std::vector<CK_OBJECT_HANDLE>& found, CK_RV& finalResult)
{
    found.clear();
    finalResult = CKR_OK;
    if (session == 0)
        return rc::kNoSession;
    const CK_RV rv = door.Raw("C_FindObjectsInit", &CK_FUNCTION_LIST::C_FindObjectsInit, session, criteria,
                              criteriaCount);
    if (rv == CKR_SESSION_HANDLE_INVALID)
        return rc::kNoSession;
    if (rv != CKR_OK)
        return initFailureMapped ? CCardDoor::Map(rv, true) : rc::kObjectSearchFailed;
    // There is a single fetch, so matches beyond maxObjects go unseen; a caller that must notice
    // duplicates has to allow at least 2.
    found.resize(maxObjects);
    CK_ULONG count = 0;
    const CK_RV searched = door.Raw("C_FindObjects", &CK_FUNCTION_LIST::C_FindObjects, session, found.data(),
                                    maxObjects, &count);
    // The search is ended in any case, so that the session can search again.
    finalResult = door.Raw("C_FindObjectsFinal", &CK_FUNCTION_LIST::C_FindObjectsFinal, session);
    if (searched != CKR_OK) {
        found.clear();
        return rc::kObjectSearchFailed;
    }
    found.resize(std::min(count, maxObjects));
    return rc::kOk;
}

int CTokenSession::ReadAttributes(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE first, CK_ATTRIBUTE_TYPE second,
                                  unsigned long capacity, std::vector<unsigned char>& firstValue,
                                  std::vector<unsigned char>& secondValue, bool* secondGiven)
{
    firstValue.assign(capacity, 0);
    secondValue.assign(capacity, 0);
    CK_ATTRIBUTE attributes[] = {{first, firstValue.data(), capacity}, {second, secondValue.data(), capacity}};
    const CK_RV rv = door.Raw("C_GetAttributeValue", &CK_FUNCTION_LIST::C_GetAttributeValue, session, object,
                              attributes, 2);
    // The first given, the second withheld: PKCS#11 fills what it may and
    // marks the rest CK_UNAVAILABLE_INFORMATION.
    const bool withheld = secondGiven != nullptr && attributes[0].ulValueLen <= capacity
        && (rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID
            || (rv == CKR_OK && attributes[1].ulValueLen == CK_UNAVAILABLE_INFORMATION));
    // CK_UNAVAILABLE_INFORMATION is the largest CK_ULONG, so a first value marked with it fails
    // the capacity test above and the module's error is returned.
    if (rv != CKR_OK && !withheld) {
        firstValue.clear();
        secondValue.clear();
        return CCardDoor::Map(rv, true);
    }
    firstValue.resize(std::min<CK_ULONG>(attributes[0].ulValueLen, capacity));
    // A withheld value may carry CK_UNAVAILABLE_INFORMATION as its length, which std::min would
    // turn into a full buffer of zeros; it is emptied instead.
    secondValue.resize(withheld ? 0 : std::min<CK_ULONG>(attributes[1].ulValueLen, capacity));
    if (secondGiven != nullptr)
        *secondGiven = !withheld;
    return rc::kOk;
}

int CTokenSession::ReadAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, unsigned long capacity,
                           std::vector<unsigned char>& value)
{
    value.assign(capacity, 0);
    CK_ATTRIBUTE attribute = {type, value.data(), capacity};
    const int result = door.Mapped("C_GetAttributeValue", &CK_FUNCTION_LIST::C_GetAttributeValue, session, object,
                                   &attribute, 1);
    if (result != rc::kOk) {
        value.clear();
        return result;
    }
    // Cuts the buffer to the length the module reported: 128 bytes read with a capacity of 5000
    // leave 128.
    value.resize(std::min<CK_ULONG>(attribute.ulValueLen, capacity));
    return rc::kOk;
}
