/*
 * Turns the card's armoured text into a parsed PKCS#10 request and reads its parts. FromArmour is
 * the way in, since the constructor is private; it keeps the DER bytes beside the object parsed
 * from them. It does not check the signature, so a caller must ask SelfSignatureValid before
 * relying on the request.
 */
#include "bank/CertificateRequest.h"

#include <openssl/pem.h>

namespace qomet::bank {

CertificateRequest::CertificateRequest(RequestHandle request, Bytes der)
    : request_(std::move(request)), der_(std::move(der))
{
}

std::optional<CertificateRequest> CertificateRequest::FromArmour(const std::string& text)
{
  // Only the card's own armour: a plain "CERTIFICATE REQUEST" is no card's.
  static const std::string begin = "-----BEGIN NEW CERTIFICATE REQUEST-----";
  if (text.find(begin) == std::string::npos)
    return std::nullopt;
  const BioHandle bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  unsigned char* data = nullptr;
  long length = 0;
  char* name = nullptr;
  // Asked for "CERTIFICATE REQUEST", OpenSSL also accepts the older "NEW CERTIFICATE REQUEST"
  // label. On success the data and the name belong to the caller and are freed below.
  if (!bio || PEM_bytes_read_bio(&data, &length, &name, PEM_STRING_X509_REQ, bio.get(), nullptr, nullptr) != 1)
    return std::nullopt;
  Bytes der(data, data + length);
  OPENSSL_free(data);
  OPENSSL_free(name);
  const unsigned char* in = der.data();
  RequestHandle request(d2i_X509_REQ(nullptr, &in, static_cast<long>(der.size())));
  // d2i moves the pointer past what it parsed; stopping short of the end means extra bytes after
  // the request, which is refused.
  if (!request || in != der.data() + der.size())
    return std::nullopt;
  return CertificateRequest(std::move(request), std::move(der));
}
bool CertificateRequest::SelfSignatureValid() const
{
  EVP_PKEY* key = PublicKey();
  // X509_REQ_verify can return a negative number on error, so only exactly 1 counts as valid.
  return key && X509_REQ_verify(request_.get(), key) == 1;
}

std::vector<std::pair<std::string, std::string>> CertificateRequest::Subject() const
{
  std::vector<std::pair<std::string, std::string>> entries;
  X509_NAME* name = SubjectName();
  for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    const char* shortName = nid == NID_undef ? "?" : OBJ_nid2sn(nid);
    // A value that cannot be converted stays in the list as an empty string, so the entries keep
    // their number and order.
    entries.emplace_back(shortName, length < 0 ? std::string() : std::string(reinterpret_cast<char*>(utf8),
                                                                             static_cast<size_t>(length)));
    OPENSSL_free(utf8);
  }
  return entries;
}

// The pointer is borrowed from the request: do not free it or use it after this object is gone.
X509_NAME* CertificateRequest::SubjectName() const { return X509_REQ_get_subject_name(request_.get()); }

EVP_PKEY* CertificateRequest::PublicKey() const { return X509_REQ_get0_pubkey(request_.get()); }

}  // namespace qomet::bank
