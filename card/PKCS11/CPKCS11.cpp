#include "card/PKCS11/CPKCS11.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "card/PKCS11/CRequestBuilder.h"
#include "codes/Pem.h"
#include "codes/ResultCode.h"
#include "text/CConvert.h"

namespace {

const char kModuleName[] = "libpkcs11.dylib";

// DER DigestInfo header of a SHA-1 digest.
const unsigned char kDigestPrefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                       0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr size_t kDigestLength = 20;
const unsigned char kPublicExponent[] = {0x01, 0x00, 0x01};

constexpr unsigned long kAttributeCapacity = 5000;
constexpr CK_ULONG kMaxObjects = 1000;
constexpr CK_ULONG kMaxCertificatesRead = 100;
constexpr int kRequestSignatureCapacity = 1024;
constexpr int kArmourCapacity = 8096;
constexpr CK_ULONG kIdLength = 20;
constexpr CK_ULONG kKeySignatureLength = 128;
constexpr CK_ULONG kGeneratedModulusBits = 1024;
constexpr size_t kMinPin = 4;
constexpr size_t kMaxPin = 16;

const char kOrganisation[] = "Brenvik Bank";
const char kOrganisationalUnit[] = "Brenvik Corvelink";
const char kCountry[] = "PL";

const char* const kBuiltInModels[] = {
    "GemSAFE Smart Card (16K)", "ProtectorCard",           "ProtectorCard2",        "GXPPro-R3.x STD PTS",
    "GXPPro-R3.x MPCOS PTS",    "GXPPro-R3.x MPCOS",       "GXPPro-R3.x MPCOS PTS T=1", "GXPPro-R3.x MPCOS T=1",
    "GXPPro-R3.x STD",          "GXPPro-R3.x STD PTS T=1", "GXPPro-R3.x STD T=1"};
const unsigned char kBuiltInModelTypes[] = {2, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3};

CK_BBOOL kTrue = CK_TRUE;

CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG length)
{
    return CK_ATTRIBUTE{type, const_cast<void*>(value), length};
}

// A fixed-width blank-padded field of a PKCS#11 structure as a text.
std::string FieldText(const unsigned char* field, size_t width)
{
    return std::string(reinterpret_cast<const char*>(field), width);
}

bool Sha1(const unsigned char* data, size_t length, unsigned char digest[kDigestLength])
{
    unsigned int digestLength = 0;
    return EVP_Digest(data, length, digest, &digestLength, EVP_sha1(), nullptr) == 1
        && digestLength == kDigestLength;
}

// SHA-1 of the modulus followed by the public exponent 01 00 01.
bool KeyDigest(const std::vector<unsigned char>& modulus, unsigned char digest[kDigestLength])
{
    std::vector<unsigned char> bytes(modulus);
    bytes.insert(bytes.end(), std::begin(kPublicExponent), std::end(kPublicExponent));
    return Sha1(bytes.data(), bytes.size(), digest);
}

// A new[] copy of `text` with its terminating zero, for the callers' out-parameters.
char* NewText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void SetOut(char** out, const std::string& text)
{
    if (out != nullptr)
        *out = NewText(text);
}

// Hands a text over to an out-parameter, or drops it when there is none.
void GiveOut(char** out, std::unique_ptr<char[]>& text)
{
    if (out != nullptr)
        *out = text.release();
}

void Append32(std::vector<unsigned char>& blob, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Length-prefixed modulus and exponent of a generated key, as hex text.
std::string PublicKeyBlobHex(const std::vector<unsigned char>& modulus)
{
    std::vector<unsigned char> blob;
    Append32(blob, static_cast<uint32_t>(modulus.size()));
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    Append32(blob, sizeof kPublicExponent);
    blob.insert(blob.end(), std::begin(kPublicExponent), std::end(kPublicExponent));
    return CConvert::ToHex(blob.data(), blob.size());
}

}  // namespace

CPKCS11::CPKCS11()
{
    for (size_t i = 0; i < sizeof kBuiltInModelTypes; ++i)
        AddModel(kBuiltInModels[i], kBuiltInModelTypes[i]);
}

CPKCS11::~CPKCS11()
{
    DeInit();
}

int CPKCS11::ProcessError(int returnValue, bool pinFlag)
{
    return CCardDoor::Map(static_cast<CK_RV>(returnValue), pinFlag);
}

