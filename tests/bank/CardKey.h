#pragma once
// Keys and texts made as a card and the plug-in make them, with OpenSSL: a
// customer's 1024-bit key, its armoured PKCS#10 request with the bank's
// subject, the card's attestation of the key, PKCS#1 v1.5 SHA-1 signatures.
#include <string>
#include <utility>
#include <vector>

#include "bank/Bytes.h"
#include "bank/OpenSslHandles.h"

namespace qomet::bank::test {

using Subject = std::vector<std::pair<std::string, std::string>>;  // short name, UTF-8 value

class CardKey {
public:
  explicit CardKey(int bits = 1024);

  EVP_PKEY* Get() const { return key_.get(); }
  Bytes Modulus() const;
  std::string Fingerprint() const;
  std::string PublicPem() const;

  // Upper-case hex of the PKCS#1 v1.5 SHA-1 signature of the bytes.
  std::string SignHex(const Bytes& data) const;
  std::string SignHex(const std::string& data) const;
  // This key, as a card's attestation key, attesting another key.
  std::string AttestHex(const CardKey& attested) const;

  // "-----BEGIN NEW CERTIFICATE REQUEST-----" armour of a request for this
  // key; signed by `signer` (this key when null). Values go in as BMP strings.
  std::string Request(const Subject& subject, const CardKey* signer = nullptr) const;
  // The DER inside an armoured request.
  static Bytes RequestDer(const std::string& armoured);
  // An unsigned request for the key with the subject, as the card builds it.
  static RequestHandle NewRequest(EVP_PKEY* key, const Subject& subject);
  // The card's armour of a request.
  static std::string Armour(X509_REQ* request);

  static Subject BankSubject(const std::string& commonName);

private:
  KeyHandle key_;
};

}  // namespace qomet::bank::test
