/*
 * Passes command APDUs to libcacard and adjusts its answers where this card differs. Open must
 * succeed first, because it sets the reader, the PIN counter and the serial number that the other
 * calls use. Transmit hands VERIFY to Verify, which keeps the count of tries, and other commands
 * straight to Exchange. Whatever reaches libcacard goes through Exchange, where OwnSerial patches
 * the response.
 */
#include "pcsc/EmulatedCard.h"

#include <libcacard.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <fstream>

#include "codes/Hex.h"

namespace qpcsc {
namespace {

constexpr uint8_t kVerify = 0x20;
const std::vector<uint8_t> kOk{0x90, 0x00};
const std::vector<uint8_t> kBlocked{0x69, 0x83};
const std::vector<uint8_t> kMemoryFailure{0x65, 0x81};

// libcacard's card identifier (CUID): issuer 40 70 50 72 36 0E, then the
// 8 bytes that serve as the serial number.
const std::vector<uint8_t> kLibcacardCardId{0x40, 0x70, 0x50, 0x72, 0x36, 0x0E, 0x00, 0x00,
                                            0x58, 0xBD, 0x00, 0x2C, 0x19, 0xB5};
constexpr size_t kSerialOffset = 6;
constexpr size_t kSerialSize = 8;

// A missing file, bad hex or a wrong length gives an empty result, which Open turns into an error.
// The size must be exact because OwnSerial copies the whole serial over an 8-byte slot.
std::vector<uint8_t> ReadSerial(const std::string& file) {
  std::ifstream in(file);
  std::string hex;
  in >> hex;
  const auto serial = Hex::Decode(hex);
  if (!serial || serial->size() != kSerialSize) return {};
  return *serial;
}

// Two tries left give 0xC0 | 2 = 0xC2, so the answer is 63 C2.
std::vector<uint8_t> WrongPin(int triesLeft) { return {0x63, static_cast<uint8_t>(0xC0 | triesLeft)}; }

bool PlainPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

bool EmulatedCard::Open(const std::string& folder, std::string* error) {
  if (!PlainPath(folder)) {
    *error = "the card folder must be an absolute path of letters, digits and /._-";
    return false;
  }
  const std::string options = std::string("db=\"sql:") + folder + "\" use_hw=no soft=(," + kReaderName + ",CAC,," +
                              kCertificateName + ")";
  VCardEmulOptions* parsed = vcard_emul_options(options.c_str());
  if (!parsed || vcard_emul_init(parsed) != VCARD_EMUL_OK) {
    *error = "the card's database in " + folder + " does not open";
    return false;
  }
  reader_ = vreader_get_reader_by_name(kReaderName);
  // An opened database is not enough: the reader must also hold a card, or there is nothing to
  // answer commands.
  if (!reader_ || vreader_card_is_present(reader_) != VREADER_OK) {
    *error = "the card's certificate " + std::string(kCertificateName) + " is not in " + folder;
    return false;
  }
  pins_.emplace(folder + "/pin-tries");
  serial_ = ReadSerial(folder + "/serial");
  if (serial_.empty()) {
    *error = "the card has no serial number in " + folder + "/serial";
    return false;
  }
  return true;
}

std::vector<uint8_t> EmulatedCard::PowerOn() {
  unsigned char atr[64];
  int length = sizeof atr;
  // A failed power-on gives an empty ATR, which also replaces the one stored before.
  if (vreader_power_on(reader_, atr, &length) != VREADER_OK) length = 0;
  atr_.assign(atr, atr + length);
  return atr_;
}

void EmulatedCard::PowerOff() { vreader_power_off(reader_); }

std::vector<uint8_t> EmulatedCard::Exchange(const std::vector<uint8_t>& command) {
  // Room for 65536 data bytes, the most an extended-length response carries, and the 2 status
  // bytes.
  std::vector<uint8_t> response(65538);
  int length = static_cast<int>(response.size());
  std::vector<uint8_t> send(command);
  const VReaderStatus status = vreader_xfr_bytes(reader_, send.data(), static_cast<int>(send.size()),
                                                 response.data(), &length);
  // The copy may hold the PIN of a VERIFY, so it is wiped before the status is looked at. A plain
  // fill of memory about to be freed could be optimised away.
  OPENSSL_cleanse(send.data(), send.size());
  if (status != VREADER_OK || length < 2) return {0x6F, 0x00};
  response.resize(static_cast<size_t>(length));
  OwnSerial(&response);
  return response;
}

void EmulatedCard::OwnSerial(std::vector<uint8_t>* response) const {
  auto at = std::search(response->begin(), response->end(), kLibcacardCardId.begin(), kLibcacardCardId.end());
  // The serial starts at 6 and has 8 bytes, 14 in all like the identifier, so the response keeps
  // its length and its status bytes.
  if (at != response->end()) std::copy(serial_.begin(), serial_.end(), at + kSerialOffset);
}

std::vector<uint8_t> EmulatedCard::Transmit(const std::vector<uint8_t>& command) {
  // The size test makes sure that there is an instruction byte to look at; shorter commands go to
  // libcacard as they are.
  if (command.size() >= 4 && command[1] == kVerify) return Verify(command);
  return Exchange(command);
}

// VERIFY without data asks how many tries are left; with data it is a try.
std::vector<uint8_t> EmulatedCard::Verify(const std::vector<uint8_t>& command) {
  const int failures = pins_->Failures();
  if (failures >= PinCounter::kMaxTries) return kBlocked;
  // Four header bytes and at most one length byte leave no room for a PIN.
  const bool query = command.size() <= 5;
  if (query) {
    const std::vector<uint8_t> answer = Exchange(command);
    // Asking saves nothing and so costs no try. Any answer but 90 00 is replaced by the card's own
    // count: 1 failure gives 63 C2.
    return answer == kOk ? kOk : WrongPin(PinCounter::kMaxTries - failures);
  }
  // With 1 failure on file, 2 is saved before the PIN is passed on. A wrong PIN then answers 3 - 1
  // - 1 = 1 try left, 63 C1; a right one sets the count back to 0.
  if (!pins_->Save(failures + 1)) return kMemoryFailure;
  const std::vector<uint8_t> answer = Exchange(command);
  if (answer == kOk) return pins_->Save(0) ? kOk : kMemoryFailure;
  return WrongPin(PinCounter::kMaxTries - failures - 1);
}

}  // namespace qpcsc
