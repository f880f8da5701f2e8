#include "module/CardMaker.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codes/Hex.h"
#include "module/Attestation.h"
#include "module/CardJournal.h"
#include "module/CertificateNames.h"
#include "module/TokenText.h"

namespace qmodule {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

std::string Rv(const char* what, CK_RV rv) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed: CKR 0x%lX", what, static_cast<unsigned long>(rv));
  return text;
}

// The backend, initialised for the life of the object, all of it under the
// state lock: a module that starts its backend or reads a token meanwhile
// would see the token half-written (both run under the lock there too). A
// card change a killed process left half-done is undone first.
class BackendRun {
public:
  BackendRun(const Settings& settings, const CardStore& store) {
    if (backend_.Load(settings.backend) != CKR_OK) {
      rv_ = CKR_GENERAL_ERROR;
      return;
    }
    store.MakeFolder();
    lock_.emplace(store);
    if (lock_->Held()) CardJournal(store, settings.tokenFolder).Recover(*lock_);
    rv_ = backend_->C_Initialize(nullptr);
  }
  ~BackendRun() {
    if (rv_ == CKR_OK) backend_->C_Finalize(nullptr);
  }
  CK_RV Result() const { return rv_; }
  // Held from a successful start on.
  const CardStore::Lock& Lock() const { return *lock_; }
  CK_FUNCTION_LIST* operator->() const { return backend_.Functions(); }

private:
  Backend backend_;
  std::optional<CardStore::Lock> lock_;
  CK_RV rv_ = CKR_OK;
};

