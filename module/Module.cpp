#include "module/Module.h"

#include <openssl/crypto.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "module/Attestation.h"
#include "module/CertificateTemplate.h"
#include "module/Settings.h"
#include "module/TokenText.h"

namespace qmodule {
namespace {

constexpr CK_FLAGS kPinStateFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED |
                                    CKF_USER_PIN_TO_BE_CHANGED | CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY |
                                    CKF_SO_PIN_LOCKED | CKF_SO_PIN_TO_BE_CHANGED;

// The flags a card reports for `failures` wrong tries in a row.
CK_FLAGS PinFlags(int failures, CK_FLAGS countLow, CK_FLAGS finalTry, CK_FLAGS locked) {
  if (failures >= CardRecord::kMaxTries) return locked;
  if (failures == CardRecord::kMaxTries - 1) return countLow | finalTry;
  if (failures > 0) return countLow;
  return 0;
}

// SoftHSM2 gives the time of each C_GetTokenInfo call: YYYYMMDDhhmmss00, UTC.
void StampTime(CK_TOKEN_INFO* info) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[sizeof info->utcTime + 1];
  if (::gmtime_r(&now, &utc) && std::strftime(text, sizeof text, "%Y%m%d%H%M%S00", &utc) == sizeof info->utcTime) {
    std::memcpy(info->utcTime, text, sizeof info->utcTime);
  }
}

// What keeps the module from working goes to the system log: its caller
// only sees a return value.
void LogError(const std::string& text) { ::syslog(LOG_USER | LOG_ERR, "qomet-pkcs11: %s", text.c_str()); }

// A card whose state cannot be trusted: both PINs locked, as a card that
// never forgets its counters would have to assume.
CardRecord Locked(CardRecord record) {
  record.damaged = false;
  record.userFailures = CardRecord::kMaxTries;
  record.soFailures = CardRecord::kMaxTries;
  return record;
}

}  // namespace

Module& Module::Instance() {
  static Module module;
  return module;
}

CK_RV Module::Initialize(CK_VOID_PTR args) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (initialized_) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  const Settings settings = Settings::Load();
  if (settings.stateFolder.empty()) {
    LogError("no state folder (set QOMET_PKCS11_STATE, or HOME): not starting");
    return CKR_GENERAL_ERROR;
  }
  auto store = std::make_unique<CardStore>(settings.stateFolder);
  store->MakeFolder();
  if (std::string why; !store->FolderIsPrivate(&why)) {
    LogError("state folder " + settings.stateFolder + " " + why + ": not starting");
    return CKR_GENERAL_ERROR;
  }
  if (backend_.Load(settings.backend) != CKR_OK) return CKR_GENERAL_ERROR;
  store_ = std::move(store);
  journal_ = std::make_unique<CardJournal>(*store_, settings.tokenFolder);
  CK_RV rv = CKR_OK;
  {
    // SoftHSM2 reads its tokens when it starts and misses one that another
    // process is busy with; PIN tries hold this lock too. A change that a
    // killed process left half-done is undone before the tokens are read.
    CardStore::Lock lock(*store_);
    if (lock.Held()) journal_->Recover(lock);
    rv = backend_->C_Initialize(args);
  }
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    journal_.reset();
    store_.reset();
    return rv;
  }
  // Someone else in the process initialised the backend: it is theirs to finalise.
  finalizeBackend_ = rv == CKR_OK;
  CK_INFO backendInfo{};
  realCards_ = backend_->C_GetInfo(&backendInfo) == CKR_OK &&
               Unpad(backendInfo.manufacturerID, sizeof backendInfo.manufacturerID).rfind("SoftHSM", 0) != 0;
  initialized_ = true;
  Scan();
  return CKR_OK;
}

CK_RV Module::Finalize(CK_VOID_PTR reserved) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (reserved) return CKR_ARGUMENTS_BAD;
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (finalizeBackend_) {
    backend_->C_Finalize(nullptr);
  } else {
    for (auto& [handle, s] : sessions_) {
      if (s.backend) backend_->C_CloseSession(s.backend);
    }
  }
  sessions_.clear();
  readers_.clear();
  readerInfo_.clear();
  backendSlots_.clear();
  keptTokens_.clear();
  journal_.reset();
  store_.reset();
  initialized_ = false;
  return CKR_OK;
}

