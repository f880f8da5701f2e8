#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

// OpenSSL, hex and card helpers of the service tests: everything here checks
// the plug-in's outputs independently of the plug-in's own code.
namespace keystest {

struct PkeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct X509Free { void operator()(X509* cert) const { X509_free(cert); } };
struct ReqFree { void operator()(X509_REQ* req) const { X509_REQ_free(req); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Req = std::unique_ptr<X509_REQ, ReqFree>;

std::string Hex(const std::string& bytes);
std::string Hex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> Unhex(const std::string& hex);

// RSA public key of a card key (modulus as the card reports it, e = 65537).
Pkey PublicKey(const std::vector<unsigned char>& modulus);
Pkey PublicKeyFromPem(const std::string& pem);
// PKCS#1 v1.5 sha1WithRSAEncryption over `data`.
bool VerifySha1(EVP_PKEY* key, const std::vector<unsigned char>& data,
                const std::vector<unsigned char>& signature);
std::vector<unsigned char> Sha1(const std::vector<unsigned char>& data);

// A certificate request in the plug-in's armour.
Req ParseRequest(const std::string& armoured);
std::vector<unsigned char> RequestDer(X509_REQ* request);
std::vector<unsigned char> RsaModulus(EVP_PKEY* key);
// The request's subject entries as "SN=value(type)" with the value in UTF-8.
std::vector<std::string> SubjectEntries(X509_NAME* name);

// A throw-away certificate authority.
class TestCa {
public:
    TestCa();
    // A certificate for the request's key and subject, PEM armoured.
    std::string Issue(X509_REQ* request);
    static Cert ParsePem(const std::string& pem);

private:
    Pkey key_;
    Cert cert_;
    long serial_ = 1;
};

// Runs a command, returns its standard output; status in `status`.
std::string Run(const std::string& command, int* status = nullptr);

// Locks a card's user PIN (and the PUK) by wrong logins through the module
// directly; the module is finalised afterwards.
void LockPins(const std::string& tokenLabel, bool user, bool so);

}  // namespace keystest