// A certificate for the card's key, as a bank would issue it: subject with the
// card's name, signed by a throw-away issuer key.
std::vector<unsigned char> IssueCertificate(const std::vector<unsigned char>& modulus, const std::string& name) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr),
                                                 BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
  if (!build || !n || !e || BN_set_word(e.get(), 65537) != 1) return {};
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                 OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return {};
  }
  Key subjectKey(raw, EVP_PKEY_free);
  Key issuerKey(EVP_RSA_gen(2048), EVP_PKEY_free);
  Certificate certificate(X509_new(), X509_free);
  if (!issuerKey || !certificate) return {};
  X509_set_version(certificate.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serialNumber(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
  BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(certificate.get()));
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Brenvik Bank"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(subject, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("PL"), -1, -1, 0);
  X509_NAME* issuer = X509_get_issuer_name(certificate.get());
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Qomet Test CA"), -1,
                             -1, 0);
  if (X509_set_pubkey(certificate.get(), subjectKey.get()) != 1 ||
      X509_sign(certificate.get(), issuerKey.get(), EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  if (length <= 0) return {};
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace

CardMaker::CardMaker(const Settings& settings) : settings_(settings), store_(settings.stateFolder) {}

std::vector<unsigned char> CardMaker::FingerprintDigest(const std::vector<unsigned char>& modulus) {
  const auto bytes = Attestation::SignedBytes(modulus);
  std::vector<unsigned char> digest(20);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr);
  return digest;
}

// Gives a new token its record and attestation key, or keeps the record the
// module made when it saw the token first.
std::string CardMaker::Adopt(const std::string& serial, unsigned long* reader) {
  if (serial == CardRecord::kBlank || !CardStore::ValidId(serial)) return "not a token serial: " + serial;
  if (!store_.MakeFolder()) return "cannot make the state folder " + store_.Folder();
  {
    CardStore::Lock lock(store_);
    if (!lock.Held()) return "cannot lock the state folder";
    auto record = store_.Load(serial);
    if (!record) {
      record = CardRecord{};
      record->id = serial;
      record->reader = store_.NextReader();
      // A card of ours whose record was lost does not start afresh.
      if (store_.Known(serial)) record->userFailures = record->soFailures = CardRecord::kMaxTries;
      if (!store_.Save(*record)) return "cannot write the card's record";
    }
    *reader = record->reader;
  }
  return MakeAttestationKey(serial);
}

std::string CardMaker::Create(const std::string& label, const std::string& userPin, const std::string& soPin,
                              const std::optional<KeyRequest>& key, MadeCard* made) {
  if (std::string error = MakeToken(label, userPin, soPin, key, made); !error.empty()) return error;
  return Adopt(made->serial, &made->reader);
}

std::string CardMaker::MakeToken(const std::string& label, const std::string& userPin, const std::string& soPin,
                                 const std::optional<KeyRequest>& key, MadeCard* made) {
  BackendRun backend(settings_, store_);
  if (backend.Result() != CKR_OK) return Rv(("starting the backend " + settings_.backend).c_str(), backend.Result());
  // A card made whole or not at all: a kill midway leaves no half-made token.
  const CardJournal journal(store_, settings_.tokenFolder);
  const CardJournal::Change change(journal, backend.Lock(), CardJournal::Scope::Tokens);
  if (!change.Started()) return "cannot keep a copy of the token folder in " + store_.Folder();
  CK_ULONG count = 0;
  CK_RV rv = backend->C_GetSlotList(CK_FALSE, nullptr, &count);
  std::vector<CK_SLOT_ID> slots(count);
  if (rv == CKR_OK) rv = backend->C_GetSlotList(CK_FALSE, slots.data(), &count);
  if (rv != CKR_OK) return Rv("C_GetSlotList", rv);
  slots.resize(count);
  std::optional<CK_SLOT_ID> spare;
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO token{};
    if (backend->C_GetTokenInfo(slot, &token) == CKR_OK && !(token.flags & CKF_TOKEN_INITIALIZED)) {
      spare = slot;
      break;
    }
  }
  if (!spare) return "the backend has no free slot";

  unsigned char paddedLabel[32];
  std::memset(paddedLabel, ' ', sizeof paddedLabel);
  std::memcpy(paddedLabel, label.data(), std::min(label.size(), sizeof paddedLabel));
  auto pinBytes = [](const std::string& pin) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
  };
  rv = backend->C_InitToken(*spare, pinBytes(soPin), soPin.size(), paddedLabel);
  if (rv != CKR_OK) return Rv("C_InitToken", rv);
  CK_TOKEN_INFO token{};
  rv = backend->C_GetTokenInfo(*spare, &token);
  if (rv != CKR_OK) return Rv("C_GetTokenInfo", rv);
  made->serial = Unpad(token.serialNumber, sizeof token.serialNumber);

  CK_SESSION_HANDLE session = 0;
  rv = backend->C_OpenSession(*spare, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
  if (rv != CKR_OK) return Rv("C_OpenSession", rv);
  rv = backend->C_Login(session, CKU_SO, pinBytes(soPin), soPin.size());
  if (rv == CKR_OK) rv = backend->C_InitPIN(session, pinBytes(userPin), userPin.size());
  backend->C_Logout(session);
  if (rv != CKR_OK) return Rv("setting the user PIN", rv);

  if (key) {
    rv = backend->C_Login(session, CKU_USER, pinBytes(userPin), userPin.size());
    if (rv != CKR_OK) return Rv("C_Login", rv);
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    unsigned char exponent[] = {0x01, 0x00, 0x01};
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                     {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                                     {CKA_TOKEN, &yes, sizeof yes},
                                     {CKA_VERIFY, &yes, sizeof yes}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, sizeof yes},
                                      {CKA_PRIVATE, &yes, sizeof yes},
                                      {CKA_SENSITIVE, &yes, sizeof yes},
                                      {CKA_SIGN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    rv = backend->C_GenerateKeyPair(session, &mechanism, publicTemplate, 4, privateTemplate, 4, &publicKey,
                                    &privateKey);
    if (rv != CKR_OK) return Rv("C_GenerateKeyPair", rv);
    MadeKey madeKey;
    std::vector<unsigned char> modulus(1024);
    CK_ATTRIBUTE read{CKA_MODULUS, modulus.data(), modulus.size()};
    rv = backend->C_GetAttributeValue(session, publicKey, &read, 1);
    if (rv != CKR_OK) return Rv("reading the modulus", rv);
    modulus.resize(read.ulValueLen);
    madeKey.modulus = modulus;
    const auto digest = FingerprintDigest(modulus);
    madeKey.fingerprint = Hex::Encode(digest);
    madeKey.label = key->label.empty() ? madeKey.fingerprint : key->label;
    madeKey.id = key->id.empty() ? digest : key->id;
    CK_ATTRIBUTE names[] = {{CKA_LABEL, madeKey.label.data(), madeKey.label.size()},
                            {CKA_ID, madeKey.id.data(), madeKey.id.size()}};
    rv = backend->C_SetAttributeValue(session, publicKey, names, 2);
    if (rv == CKR_OK) rv = backend->C_SetAttributeValue(session, privateKey, names, 2);
    if (rv != CKR_OK) return Rv("naming the key pair", rv);

    if (key->certificate) {
      madeKey.certificate = IssueCertificate(modulus, label);
      CertificateNames names;
      if (!names.Read(madeKey.certificate.data(), madeKey.certificate.size())) return "cannot issue the certificate";
      // Named as the plug-in names the certificates it stores: label = hex of the ID.
      std::string certificateLabel = Hex::Encode(madeKey.id);
      CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
      CK_CERTIFICATE_TYPE type = CKC_X_509;
      CK_ATTRIBUTE object[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                               {CKA_TOKEN, &yes, sizeof yes},
                               {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                               {CKA_ID, madeKey.id.data(), madeKey.id.size()},
                               {CKA_LABEL, certificateLabel.data(), certificateLabel.size()},
                               {CKA_VALUE, madeKey.certificate.data(), madeKey.certificate.size()},
                               {CKA_SUBJECT, names.subject.data(), names.subject.size()},
                               {CKA_ISSUER, names.issuer.data(), names.issuer.size()},
                               {CKA_SERIAL_NUMBER, names.serial.data(), names.serial.size()}};
      CK_OBJECT_HANDLE handle = 0;
      rv = backend->C_CreateObject(session, object, 9, &handle);
      if (rv != CKR_OK) return Rv("storing the certificate", rv);
    }
    backend->C_Logout(session);
    made->key = madeKey;
  }
  backend->C_CloseSession(session);
  return {};
}

std::string CardMaker::AddBlank(unsigned long* reader) {
  if (!store_.MakeFolder()) return "cannot make the state folder " + store_.Folder();
  {
    CardStore::Lock lock(store_);
    if (!lock.Held()) return "cannot lock the state folder";
    if (auto existing = store_.Load(CardRecord::kBlank)) {
      return "a blank card is already in reader " + std::to_string(existing->reader) +
             " (the backend has one spare slot)";
    }
    CardRecord record;
    record.id = CardRecord::kBlank;
    record.reader = store_.NextReader();
    if (!store_.Save(record)) return "cannot write the card's record";
    *reader = record.reader;
  }
  return MakeAttestationKey(CardRecord::kBlank);
}

std::string CardMaker::SetInserted(const std::string& id, bool inserted) {
  CardStore::Lock lock(store_);
  if (!lock.Held()) return "cannot lock the state folder";
  auto record = store_.Load(id);
  if (!record) return "no card " + id;
  if (record->inserted == inserted) return {};
  record->inserted = inserted;
  if (inserted) ++record->insertions;
  return store_.Save(*record) ? std::string() : "cannot write the card's record";
}

std::string CardMaker::MakeAttestationKey(const std::string& id) {
  CardStore::Lock lock(store_);
  if (!lock.Held()) return "cannot lock the state folder";
  if (!store_.Load(id)) return "no card " + id;
  if (auto existing = store_.LoadAttestationKey(id)) {
    OPENSSL_cleanse(existing->data(), existing->size());
    return {};
  }
  auto pem = Attestation::MakeKeyPem();
  if (!pem) return "cannot make the attestation key";
  const bool saved = store_.SaveAttestationKey(id, *pem);
  OPENSSL_cleanse(pem->data(), pem->size());
  return saved ? std::string() : "cannot write the attestation key";
}

std::optional<std::string> CardMaker::AttestationPublicKey(const std::string& id) const {
  auto pem = store_.LoadAttestationKey(id);
  if (!pem) return std::nullopt;
  auto publicPem = Attestation::PublicKeyPem(*pem);
  OPENSSL_cleanse(pem->data(), pem->size());
  return publicPem;
}

std::vector<CardRecord> CardMaker::Cards() const {
  auto records = store_.LoadAll();
  std::sort(records.begin(), records.end(), [](const CardRecord& a, const CardRecord& b) { return a.reader < b.reader; });
  return records;
}

}  // namespace qmodule