CK_RV Module::GetInfo(CK_INFO_PTR info) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!info) return CKR_ARGUMENTS_BAD;
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
  Pad(info->manufacturerID, sizeof info->manufacturerID, "Qomet");
  Pad(info->libraryDescription, sizeof info->libraryDescription, "Qomet chip card module");
  info->libraryVersion = {1, 0};
  return CKR_OK;
}

// Lists the backend's tokens (its length query is what makes SoftHSM2 see
// tokens made since), gives every initialised token a record with a reader
// of its own, and builds our reader list from the records.
CK_RV Module::Scan() {
  CK_ULONG count = 0;
  CK_RV rv = backend_->C_GetSlotList(CK_FALSE, nullptr, &count);
  if (rv != CKR_OK) return rv;
  std::vector<CK_SLOT_ID> slots(count);
  rv = backend_->C_GetSlotList(CK_FALSE, slots.data(), &count);
  if (rv != CKR_OK) return rv;
  slots.resize(count);

  backendSlots_.clear();
  // The backend may number its slots afresh once it lists them.
  keptTokens_.clear();
  std::vector<std::string> inBackendOrder;  // new cards get readers in the backend's order of its readers
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO token{};
    if (TokenInfo(slot, &token) != CKR_OK) continue;
    if (!(token.flags & CKF_TOKEN_INITIALIZED)) {
      backendSlots_.emplace(CardRecord::kBlank, slot);
      continue;
    }
    const std::string serial = Unpad(token.serialNumber, sizeof token.serialNumber);
    if (CardStore::ValidId(serial) && backendSlots_.emplace(serial, slot).second) inBackendOrder.push_back(serial);
  }

  CardStore::Lock lock(*store_);
  std::vector<CardRecord> records = store_->LoadAll();
  unsigned long next = store_->NextReader();
  // A damaged record is written again whole, with both PINs locked: every
  // process then sees the same locked card.
  for (auto& record : records) {
    if (!record.damaged) continue;
    LogError("the state of card " + record.id + " is damaged: its PINs stay locked");
    if (record.reader == 0) record.reader = next++;
    record = Locked(record);
    if (lock.Held()) store_->Save(record);
  }
  for (const std::string& card : inBackendOrder) {
    const bool recorded =
        std::any_of(records.begin(), records.end(), [&](const CardRecord& r) { return r.id == card; });
    if (recorded) continue;
    CardRecord record;
    record.id = card;
    record.reader = next++;
    // A token never seen before gets a fresh record; a card of ours that
    // lost its record does not start afresh.
    if (store_->Known(card)) {
      LogError("the state of card " + card + " is missing: its PINs stay locked");
      record = Locked(record);
    }
    if (lock.Held()) store_->Save(record);
    records.push_back(record);
  }

  readers_.clear();
  bool blankRecord = false;
  for (const auto& r : records) {
    readers_.push_back({r.reader, r.id});
    blankRecord = blankRecord || r.IsBlank();
  }
  if (!blankRecord && backendSlots_.count(CardRecord::kBlank)) readers_.push_back({next, std::string()});
  std::sort(readers_.begin(), readers_.end(), [](const Reader& a, const Reader& b) { return a.id < b.id; });
  return CKR_OK;
}

// SoftHSM2 cannot read a token's file while another process rewrites it (a
// PIN try does) and answers CKR_GENERAL_ERROR for that moment. Every such
// write here runs under the state lock, so asked again under the lock it
// answers for the token as it is. Never called with the lock held.
//
// While no card has changed since SoftHSM2 last answered for the slot, its
// answer stands, with the time of this call as SoftHSM2 gives it; a real
// card is asked every time, it changes by itself.
CK_RV Module::TokenInfo(CK_SLOT_ID backendSlot, CK_TOKEN_INFO* info) {
  const std::optional<unsigned long long> changes = realCards_ ? std::nullopt : store_->Changes();
  if (const auto kept = keptTokens_.find(backendSlot); changes && kept != keptTokens_.end()) {
    if (kept->second.changes == *changes) {
      *info = kept->second.info;
      StampTime(info);
      return CKR_OK;
    }
    keptTokens_.erase(kept);
  }
  CK_RV rv = backend_->C_GetTokenInfo(backendSlot, info);
  if (rv != CKR_OK) {
    CardStore::Lock lock(*store_);
    // A process killed in the middle of a change leaves the token unreadable
    // until its journal is put back.
    if (lock.Held()) journal_->Recover(lock);
    rv = backend_->C_GetTokenInfo(backendSlot, info);
  }
  if (rv == CKR_OK && changes) keptTokens_[backendSlot] = KeptToken{*info, *changes};
  return rv;
}

