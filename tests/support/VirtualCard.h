#pragma once
// A throw-away set of virtual chip cards for tests: a temporary folder with its
// own softhsm2.conf, token folder and module state folder, and the process
// environment (SOFTHSM2_CONF, QOMET_PKCS11_STATE) pointed at them for as long
// as the object lives. Every card sits in its own reader of our PKCS#11 module
// (VirtualCard::ModulePath()); at most one blank card at a time, in the
// backend's spare slot. Cards are made by the `qomet-card` tool in a child
// process, so a test may already have the module loaded; a card made then
// shows up at the module's next C_Initialize (SoftHSM2 reads its token folder
// when it starts). Remove/Insert take effect at once.
//
//   qomet::test::VirtualCard cards;
//   auto jan = cards.AddCard({"Jan", "1234"});                  // user PIN 1234, SO PIN 1234
//   auto ola = cards.AddCard({"Ola", "5678", "87654321", qomet::test::KeySpec{}});
//   auto blank = cards.AddBlankCard();                          // no PIN yet
//   void* m = dlopen(qomet::test::VirtualCard::ModulePath().c_str(), RTLD_NOW);
//   ... cards.At(ola).key->fingerprint, ->label, ->id, ->modulus
//   cards.Remove(jan); cards.Insert(jan);                       // pull and push back a card
//   cards.AttestationPublicKeyPem(jan);                         // verifies object_SignKey
//
// The environment variables are restored and the folder deleted on destruction;
// finalise the module (C_Finalize) before that. A card that cannot be made
// throws std::runtime_error (the test fails there).
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qomet::test {

// A key pair to generate on a card. Empty label: the fingerprint text (as the
// plug-in names its keys); empty id: the fingerprint's 20 digest bytes.
struct KeySpec {
  std::string label;
  std::vector<unsigned char> id;
  bool certificate = false;  // also store a certificate for it (label/ID as the plug-in writes them)
};

struct CardSpec {
  CardSpec(std::string label, std::string userPin, std::string soPin = {}, std::optional<KeySpec> key = {})
      : label(std::move(label)), userPin(std::move(userPin)), soPin(std::move(soPin)), key(std::move(key)) {}
  std::string label;             // token label; keep labels of one set no prefixes of each other
  std::string userPin;           // required
  std::string soPin;             // empty: the same as userPin
  std::optional<KeySpec> key;    // a key pair on the card
};

// What a card holds after it was made.
struct CardKey {
  std::string label;
  std::vector<unsigned char> id;
  std::vector<unsigned char> modulus;  // as the card reports CKA_MODULUS
  std::string fingerprint;             // 40 upper-case hex characters
  std::vector<unsigned char> certificate;  // DER, empty when none was stored
};

struct Card {
  unsigned long reader = 0;  // its slot ID in our module
  std::string label;     // empty for the blank card
  std::string serial;    // token serial (empty for the blank card until initialised)
  std::optional<CardKey> key;
};

class VirtualCard {
public:
  VirtualCard();
  VirtualCard(std::initializer_list<CardSpec> cards);
  ~VirtualCard();
  VirtualCard(const VirtualCard&) = delete;
  VirtualCard& operator=(const VirtualCard&) = delete;

  // Each returns the card's index for the calls below.
  int AddCard(const CardSpec& wanted);
  int AddBlankCard();

  const Card& At(int index) const;
  int Count() const;

  // Pull the card out of its reader / push it back in (its reader stays).
  void Remove(int index);
  void Insert(int index);

  // The card's attestation public key (signs object_SignKey), PEM.
  std::string AttestationPublicKeyPem(int index) const;

  // Re-reads the serials (after the blank card was initialised through the module).
  void Refresh();

  const std::string& Folder() const;       // the temporary folder
  const std::string& ConfigPath() const;   // its softhsm2.conf
  const std::string& StateFolder() const;  // the module's state folder

  static std::string ModulePath();         // the built libpkcs11.dylib
  static std::string ModuleFolder();       // its folder (for LD_LIBRARY_PATH)
  // The token layer loads the module by its bare name, which the loader
  // looks up on the search path it read when the process started: a test
  // program calls this first thing in main(). It starts the program again
  // with the module's folder on that path and returns true in the program
  // so started; false when it could not start again.
  static bool OnModuleSearchPath(char** argv);
  static std::string CardToolPath();       // the built qomet-card tool
  // Put before a shell command line of a program not built by us that loads
  // our module (pkcs11-tool): in a sanitizer build it preloads the sanitizer
  // runtime (and ignores that program's own leaks); otherwise empty.
  static std::string ExternalCommandPrefix();

  // SHA-1 of (modulus || 01 00 01), upper-case hex: the plug-in's key fingerprint.
  static std::string Fingerprint(const std::vector<unsigned char>& modulus);
  static std::vector<unsigned char> FingerprintBytes(const std::vector<unsigned char>& modulus);

  // Runs qomet-card with the given arguments in this set's environment; its
  // standard output, and the exit status in `status` when given.
  std::string RunTool(const std::vector<std::string>& args, int* status = nullptr,
                      const std::vector<std::pair<std::string, std::string>>& env = {}) const;

private:
  std::string folder_, config_, tokens_, state_;
  std::vector<Card> cards_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
  void SetEnv(const char* name, const std::string& value);
};

}  // namespace qomet::test
