#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

// A PKCS#10 request whose signature is made elsewhere (on the card): the
// builder gives the digest of the to-be-signed part, takes the signature
// bytes back and checks the finished request against its own public key.
class CRequestBuilder {
public:
    static constexpr size_t kDigestLength = 20;

    CRequestBuilder();
    CRequestBuilder(const CRequestBuilder&) = delete;
    CRequestBuilder& operator=(const CRequestBuilder&) = delete;

    // RSA public key from big-endian modulus and exponent bytes.
    bool SetPublicKey(const std::vector<unsigned char>& modulus, const std::vector<unsigned char>& exponent);

    // Subject of a new key: each value ISO-8859-2, stored from its UTF-16 form.
    bool SetSubject(const char* commonName, const char* organisation, const char* unit, const char* country);

    // Subject copied from a DER certificate; `oneLine` gets the library's
    // one-line form of it (at most 1023 characters).
    bool SetSubjectFromCertificate(const unsigned char* der, size_t length, std::string& oneLine);

    // Puts in the key and sha1WithRSAEncryption (NULL parameter), encodes the
    // request info and gives its SHA-1.
    bool DigestToBeSigned(unsigned char digest[kDigestLength]);

    // Signature bytes as the signature BIT STRING; `der` gets the whole
    // request.
    bool SetSignature(const unsigned char* signature, size_t length, std::vector<unsigned char>& der);

    // True only when the request's signature verifies with its own key.
    bool Verify() const;

    bool IsValid() const { return request_ != nullptr; }

private:
    bool AddEntry(X509_NAME* name, const char* field, const char* isoValue, int type);

    struct RequestFree {
        void operator()(X509_REQ* request) const { X509_REQ_free(request); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };

    std::unique_ptr<X509_REQ, RequestFree> request_;
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
};
