#pragma once
#include <cstddef>
#include <vector>

namespace qmodule {

// What a card stores beside a certificate's value: its subject, issuer and
// serial number, each DER-encoded as in the certificate.
struct CertificateNames {
  std::vector<unsigned char> subject;
  std::vector<unsigned char> issuer;
  std::vector<unsigned char> serial;

  // Reads them from a DER certificate that fills exactly `length` bytes;
  // false when it is no certificate or a name cannot be encoded.
  bool Read(const unsigned char* der, std::size_t length);
};

}  // namespace qmodule
