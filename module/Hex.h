/*
 * Hexadecimal conversion both ways; FromHex returns nullopt for malformed text.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qmodule {

std::string ToHex(const std::vector<unsigned char>& bytes);  // upper case
std::optional<std::vector<unsigned char>> FromHex(const std::string& text);

}  // namespace qmodule
