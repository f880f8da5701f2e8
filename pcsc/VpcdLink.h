#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace qpcsc {

// The socket to one slot of pcscd's virtual reader driver (vpcd). vpcd
// listens on the loopback port of its slot; the card connects, and every
// message either way is a 16-bit big-endian length followed by that many
// bytes. A one-byte message from the reader is a control (power off, power
// on, reset, ATR wanted); anything longer is a command APDU, answered with
// its response APDU.
class VpcdLink {
public:
  enum Control : uint8_t { kPowerOff = 0, kPowerOn = 1, kReset = 2, kAtr = 4 };

  VpcdLink() = default;
  ~VpcdLink();
  VpcdLink(const VpcdLink&) = delete;
  VpcdLink& operator=(const VpcdLink&) = delete;

  // Connects to 127.0.0.1:port, trying again while nothing listens there
  // yet, for at most `waitMs`. False when no reader answered.
  bool Connect(uint16_t port, int waitMs);
  // The next message; none when the reader closed the link.
  std::optional<std::vector<uint8_t>> Receive();
  bool Send(const std::vector<uint8_t>& message);

private:
  bool ReadAll(uint8_t* data, size_t size);
  int fd_ = -1;
};

}  // namespace qpcsc