// ---- module and session ---------------------------------------------------

int CPKCS11::AssignDLLFunctions(const char* module)
{
    if (module == nullptr || std::strcmp(module, kModuleName) != 0)
        return rc::kModuleNameRefused;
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

int CPKCS11::InitPKCS()
{
    if (!loaded)
        return rc::kModuleInitFailed;
    session = 0;
    if (initialized)
        return rc::kOk;
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
    const CK_RV rv = door.Raw("C_Initialize", &CK_FUNCTION_LIST::C_Initialize, &args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return CCardDoor::Map(rv, true);
    initialized = 1;
    return rc::kOk;
}

int CPKCS11::DeInit()
{
    if (initialized) {
        initialized = 0;
        door.Tidy("C_Finalize", &CK_FUNCTION_LIST::C_Finalize, nullptr);
    }
    // Finalising ended every session; a handle kept would be meaningless.
    session = 0;
    loaded = 0;
    door.Unbind();
    moduleHandle.Unload();
    return rc::kOk;
}

int CPKCS11::OpenSession(const char* module, int slot)
{
    if (AssignDLLFunctions(module) != rc::kOk || InitPKCS() != rc::kOk) {
        DeInit();
        return rc::kModuleInitFailed;
    }
    session = 0;
    CK_SESSION_HANDLE opened = 0;
    const int result = door.Mapped("C_OpenSession", &CK_FUNCTION_LIST::C_OpenSession, static_cast<CK_SLOT_ID>(slot),
                                   CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &opened);
    if (result != rc::kOk) {
        DeInit();
        return result;
    }
    session = opened;
    slotId = static_cast<CK_SLOT_ID>(slot);
    return rc::kOk;
}

int CPKCS11::OpenSession(int readerKind, const char* label, const char* fingerprint, bool unused,
                         bool chooseReader, char** unusedOut)
{
    return FindCardAndOpenSession(readerKind, label, fingerprint, unused, chooseReader, unusedOut);
}

int CPKCS11::FindCardAndOpenSession(int& /*readerKind*/, const char* label, const char* fingerprint,
                                    bool /*unused*/, bool chooseReader, char** /*unusedOut*/)
{
    if (AssignDLLFunctions(kModuleName) != rc::kOk)
        return rc::kModuleNotLoaded;
    // A module that did not initialise shows as an unreadable slot list (2).
    InitPKCS();

    CK_ULONG count = 0;
    if (door.Raw("C_GetSlotList", &CK_FUNCTION_LIST::C_GetSlotList, CK_FALSE, nullptr, &count) != CKR_OK)
        return rc::kNoMemory;
    std::vector<CK_SLOT_ID> slots(std::max<CK_ULONG>(count, 1));
    if (door.Raw("C_GetSlotList", &CK_FUNCTION_LIST::C_GetSlotList, CK_FALSE, slots.data(), &count) != CKR_OK)
        return rc::kNoMemory;
    slots.resize(count);

    std::vector<std::string> readers;
    std::vector<std::string> labels;
    std::vector<CK_SLOT_ID> candidates;
    for (CK_SLOT_ID slot : slots) {
        CK_SLOT_INFO slotInfo = {};
        if (door.Raw("C_GetSlotInfo", &CK_FUNCTION_LIST::C_GetSlotInfo, slot, &slotInfo) != CKR_OK
            || !(slotInfo.flags & CKF_TOKEN_PRESENT))
            continue;
        if (!chooseReader) {
            const int opened = OpenSession(kModuleName, static_cast<int>(slot));
            if (opened != rc::kOk)
                return opened;
            CK_OBJECT_HANDLE key = 0;
            int modulusLength = 0;
            if (FindKeyPair(label, fingerprint, &key, 1, modulusLength, false, nullptr) == rc::kOk)
                return rc::kOk;
            // The card is passed over whatever its session answers to closing.
            CloseSession();
            continue;
        }
        CK_TOKEN_INFO tokenInfo = {};
        if (door.Raw("C_GetTokenInfo", &CK_FUNCTION_LIST::C_GetTokenInfo, slot, &tokenInfo) != CKR_OK)
            continue;
        if (candidates.size() < kMaxReaders) {
            readers.push_back(FieldText(slotInfo.slotDescription, sizeof slotInfo.slotDescription));
            labels.push_back(FieldText(tokenInfo.label, sizeof tokenInfo.label));
            candidates.push_back(slot);
        }
    }

    if (!chooseReader || candidates.empty())
        return rc::kNoCard;
    if (candidates.size() == 1)
        return OpenSession(kModuleName, static_cast<int>(candidates.front()));
    return ChooseReader(readers, labels, candidates);
}

int CPKCS11::ChooseReader(const std::vector<std::string>& readers, const std::vector<std::string>& labels,
                          const std::vector<CK_SLOT_ID>& slots)
{
    if (readerChoice == nullptr)
        return rc::kCancelled;
    const int chosen = readerChoice->Choose(readers, labels);
    if (chosen < 0 || static_cast<size_t>(chosen) >= slots.size())
        return rc::kCancelled;
    return OpenSession(kModuleName, static_cast<int>(slots[static_cast<size_t>(chosen)]));
}

int CPKCS11::CloseSession()
{
    if (session == 0)
        return rc::kNoSession;
    const CK_RV rv = door.Raw("C_CloseSession", &CK_FUNCTION_LIST::C_CloseSession, session);
    session = 0;
    return static_cast<int>(rv);
}

int CPKCS11::GetSessionInfo()
{
    if (session == 0)
        return rc::kNoSession;
    CK_SESSION_INFO info = {};
    return door.Mapped("C_GetSessionInfo", &CK_FUNCTION_LIST::C_GetSessionInfo, session, &info);
}

int CPKCS11::GetTokenInfo()
{
    if (!loaded)
        return rc::kModuleInitFailed;
    CK_TOKEN_INFO info = {};
    const int result = door.Mapped("C_GetTokenInfo", &CK_FUNCTION_LIST::C_GetTokenInfo, slotId, &info);
    if (result != rc::kOk)
        return result;
    tokenInitialized = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    userPinInitialized = (info.flags & CKF_USER_PIN_INITIALIZED) != 0;
    userPinLocked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
    soPinLocked = (info.flags & CKF_SO_PIN_LOCKED) != 0;
    return rc::kOk;
}

// ---- PIN and token ----------------------------------------------------------

namespace {

bool PinLengthValid(const char* pin)
{
    if (pin == nullptr)
        return false;
    const size_t length = strnlen(pin, kMaxPin + 1);
    return length >= kMinPin && length <= kMaxPin;
}

CK_UTF8CHAR_PTR PinBytes(const char* pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin));
}

}  // namespace

