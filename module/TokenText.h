#pragma once
#include <cstddef>
#include <string>

namespace qmodule {

// PKCS#11 token and slot fields are fixed-width and padded with blanks.
void Pad(unsigned char* field, size_t size, const std::string& text);
std::string Unpad(const unsigned char* field, size_t size);

bool EndsWith(const std::string& text, const std::string& suffix);

}  // namespace qmodule