// A copy: looking a card up may read the backend's slots again and rebuild the list.
std::optional<Module::Reader> Module::FindReader(CK_SLOT_ID slot) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const auto& r : readers_) {
      if (r.id == slot) return r;
    }
    if (attempt == 0) Scan();
  }
  return std::nullopt;
}

std::optional<CardRecord> Module::PresentCard(const Reader& reader, CK_SLOT_ID* slot, CK_TOKEN_INFO* token) {
  if (reader.card.empty()) return std::nullopt;
  auto record = store_->Load(reader.card);
  if (!record || !record->inserted) return std::nullopt;
  CK_SLOT_ID backendSlot = 0;
  if (BackendSlot(reader.card, slot ? slot : &backendSlot, token) != CKR_OK) return std::nullopt;
  return record;
}

// Each look at SoftHSM2's token reads its files: once a call.
CK_RV Module::CardInSlot(CK_SLOT_ID slot, std::optional<SlotCard>* found) {
  const auto reader = FindReader(slot);
  if (!reader) return CKR_SLOT_ID_INVALID;
  CK_SLOT_ID backendSlot = 0;
  CK_TOKEN_INFO token{};
  const auto card = PresentCard(*reader, &backendSlot, &token);
  if (!card) return CKR_TOKEN_NOT_PRESENT;
  found->emplace(SlotCard{*reader, *card, backendSlot, token});
  return CKR_OK;
}

// The backend slot that holds `card` now: SoftHSM2 renumbers its slots, so the
// remembered one is checked and the list read again when it no longer fits.
CK_RV Module::BackendSlot(const std::string& card, CK_SLOT_ID* slot, CK_TOKEN_INFO* info) {
  LookAtReaders();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = backendSlots_.find(card);
    if (it != backendSlots_.end()) {
      CK_TOKEN_INFO token{};
      if (TokenInfo(it->second, &token) == CKR_OK) {
        const bool initialised = token.flags & CKF_TOKEN_INITIALIZED;
        const bool fits = card == CardRecord::kBlank
                              ? !initialised
                              : initialised && Unpad(token.serialNumber, sizeof token.serialNumber) == card;
        if (fits) {
          *slot = it->second;
          if (info) *info = token;
          return CKR_OK;
        }
      }
    }
    if (attempt == 0) Scan();
  }
  return CKR_TOKEN_NOT_PRESENT;
}

CK_RV Module::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!count) return CKR_ARGUMENTS_BAD;
  if (CK_RV rv = Scan(); rv != CKR_OK) return rv;
  std::vector<CK_SLOT_ID> ids;
  const std::vector<Reader> readers = readers_;
  for (const auto& r : readers) {
    if (!tokenPresent || PresentCard(r)) ids.push_back(r.id);
  }
  if (!list) {
    *count = ids.size();
    return CKR_OK;
  }
  if (*count < ids.size()) {
    *count = ids.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  std::copy(ids.begin(), ids.end(), list);
  *count = ids.size();
  return CKR_OK;
}

CK_RV Module::GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!info) return CKR_ARGUMENTS_BAD;
  const auto reader = FindReader(slot);
  if (!reader) return CKR_SLOT_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  char name[64];
  std::snprintf(name, sizeof name, "Qomet Virtual Reader %02lu", static_cast<unsigned long>(reader->id));
  Pad(info->slotDescription, sizeof info->slotDescription, name);
  Pad(info->manufacturerID, sizeof info->manufacturerID, "Qomet");
  info->hardwareVersion = {1, 0};
  info->firmwareVersion = {1, 0};
  const bool present = PresentCard(*reader).has_value();
  // A real reader keeps its own name, also while its card is out.
  CK_SLOT_ID backendSlot = 0;
  CK_SLOT_INFO backendInfo{};
  if (realCards_ && present && BackendSlot(reader->card, &backendSlot) == CKR_OK &&
      backend_->C_GetSlotInfo(backendSlot, &backendInfo) == CKR_OK) {
    readerInfo_[reader->id] = backendInfo;
  }
  if (auto known = readerInfo_.find(reader->id); known != readerInfo_.end()) {
    std::memcpy(info->slotDescription, known->second.slotDescription, sizeof info->slotDescription);
    std::memcpy(info->manufacturerID, known->second.manufacturerID, sizeof info->manufacturerID);
    info->hardwareVersion = known->second.hardwareVersion;
    info->firmwareVersion = known->second.firmwareVersion;
  }
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (present ? CKF_TOKEN_PRESENT : 0);
  return CKR_OK;
}

