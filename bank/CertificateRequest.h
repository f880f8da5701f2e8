#pragma once
// A PKCS#10 certificate request as the card hands it out: armoured text
// between "-----BEGIN NEW CERTIFICATE REQUEST-----" and its end line.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <openssl/x509.h>

#include "bank/Bytes.h"
#include "bank/OpenSslHandles.h"

namespace qomet::bank {

class CertificateRequest {
public:
  // Nothing when the text holds no request OpenSSL can read.
  static std::optional<CertificateRequest> FromArmour(const std::string& text);

  bool SelfSignatureValid() const;
  // The subject's entries in order: short name and UTF-8 value.
  std::vector<std::pair<std::string, std::string>> Subject() const;
  X509_NAME* SubjectName() const;
  EVP_PKEY* PublicKey() const;
  // The whole request, DER, exactly as it came: the old key signs it on renewal.
  const Bytes& Der() const { return der_; }
  X509_REQ* Get() const { return request_.get(); }

private:
  CertificateRequest(RequestHandle request, Bytes der);
  RequestHandle request_;
  Bytes der_;
};

}  // namespace qomet::bank
