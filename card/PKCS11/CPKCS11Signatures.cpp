#include "card/PKCS11/CPKCS11.h"

#include <cstring>
#include <memory>

#include "card/PKCS11/TokenParts.h"
#include "codes/ResultCode.h"

using namespace tokenparts;

namespace {

// DER DigestInfo header of a SHA-1 digest.
const unsigned char kDigestPrefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                       0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

}  // namespace

// CKM_RSA_PKCS pads its input but neither hashes it nor adds the DigestInfo, so that is put
// together here: 15 prefix bytes and a 20-byte digest make 35. outLength goes in as the room in
// out and comes back as the length of the signature.
int CPKCS11::SignDigestInfo(CK_OBJECT_HANDLE key, const unsigned char* digest, unsigned char* out,
                            CK_ULONG& outLength)
{
    if (session == 0)
        return rc::kNoSession;
    unsigned char digestInfo[sizeof kDigestPrefix + kDigestLength];
    std::memcpy(digestInfo, kDigestPrefix, sizeof kDigestPrefix);
    std::memcpy(digestInfo + sizeof kDigestPrefix, digest, kDigestLength);
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    // C_SignInit ties key and mechanism to the session and C_Sign uses that state up, so the two
    // calls belong together.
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
    // The public key found when the session was opened or reused stands;
    // only its private key, which the login has just made visible, is
    // searched for, and the registered fingerprint is checked on the modulus
    // that signs. The search is the signature's first, so its failure to
    // start is read as the public key search reads it (a pulled card: 57).
    CK_OBJECT_HANDLE key = 0;
    int modulusLength = 0;
    if (KeepsKey(label, fingerprint)) {
        modulusLength = keptKey.modulusLength;
        result = FindPrivateKey(label, fingerprint, true, key);
        // No such private key: if the public key is no longer the
        // registered one either, the session does not reach the key pair
        // any more, and what was kept of it goes.
        if ((result == rc::kNoKeyPair || result == rc::kFingerprintMismatch || result == rc::kDuplicateLabel)
            && !KeptKeyStands(fingerprint))
            ForgetKeptKey();
    } else {
        unsigned long found = 0;
        result = FindKeyPair(label, fingerprint, &found, 1, modulusLength, false, nullptr);
        if (result == rc::kOk)
            result = FindPrivateKey(label, fingerprint, false, key);
    }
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