int CPKCS11::Login(const char* pin)
{
    if (session == 0)
        return rc::kNoSession;
    if (pin == nullptr)
        return rc::kPinMalformed;
    const size_t length = strnlen(pin, kMaxPin + 1);
    if (length < kMinPin)
        return rc::kPinMalformed;
    if (length > kMaxPin)
        return rc::kWrongPin;
    return door.Mapped("C_Login", &CK_FUNCTION_LIST::C_Login, session, CKU_USER, PinBytes(pin), length);
}

int CPKCS11::ChangePin(const char* oldPin, const char* newPin, bool pinFlag)
{
    if (session == 0)
        return rc::kNoSession;
    if (!PinLengthValid(oldPin) || !PinLengthValid(newPin))
        return rc::kPinMalformed;
    return door.MappedWithPinFlag(pinFlag, "C_SetPIN", &CK_FUNCTION_LIST::C_SetPIN, session, PinBytes(oldPin),
                                  std::strlen(oldPin), PinBytes(newPin), std::strlen(newPin));
}

int CPKCS11::InitToken(const char* pin)
{
    if (!PinLengthValid(pin))
        return rc::kPinMalformed;
    if (!loaded)
        return rc::kModuleInitFailed;
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    const CK_RV rv = door.Raw("C_InitToken", &CK_FUNCTION_LIST::C_InitToken, slotId, PinBytes(pin),
                              std::strlen(pin), label);
    if (rv == CKR_FUNCTION_FAILED)
        return rc::kInitTokenRefused;
    return CCardDoor::Map(rv, true);
}

// ---- object search ----------------------------------------------------------

