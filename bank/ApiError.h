#pragma once
// A refused API call: the HTTP status, a stable code for programs and a
// sentence for people, plus whatever the answer should carry besides (the
// verdict and record of a refused signature).
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace qomet::bank {

class ApiError : public std::runtime_error {
public:
  ApiError(int status, std::string code, const std::string& message, nlohmann::json extra = nlohmann::json::object());

  int Status() const { return status_; }
  const std::string& Code() const { return code_; }
  // {"error": {"code", "message"}, ...extra}
  nlohmann::json Body() const;

private:
  int status_;
  std::string code_;
  nlohmann::json extra_;
};

}  // namespace qomet::bank
