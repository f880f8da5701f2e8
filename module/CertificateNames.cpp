#include "module/CertificateNames.h"

#include <openssl/x509.h>

#include <memory>

namespace qmodule {
namespace {

template <typename T, typename Encode>
std::vector<unsigned char> Der(const T* object, Encode encode) {
  unsigned char* out = nullptr;
  const int length = encode(object, &out);
  if (length <= 0) return {};
  std::vector<unsigned char> der(out, out + length);
  OPENSSL_free(out);
  return der;
}

}  // namespace

bool CertificateNames::Read(const unsigned char* der, std::size_t length) {
  const unsigned char* p = der;
  std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &p, static_cast<long>(length)),
                                                          X509_free);
  if (!certificate || p != der + length) return false;
  subject = Der(X509_get_subject_name(certificate.get()), i2d_X509_NAME);
  issuer = Der(X509_get_issuer_name(certificate.get()), i2d_X509_NAME);
  serial = Der(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
  return !subject.empty() && !issuer.empty() && !serial.empty();
}

}  // namespace qmodule
