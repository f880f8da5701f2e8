#pragma once
// ISO-8859-2, the code page of orders, names and login records, and UTF-8,
// the bank's own text.
#include <optional>
#include <string>

namespace qomet::bank {

class Latin2 {
public:
  static std::string ToUtf8(const std::string& latin2);
  // Nothing when the text is not UTF-8 or holds a character ISO-8859-2 lacks.
  static std::optional<std::string> FromUtf8(const std::string& utf8);
};

}  // namespace qomet::bank
