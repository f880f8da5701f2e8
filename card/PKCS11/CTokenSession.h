#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

#include "card/PKCS11/CCardDoor.h"
#include "platform/DynamicLibrary.h"

// The module and the one session on a card: binds the PKCS#11 module
// "libpkcs11.dylib", initialises it, opens and closes the session on a slot,
// reads the token's flags, and searches and reads the objects the session
// sees. The operations on keys, signatures, requests and certificates
// (CPKCS11) run on this session.
//
// Every call answers a result code (codes/ResultCode.h) unless noted.
class CTokenSession {
public:
    static constexpr const char* kModuleName = "libpkcs11.dylib";
    // The PIN lengths this layer hands to any card; a card may narrow them.
    static constexpr unsigned long kMinPin = 4;
    static constexpr unsigned long kMaxPin = 16;

    CTokenSession() = default;
    ~CTokenSession();
    CTokenSession(const CTokenSession&) = delete;
    CTokenSession& operator=(const CTokenSession&) = delete;

    int AssignDLLFunctions(const char* module);
    int InitPKCS();
    int DeInit();
    int OpenSession(const char* module, int slot);
    // The module's own answer to C_CloseSession (55 without a session).
    int CloseSession();
    int GetSessionInfo();
    int GetTokenInfo();

    // Token flags as last read by GetTokenInfo.
    bool tokenInitialized = true;
    bool userPinInitialized = true;
    bool userPinLocked = false;
    bool soPinLocked = false;
    // A wrong user PIN since the last good one; the next wrong one locks it.
    bool userPinCountLow = false;
    bool userPinFinalTry = false;
    // The lengths a new PIN may have on this card: the card's own bounds
    // within kMinPin..kMaxPin.
    unsigned long minPinLength = kMinPin;
    unsigned long maxPinLength = kMaxPin;

    CK_SLOT_ID GetSlotId() const { return slotId; }
    CK_SESSION_HANDLE GetSession() const { return session; }
    bool IsLoaded() const { return loaded != 0; }
    bool IsInitialized() const { return initialized != 0; }
    // The module function that failed last, with its return value.
    const CCardDoor::Failure& LastFailure() const { return door.LastFailure(); }

protected:
    // Init, one fetch, final. `finalResult` is the module's own answer to
    // C_FindObjectsFinal, which only counting and deleting certificates report.
    int Search(CK_ATTRIBUTE* criteria, CK_ULONG criteriaCount, CK_ULONG maxObjects, bool initFailureMapped,
               std::vector<CK_OBJECT_HANDLE>& found, CK_RV& finalResult);
    int ReadAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, unsigned long capacity,
                      std::vector<unsigned char>& value);
    // Two attributes in one call: a module may read its object's files on every call.
    // With `secondGiven`, an object that keeps the second to itself (sensitive,
    // not there, or no information) still answers the first, and
    // `*secondGiven` says whether the second came.
    int ReadAttributes(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE first, CK_ATTRIBUTE_TYPE second,
                       unsigned long capacity, std::vector<unsigned char>& firstValue,
                       std::vector<unsigned char>& secondValue, bool* secondGiven = nullptr);

    // Counts the sessions held: it changes whenever `session` is set, so that
    // what was found on one session is never taken for another that the
    // module happens to give the same handle.
    unsigned SessionEpoch() const { return sessionEpoch; }

    // The operations call the module through this door, on this session.
    CK_SLOT_ID slotId = 0;
    CK_SESSION_HANDLE session = 0;
    int loaded = 0;
    CCardDoor door;

private:
    void SetSession(CK_SESSION_HANDLE handle);

    unsigned sessionEpoch = 0;
    int initialized = 0;
    DynamicLibrary moduleHandle;
};