int CPKCS11::Search(CK_ATTRIBUTE* criteria, CK_ULONG criteriaCount, CK_ULONG maxObjects, bool initFailureMapped,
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

int CPKCS11::ReadAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, unsigned long capacity,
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
    value.resize(std::min<CK_ULONG>(attribute.ulValueLen, capacity));
    return rc::kOk;
}

int CPKCS11::MatchLabel(const std::vector<CK_OBJECT_HANDLE>& handles, const std::string& label,
                        CK_OBJECT_HANDLE& match)
{
    int matches = 0;
    for (CK_OBJECT_HANDLE handle : handles) {
        std::vector<unsigned char> value;
        const int read = ReadAttribute(handle, CKA_LABEL, kAttributeCapacity, value);
        if (read != rc::kOk)
            return read;
        if (value.size() == label.size() && std::equal(value.begin(), value.end(), label.begin())) {
            match = handle;
            ++matches;
        }
    }
    if (matches > 1)
        return rc::kDuplicateLabel;
    // Found by the label template but no label equal to it: no such key.
    return matches == 0 ? rc::kNoKeyPair : rc::kOk;
}

int CPKCS11::FindKeyPair(const char* label, const char* fingerprint, unsigned long* key, int checkFingerprint,
                         int& modulusLength, bool findPrivate, unsigned long* privateKey)
{
    CK_OBJECT_HANDLE found = 0;
    if (key != nullptr)
        *key = 0;
    if (label == nullptr)
        return rc::kBadArgument;
    const std::string labelBytes(label);
    CK_OBJECT_CLASS objectClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                               Attribute(CKA_KEY_TYPE, &keyType, sizeof keyType),
                               Attribute(CKA_LABEL, labelBytes.data(), labelBytes.size())};

    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    int result = Search(criteria, 3, kMaxObjects, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    if (handles.empty())
        return rc::kNoKeyPair;
    result = MatchLabel(handles, labelBytes, found);
    if (result != rc::kOk)
        return result;
    if (key != nullptr)
        *key = found;

    std::vector<unsigned char> modulus;
    result = ReadAttribute(found, CKA_MODULUS, kAttributeCapacity, modulus);
    if (result != rc::kOk)
        return result;
    modulusLength = static_cast<int>(modulus.size());

    if (checkFingerprint != 0) {
        unsigned char digest[kDigestLength];
        if (!KeyDigest(modulus, digest) || fingerprint == nullptr
            || CConvert::ToHex(digest, sizeof digest) != std::string(fingerprint))
            return rc::kFingerprintMismatch;
    }
    if (!findPrivate)
        return rc::kOk;

    objectClass = CKO_PRIVATE_KEY;
    result = Search(criteria, 3, kMaxObjects, false, handles, finalResult);
    if (result != rc::kOk)
        return result;
    if (handles.empty())
        return rc::kNoKeyPair;
    CK_OBJECT_HANDLE foundPrivate = 0;
    result = MatchLabel(handles, labelBytes, foundPrivate);
    if (result != rc::kOk)
        return result;
    if (privateKey != nullptr)
        *privateKey = foundPrivate;
    else if (key != nullptr)
        *key = foundPrivate;
    return rc::kOk;
}

// ---- signatures -------------------------------------------------------------

int CPKCS11::SignDigestInfo(CK_OBJECT_HANDLE key, const unsigned char* digest, unsigned char* out,
                            CK_ULONG& outLength)
{
    if (session == 0)
        return rc::kNoSession;
    unsigned char digestInfo[sizeof kDigestPrefix + kDigestLength];
    std::memcpy(digestInfo, kDigestPrefix, sizeof kDigestPrefix);
    std::memcpy(digestInfo + sizeof kDigestPrefix, digest, kDigestLength);
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    const int result = door.Mapped("C_SignInit", &CK_FUNCTION_LIST::C_SignInit, session, &mechanism, key);
    if (result != rc::kOk)
        return result;
    return door.Mapped("C_Sign", &CK_FUNCTION_LIST::C_Sign, session, digestInfo, sizeof digestInfo, out, &outLength);
}