CK_RV Module::GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!info) return CKR_ARGUMENTS_BAD;
  std::optional<SlotCard> found;
  if (const CK_RV rv = CardInSlot(slot, &found); rv != CKR_OK) return rv;
  const SlotCard& present = *found;
  const CardRecord& card = present.card;
  *info = present.token;
  // A real card's PIN flags are its own.
  if (realCards_) return CKR_OK;
  // SoftHSM2's PIN flags mean nothing here (it calls a blank token's SO PIN
  // locked); the card's counters decide.
  info->flags &= ~kPinStateFlags;
  if (!card.IsBlank()) {
    info->flags |= PinFlags(card.userFailures, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED);
    info->flags |= PinFlags(card.soFailures, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
  }
  return CKR_OK;
}

CK_RV Module::GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  std::optional<SlotCard> found;
  if (const CK_RV rv = CardInSlot(slot, &found); rv != CKR_OK) return rv;
  const auto& [reader, card, backendSlot, token] = *found;
  return backend_->C_GetMechanismList(backendSlot, list, count);
}

CK_RV Module::GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  std::optional<SlotCard> found;
  if (const CK_RV rv = CardInSlot(slot, &found); rv != CKR_OK) return rv;
  const auto& [reader, card, backendSlot, token] = *found;
  return backend_->C_GetMechanismInfo(backendSlot, type, info);
}

CK_RV Module::OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!session) return CKR_ARGUMENTS_BAD;
  if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  std::optional<SlotCard> found;
  if (const CK_RV rv = CardInSlot(slot, &found); rv != CKR_OK) return rv;
  const auto& [reader, card, backendSlot, token] = *found;
  Session s{reader.id, card.id, card.insertions, flags, 0};
  // SoftHSM2 opens no session on a token it has not initialised; a blank
  // card does, it just has nothing behind it yet.
  if (!card.IsBlank()) {
    const CK_RV rv = backend_->C_OpenSession(backendSlot, flags, nullptr, nullptr, &s.backend);
    if (rv != CKR_OK) return rv;
  }
  const CK_SESSION_HANDLE handle = nextHandle_++;
  sessions_.emplace(handle, s);
  *session = handle;
  return CKR_OK;
}

// A session whose card was pulled out (or pulled and pushed back) is gone, as
// on a real reader: the backend session is closed, and every later call on
// it answers CKR_DEVICE_REMOVED until the application closes it.
CK_RV Module::Use(CK_SESSION_HANDLE handle, Session** session) {
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return CKR_SESSION_HANDLE_INVALID;
  Session& s = it->second;
  if (!s.removed) {
    const auto record = store_->Load(s.card);
    if (!record || !record->inserted || record->insertions != s.insertions || !StillInserted(s)) {
      if (s.backend) backend_->C_CloseSession(s.backend);
      s.backend = 0;
      s.removed = true;
    }
  }
  if (s.removed) return CKR_DEVICE_REMOVED;
  *session = &s;
  return CKR_OK;
}

void Module::LookAtReaders() {
  if (!realCards_) return;
  CK_ULONG count = 0;
  backend_->C_GetSlotList(CK_FALSE, nullptr, &count);
}

// A real card pulled out, or pulled and pushed back, ends the backend's
// sessions on it; SoftHSM2's tokens are pulled in the card records only.
bool Module::StillInserted(const Session& s) {
  if (!realCards_ || !s.backend) return true;
  LookAtReaders();
  CK_SESSION_INFO info{};
  return backend_->C_GetSessionInfo(s.backend, &info) == CKR_OK;
}

