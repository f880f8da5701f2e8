#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codes/Json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Writes JSON as it goes, without building a value first: qomet-native's
// answers carry a page's text of up to 64 MiB and are written straight
// into their frame. Every string is written as UTF-8 (see Json::Write).
class JsonWriter {
public:
    JsonWriter();

    JsonWriter& StartObject();
    JsonWriter& EndObject();
    JsonWriter& StartArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    JsonWriter& Integer(int64_t number);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    JsonWriter& Value(const Json::Value& value);
    // `json`, a JSON value's text already (the writer's caller's own, not
    // checked), written as it is.
    JsonWriter& Raw(std::string_view json);

    // `name` and its value, in an object.
    JsonWriter& Member(std::string_view name, std::string_view text)
    {
        return Key(name).String(text);
    }
    JsonWriter& Member(std::string_view name, const char* text)
    {
        return Key(name).String(text);
    }
    JsonWriter& Member(std::string_view name, int64_t number)
    {
        return Key(name).Integer(number);
    }
    JsonWriter& Member(std::string_view name, int number)
    {
        return Key(name).Integer(number);
    }
    JsonWriter& Member(std::string_view name, bool value)
    {
        return Key(name).Bool(value);
    }

    // The text so far; whole once every object and array is ended.
    std::string_view Text() const { return {m_buffer.GetString(), m_buffer.GetSize()}; }
    std::string TakeText() const { return std::string(Text()); }

    // The writer underneath, for writing a Json::Value.
    using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

private:
    rapidjson::StringBuffer m_buffer;
    Writer m_writer;
};
