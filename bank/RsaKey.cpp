/*
 * Reads the properties of an OpenSSL key and checks signatures made with it. A null or non-RSA key
 * is no error: it yields false, 0 or empty bytes.
 */
#include "bank/RsaKey.h"

#include <openssl/core_names.h>
#include <openssl/sha.h>

#include "bank/OpenSslHandles.h"
#include "codes/Hex.h"

namespace qomet::bank {

RsaKey::RsaKey(EVP_PKEY* key) : key_(key) {}

bool RsaKey::IsRsa() const { return key_ && EVP_PKEY_get_base_id(key_) == EVP_PKEY_RSA; }

bool RsaKey::HasExponent65537() const
{
  BIGNUM* raw = nullptr;
  // OpenSSL allocates the number because `raw` is null; the handle below takes it over.
  if (!IsRsa() || !EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_E, &raw))
    return false;
  const BignumHandle exponent(raw);
  return BN_is_word(exponent.get(), RSA_F4) == 1;
}

int RsaKey::Bits() const { return IsRsa() ? EVP_PKEY_get_bits(key_) : 0; }

Bytes RsaKey::Modulus() const
{
  BIGNUM* raw = nullptr;
  if (!IsRsa() || !EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_N, &raw))
    return {};
  const BignumHandle modulus(raw);
  // The length is the bit count rounded up to bytes, so a 1024-bit modulus fills 128.
  Bytes bytes(static_cast<size_t>(BN_num_bytes(modulus.get())));
  BN_bn2bin(modulus.get(), bytes.data());
  return bytes;
}

std::string RsaKey::Fingerprint(const Bytes& modulus)
{
  Bytes signedBytes(modulus);
  // 01 00 01 is the exponent 65537, appended whatever the key's own is, so the result fits a key
  // only if HasExponent65537 holds.
  signedBytes.insert(signedBytes.end(), {0x01, 0x00, 0x01});
  Bytes digest(SHA_DIGEST_LENGTH);
  SHA1(signedBytes.data(), signedBytes.size(), digest.data());
  return Hex::Encode(digest);
}

bool RsaKey::Verifies(EVP_PKEY* key, const Bytes& data, const Bytes& signature)
{
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || signature.empty())
    return false;
  const DigestContextHandle context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyContext = nullptr;
  // The padding can be set only after the init, which supplies keyContext; that belongs to the
  // digest context and is not freed here.
  if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha1(), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1)
    return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

}  // namespace qomet::bank
