#pragma once
// The bank's own certification authority, made on the first run in the data
// folder: ca-key.pem (private key, mode 0600) and ca-cert.pem. It issues the
// customers' certificates for the keys their cards generated.
#include <string>

#include <openssl/x509.h>

#include "bank/OpenSslHandles.h"

namespace qomet::bank {

struct IssuedCertificate {
  std::string serial;  // upper-case hex
  std::string pem;     // "-----BEGIN CERTIFICATE-----" armour, as the card takes it
  std::string notAfter;
};

class CertificateAuthority {
public:
  // Loads the authority from the folder, making it first when it is not there.
  explicit CertificateAuthority(const std::string& folder);

  // A certificate for the key with exactly the given subject.
  IssuedCertificate Issue(X509_NAME* subject, EVP_PKEY* key) const;
  std::string CertificatePem() const;

  static const char* KeyFileName() { return "ca-key.pem"; }
  static const char* CertificateFileName() { return "ca-cert.pem"; }

private:
  KeyHandle key_;
  CertificateHandle certificate_;
  void Create(const std::string& keyPath, const std::string& certificatePath);
  void Load(const std::string& keyPath, const std::string& certificatePath);
};

}  // namespace qomet::bank
