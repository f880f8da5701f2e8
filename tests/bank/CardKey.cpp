/*
 * Holds one RSA key and makes with it, through OpenSSL, what a test sends to the bank. The key's
 * part depends on the call: AttestHex signs another key with this one, while Request carries this
 * key and may be signed by another. NewRequest and Armour are static and take plain OpenSSL
 * objects, so a caller can put a signature of its own in between.
 */
#include "tests/bank/CardKey.h"

#include <openssl/pem.h>

#include <stdexcept>

#include "bank/RsaKey.h"
#include "codes/Hex.h"

namespace qomet::bank::test {
namespace {

// Turns UTF-8 characters up to U+FFFF into two bytes each, high byte first. For example, C5 82
// gives 5 << 6 | 2 = 0x142, written as 01 42, and K gives 00 4B.
std::string Utf16Be(const std::string& utf8)
{
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    size_t length = 1;
    if (c >= 0xE0) {
      code = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F);
      length = 3;
    } else if (c >= 0xC0) {
      code = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
      length = 2;
    }
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
    i += length;
  }
  return out;
}

}  // namespace

CardKey::CardKey(int bits) : key_(EVP_RSA_gen(static_cast<unsigned>(bits)))
{
  if (!key_)
    throw std::runtime_error("no RSA key");
}

Bytes CardKey::Modulus() const { return RsaKey(key_.get()).Modulus(); }

std::string CardKey::Fingerprint() const { return RsaKey::Fingerprint(Modulus()); }

std::string CardKey::PublicPem() const
{
  const BioHandle bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key_.get());
  // data points into the BIO's own memory, so the text is copied before bio goes.
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string CardKey::SignHex(const Bytes& data) const
{
  const DigestContextHandle context(EVP_MD_CTX_new());
  size_t length = 0;
  // The call without a buffer gives the largest size, the second call the real one.
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1)
    throw std::runtime_error("cannot sign");
  Bytes signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1)
    throw std::runtime_error("cannot sign");
  signature.resize(length);
  return Hex::Encode(signature);
}

std::string CardKey::SignHex(const std::string& data) const { return SignHex(Bytes(data.begin(), data.end())); }

std::string CardKey::AttestHex(const CardKey& attested) const
{
  Bytes signedBytes = attested.Modulus();
  // The public exponent 65537 follows the modulus, so a 1024-bit key gives 128 + 3 = 131 signed
  // bytes.
  signedBytes.insert(signedBytes.end(), {0x01, 0x00, 0x01});
  return SignHex(signedBytes);
}

RequestHandle CardKey::NewRequest(EVP_PKEY* key, const Subject& subject)
{
  RequestHandle request(X509_REQ_new());
  X509_REQ_set_version(request.get(), 0);
  X509_NAME* name = X509_REQ_get_subject_name(request.get());
  for (const auto& [field, value] : subject) {
    // The text can hold zero bytes, so its length is passed; -1 and 0 append each entry as a new
    // RDN, which keeps the subject's order.
    const std::string bmp = Utf16Be(value);
    if (X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_BMP, reinterpret_cast<const unsigned char*>(bmp.data()),
                                   static_cast<int>(bmp.size()), -1, 0) != 1)
      throw std::runtime_error("bad subject entry " + field);
  }
  X509_REQ_set_pubkey(request.get(), key);
  return request;
}

std::string CardKey::Armour(X509_REQ* request)
{
  const BioHandle bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509_REQ_NEW(bio.get(), request);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string CardKey::Request(const Subject& subject, const CardKey* signer) const
{
  const RequestHandle request = NewRequest(key_.get(), subject);
  // Another signer gives a request whose signature does not fit the public key in it.
  // X509_REQ_sign returns the signature's size, so success is a positive number, not just 1.
  if (X509_REQ_sign(request.get(), (signer ? signer : this)->key_.get(), EVP_sha1()) <= 0)
    throw std::runtime_error("cannot sign the request");
  return Armour(request.get());
}

Bytes CardKey::RequestDer(const std::string& armoured)
{
  const BioHandle bio(BIO_new_mem_buf(armoured.data(), static_cast<int>(armoured.size())));
  const RequestHandle request(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
  const int length = i2d_X509_REQ(request.get(), nullptr);
  Bytes der(static_cast<size_t>(length));
  // i2d_X509_REQ moves the pointer it is given past the output, so it gets a separate one.
  unsigned char* out = der.data();
  i2d_X509_REQ(request.get(), &out);
  return der;
}

Subject CardKey::BankSubject(const std::string& commonName)
{
  return {{"CN", commonName}, {"O", "Brenvik Bank"}, {"OU", "Brenvik Corvelink"}, {"C", "PL"}};
}

}  // namespace qomet::bank::test
