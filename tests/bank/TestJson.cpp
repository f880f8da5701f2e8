/*
 * Wraps a JSON document as a plain value for tests to build requests and read answers. Each object
 * owns its document and allocator, so every copy, element or member handed out is a deep copy.
 * Changing such a result leaves its source as it was; changes go through Set, Erase and Append.
 */
#include "tests/bank/TestJson.h"

#include <stdexcept>

namespace qomet::bank::test {

// Without this overload a string literal would become a bool, since C++ prefers that built-in
// conversion to making a std::string.
TestJson::TestJson(const char* text) : TestJson(std::string(text)) {}

TestJson::TestJson(const std::string& text)
{
  value_.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), value_.GetAllocator());
}

TestJson::TestJson(int number) { value_.SetInt(number); }

TestJson::TestJson(std::int64_t number) { value_.SetInt64(number); }

TestJson::TestJson(bool value) { value_.SetBool(value); }

TestJson::TestJson(std::initializer_list<std::pair<const char*, TestJson>> members)
{
  value_.SetObject();
  // Going through Set means that the last of two members with the same name counts.
  for (const auto& [name, value] : members)
    Set(name, value);
}

TestJson::TestJson(const Json::Value& value) { value_.CopyFrom(value, value_.GetAllocator()); }

TestJson::TestJson(const TestJson& other) : TestJson(static_cast<const Json::Value&>(other.value_)) {}

TestJson& TestJson::operator=(const TestJson& other)
{
  if (this != &other)
    value_.CopyFrom(other.value_, value_.GetAllocator());
  return *this;
}

TestJson TestJson::Parse(const std::string& text)
{
  TestJson json;
  Json::Error error;
  Json::Parse(text, json.value_, error);
  return json;
}

TestJson TestJson::Object()
{
  TestJson json;
  json.value_.SetObject();
  return json;
}

TestJson TestJson::Array()
{
  TestJson json;
  json.value_.SetArray();
  return json;
}

std::vector<TestJson> TestJson::Elements() const
{
  std::vector<TestJson> elements;
  if (value_.IsArray()) {
    for (const auto& element : value_.GetArray())
      elements.push_back(TestJson(element));
  }
  return elements;
}

// A missing member gives a default value instead of an error, so a chain such as
// body["error"]["code"] can be read on any answer.
TestJson TestJson::operator[](const char* name) const
{
  const Json::Value* member = Json::Member(value_, name);
  return member ? TestJson(*member) : TestJson();
}

TestJson TestJson::operator[](size_t index) const
{
  if (!value_.IsArray() || index >= value_.Size())
    return TestJson();
  return TestJson(value_[static_cast<rapidjson::SizeType>(index)]);
}

size_t TestJson::size() const
{
  if (value_.IsObject())
    return value_.MemberCount();
  return value_.IsArray() ? value_.Size() : 0;
}

void TestJson::Set(const std::string& name, const TestJson& value)
{
  auto& allocator = value_.GetAllocator();
  if (!value_.IsObject())
    value_.SetObject();
  // Copied with this document's allocator, because RapidJSON's assignment and AddMember move a
  // value without copying its memory.
  Json::Value copy(value.value_, allocator);
  const auto found = value_.FindMember(name);
  if (found != value_.MemberEnd())
    found->value = copy;
  else
    value_.AddMember(Json::Value(name, allocator), copy, allocator);
}

void TestJson::Erase(const std::string& name)
{
  if (value_.IsObject())
    value_.RemoveMember(name);
}

void TestJson::Append(const TestJson& value)
{
  auto& allocator = value_.GetAllocator();
  // Anything that is not an array is replaced by an empty one first.
  if (!value_.IsArray())
    value_.SetArray();
  value_.PushBack(Json::Value(value.value_, allocator), allocator);
}

std::string TestJson::Text() const
{
  if (!value_.IsString())
    throw std::runtime_error("not a JSON string: " + Dump());
  return std::string(Json::View(value_));
}

}  // namespace qomet::bank::test