CK_RV Module::CloseSession(CK_SESSION_HANDLE handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return CKR_SESSION_HANDLE_INVALID;
  if (it->second.backend) backend_->C_CloseSession(it->second.backend);
  sessions_.erase(it);
  return CKR_OK;
}

CK_RV Module::CloseAllSessions(CK_SLOT_ID slot) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!FindReader(slot)) return CKR_SLOT_ID_INVALID;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.reader == slot) {
      if (it->second.backend) backend_->C_CloseSession(it->second.backend);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return CKR_OK;
}

CK_RV Module::GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (!info) return CKR_ARGUMENTS_BAD;
  if (s->backend) {
    const CK_RV rv = backend_->C_GetSessionInfo(s->backend, info);
    if (rv != CKR_OK) return rv;
  } else {
    info->state = (s->flags & CKF_RW_SESSION) ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    info->flags = s->flags;
    info->ulDeviceError = 0;
  }
  info->slotID = s->reader;
  return CKR_OK;
}

// Runs one PIN try under the state lock (`lock`, taken by the caller), so
// that processes cannot try in parallel past the limit: refused at once when
// locked, counted when wrong (the third wrong try answers CKR_PIN_LOCKED),
// reset by a right one. As a card does, the try counts from the moment the
// PIN is checked: the journal marks it, so a try cut off midway is counted
// by the next holder of the lock, and its outcome is saved before the mark
// goes. A right PIN on a card with no wrong tries writes no record. The
// check itself (and what `call` changes with it) is one change of the card,
// whole or not at all. With no state to count in, no PIN is tried at all.
CK_RV Module::GuardedPinCall(const CardStore::Lock& lock, const std::string& card, Pin pin,
                             CardJournal::Scope scope, const std::function<CK_RV()>& call) {
  // A real card counts its tries and locks itself.
  if (realCards_) return call();
  if (!lock.Held()) return CKR_DEVICE_ERROR;
  // The change begins with counting a try that another process was cut off
  // in; and another process may have counted a try a moment ago: the record
  // as its file holds it (Reread trusts memory only while no record was
  // written since).
  CardJournal::Change change(*journal_, lock, scope);
  if (!change.Started()) return CKR_DEVICE_ERROR;
  auto record = store_->Reread(card);
  if (!record) return CKR_DEVICE_REMOVED;
  const auto counter = [pin](CardRecord& r) -> int& { return pin == Pin::User ? r.userFailures : r.soFailures; };
  const int before = counter(*record);
  if (before >= CardRecord::kMaxTries) return CKR_PIN_LOCKED;
  if (!change.Checks(CardJournal::PinTry{card, pin == Pin::SecurityOfficer, before})) return CKR_DEVICE_ERROR;
  const CK_RV rv = call();
  // A wrong PIN counts, a right one resets the count, an answer that checked
  // no PIN leaves it as it was. A PIN check writes no record; the card's
  // initialisation may have given it a new name.
  auto after = scope == CardJournal::Scope::PinCheck ? record : store_->Reread(card);
  if (!after) {
    change.TryRecorded();
    return rv;
  }
  const int wanted = rv == CKR_PIN_INCORRECT ? before + 1 : rv == CKR_OK ? 0 : before;
  if (counter(*after) != wanted) {
    counter(*after) = wanted;
    if (!store_->Save(*after)) return CKR_DEVICE_ERROR;
  }
  change.TryRecorded();
  if (rv == CKR_PIN_INCORRECT && wanted >= CardRecord::kMaxTries) return CKR_PIN_LOCKED;
  return rv;
}

