#pragma once
#include <optional>
#include <string>
#include <vector>

#include "module/Backend.h"
#include "module/CardRecord.h"
#include "module/CardStore.h"
#include "module/Settings.h"

namespace qmodule {

// Makes virtual cards as a card maker would: an initialised backend token
// with its user PIN (and optionally an RSA key pair and a certificate for it),
// or a blank card for the backend's spare slot; each gets its reader and its
// attestation key. Works on the backend directly, in a process of its own
// (the qomet-card tool), never beside our module in one process.
class CardMaker {
public:
  struct KeyRequest {
    std::string label;              // empty: the fingerprint text
    std::vector<unsigned char> id;  // empty: the fingerprint digest
    bool certificate = false;
  };
  struct MadeKey {
    std::string label;
    std::vector<unsigned char> id;
    std::vector<unsigned char> modulus;
    std::string fingerprint;
    std::vector<unsigned char> certificate;
  };
  struct MadeCard {
    std::string serial;
    unsigned long reader = 0;
    std::optional<MadeKey> key;
  };

  explicit CardMaker(const Settings& settings);

  // Each answers an empty text on success, otherwise what went wrong.
  std::string Create(const std::string& label, const std::string& userPin, const std::string& soPin,
                     const std::optional<KeyRequest>& key, MadeCard* made);
  std::string AddBlank(unsigned long* reader);
  std::string SetInserted(const std::string& id, bool inserted);
  std::string MakeAttestationKey(const std::string& id);
  // A token made by other means (softhsm2-util): its record, if it has none, and its attestation key.
  std::string Adopt(const std::string& serial, unsigned long* reader);
  std::optional<std::string> AttestationPublicKey(const std::string& id) const;
  std::vector<CardRecord> Cards() const;

  static std::vector<unsigned char> FingerprintDigest(const std::vector<unsigned char>& modulus);

private:
  Settings settings_;
  CardStore store_;
  // The backend token of Create, with its PIN and key; empty text on success.
  std::string MakeToken(const std::string& label, const std::string& userPin, const std::string& soPin,
                        const std::optional<KeyRequest>& key, MadeCard* made);
};

}  // namespace qmodule
