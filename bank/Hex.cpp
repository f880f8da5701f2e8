/*
 * Turns bytes into hexadecimal text and back, one digit at a time through CConvert when decoding.
 * One bad digit refuses the whole text, so a caller never gets a partial result.
 */
#include "bank/Hex.h"

#include "text/CConvert.h"

namespace qomet::bank {

std::string Hex::Encode(const Bytes& bytes) { return CConvert::ToHex(bytes.data(), bytes.size()); }

std::string Hex::Encode(const std::string& bytes)
{
  return CConvert::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<Bytes> Hex::Decode(const std::string& text)
{
  if (text.empty() || text.size() % 2 != 0)
    return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const unsigned char high = CConvert::HexDigitToValue(text[i]);
    const unsigned char low = CConvert::HexDigitToValue(text[i + 1]);
    if (high == 255 || low == 255)
      return std::nullopt;
    // "4A" gives 4 and 10, and 4 << 4 | 10 is 0x4A, or 74.
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return bytes;
}

}  // namespace qomet::bank
