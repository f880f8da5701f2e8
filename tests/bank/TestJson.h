#pragma once
// A JSON value for the bank's tests, owning what it holds: written as
// literals as the requests are ({{"customer", "10000001"}, ...}), read by
// name and index as the answers are checked. A missing member or element
// reads as null; copies are deep.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codes/Json.h"

namespace qomet::bank::test {

class TestJson {
public:
  TestJson() = default;
  TestJson(std::nullptr_t) {}
  TestJson(const char* text);
  TestJson(const std::string& text);
  TestJson(int number);
  TestJson(std::int64_t number);
  TestJson(bool value);
  // An object of these members.
  TestJson(std::initializer_list<std::pair<const char*, TestJson>> members);
  TestJson(const TestJson& other);
  TestJson& operator=(const TestJson& other);
  TestJson(TestJson&&) = default;
  TestJson& operator=(TestJson&&) = default;

  // The value of a JSON text; null when the text is no JSON.
  static TestJson Parse(const std::string& text);
  static TestJson Object();
  static TestJson Array();

  TestJson operator[](const char* name) const;
  TestJson operator[](size_t index) const;
  TestJson operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
  // The members of an object or the elements of an array.
  size_t size() const;
  TestJson back() const { return (*this)[size() - 1]; }
  // The elements of an array; none for any other value.
  std::vector<TestJson> Elements() const;

  // Sets the member, added when missing (any other value than an object
  // becomes one first).
  void Set(const std::string& name, const TestJson& value);
  void Erase(const std::string& name);
  // Appends to the array (any other value becomes one first).
  void Append(const TestJson& value);

  // The text of a string; throws for any other value.
  std::string Text() const;
  std::string Dump() const { return Json::Write(value_); }

  friend bool operator==(const TestJson& a, const TestJson& b) { return a.value_ == b.value_; }
  friend bool operator!=(const TestJson& a, const TestJson& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& out, const TestJson& json) { return out << json.Dump(); }

private:
  Json::Document value_;

  explicit TestJson(const Json::Value& value);
};

}  // namespace qomet::bank::test