int CPKCS11::PrivateKeyOperation(const char* label, const char* fingerprint, const char* pin,
                                 const unsigned char* data, int length, unsigned char** out, int& outLength,
                                 EKeyOperation op)
{
    if (out == nullptr)
        return rc::kBadArgument;
    *out = nullptr;
    outLength = 0;
    if (op != KeyOpSign)
        return rc::kBadArgument;
    int result = Login(pin);
    if (result != rc::kOk)
        return result;
    unsigned long key = 0;
    int modulusLength = 0;
    result = FindKeyPair(label, fingerprint, &key, 1, modulusLength, true, nullptr);
    if (result != rc::kOk)
        return result;

    unsigned char digest[kDigestLength];
    if (length < 0 || (data == nullptr && length > 0) || !Sha1(data, static_cast<size_t>(length), digest))
        return rc::kBadArgument;
    std::unique_ptr<unsigned char[]> signature(new unsigned char[static_cast<size_t>(modulusLength)]);
    CK_ULONG signatureLength = static_cast<CK_ULONG>(modulusLength);
    result = SignDigestInfo(key, digest, signature.get(), signatureLength);
    if (result != rc::kOk)
        return result;
    *out = signature.release();
    outLength = static_cast<int>(signatureLength);
    return rc::kOk;
}

int CPKCS11::Sign(unsigned long key, int size, const unsigned char* digest, unsigned char** out,
                  unsigned int& outLength)
{
    if (out == nullptr || digest == nullptr || size < 0)
        return rc::kBadArgument;
    *out = nullptr;
    outLength = 0;
    std::unique_ptr<unsigned char[]> signature(new unsigned char[static_cast<size_t>(size)]);
    CK_ULONG signatureLength = static_cast<CK_ULONG>(size);
    const int result = SignDigestInfo(key, digest, signature.get(), signatureLength);
    if (result != rc::kOk)
        return result;
    *out = signature.release();
    outLength = static_cast<unsigned int>(signatureLength);
    return rc::kOk;
}

// ---- certificate request ----------------------------------------------------

int CPKCS11::Sign(const char* commonName, int /*unused*/, char** request, unsigned char* oldCertificate,
                  unsigned long oldCertificateLength, unsigned long oldKey, char** oldKeySignature,
                  char** oldSubject)
{
    // The builder takes the old certificate over, whatever the outcome.
    const bool renewal = oldCertificate != nullptr;
    const std::vector<unsigned char> old(oldCertificate, oldCertificate + (renewal ? oldCertificateLength : 0));
    delete[] oldCertificate;

    if (newPrivateKey == 0 || request == nullptr)
        return rc::kBadArgument;
    // Error texts and algorithms load themselves in OpenSSL 3; the default
    // allocators already are malloc, realloc and free.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS
                            | OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);

    CRequestBuilder builder;
    if (!builder.IsValid() || !builder.SetPublicKey(newModulus, newExponent))
        return rc::kBadArgument;
    std::string subjectLine;
    const bool named = renewal ? builder.SetSubjectFromCertificate(old.data(), old.size(), subjectLine)
                               : builder.SetSubject(commonName, kOrganisation, kOrganisationalUnit, kCountry);
    unsigned char digest[kDigestLength];
    if (!named || !builder.DigestToBeSigned(digest))
        return rc::kBadArgument;

    unsigned char* signature = nullptr;
    unsigned int signatureLength = 0;
    int result = Sign(newPrivateKey, kRequestSignatureCapacity, digest, &signature, signatureLength);
    std::unique_ptr<unsigned char[]> signatureOwner(signature);
    if (result != rc::kOk)
        return result;
    std::vector<unsigned char> der;
    if (!builder.SetSignature(signature, signatureLength, der))
        return rc::kBadArgument;
    if (!builder.Verify())
        return rc::kRequestSelfCheckFailed;

    std::string oldSignatureHex;
    if (renewal) {
        unsigned char requestDigest[kDigestLength];
        if (!Sha1(der.data(), der.size(), requestDigest))
            return rc::kBadArgument;
        unsigned char* oldSignature = nullptr;
        unsigned int oldSignatureLength = 0;
        result = Sign(oldKey, kRequestSignatureCapacity, requestDigest, &oldSignature, oldSignatureLength);
        std::unique_ptr<unsigned char[]> oldSignatureOwner(oldSignature);
        if (result != rc::kOk)
            return result;
        oldSignatureHex = CConvert::ToHex(oldSignature, oldSignatureLength);
    }

    std::unique_ptr<char[]> armoured(new char[kArmourCapacity]);
    int armouredLength = kArmourCapacity - 1;
    if (pem_encod(der.data(), static_cast<unsigned int>(der.size()), armoured.get(), armouredLength, 1) != 0)
        return rc::kBadArgument;
    armoured[armouredLength] = '\0';

    if (renewal) {
        SetOut(oldKeySignature, oldSignatureHex);
        if (oldSubject != nullptr) {
            std::unique_ptr<char[]> iso(CConvert::SSL2ISO(subjectLine.c_str(), static_cast<int>(subjectLine.size())));
            *oldSubject = NewText(iso ? std::string(iso.get()) : std::string());
        }
    }
    *request = armoured.release();
    return rc::kOk;
}

