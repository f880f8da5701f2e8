#pragma once
// An order as the bank reads the bytes the customer signed: ISO-8859-2 text of
// records "id:name:value|"; "_ZLECENIE_|" starts each order of a batch,
// "_IDENTYFIKACJA" starts the trailer that identifies the customer; a leading
// "MULTILINE|" asks for the values as one text.
#include <optional>
#include <string>
#include <vector>

#include "codes/JsonWriter.h"

namespace qomet::bank {

struct OrderRecord {
  std::string id, name, value;  // UTF-8
};

class OrderText {
public:
  explicit OrderText(const std::string& latin2);

  // Each order of the text; a text without "_ZLECENIE_|" is one order.
  const std::vector<std::vector<OrderRecord>>& Orders() const { return orders_; }
  // Set when the text is not a sequence of whole records.
  const std::optional<std::string>& Problem() const { return problem_; }
  // Writes {"text", "multiline", "orders": [{"rows": [{"id", "name", "value"}]}], "identification",
  // "problem"}.
  void Write(JsonWriter& json) const;

private:
  std::string text_;
  bool multiline_ = false;
  std::vector<std::vector<OrderRecord>> orders_;
  std::optional<std::string> identification_;
  std::optional<std::string> problem_;
  void Parse(const std::string& latin2);
};

}  // namespace qomet::bank
