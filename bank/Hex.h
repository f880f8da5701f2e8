#pragma once
// Upper-case hexadecimal text of bytes, as the plug-in writes it.
#include <optional>
#include <string>

#include "bank/Bytes.h"

namespace qomet::bank {

class Hex {
public:
  static std::string Encode(const Bytes& bytes);
  static std::string Encode(const std::string& bytes);
  // Empty, odd-length or non-hex text gives nothing.
  static std::optional<Bytes> Decode(const std::string& text);
};

}  // namespace qomet::bank