// ---- key generation ---------------------------------------------------------

void CPKCS11::DestroyKeyPair(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey)
{
    door.Tidy("C_DestroyObject", &CK_FUNCTION_LIST::C_DestroyObject, session, publicKey);
    door.Tidy("C_DestroyObject", &CK_FUNCTION_LIST::C_DestroyObject, session, privateKey);
}

void CPKCS11::ForgetNewKeyPair()
{
    newPrivateKey = 0;
    newModulus.clear();
    newExponent.clear();
}

bool CPKCS11::RequestFits(const char* commonName)
{
    // The same request with a stand-in key and signature of the generated
    // size: its armoured length is the one the real request will have.
    const std::vector<unsigned char> modulus(kGeneratedModulusBits / 8, 0xFF);
    const std::vector<unsigned char> exponent(std::begin(kPublicExponent), std::end(kPublicExponent));
    const std::vector<unsigned char> signature(kGeneratedModulusBits / 8, 0);
    CRequestBuilder builder;
    unsigned char digest[kDigestLength];
    std::vector<unsigned char> der;
    if (commonName == nullptr || !builder.IsValid() || !builder.SetPublicKey(modulus, exponent)
        || !builder.SetSubject(commonName, kOrganisation, kOrganisationalUnit, kCountry)
        || !builder.DigestToBeSigned(digest) || !builder.SetSignature(signature.data(), signature.size(), der))
        return false;
    std::unique_ptr<char[]> armoured(new char[kArmourCapacity]);
    int armouredLength = kArmourCapacity - 1;
    return pem_encod(der.data(), static_cast<unsigned int>(der.size()), armoured.get(), armouredLength, 1) == 0;
}

int CPKCS11::GenKeyPair(const char* /*unused*/, int bits, const unsigned char* commonName, int /*unused2*/,
                        char** publicKeyHex, char** fingerprintCopy, char** fingerprint, char** keySignature,
                        char** request, char** oldKeySignature, char** oldSubject)
{
    char** outputs[] = {publicKeyHex, fingerprintCopy, fingerprint, keySignature, request, oldKeySignature,
                        oldSubject};
    for (char** out : outputs) {
        if (out != nullptr)
            *out = nullptr;
    }
    if (session == 0)
        return rc::kNoSession;
    if (bits != 512 && bits != 1024 && bits != 2048)
        return rc::kKeySizeRefused;
    if (commonName != nullptr && !RequestFits(reinterpret_cast<const char*>(commonName)))
        return rc::kBadArgument;

    CK_ULONG modulusBits = kGeneratedModulusBits;
    CK_ATTRIBUTE publicTemplate[] = {Attribute(CKA_MODULUS_BITS, &modulusBits, sizeof modulusBits),
                                     Attribute(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof kPublicExponent),
                                     Attribute(CKA_TOKEN, &kTrue, sizeof kTrue)};
    CK_ATTRIBUTE privateTemplate[] = {Attribute(CKA_TOKEN, &kTrue, sizeof kTrue),
                                      Attribute(CKA_PRIVATE, &kTrue, sizeof kTrue),
                                      Attribute(CKA_SENSITIVE, &kTrue, sizeof kTrue)};
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    const int generated = door.Mapped("C_GenerateKeyPair", &CK_FUNCTION_LIST::C_GenerateKeyPair, session, &mechanism,
                                      publicTemplate, 3, privateTemplate, 3, &publicKey, &privateKey);
    if (generated != rc::kOk)
        return generated;

    GeneratedKey made;
    const int result = CompleteKeyPair(publicKey, privateKey, reinterpret_cast<const char*>(commonName), made);
    ForgetNewKeyPair();
    if (result != rc::kOk) {
        // A pair that nobody can certify would only fill the card.
        DestroyKeyPair(publicKey, privateKey);
        return result;
    }
    SetOut(publicKeyHex, made.blobHex);
    SetOut(fingerprint, made.fingerprintHex);
    SetOut(fingerprintCopy, made.fingerprintHex);
    SetOut(keySignature, made.keySignatureHex);
    GiveOut(request, made.request);
    GiveOut(oldKeySignature, made.oldKeySignature);
    GiveOut(oldSubject, made.oldSubject);
    return rc::kOk;
}