CK_RV Module::Login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (!s->backend) return userType == CKU_USER ? CKR_USER_PIN_NOT_INITIALIZED : CKR_TOKEN_NOT_RECOGNIZED;
  const CK_SESSION_HANDLE backendSession = s->backend;
  // SoftHSM2 rewrites the token's file on every PIN check, right or wrong:
  // under the lock, so that no other process reads it half-written, and
  // kept in the journal, the only file it writes then.
  CardStore::Lock lock(*store_);
  if (userType != CKU_USER && userType != CKU_SO) {
    CardJournal::Change change(*journal_, lock, CardJournal::Scope::PinCheck);
    if (!change.Checks(std::nullopt)) return CKR_DEVICE_ERROR;
    return backend_->C_Login(backendSession, userType, pin, pinLength);
  }
  return GuardedPinCall(lock, s->card, userType == CKU_SO ? Pin::SecurityOfficer : Pin::User,
                        CardJournal::Scope::PinCheck, [&] {
    // A card verifies the PIN again when asked again; a wrong one also ends
    // the login. SoftHSM2 reads its files to refuse a second login: a session
    // that says it is logged in already is logged out first.
    CK_SESSION_INFO state{};
    const CK_STATE again = userType == CKU_SO ? CKS_RW_SO_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    if (!realCards_ && backend_->C_GetSessionInfo(backendSession, &state) == CKR_OK &&
        (state.state == again || (userType == CKU_USER && state.state == CKS_RW_USER_FUNCTIONS))) {
      backend_->C_Logout(backendSession);
    }
    CK_RV rv = backend_->C_Login(backendSession, userType, pin, pinLength);
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
      backend_->C_Logout(backendSession);
      rv = backend_->C_Login(backendSession, userType, pin, pinLength);
    }
    return rv;
  });
}

CK_RV Module::SetPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                     CK_ULONG newLength) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (!s->backend) return CKR_USER_PIN_NOT_INITIALIZED;
  const CK_SESSION_HANDLE backendSession = s->backend;
  CK_SESSION_INFO info{};
  if (CK_RV rv = backend_->C_GetSessionInfo(backendSession, &info); rv != CKR_OK) return rv;
  const Pin pin = info.state == CKS_RW_SO_FUNCTIONS ? Pin::SecurityOfficer : Pin::User;
  CardStore::Lock lock(*store_);
  return GuardedPinCall(lock, s->card, pin, CardJournal::Scope::Tokens,
                        [&] { return backend_->C_SetPIN(backendSession, oldPin, oldLength, newPin, newLength); });
}

CK_RV Module::InitPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (!s->backend) return CKR_USER_NOT_LOGGED_IN;
  if (realCards_) return backend_->C_InitPIN(s->backend, pin, pinLength);
  // SoftHSM2 rewrites the token's file: under the lock, as every PIN check.
  // Without a sound record to unblock in, the PIN is not set at all.
  CardStore::Lock lock(*store_);
  auto record = store_->Reread(s->card);
  if (!lock.Held() || !record || record->damaged) return CKR_DEVICE_ERROR;
  const CardJournal::Change change(*journal_, lock, CardJournal::Scope::Tokens);
  if (!change.Started()) return CKR_DEVICE_ERROR;
  const CK_RV rv = backend_->C_InitPIN(s->backend, pin, pinLength);
  if (rv != CKR_OK) return rv;
  // The PUK's new PIN unblocks the user PIN.
  if (record->userFailures > 0) {
    record->userFailures = 0;
    if (!store_->Save(*record)) return CKR_DEVICE_ERROR;
  }
  return CKR_OK;
}

void Module::DropBackendSessions(const std::string& card) {
  for (auto& [handle, s] : sessions_) {
    if (s.card == card && s.backend) {
      backend_->C_CloseSession(s.backend);
      s.backend = 0;
    }
  }
}

void Module::ReopenBackendSessions(const std::string& card, CK_SLOT_ID backendSlot) {
  for (auto& [handle, s] : sessions_) {
    if (s.card != card || s.removed || s.backend) continue;
    if (backend_->C_OpenSession(backendSlot, s.flags, nullptr, nullptr, &s.backend) != CKR_OK) {
      s.backend = 0;
      s.removed = true;
    }
  }
}

