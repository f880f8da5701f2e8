#include "module/Attestation.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace qmodule {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

Key ReadPrivateKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return Key(nullptr, EVP_PKEY_free);
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
}

}  // namespace

std::optional<std::string> Attestation::MakeKeyPem() {
  Key key(EVP_RSA_gen(kBits), EVP_PKEY_free);
  Bio bio(BIO_new(BIO_s_secmem()), BIO_free);
  if (!key || !bio) return std::nullopt;
  if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return std::nullopt;
  return BioText(bio.get());
}

std::optional<std::string> Attestation::PublicKeyPem(const std::string& privateKeyPem) {
  Key key = ReadPrivateKey(privateKeyPem);
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) return std::nullopt;
  return BioText(bio.get());
}

std::vector<unsigned char> Attestation::SignedBytes(const std::vector<unsigned char>& modulus) {
  std::vector<unsigned char> bytes(modulus);
  bytes.insert(bytes.end(), {0x01, 0x00, 0x01});
  return bytes;
}

bool Attestation::Sign(const std::string& privateKeyPem, const std::vector<unsigned char>& modulus,
                       unsigned char* signature) {
  Key key = ReadPrivateKey(privateKeyPem);
  if (!key || EVP_PKEY_get_bits(key.get()) != kBits) return false;
  DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* keyContext = nullptr;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &keyContext, EVP_sha1(), nullptr, key.get()) != 1) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) return false;
  const auto bytes = SignedBytes(modulus);
  size_t length = kSignatureLength;
  return EVP_DigestSign(ctx.get(), signature, &length, bytes.data(), bytes.size()) == 1 &&
         length == kSignatureLength;
}

}  // namespace qmodule
