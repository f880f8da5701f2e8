#pragma once
#include <p11-kit/pkcs11.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "module/Backend.h"
#include "module/CardJournal.h"
#include "module/CardRecord.h"
#include "module/CardStore.h"

namespace qmodule {

// Our PKCS#11 module: forwards to a backend module (SoftHSM2 by default) and
// adds what a chip card does that the backend does not: readers with
// removable cards and slot IDs that stay, a user PIN set by C_InitToken, PIN
// retry counters that lock, re-verification of the PIN on a second login,
// certificates taken from their value, creations that fail cleanly, and the
// card's attestation of the keys it generates (object_SignKey).
//
// Our slot IDs are reader numbers; our session handles are our own and map
// to backend sessions, so that they outlive the card's initialisation.
class Module {
public:
  static Module& Instance();

  CK_RV Initialize(CK_VOID_PTR args);
  CK_RV Finalize(CK_VOID_PTR reserved);
  CK_RV GetInfo(CK_INFO_PTR info);
  CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count);
  CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
  CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
  CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count);
  CK_RV GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
  CK_RV InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR label);
  CK_RV InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
  CK_RV SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
               CK_ULONG newLength);
  CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
  CK_RV CloseSession(CK_SESSION_HANDLE session);
  CK_RV CloseAllSessions(CK_SLOT_ID slot);
  CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
  CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object);
  CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
  CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count);
  CK_RV FindObjectsFinal(CK_SESSION_HANDLE session);
  // object_SignKey: 128 bytes of attestation of the generated RSA public key `key`.
  CK_RV SignKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, unsigned char* signature);

  // Any other call on a session: `call(functions, backendSession)`.
  template <typename Call>
  CK_RV Forward(CK_SESSION_HANDLE session, Call call) {
    std::lock_guard<std::mutex> guard(mutex_);
    Session* s = nullptr;
    if (CK_RV rv = Use(session, &s); rv != CKR_OK) return rv;
    if (!s->backend) return CKR_USER_NOT_LOGGED_IN;  // a blank card has nothing to work on
    return call(backend_.Functions(), s->backend);
  }
  // A call that may change the card's objects (key generation, destruction,
  // attributes): under the state lock, whole or not at all.
  template <typename Call>
  CK_RV ForwardChange(CK_SESSION_HANDLE session, Call call) {
    std::lock_guard<std::mutex> guard(mutex_);
    Session* s = nullptr;
    if (CK_RV rv = Use(session, &s); rv != CKR_OK) return rv;
    if (!s->backend) return CKR_USER_NOT_LOGGED_IN;
    CardStore::Lock lock(*store_);
    const CardJournal::Change change(*journal_, lock, CardJournal::Scope::Tokens);
    if (!change.Started()) return CKR_DEVICE_ERROR;
    return call(backend_.Functions(), s->backend);
  }

private:
  struct Reader {
    CK_SLOT_ID id;
    std::string card;  // empty: the empty reader beside the backend's spare slot
  };
  struct Session {
    CK_SLOT_ID reader;
    std::string card;
    unsigned long insertions;
    CK_FLAGS flags;
    CK_SESSION_HANDLE backend;  // 0 on a blank card
    bool removed = false;
    bool blankSearch = false;
  };
  // Whether a card behind a backend session is still the one it was opened on.
  bool StillInserted(const Session& s);
  // A backend of real cards learns of a card pulled or pushed when it looks at its readers.
  void LookAtReaders();
  // One card's PIN counter as a card keeps it: checked, then counted.
  enum class Pin { User, SecurityOfficer };

  Module() = default;
  CK_RV Scan();
  std::optional<Reader> FindReader(CK_SLOT_ID slot);
  // The card in `reader`, with the backend slot that holds it and that
  // slot's token as just read (each optional).
  std::optional<CardRecord> PresentCard(const Reader& reader, CK_SLOT_ID* slot = nullptr,
                                        CK_TOKEN_INFO* token = nullptr);
  CK_RV BackendSlot(const std::string& card, CK_SLOT_ID* slot, CK_TOKEN_INFO* token = nullptr);
  // The reader `slot`, the card in it and the backend slot that holds it,
  // with its token as read to find it: CKR_SLOT_ID_INVALID without such a
  // reader, CKR_TOKEN_NOT_PRESENT without a card.
  struct SlotCard {
    Reader reader;
    CardRecord card;
    CK_SLOT_ID backendSlot;
    CK_TOKEN_INFO token;
  };
  CK_RV CardInSlot(CK_SLOT_ID slot, std::optional<SlotCard>* found);
  CK_RV Use(CK_SESSION_HANDLE handle, Session** session);
  void DropBackendSessions(const std::string& card);
  void ReopenBackendSessions(const std::string& card, CK_SLOT_ID backendSlot);
  CK_RV TokenInfo(CK_SLOT_ID backendSlot, CK_TOKEN_INFO* info);
  CK_RV GuardedPinCall(const CardStore::Lock& lock, const std::string& card, Pin pin, CardJournal::Scope scope,
                       const std::function<CK_RV()>& call);
  CK_RV SetUserPinAfterInit(CK_SLOT_ID backendSlot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
  std::optional<std::vector<CK_OBJECT_HANDLE>> Objects(CK_SESSION_HANDLE backendSession, const CK_ATTRIBUTE* filter,
                                                        CK_ULONG filterCount);
  CK_RV ReadAttribute(CK_SESSION_HANDLE backendSession, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                      std::vector<unsigned char>* value);

  std::mutex mutex_;
  Backend backend_;
  bool initialized_ = false;
  bool finalizeBackend_ = false;
  // A backend of real cards in real readers (OpenSC, a vendor's module), not
  // SoftHSM2: the cards count their PIN tries and lock themselves, the
  // readers have names and their cards come and go by themselves.
  bool realCards_ = false;
  std::map<CK_SLOT_ID, CK_SLOT_INFO> readerInfo_;  // our reader -> the backend's reader, as last seen
  std::unique_ptr<CardStore> store_;
  std::unique_ptr<CardJournal> journal_;
  std::vector<Reader> readers_;
  std::map<std::string, CK_SLOT_ID> backendSlots_;  // token serial (or kBlank) -> backend slot
  std::map<CK_SESSION_HANDLE, Session> sessions_;
  // SoftHSM2's token of each backend slot as it answered last, with the
  // count of card changes (CardStore::Changes) before it was asked. SoftHSM2
  // reads the token's files on every call; what it answers moves only with a
  // change of the card, which moves the count on in every process.
  struct KeptToken {
    CK_TOKEN_INFO info;
    unsigned long long changes;
  };
  std::map<CK_SLOT_ID, KeptToken> keptTokens_;
  CK_SESSION_HANDLE nextHandle_ = 1;
};

}  // namespace qmodule
