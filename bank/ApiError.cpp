/*
 * Merges the caller's extra fields with the error object, which is written last and so replaces an
 * extra field named "error".
 */
#include "bank/ApiError.h"

#include <utility>

namespace qomet::bank {

ApiError::ApiError(int status, std::string code, const std::string& message, nlohmann::json extra)
    : std::runtime_error(message), status_(status), code_(std::move(code)), extra_(std::move(extra))
{
}

nlohmann::json ApiError::Body() const
{
  nlohmann::json body = extra_;
  body["error"] = {{"code", code_}, {"message", what()}};
  return body;
}

}  // namespace qomet::bank
