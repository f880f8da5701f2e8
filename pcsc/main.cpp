// qomet-pcsc-card: an emulated chip card in a virtual PC/SC reader.
//   make --dir DIR [--label L]   a card as it comes from its issuer: an NSS
//                                database in DIR with one RSA key pair and a
//                                self-issued certificate; the PIN from
//                                QOMET_CARD_PIN, else one line of standard input
//   run --dir DIR [--reader N] [--port P]
//                                puts the card into slot N (default 0) of
//                                pcscd's virtual reader (vpcd, its first slot
//                                on port P, default 35963) and answers APDUs
//                                until ended; ending it takes the card out
// PINs are never taken from the command line.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "codes/Hex.h"
#include "pcsc/CardFolder.h"
#include "pcsc/EmulatedCard.h"
#include "pcsc/VpcdLink.h"

using qpcsc::VpcdLink;

namespace {

const char* kUsage =
    "usage: qomet-pcsc-card make --dir DIR [--label L]     (PIN: QOMET_CARD_PIN, else one line of standard input)\n"
    "       qomet-pcsc-card run --dir DIR [--reader N] [--port P]\n";
constexpr unsigned kDefaultPort = 35963;
constexpr int kConnectWaitMs = 10000;

int Fail(const std::string& message) {
  std::cerr << "qomet-pcsc-card: " << message << "\n";
  return 1;
}

struct Arguments {
  std::string dir;
  std::string label = "Qomet PC/SC Card";
  unsigned long reader = 0;
  unsigned long port = kDefaultPort;
};

// Takes plain decimal digits only, so signs and blanks are refused. The limit of five characters
// keeps std::stoul from throwing on a huge number: "65535" passes the first check, "065535" does
// not. The value is stored before it is compared with the limit, so on false it may hold a number
// out of range.
bool Number(const std::string& text, unsigned long limit, unsigned long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return false;
  *value = std::stoul(text);
  return *value <= limit;
}

// Walks the words once, each option taking the word after it by advancing i. `running` selects the
// options that exist: --label belongs to make, --reader and --port to run. An option without its
// value falls through to the unknown-argument branch, and a repeated option keeps its last value.
// The returns use the comma operator: they fill in the error text, then yield false.
bool Parse(const std::vector<std::string>& args, bool running, Arguments* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--dir" && hasValue) {
      out->dir = args[++i];
    } else if (!running && args[i] == "--label" && hasValue) {
      out->label = args[++i];
    } else if (running && args[i] == "--reader" && hasValue) {
      if (!Number(args[++i], 15, &out->reader)) return *error = "--reader wants a slot number from 0 to 15", false;
    } else if (running && args[i] == "--port" && hasValue) {
      if (!Number(args[++i], 65535, &out->port) || out->port == 0) return *error = "--port wants a port", false;
    } else {
      return *error = "unknown argument " + args[i] + "\n" + kUsage, false;
    }
  }
  // Checked after the loop, since the options may come in any order.
  if (out->dir.empty()) return *error = std::string("--dir is needed\n") + kUsage, false;
  return true;
}

// SHA-1 of modulus || 01 00 01: the name the plug-in knows a key by.
std::string Fingerprint(const std::string& certificateFile) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(certificateFile.c_str(), "r"), std::fclose);
  if (!file) return std::string();
  std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  if (!certificate) return std::string();
  BIGNUM* n = nullptr;
  // OpenSSL allocates the number for the caller, hence BN_free below. A key without an RSA modulus
  // gives an empty fingerprint.
  if (EVP_PKEY_get_bn_param(X509_get0_pubkey(certificate.get()), OSSL_PKEY_PARAM_RSA_N, &n) != 1) return std::string();
  // BN_num_bytes counts no leading zero bytes, so no sign byte enters the hash. A 2048-bit modulus
  // gives 256 bytes, and 259 are hashed once the three exponent bytes are appended.
  std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, bytes.data());
  BN_free(n);
  bytes.insert(bytes.end(), {0x01, 0x00, 0x01});
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(bytes.data(), bytes.size(), digest);
  return Hex::Encode(std::vector<unsigned char>(digest, digest + sizeof digest));
}

