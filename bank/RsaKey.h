#pragma once
// An RSA public key as the bank checks it: its kind, size and modulus, the
// card's key fingerprint, and PKCS#1 v1.5 SHA-1 signatures.
#include <string>

#include <openssl/evp.h>

#include "bank/Bytes.h"

namespace qomet::bank {

class RsaKey {
public:
  // The key is borrowed; it must outlive this object.
  explicit RsaKey(EVP_PKEY* key);

  bool IsRsa() const;
  bool HasExponent65537() const;
  int Bits() const;
  // Big-endian, no leading zero byte.
  Bytes Modulus() const;

  // SHA-1 of modulus || 01 00 01 in upper-case hex: how the card names a key.
  static std::string Fingerprint(const Bytes& modulus);
  // A PKCS#1 v1.5 SHA-1 signature of the data by the key's private half.
  static bool Verifies(EVP_PKEY* key, const Bytes& data, const Bytes& signature);

private:
  EVP_PKEY* key_;
};

}  // namespace qomet::bank
