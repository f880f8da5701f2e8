/*
 * Finds key pairs on the card by label and fingerprint, and generates new ones together with their
 * request. A lookup runs from FindKeyPair through FindRsaKey and MatchLabel, which narrow the
 * search to one handle, to CheckFingerprint on the modulus read from the card. A public key that
 * passes is kept with its session epoch, and CheckKeyPair and FindPrivateKey build on it.
 * Generation runs from GenKeyPair through CompleteKeyPair, which names and attests the pair, to
 * BuildNewRequest; the new-key members hold the pair only for that stretch.
 */
#include "card/PKCS11/CPKCS11.h"

#include <algorithm>
#include <optional>

#include "card/PKCS11/TokenParts.h"
#include "codes/ResultCode.h"
#include "text/CConvert.h"

using namespace tokenparts;

namespace {

constexpr CK_ULONG kKeySignatureLength = 128;

void Append32(std::vector<unsigned char>& blob, uint32_t value)
{
    // Lowest byte first: a length of 128 is written as 80 00 00 00.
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

int CPKCS11::MatchLabel(const std::vector<CK_OBJECT_HANDLE>& handles, const std::string& label,
                        CK_OBJECT_HANDLE& match, std::optional<std::vector<unsigned char>>* modulus)
{
    // The loop does not stop at the first match, since a second key with the same label must be
    // noticed and refused.
    int matches = 0;
    for (CK_OBJECT_HANDLE handle : handles) {
        std::vector<unsigned char> value;
        std::vector<unsigned char> read;
        bool given = false;
        const int result = modulus != nullptr
            ? ReadAttributes(handle, CKA_LABEL, CKA_MODULUS, kAttributeCapacity, value, read, &given)
            : ReadAttribute(handle, CKA_LABEL, kAttributeCapacity, value);
        // One unreadable object fails the whole match: without its label, a duplicate could not be
        // ruled out.
        if (result != rc::kOk)
            return result;
        // The sizes are compared first because std::equal would otherwise run past the end of a
        // shorter label.
        if (value.size() == label.size() && std::equal(value.begin(), value.end(), label.begin())) {
            match = handle;
            ++matches;
            if (modulus != nullptr)
                *modulus = given ? std::optional<std::vector<unsigned char>>(std::move(read)) : std::nullopt;
        }
    }
    if (matches > 1)
        return rc::kDuplicateLabel;
    // Found by the label template but no label equal to it: no such key.
    return matches == 0 ? rc::kNoKeyPair : rc::kOk;
}

int CPKCS11::CheckFingerprint(const std::vector<unsigned char>& modulus, const char* fingerprint)
{
    unsigned char digest[kDigestLength];
    // The comparison is on the hex text, so letter case counts. A null fingerprint is caught
    // before the string is built from it and answers as a mismatch, as does a digest that cannot
    // be made.
    if (!KeyDigest(modulus, digest) || fingerprint == nullptr
        || CConvert::ToHex(digest, sizeof digest) != std::string(fingerprint))
        return rc::kFingerprintMismatch;
    return rc::kOk;
}

int CPKCS11::FindRsaKey(CK_OBJECT_CLASS objectClass, const std::string& label, bool initFailureMapped,
                        CK_OBJECT_HANDLE& found, std::optional<std::vector<unsigned char>>* modulus)
{
    CK_KEY_TYPE keyType = CKK_RSA;
    // The attributes point at these locals and at the label's bytes, which therefore have to live
    // until Search returns.
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                               Attribute(CKA_KEY_TYPE, &keyType, sizeof keyType),
                               Attribute(CKA_LABEL, label.data(), label.size())};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    const int result = Search(criteria, 3, kMaxObjects, initFailureMapped, handles, finalResult);
    if (result != rc::kOk)
        return result;
    if (handles.empty())
        return rc::kNoKeyPair;
    CK_OBJECT_HANDLE match = 0;
    const int matched = MatchLabel(handles, label, match, modulus);
    // The caller's handle is written only for a single match; with duplicates, match merely holds
    // the last one seen.
    if (matched == rc::kOk)
        found = match;
    return matched;
}

int CPKCS11::FindPrivateKey(const std::string& label, const char* fingerprint, bool initFailureMapped,
                            CK_OBJECT_HANDLE& found)
{
    std::optional<std::vector<unsigned char>> modulus;
    const int result = FindRsaKey(CKO_PRIVATE_KEY, label, initFailureMapped, found, &modulus);
    if (result != rc::kOk)
        return result;
    // The card gave no modulus for the private key, so the kept public key is read again in its
    // place. The handle is already in found, and only the result tells the caller whether to use
    // it.
    if (!modulus)
        return KeptKeyStands(fingerprint) ? rc::kOk : rc::kFingerprintMismatch;
    // Needs a kept key: without one the kept length is 0 and a 128-byte modulus is refused here.
    if (static_cast<int>(modulus->size()) != keptKey.modulusLength)
        return rc::kFingerprintMismatch;
    return CheckFingerprint(*modulus, fingerprint);
}

bool CPKCS11::KeptKeyStands(const char* fingerprint)
{
    std::vector<unsigned char> value;
    std::vector<unsigned char> modulus;
    // A failed read counts as a key that no longer stands, which FindPrivateKey reports as a
    // mismatch.
    return ReadAttributes(keptKey.publicKey, CKA_LABEL, CKA_MODULUS, kAttributeCapacity, value, modulus) == rc::kOk
        && std::string(value.begin(), value.end()) == keptKey.label
        && static_cast<int>(modulus.size()) == keptKey.modulusLength
        && CheckFingerprint(modulus, fingerprint) == rc::kOk;
}

int CPKCS11::FindPublicKey(const std::string& label, const char* fingerprint, int checkFingerprint,
                           CK_OBJECT_HANDLE& found, int& modulusLength)
{
    int result = FindRsaKey(CKO_PUBLIC_KEY, label, true, found);
    if (result != rc::kOk)
        return result;

    std::vector<unsigned char> modulus;
    result = ReadAttribute(found, CKA_MODULUS, kAttributeCapacity, modulus);
    if (result != rc::kOk)
        return result;
    // The length is in bytes, 128 for a 1024-bit key, and is set before the fingerprint check, so
    // it is filled in on a mismatch too.
    modulusLength = static_cast<int>(modulus.size());
    return checkFingerprint != 0 ? CheckFingerprint(modulus, fingerprint) : rc::kOk;
}

int CPKCS11::FindKeyPair(const char* label, const char* fingerprint, unsigned long* key, int checkFingerprint,
                         int& modulusLength, bool findPrivate, unsigned long* privateKey)
{
    if (key != nullptr)
        *key = 0;
    if (label == nullptr)
        return rc::kBadArgument;
    const std::string labelBytes(label);
    // The old entry goes before the search, so that a failed lookup cannot leave it standing. A
    // kept key with another label survives such a failure.
    if (keptKey.label == labelBytes)
        ForgetKeptKey();
    CK_OBJECT_HANDLE found = 0;
    int result = FindPublicKey(labelBytes, fingerprint, checkFingerprint, found, modulusLength);
    // The handle is handed out even when the fingerprint did not match; callers have to go by the
    // result code.
    if (key != nullptr)
        *key = found;
    if (result != rc::kOk)
        return result;
    // Only a checked key is kept. The fingerprint cannot be null here, because CheckFingerprint
    // has already refused that.
    if (checkFingerprint != 0)
        keptKey = KeptKey{found, SessionEpoch(), labelBytes, fingerprint, modulusLength};
    if (!findPrivate)
        return rc::kOk;

    CK_OBJECT_HANDLE foundPrivate = 0;
    result = FindRsaKey(CKO_PRIVATE_KEY, labelBytes, false, foundPrivate);
    if (result != rc::kOk)
        return result;
    // Without a separate place for it, the private handle replaces the public one in key.
    if (privateKey != nullptr)
        *privateKey = foundPrivate;
    else if (key != nullptr)
        *key = foundPrivate;
    return rc::kOk;
}

bool CPKCS11::KeepsKey(const char* label, const char* fingerprint) const
{
    // No card access here, only a comparison with what was kept. The epoch rules out a key found
    // on an earlier session, whose handle need not mean the same object on this one.
    return keptKey.publicKey != 0 && session != 0 && keptKey.sessionEpoch == SessionEpoch() && label != nullptr
        && fingerprint != nullptr && keptKey.label == label && keptKey.fingerprint == fingerprint;
}

int CPKCS11::CheckKeyPair(const char* label, const char* fingerprint)
{
    // The key kept for this session stands until it signs: its fingerprint
    // is checked again then, on the private key found after the login.
    if (KeepsKey(label, fingerprint))
        return rc::kOk;
    unsigned long key = 0;
    int modulusLength = 0;
    // Success keeps the key, so the next check of the same pair on this session is answered above
    // without a search.
    return FindKeyPair(label, fingerprint, &key, 1, modulusLength, false, nullptr);
}

// ---- key generation ---------------------------------------------------------

void CPKCS11::DestroyKeyPair(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey)
{
    ForgetKeptKey();
    // Both objects are tried even if the first cannot be destroyed, and neither outcome hides the
    // error that led here.
    door.Tidy("C_DestroyObject", &CK_FUNCTION_LIST::C_DestroyObject, session, publicKey);
    door.Tidy("C_DestroyObject", &CK_FUNCTION_LIST::C_DestroyObject, session, privateKey);
}

void CPKCS11::ForgetNewKeyPair()
{
    newPrivateKey = 0;
    newModulus.clear();
    newExponent.clear();
}

int CPKCS11::GenKeyPair(const char* /*unused*/, int bits, const unsigned char* commonName, int /*unused2*/,
                        char** publicKeyHex, char** fingerprintCopy, char** fingerprint, char** keySignature,
                        char** request, char** oldKeySignature, char** oldSubject)
{
    char** outputs[] = {publicKeyHex, fingerprintCopy, fingerprint, keySignature, request, oldKeySignature,
                        oldSubject};
    // Cleared before the first check, so that on every early return the caller finds null and not
    // a stale pointer to release.
    for (char** out : outputs) {
        if (out != nullptr)
            *out = nullptr;
    }
    if (session == 0)
        return rc::kNoSession;
    // The argument is only checked against the accepted sizes; the pair itself is made with
    // kGeneratedModulusBits.
    if (bits != 512 && bits != 1024 && bits != 2048)
        return rc::kKeySizeRefused;
    if (commonName != nullptr && !RequestFits(reinterpret_cast<const char*>(commonName)))
        return rc::kBadArgument;

    CK_ULONG modulusBits = kGeneratedModulusBits;
    // CKA_TOKEN makes both objects outlive the session, which is why a failure later on has to
    // destroy them. Label and id are absent because they derive from the modulus, known only once
    // the pair exists.
    CK_ATTRIBUTE publicTemplate[] = {Attribute(CKA_MODULUS_BITS, &modulusBits, sizeof modulusBits),
                                     Attribute(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof kPublicExponent),
                                     Attribute(CKA_TOKEN, &kTrue, sizeof kTrue)};
    CK_ATTRIBUTE privateTemplate[] = {Attribute(CKA_TOKEN, &kTrue, sizeof kTrue),
                                      Attribute(CKA_PRIVATE, &kTrue, sizeof kTrue),
                                      Attribute(CKA_SENSITIVE, &kTrue, sizeof kTrue)};
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    // The card's key pairs change: what was found on it is searched again.
    ForgetKeptKey();
    const int generated = door.Mapped("C_GenerateKeyPair", &CK_FUNCTION_LIST::C_GenerateKeyPair, session, &mechanism,
                                      publicTemplate, 3, privateTemplate, 3, &publicKey, &privateKey);
    if (generated != rc::kOk)
        return generated;

    GeneratedKey made;
    const int result = CompleteKeyPair(publicKey, privateKey, reinterpret_cast<const char*>(commonName), made);
    // Done on success and failure alike, so that no later request can pick up this pair.
    ForgetNewKeyPair();
    if (result != rc::kOk) {
        // A pair that nobody can certify would only fill the card.
        DestroyKeyPair(publicKey, privateKey);
        return result;
    }
    // Outputs are filled only after every step has succeeded; a failed generation leaves them
    // null.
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
    // Set before BuildNewRequest, since the Sign it calls takes no argument for the new pair and
    // works on the one generated last.
    newExponent.assign(std::begin(kPublicExponent), std::end(kPublicExponent));
    newModulus = modulus;

    unsigned char digest[kDigestLength];
    if (!KeyDigest(modulus, digest))
        return rc::kBadArgument;
    made.fingerprintHex = CConvert::ToHex(digest, sizeof digest);

    // The label is the full fingerprint in hex and the id the first kIdLength bytes of the digest.
    // Both halves get the same values, so FindRsaKey can find either by one label.
    CK_ATTRIBUTE naming[] = {Attribute(CKA_ID, digest, kIdLength),
                             Attribute(CKA_LABEL, made.fingerprintHex.data(), made.fingerprintHex.size())};
    for (CK_OBJECT_HANDLE key : {publicKey, privateKey}) {
        const int named = door.Mapped("C_SetAttributeValue", &CK_FUNCTION_LIST::C_SetAttributeValue, session, key,
                                      naming, 2);
        if (named != rc::kOk)
            return named;
    }

    // The extension is told no buffer size and writes 128 bytes, so the array must not be smaller.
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
        // Renewal: the certificate on the card and its private key go into the new request, and
        // Sign also hands back the old key's signature and the old subject.
        result = GetCert(&der, derLength, oldKey);
        if (result == rc::kOk)
            result = Sign(nullptr, 0, &requestText, der, derLength, oldKey, &oldSignatureText, &oldSubjectText);
        else
            delete[] der;
    }
    // Taken over even when the result is a failure, so that any text already allocated is released
    // along with made.
    made.request.reset(requestText);
    made.oldKeySignature.reset(oldSignatureText);
    made.oldSubject.reset(oldSubjectText);
    return result;
}

int CPKCS11::GenerateRequest(char** fingerprintCopy, char** fingerprint, char** request, char** keySignature,
                             char** oldKeySignature, char** oldSubject)
{
    // The null common name selects renewal, and the null first output means that the public key
    // blob is not handed out.
    return GenKeyPair(nullptr, 1024, nullptr, 10, nullptr, fingerprintCopy, fingerprint, keySignature, request,
                      oldKeySignature, oldSubject);
}