int CPKCS11::CompleteKeyPair(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey, const char* commonName,
                             GeneratedKey& made)
{
    std::vector<unsigned char> modulus;
    const int result = ReadAttribute(publicKey, CKA_MODULUS, kAttributeCapacity, modulus);
    if (result != rc::kOk)
        return result;
    made.blobHex = PublicKeyBlobHex(modulus);
    newExponent.assign(std::begin(kPublicExponent), std::end(kPublicExponent));
    newModulus = modulus;

    unsigned char digest[kDigestLength];
    if (!KeyDigest(modulus, digest))
        return rc::kBadArgument;
    made.fingerprintHex = CConvert::ToHex(digest, sizeof digest);

    CK_ATTRIBUTE naming[] = {Attribute(CKA_ID, digest, kIdLength),
                             Attribute(CKA_LABEL, made.fingerprintHex.data(), made.fingerprintHex.size())};
    for (CK_OBJECT_HANDLE key : {publicKey, privateKey}) {
        const int named = door.Mapped("C_SetAttributeValue", &CK_FUNCTION_LIST::C_SetAttributeValue, session, key,
                                      naming, 2);
        if (named != rc::kOk)
            return named;
    }

    unsigned char attestation[kKeySignatureLength] = {};
    if (door.SignKey(session, publicKey, attestation) != CKR_OK)
        return rc::kKeySigningFailed;
    made.keySignatureHex = CConvert::ToHex(attestation, sizeof attestation);
    newPrivateKey = privateKey;
    return BuildNewRequest(commonName, made);
}

int CPKCS11::BuildNewRequest(const char* commonName, GeneratedKey& made)
{
    char* requestText = nullptr;
    char* oldSignatureText = nullptr;
    char* oldSubjectText = nullptr;
    int result = rc::kOk;
    if (commonName != nullptr) {
        result = Sign(commonName, 0, &requestText, nullptr, 0, 0, nullptr, nullptr);
    } else {
        unsigned char* der = nullptr;
        unsigned long derLength = 0;
        unsigned long oldKey = 0;
        result = GetCert(&der, derLength, oldKey);
        if (result == rc::kOk)
            result = Sign(nullptr, 0, &requestText, der, derLength, oldKey, &oldSignatureText, &oldSubjectText);
        else
            delete[] der;
    }
    made.request.reset(requestText);
    made.oldKeySignature.reset(oldSignatureText);
    made.oldSubject.reset(oldSubjectText);
    return result;
}

int CPKCS11::GenerateRequest(char** fingerprintCopy, char** fingerprint, char** request, char** keySignature,
                             char** oldKeySignature, char** oldSubject)
{
    return GenKeyPair(nullptr, 1024, nullptr, 10, nullptr, fingerprintCopy, fingerprint, keySignature, request,
                      oldKeySignature, oldSubject);
}

// ---- certificates -----------------------------------------------------------

int CPKCS11::GetCert(unsigned char** der, unsigned long& length, unsigned long& privateKey)
{
    if (der == nullptr)
        return rc::kBadArgument;
    *der = nullptr;
    length = 0;
    privateKey = 0;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass)};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    int result = Search(criteria, 1, kMaxCertificatesRead, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    if (handles.empty())
        return rc::kNotOneCertificate;

    std::vector<unsigned char> id;
    result = ReadAttribute(handles.front(), CKA_ID, kIdLength, id);
    if (result != rc::kOk)
        return result;
    std::vector<unsigned char> value;
    result = ReadAttribute(handles.front(), CKA_VALUE, kAttributeCapacity, value);
    if (result != rc::kOk)
        return result;

    const std::string idText = CConvert::ToHex(id.data(), id.size());
    unsigned long key = 0;
    int modulusLength = 0;
    result = FindKeyPair(idText.c_str(), idText.c_str(), &key, 1, modulusLength, true, nullptr);
    privateKey = key;

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kAttributeCapacity]);
    std::copy(value.begin(), value.end(), buffer.get());
    *der = buffer.release();
    length = value.size();
    return result;
}