// realpath resolves symbolic links too and needs the path to exist; otherwise the result is empty.
// With a null second argument it allocates the text, which has to be freed here.
std::string AbsolutePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string absolute(resolved);
  std::free(resolved);
  return absolute;
}

int Make(const Arguments& args) {
  std::string pin;
  // A variable that is set but empty still counts as the PIN source, so nothing is read from
  // standard input then.
  if (const char* value = std::getenv("QOMET_CARD_PIN")) {
    pin = value;
  } else {
    // The prompt goes to standard error, which leaves only the name=value lines on standard
    // output.
    std::cerr << "PIN: " << std::flush;
    std::getline(std::cin, pin);
  }
  qpcsc::CardFolder folder(args.dir);
  const std::string error = folder.Make(pin, args.label);
  // Wiped before the error is looked at, so that the failure path clears this buffer as well.
  OPENSSL_cleanse(pin.data(), pin.size());
  if (!error.empty()) return Fail(error);
  // The paths are resolved only now, because the files have to exist for realpath to find them.
  std::cout << "folder=" << AbsolutePath(args.dir) << "\ncertificate=" << AbsolutePath(folder.CertificateFile())
            << "\nfingerprint=" << Fingerprint(folder.CertificateFile()) << "\n";
  return 0;
}

int Run(const Arguments& args) {
  qpcsc::EmulatedCard card;
  std::string error;
  // The card is opened before the link, so an unusable folder is reported without waiting for a
  // reader.
  if (!card.Open(AbsolutePath(args.dir), &error)) return Fail(error);
  VpcdLink link;
  // Slots listen on consecutive ports: with the default port, reader 2 is at 35963 + 2 = 35965.
  const auto port = static_cast<uint16_t>(args.port + args.reader);
  if (!link.Connect(port, kConnectWaitMs)) {
    return Fail("no virtual reader listens on port " + std::to_string(port) + " (is pcscd running with vpcd?)");
  }
  // std::endl flushes, so a program reading this through a pipe learns of the insertion at once.
  std::cout << "inserted port=" << port << std::endl;
  // Handles one message at a time until Receive yields none, which is the normal end and returns
  // 0. A failed Send, in contrast, ends with an error.
  while (auto message = link.Receive()) {
    if (message->size() == 1) {
      // Of the controls only kAtr is answered; a reply to another one would be taken for the
      // answer to a later request.
      switch ((*message)[0]) {
        case VpcdLink::kPowerOff:
          card.PowerOff();
          break;
        case VpcdLink::kPowerOn:
          card.PowerOn();
          break;
        case VpcdLink::kReset:
          card.PowerOff();
          card.PowerOn();
          break;
        case VpcdLink::kAtr:
          // A card not powered yet has no ATR, so it is powered on here and the result of that is
          // sent.
          if (!link.Send(card.Atr().empty() ? card.PowerOn() : card.Atr())) return Fail("the reader went away");
          break;
        default:
          break;
      }
      continue;
    }
    std::vector<uint8_t> response = card.Transmit(*message);
    // A command may carry the PIN, so its bytes are wiped as soon as the card has handled it.
    OPENSSL_cleanse(message->data(), message->size());
    if (!link.Send(response)) return Fail("the reader went away");
  }
  std::cout << "reader closed" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail(kUsage);
  const std::string command = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  Arguments args;
  std::string error;
  // Has to come before Parse, which only tells run from everything else and would treat a mistyped
  // command as make.
  if (command != "make" && command != "run") return Fail(kUsage);
  if (!Parse(rest, command == "run", &args, &error)) return Fail(error);
  return command == "make" ? Make(args) : Run(args);
}
