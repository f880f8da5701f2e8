#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qmodule {

// The card's attestation of a key it generated: its own 1024-bit RSA key
// signs (PKCS#1 v1.5, SHA-1) the bytes modulus || 01 00 01 of the new key, the
// same bytes the plug-in's key fingerprint is the SHA-1 of.
class Attestation {
public:
  static constexpr int kBits = 1024;
  static constexpr size_t kSignatureLength = 128;

  static std::optional<std::string> MakeKeyPem();
  static std::optional<std::string> PublicKeyPem(const std::string& privateKeyPem);
  static std::vector<unsigned char> SignedBytes(const std::vector<unsigned char>& modulus);
  // Writes kSignatureLength bytes to `signature`.
  static bool Sign(const std::string& privateKeyPem, const std::vector<unsigned char>& modulus,
                   unsigned char* signature);
};

}  // namespace qmodule