// A card's initialisation sets its user PIN as well: SoftHSM2 sets only the
// SO PIN, so the SO logs in and sets the user PIN to the same value.
CK_RV Module::SetUserPinAfterInit(CK_SLOT_ID backendSlot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
  CK_SESSION_HANDLE session = 0;
  CK_RV rv = backend_->C_OpenSession(backendSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
  if (rv != CKR_OK) return rv;
  rv = backend_->C_Login(session, CKU_SO, pin, pinLength);
  if (rv == CKR_OK) {
    rv = backend_->C_InitPIN(session, pin, pinLength);
    backend_->C_Logout(session);
  }
  backend_->C_CloseSession(session);
  return rv;
}

// The application's sessions on the card survive its initialisation: a card
// keeps its sessions through a reset, SoftHSM2 refuses to initialise while
// any is open. Their backend sessions are closed for the time of it and
// opened again on the token afterwards, public as after any reset.
CK_RV Module::InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR label) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (!pin || !label) return CKR_ARGUMENTS_BAD;
  std::optional<SlotCard> found;
  if (const CK_RV rv = CardInSlot(slot, &found); rv != CKR_OK) return rv;
  // Plain names: the initialisation below captures them in a lambda.
  const CardRecord& card = found->card;
  const CK_SLOT_ID backendSlot = found->backendSlot;
  const std::string oldId = card.id;

  DropBackendSessions(oldId);
  std::string serial = oldId;
  CK_RV rv = CKR_OK;
  {
    // The initialisation rewrites the token's files: under the lock, as every PIN check.
    CardStore::Lock lock(*store_);
    // The token, the card's record under its new serial and the user PIN
    // land together: one change, whole or not at all.
    const auto initialise = [&]() -> CK_RV {
      CK_RV result = backend_->C_InitToken(backendSlot, pin, pinLength, label);
      if (result != CKR_OK) return result;
      CK_TOKEN_INFO token{};
      result = backend_->C_GetTokenInfo(backendSlot, &token);
      const std::string made = Unpad(token.serialNumber, sizeof token.serialNumber);
      if (result != CKR_OK || !CardStore::ValidId(made) || !lock.Held()) return CKR_DEVICE_ERROR;
      if (made != oldId && !store_->Rename(oldId, made)) return CKR_DEVICE_ERROR;
      serial = made;
      // A fresh card: its counts start again, but it needs its reader.
      auto record = store_->Reread(serial);
      if (!record || record->reader == 0) return CKR_DEVICE_ERROR;
      record->damaged = false;
      record->userFailures = 0;
      record->soFailures = 0;
      if (!store_->Save(*record)) return CKR_DEVICE_ERROR;
      for (auto& [handle, s] : sessions_) {
        if (s.card == oldId) s.card = serial;
      }
      backendSlots_.erase(oldId);
      backendSlots_[serial] = backendSlot;
      return SetUserPinAfterInit(backendSlot, pin, pinLength);
    };
    if (card.IsBlank()) {
      const CardJournal::Change change(*journal_, lock, CardJournal::Scope::TokensAndRecords);
      rv = change.Started() ? initialise() : CKR_DEVICE_ERROR;
    } else {
      rv = GuardedPinCall(lock, oldId, Pin::SecurityOfficer, CardJournal::Scope::TokensAndRecords, initialise);
    }
  }
  ReopenBackendSessions(serial, backendSlot);
  Scan();
  return rv;
}

std::optional<std::vector<CK_OBJECT_HANDLE>> Module::Objects(CK_SESSION_HANDLE backendSession,
                                                              const CK_ATTRIBUTE* filter, CK_ULONG filterCount) {
  if (backend_->C_FindObjectsInit(backendSession, const_cast<CK_ATTRIBUTE*>(filter), filterCount) != CKR_OK) {
    return std::nullopt;
  }
  std::vector<CK_OBJECT_HANDLE> handles;
  CK_OBJECT_HANDLE batch[64];
  CK_ULONG found = 0;
  bool ok = true;
  do {
    ok = backend_->C_FindObjects(backendSession, batch, 64, &found) == CKR_OK;
    if (ok) handles.insert(handles.end(), batch, batch + found);
  } while (ok && found > 0);
  backend_->C_FindObjectsFinal(backendSession);
  if (!ok) return std::nullopt;
  std::sort(handles.begin(), handles.end());
  return handles;
}

// A failed creation leaves nothing: SoftHSM2 keeps the half-made object of a
// refused template, so objects of the same class that were not there before
// the call are destroyed again.
CK_RV Module::CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE_PTR object) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (!s->backend) return CKR_USER_NOT_LOGGED_IN;
  if (!attributes || !object) return CKR_ARGUMENTS_BAD;
  CertificateTemplate completed(attributes, count);
  if (completed.Result() != CKR_OK) return completed.Result();
  // The object and the cleaning up of a refused one: one change of the card.
  CardStore::Lock lock(*store_);
  const CardJournal::Change change(*journal_, lock, CardJournal::Scope::Tokens);
  if (!change.Started()) return CKR_DEVICE_ERROR;

  const CK_ATTRIBUTE* objectClass = CertificateTemplate::Find(attributes, count, CKA_CLASS);
  const CK_ULONG filterCount = objectClass ? 1 : 0;
  const auto before = Objects(s->backend, objectClass, filterCount);
  const CK_RV rv = backend_->C_CreateObject(s->backend, completed.Attributes(), completed.Count(), object);
  if (rv != CKR_OK && before) {
    if (const auto after = Objects(s->backend, objectClass, filterCount)) {
      for (CK_OBJECT_HANDLE h : *after) {
        if (!std::binary_search(before->begin(), before->end(), h)) backend_->C_DestroyObject(s->backend, h);
      }
    }
  }
  return rv;
}

