/*
 * Builds the PKCS#10 certificate request for a freshly generated key and has the token sign it.
 * Sign fills a CRequestBuilder with the new public key and a subject, sends the digest to the
 * token, lets the builder verify the result and armours the DER as text. In a renewal the subject
 * comes from the old certificate, and the old key signs the finished request as well. RequestFits
 * rehearses the same encoding without the token, so that an unsuitable name shows up before a key
 * is generated.
 */
#include "card/PKCS11/CPKCS11.h"

#include <openssl/crypto.h>

#include <memory>

#include "card/PKCS11/CRequestBuilder.h"
#include "card/PKCS11/TokenParts.h"
#include "codes/Pem.h"
#include "codes/ResultCode.h"
#include "text/CConvert.h"

using namespace tokenparts;

namespace {

// Room in bytes offered for one signature. An RSA signature is as long as the modulus, so a
// 2048-bit key needs 256 of them.
constexpr int kRequestSignatureCapacity = 1024;

// Subject parts for a request with a given common name; a renewal copies the whole subject of the
// old certificate instead.
const char kOrganisation[] = "Brenvik Bank";
const char kOrganisationalUnit[] = "Brenvik Corvelink";
const char kCountry[] = "PL";

}  // namespace

// Relies on the new key members that CompleteKeyPair sets. oldCertificate must come from new[], as
// it is copied and deleted before the first check, and a non-null one selects the renewal. The
// outputs are written only after the last step that can return an error.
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
    // Catches a signature that does not fit the new public key while no output has been written
    // yet.
    if (!builder.Verify())
        return rc::kRequestSelfCheckFailed;

    std::string oldSignatureHex;
    // The old key signs the SHA-1 of the whole DER request, new signature included, so this cannot
    // move ahead of SetSignature.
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
    // One byte is held back for the terminating zero written after encoding.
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

bool CPKCS11::RequestFits(const char* commonName)
{
    // The same request with a stand-in key and signature of the generated
    // size: its armoured length is the one the real request will have.
    const std::vector<unsigned char> modulus(kGeneratedModulusBits / 8, 0xFF);
    const std::vector<unsigned char> exponent(std::begin(kPublicExponent), std::end(kPublicExponent));
    // Zero bytes keep their full count because SetSignature marks the BIT STRING as having no
    // unused bits. Verify is left out below, since this signature belongs to no key.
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
