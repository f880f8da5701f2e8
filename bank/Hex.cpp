#include "bank/Hex.h"

namespace qomet::bank {
namespace {

int Nibble(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

template <typename Range>
std::string EncodeRange(const Range& bytes)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text.push_back(digits[value >> 4]);
    text.push_back(digits[value & 0x0F]);
  }
  return text;
}

}  // namespace

std::string Hex::Encode(const Bytes& bytes) { return EncodeRange(bytes); }

std::string Hex::Encode(const std::string& bytes) { return EncodeRange(bytes); }

std::optional<Bytes> Hex::Decode(const std::string& text)
{
  if (text.empty() || text.size() % 2 != 0)
    return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = Nibble(text[i]);
    const int low = Nibble(text[i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return bytes;
}

}  // namespace qomet::bank
