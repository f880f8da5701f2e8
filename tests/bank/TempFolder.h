#pragma once
#include <string>

namespace qomet::bank::test {

// A folder of its own under /tmp for one test, removed with all it holds
// when the test's fixture goes.
class TempFolder {
public:
  // `prefix`: the start of the folder's name, e.g. "qomet-bank-test".
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

}  // namespace qomet::bank::test
