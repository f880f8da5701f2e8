/*
 * Copies the stream buffer unformatted in binary mode, so an empty file gives an empty string.
 */
#include "bank/WholeFile.h"

#include <fstream>
#include <sstream>

namespace qomet::bank {

std::optional<std::string> ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qomet::bank