int CPKCS11::GetCertCount(int& count)
{
    count = 0;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass)};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    const int result = Search(criteria, 1, kMaxObjects, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    count = static_cast<int>(handles.size());
    return static_cast<int>(finalResult);
}

int CPKCS11::UploadCert(const unsigned char* der, unsigned long length, const char* /*unused*/, const char* idHex)
{
    if (!loaded)
        return rc::kModuleNotLoaded;
    CConvert::Bytes id;
    int idLength = 0;
    if (der == nullptr || CConvert::Hex2Bin(idHex, id, &idLength) != 0 || idLength != static_cast<int>(kIdLength))
        return rc::kBadArgument;
    const std::string label(idHex);
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_ATTRIBUTE object[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                             Attribute(CKA_TOKEN, &kTrue, sizeof kTrue),
                             Attribute(CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType),
                             Attribute(CKA_ID, id.get(), kIdLength),
                             Attribute(CKA_LABEL, label.data(), label.size()),
                             Attribute(CKA_VALUE, der, length)};
    CK_OBJECT_HANDLE created = 0;
    return door.Mapped("C_CreateObject", &CK_FUNCTION_LIST::C_CreateObject, session, object, 6, &created);
}

int CPKCS11::InsertCertificate(const char* armouredCertificate, const char* oldLabel, const char* oldFingerprint,
                               const char* /*unused*/, const char* /*unused2*/, const char* idHex)
{
    std::unique_ptr<unsigned char[]> decoded(new unsigned char[kArmourCapacity]());
    int decodedLength = kArmourCapacity;
    const unsigned int textLength = armouredCertificate != nullptr
        ? static_cast<unsigned int>(std::strlen(armouredCertificate))
        : 0;
    pem_decod(armouredCertificate, textLength, decoded.get(), decodedLength, 2);
    if (decodedLength == kArmourCapacity)
        return rc::kCertificateUndecodable;
    const int result = UploadCert(decoded.get(), static_cast<unsigned long>(decodedLength), nullptr, idHex);
    if (result != rc::kOk)
        return result;
    return DeleteKeysAndCert(oldLabel, oldFingerprint);
}

int CPKCS11::DeleteCert(const char* idHex, const char* /*unused*/)
{
    CConvert::Bytes id;
    int idLength = 0;
    if (CConvert::Hex2Bin(idHex, id, &idLength) != 0)
        return rc::kBadArgument;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                               Attribute(CKA_ID, id.get(), static_cast<CK_ULONG>(idLength))};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    const int result = Search(criteria, 2, kMaxObjects, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    if (handles.size() != 1)
        return rc::kModuleNotLoaded;
    door.Tidy("C_DestroyObject", &CK_FUNCTION_LIST::C_DestroyObject, session, handles.front());
    return static_cast<int>(finalResult);
}

int CPKCS11::DeleteKeysAndCert(const char* label, const char* fingerprint)
{
    int result = DeleteCert(label, nullptr);
    if (result != rc::kOk)
        return result;
    unsigned long publicKey = 0;
    unsigned long privateKey = 0;
    int modulusLength = 0;
    result = FindKeyPair(label, fingerprint, &publicKey, 1, modulusLength, true, &privateKey);
    if (result != rc::kOk)
        return result;
    DestroyKeyPair(publicKey, privateKey);
    return rc::kOk;
}

// ---- card models --------------------------------------------------------------

int CPKCS11::AddModel(const char* name, unsigned char type)
{
    if (modelCount >= kMaxModels)
        return rc::kBadArgument;
    modelNames.emplace_back(name != nullptr ? name : "");
    modelTypes.push_back(type);
    ++modelCount;
    return rc::kOk;
}

int CPKCS11::SetModels(const char* /*models*/)
{
    return rc::kOk;
}
