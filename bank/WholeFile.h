#pragma once
#include <optional>
#include <string>

namespace qomet::bank {

// A file's bytes, or nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace qomet::bank