CK_RV Module::FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (s->backend) return backend_->C_FindObjectsInit(s->backend, attributes, count);
  // A blank card holds no objects.
  if (s->blankSearch) return CKR_OPERATION_ACTIVE;
  s->blankSearch = true;
  return CKR_OK;
}

CK_RV Module::FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (s->backend) return backend_->C_FindObjects(s->backend, objects, max, count);
  if (!s->blankSearch) return CKR_OPERATION_NOT_INITIALIZED;
  if (!count) return CKR_ARGUMENTS_BAD;
  *count = 0;
  return CKR_OK;
}

CK_RV Module::FindObjectsFinal(CK_SESSION_HANDLE handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (s->backend) return backend_->C_FindObjectsFinal(s->backend);
  if (!s->blankSearch) return CKR_OPERATION_NOT_INITIALIZED;
  s->blankSearch = false;
  return CKR_OK;
}

CK_RV Module::ReadAttribute(CK_SESSION_HANDLE backendSession, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                            std::vector<unsigned char>* value) {
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  CK_RV rv = backend_->C_GetAttributeValue(backendSession, object, &attribute, 1);
  if (rv != CKR_OK) return rv;
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_TYPE_INVALID;
  value->resize(attribute.ulValueLen);
  attribute.pValue = value->data();
  rv = backend_->C_GetAttributeValue(backendSession, object, &attribute, 1);
  value->resize(attribute.ulValueLen);
  return rv;
}

// Only a key the card generated itself (CKA_LOCAL) with the exponent 65537
// is attested: the signed bytes say so, and a card that signed any imported
// modulus would attest nothing.
CK_RV Module::SignKey(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE key, unsigned char* signature) {
  std::lock_guard<std::mutex> guard(mutex_);
  Session* s = nullptr;
  if (CK_RV rv = Use(handle, &s); rv != CKR_OK) return rv;
  if (!s->backend) return CKR_USER_NOT_LOGGED_IN;
  if (!signature) return CKR_ARGUMENTS_BAD;
  CK_OBJECT_CLASS objectClass = 0;
  CK_KEY_TYPE keyType = 0;
  CK_BBOOL local = CK_FALSE;
  CK_ATTRIBUTE kind[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                         {CKA_KEY_TYPE, &keyType, sizeof keyType},
                         {CKA_LOCAL, &local, sizeof local}};
  if (CK_RV rv = backend_->C_GetAttributeValue(s->backend, key, kind, 3); rv != CKR_OK) return rv;
  if (objectClass != CKO_PUBLIC_KEY || keyType != CKK_RSA) return CKR_KEY_TYPE_INCONSISTENT;
  if (local != CK_TRUE) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  std::vector<unsigned char> modulus, exponent;
  if (CK_RV rv = ReadAttribute(s->backend, key, CKA_MODULUS, &modulus); rv != CKR_OK) return rv;
  if (CK_RV rv = ReadAttribute(s->backend, key, CKA_PUBLIC_EXPONENT, &exponent); rv != CKR_OK) return rv;
  exponent.erase(exponent.begin(), std::find_if(exponent.begin(), exponent.end(), [](unsigned char b) { return b; }));
  if (exponent != std::vector<unsigned char>{0x01, 0x00, 0x01} || modulus.empty()) return CKR_KEY_TYPE_INCONSISTENT;

  auto pem = store_->LoadAttestationKey(s->card);
  if (!pem) return CKR_FUNCTION_FAILED;  // a card made without an attestation key
  const bool signedOk = Attestation::Sign(*pem, modulus, signature);
  OPENSSL_cleanse(pem->data(), pem->size());
  return signedOk ? CKR_OK : CKR_FUNCTION_FAILED;
}

}  // namespace qmodule
