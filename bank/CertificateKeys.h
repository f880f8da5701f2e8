#pragma once
// The public keys of the certificates the bank verifies signatures with, each
// read from its certificate once. OpenSSL reads a certificate's key in some
// 150 µs, under a lock of its own that lets one thread read at a time; a
// signature check with the key read takes 10 µs.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/evp.h>

namespace qomet::bank {

class CertificateKeys {
public:
  using Key = std::shared_ptr<EVP_PKEY>;

  // The key of the certificate with this serial, read from its PEM text the
  // first time; null when the text holds no certificate.
  Key Of(const std::string& serial, const std::string& pem);

private:
  std::mutex mutex_;
  std::map<std::string, Key> keys_;
};

}  // namespace qomet::bank
