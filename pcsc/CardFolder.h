#pragma once
#include <string>

namespace qpcsc {

// A card as it arrives from its issuer, in a folder: an NSS database whose
// password is the card's PIN, holding one 2048-bit RSA key pair and a
// self-issued certificate for it (named EmulatedCard::kCertificateName),
// the certificate also as certificate.pem, the card's serial number (8
// random bytes in hex, `serial`) and, once a PIN was tried, its PIN counter.
// Made with NSS's certutil; the PIN goes to it through a pipe, never on a
// command line or in a file.
class CardFolder {
public:
  explicit CardFolder(std::string folder) : folder_(std::move(folder)) {}

  // Empty on success, else what went wrong. The folder must not hold a card yet.
  std::string Make(const std::string& pin, const std::string& label);
  std::string CertificateFile() const { return folder_ + "/certificate.pem"; }

private:
  std::string folder_;
};

}  // namespace qpcsc
