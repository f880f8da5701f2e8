/*
 * Builds a refusal's JSON answer: the extra members come first, then "error" with the code and the
 * message held by runtime_error. An empty callback adds nothing.
 */
#include "bank/ApiError.h"

#include <utility>

namespace qomet::bank {

ApiError::ApiError(int status, std::string code, const std::string& message, Members extra)
    : std::runtime_error(message), status_(status), code_(std::move(code)), extra_(std::move(extra))
{
}

std::string ApiError::Body() const
{
  JsonWriter body;
  body.StartObject();
  if (extra_)
    extra_(body);
  body.Key("error").StartObject().Member("code", code_).Member("message", what()).EndObject();
  return body.EndObject().TakeText();
}

}  // namespace qomet::bank
