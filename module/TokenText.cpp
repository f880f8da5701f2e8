/*
 * Converts between strings and fixed-width PKCS#11 fields, and tests how a string ends.
 */
#include "module/TokenText.h"

#include <algorithm>
#include <cstring>

namespace qmodule {

void Pad(unsigned char* field, size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  // Text longer than the field is cut to its size, and no terminating null is written.
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::string Unpad(const unsigned char* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  const auto end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first: the subtraction would wrap around for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace qmodule
