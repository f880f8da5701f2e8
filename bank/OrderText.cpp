/*
 * Splits order text into records grouped by order and writes the result as JSON. Parsing works on
 * the original bytes, so a position in a problem counts ISO-8859-2 bytes, and each piece is
 * converted to UTF-8 once it is cut out. It stops at the first malformed record but keeps what it
 * read before, so orders and a problem can both be present.
 */
#include "bank/OrderText.h"

#include "bank/Latin2.h"

namespace qomet::bank {
namespace {

const std::string kMultiline = "MULTILINE|";
const std::string kNextOrder = "_ZLECENIE_|";
const std::string kIdentification = "_IDENTYFIKACJA";

// A text that ends before the prefix does compares unequal; `at` must not lie past the end, or
// compare throws.
bool StartsAt(const std::string& text, size_t at, const std::string& prefix)
{
  return text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

OrderText::OrderText(const std::string& latin2) : text_(Latin2::ToUtf8(latin2)) { Parse(latin2); }

void OrderText::Parse(const std::string& latin2)
{
  size_t at = 0;
  if (StartsAt(latin2, 0, kMultiline)) {
    multiline_ = true;
    at = kMultiline.size();
  }
  // There is at least one order from here on, so back() and front() are valid even for an empty
  // text.
  orders_.emplace_back();
  while (at < latin2.size()) {
    if (StartsAt(latin2, at, kNextOrder)) {
      // A leading or repeated marker adds no empty order.
      if (!orders_.back().empty())
        orders_.emplace_back();
      at += kNextOrder.size();
      continue;
    }
    if (StartsAt(latin2, at, kIdentification)) {
      // "_IDENTYFIKACJA:" text "|": the rest of the text, not shown to the customer.
      std::string trailer = latin2.substr(at + kIdentification.size());
      if (!trailer.empty() && trailer.front() == ':')
        trailer.erase(0, 1);
      if (!trailer.empty() && trailer.back() == '|')
        trailer.pop_back();
      identification_ = Latin2::ToUtf8(trailer);
      break;
    }
    const size_t firstColon = latin2.find(':', at);
    // A missing colon carries npos on to `bar`, so the one test below catches each missing
    // separator.
    const size_t secondColon = firstColon == std::string::npos ? firstColon : latin2.find(':', firstColon + 1);
    const size_t bar = secondColon == std::string::npos ? secondColon : latin2.find('|', secondColon + 1);
    // The second test refuses a bar within the id or name: in "a|b:c:d|" the bar at 1 comes before
    // the second colon at 5. A value may hold colons: "1:x:10:30|" gives the value "10:30".
    if (bar == std::string::npos || latin2.find('|', at) < secondColon) {
      problem_ = "the text from byte " + std::to_string(at) + " on is no record \"id:name:value|\"";
      break;
    }
    orders_.back().push_back({Latin2::ToUtf8(latin2.substr(at, firstColon - at)),
                              Latin2::ToUtf8(latin2.substr(firstColon + 1, secondColon - firstColon - 1)),
                              Latin2::ToUtf8(latin2.substr(secondColon + 1, bar - secondColon - 1))});
    at = bar + 1;
  }
  // A marker with no record after it leaves an empty last order.
  if (orders_.size() > 1 && orders_.back().empty())
    orders_.pop_back();
  if (!problem_ && orders_.front().empty())
    problem_ = "the order holds no record \"id:name:value|\"";
}

void OrderText::Write(JsonWriter& json) const
{
  json.StartObject().Member("text", text_).Member("multiline", multiline_).Key("orders").StartArray();
  for (const auto& order : orders_) {
    json.StartObject().Key("rows").StartArray();
    for (const auto& record : order)
      json.StartObject().Member("id", record.id).Member("name", record.name).Member("value", record.value).EndObject();
    json.EndArray().EndObject();
  }
  json.EndArray().Key("identification");
  if (identification_)
    json.String(*identification_);
  else
    json.Null();
  json.Key("problem");
  if (problem_)
    json.String(*problem_);
  else
    json.Null();
  json.EndObject();
}

}  // namespace qomet::bank
