// qomet-card: makes and handles the virtual cards our PKCS#11 module shows.
// PINs are never taken from the command line: the user PIN from
// QOMET_CARD_PIN, else one line of standard input; the SO PIN from
// QOMET_CARD_SO_PIN, else the user PIN.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "codes/Hex.h"
#include "module/CardMaker.h"
#include "module/CardStore.h"

using qmodule::CardMaker;

namespace {

const char* kUsage =
    "usage: qomet-card create --label L [--key [--key-label X] [--key-id HEX] [--cert]]\n"
    "       qomet-card blank\n"
    "       qomet-card remove|insert SERIAL|blank\n"
    "       qomet-card list\n"
    "       qomet-card attest SERIAL|blank        (prints the attestation public key, PEM)\n"
    "       qomet-card make-attestation SERIAL    (for a token made by other means)\n"
    "PINs: QOMET_CARD_PIN (user; else one line of standard input) and\n"
    "      QOMET_CARD_SO_PIN (SO; else the user PIN).\n"
    "Settings: QOMET_PKCS11_BACKEND, QOMET_PKCS11_STATE, QOMET_PKCS11_CONF, SOFTHSM2_CONF.\n";

int Fail(const std::string& message) {
  std::cerr << "qomet-card: " << message << "\n";
  return 1;
}

// A variable that is set wins even when it is empty, since getenv then still returns a pointer.
// Next comes a non-empty fallback, and only then the question, which goes to standard error so
// that it does not mix with the results on standard output. At the end of the input the line stays
// empty, and that empty PIN is returned.
std::string Pin(const char* variable, const char* prompt, const std::string& fallback) {
  if (const char* value = std::getenv(variable)) return value;
  if (!fallback.empty()) return fallback;
  std::cerr << prompt << ": " << std::flush;
  std::string line;
  std::getline(std::cin, line);
  return line;
}

// Reads all arguments before asking for a PIN, so a bad option fails without a prompt. Each key
// option creates the key request if there is none yet, so their order does not matter and "create
// --label A --cert" asks for a key with a certificate even without --key.
int Create(CardMaker& maker, const std::vector<std::string>& args) {
  std::string label;
  std::optional<CardMaker::KeyRequest> key;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that stands last without its value matches no branch that needs one, and so ends
    // as an unknown argument.
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--label" && hasValue) {
      label = args[++i];
    } else if (args[i] == "--key") {
      if (!key) key = CardMaker::KeyRequest{};
    } else if (args[i] == "--key-label" && hasValue) {
      if (!key) key = CardMaker::KeyRequest{};
      key->label = args[++i];
    } else if (args[i] == "--key-id" && hasValue) {
      if (!key) key = CardMaker::KeyRequest{};
      auto id = Hex::Decode(args[++i]);
      if (!id || id->empty()) return Fail("--key-id wants hexadecimal bytes");
      key->id = *id;
    } else if (args[i] == "--cert") {
      if (!key) key = CardMaker::KeyRequest{};
      key->certificate = true;
    } else {
      return Fail("unknown argument " + args[i] + "\n" + kUsage);
    }
  }
  if (label.empty()) return Fail("create needs --label");
  std::string userPin = Pin("QOMET_CARD_PIN", "user PIN", "");
  // The user PIN has to be read before this, as it is the fallback here. If it is empty, the SO
  // PIN is asked for as well.
  std::string soPin = Pin("QOMET_CARD_SO_PIN", "SO PIN", userPin);
  CardMaker::MadeCard made;
  // The maker reports a failure as text: an empty string means success, here and in the other
  // commands that take an error from it.
  const std::string error = maker.Create(label, userPin, soPin, key, &made);
  // Both strings are wiped before the error is looked at, so the failing path clears them too.
  // OPENSSL_cleanse is used because a plain memset of memory that is not read again may be
  // optimised away.
  OPENSSL_cleanse(userPin.data(), userPin.size());
  OPENSSL_cleanse(soPin.data(), soPin.size());
  if (!error.empty()) return Fail(error);
  std::cout << "serial=" << made.serial << "\nreader=" << made.reader << "\n";
  if (made.key) {
    std::cout << "key_label=" << made.key->label << "\n"
              << "key_id=" << Hex::Encode(made.key->id) << "\n"
              << "fingerprint=" << made.key->fingerprint << "\n"
              << "modulus=" << Hex::Encode(made.key->modulus) << "\n"
              << "certificate=" << Hex::Encode(made.key->certificate) << "\n";
  }
  return 0;
}

}  // namespace

// Returns 0 on success, 1 when a command fails, and 2 with the usage text when no command matches.
// Apart from create, which reads its own arguments, each command tests its argument count along
// with its name, so "list extra" falls through to the usage text.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  const qmodule::Settings settings = qmodule::Settings::Load();
  // The folder gets attestation keys: the same rule as the module's.
  if (settings.stateFolder.empty()) return Fail("no state folder (set QOMET_PKCS11_STATE, or HOME)");
  const qmodule::CardStore store(settings.stateFolder);
  // The folder is made before it is judged, so that a first run has something to check. Both steps
  // come before the maker exists, so even list stops here when the folder is refused.
  store.MakeFolder();
  if (std::string why; !store.FolderIsPrivate(&why)) return Fail("state folder " + settings.stateFolder + " " + why);
  CardMaker maker(settings);
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "create") return Create(maker, args);
  if (command == "blank" && args.empty()) {
    unsigned long reader = 0;
    const std::string error = maker.AddBlank(&reader);
    if (!error.empty()) return Fail(error);
    std::cout << "serial=" << qmodule::CardRecord::kBlank << "\nreader=" << reader << "\n";
    return 0;
  }
  if ((command == "remove" || command == "insert") && args.size() == 1) {
    const std::string error = maker.SetInserted(args[0], command == "insert");
    return error.empty() ? 0 : Fail(error);
  }
  if (command == "list" && args.empty()) {
    for (const auto& card : maker.Cards()) {
      std::cout << "reader " << card.reader << ": " << card.id << (card.inserted ? " inserted" : " removed")
                << " user_failures=" << card.userFailures << " so_failures=" << card.soFailures << "\n";
    }
    return 0;
  }
  if (command == "attest" && args.size() == 1) {
    auto pem = maker.AttestationPublicKey(args[0]);
    if (!pem) return Fail("card " + args[0] + " has no attestation key");
    // The PEM text goes out as it is, without a name in front as in the serial= and reader= lines.
    std::cout << *pem;
    return 0;
  }
  if (command == "make-attestation" && args.size() == 1) {
    unsigned long reader = 0;
    const std::string error = maker.Adopt(args[0], &reader);
    if (!error.empty()) return Fail(error);
    std::cout << "serial=" << args[0] << "\nreader=" << reader << "\n";
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}
