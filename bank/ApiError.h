#pragma once
// A refused API call: the HTTP status, a stable code for programs and a
// sentence for people, plus whatever the answer should carry besides (the
// verdict and record of a refused signature).
#include <functional>
#include <stdexcept>
#include <string>

#include "codes/JsonWriter.h"

namespace qomet::bank {

class ApiError : public std::runtime_error {
public:
  // Writes members into the answer's open object; it keeps what it writes.
  using Members = std::function<void(JsonWriter&)>;

  ApiError(int status, std::string code, const std::string& message, Members extra = nullptr);

  int Status() const { return status_; }
  const std::string& Code() const { return code_; }
  // {...extra, "error": {"code", "message"}}
  std::string Body() const;

private:
  int status_;
  std::string code_;
  Members extra_;
};

}  // namespace qomet::bank
