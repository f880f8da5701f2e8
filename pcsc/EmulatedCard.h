#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pcsc/PinCounter.h"

typedef struct VReaderStruct VReader;

namespace qpcsc {

// The card itself: libcacard's Common Access Card over the NSS database of a
// card folder (its key pair and certificate), answering command APDUs. The
// PIN is the database's password; the card counts wrong tries itself
// (PinCounter) and answers VERIFY as ISO 7816 cards do: 63 Cx with x tries
// left, 69 83 once locked. Every card made by libcacard has one and the same
// card identifier in its capability container; ours carries the serial
// number of its folder there instead (the last 8 bytes, which OpenSC takes
// as the token's serial), so that two cards are two tokens.
class EmulatedCard {
public:
  static constexpr const char* kReaderName = "Qomet PC/SC Card";
  static constexpr const char* kCertificateName = "qomet-key";

  // `folder` is an absolute path made of letters, digits and "/._-" (the
  // emulator's option syntax has no quoting). False when the database does
  // not open.
  bool Open(const std::string& folder, std::string* error);
  std::vector<uint8_t> PowerOn();
  void PowerOff();
  std::vector<uint8_t> Atr() const { return atr_; }
  std::vector<uint8_t> Transmit(const std::vector<uint8_t>& command);

private:
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& command);
  std::vector<uint8_t> Verify(const std::vector<uint8_t>& command);
  void OwnSerial(std::vector<uint8_t>* response) const;

  VReader* reader_ = nullptr;
  std::vector<uint8_t> atr_;
  std::optional<PinCounter> pins_;
  std::vector<uint8_t> serial_;
};

}  // namespace qpcsc
