/*
 * Makes a uniquely named folder when constructed and deletes it with its contents when destroyed.
 */
#include "tests/bank/TempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qomet::bank::test {

TempFolder::TempFolder(const std::string& prefix)
{
  const std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp needs a writable, null-terminated name and fills in the X's there.
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("cannot make a folder " + pattern);
  path_ = name.data();
}

TempFolder::~TempFolder()
{
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qomet::bank::test
