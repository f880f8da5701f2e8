/*
 * Streams JSON into a string buffer through a RapidJSON writer, which sets the commas and colons
 * from the nesting it tracks. Names and strings pass through AsUtf8, so bad bytes are repaired
 * before they are written; Raw skips this. Value replays a built value's events through
 * ValueEvents into the same writer. Callers keep the order: a Key before each value in an object,
 * and an End for each Start.
 */
#include "codes/JsonWriter.h"

#include "codes/Utf8.h"

namespace {

rapidjson::SizeType Length(std::string_view text)
{
    return static_cast<rapidjson::SizeType>(text.size());
}

// Calls write(data, length) with `text` where it lies when it is UTF-8 (the
// common case), else with its repaired copy.
template <typename Write>
bool AsUtf8(std::string_view text, Write write)
{
    if (Utf8::IsValid(text))
        return write(text.data(), Length(text));
    // The copy need only live until `write` returns, as the writer puts the characters into its
    // own buffer.
    const std::string repaired = Utf8::Repaired(text);
    return write(repaired.data(), Length(repaired));
}

// Writes a Json::Value's events through the writer, repairing its strings
// as JsonWriter::String does.
class ValueEvents {
public:
    explicit ValueEvents(JsonWriter::Writer& writer) : m_writer(writer) {}

    bool Null() { return m_writer.Null(); }
    bool Bool(bool value) { return m_writer.Bool(value); }
    bool Int(int number) { return m_writer.Int(number); }
    bool Uint(unsigned number) { return m_writer.Uint(number); }
    bool Int64(int64_t number) { return m_writer.Int64(number); }
    bool Uint64(uint64_t number) { return m_writer.Uint64(number); }
    bool Double(double number) { return m_writer.Double(number); }
    // RawValue writes the digits bare; the writer's own RawNumber would put them in quotes.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        return m_writer.RawValue(text, length, rapidjson::kNumberType);
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        return AsUtf8({text, length}, [this](const char* d, rapidjson::SizeType n) { return m_writer.String(d, n); });
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        return AsUtf8({text, length}, [this](const char* d, rapidjson::SizeType n) { return m_writer.Key(d, n); });
    }
    bool StartObject() { return m_writer.StartObject(); }
    // The member count is dropped here, as the writer keeps its own for each level.
    bool EndObject(rapidjson::SizeType) { return m_writer.EndObject(); }
    bool StartArray() { return m_writer.StartArray(); }
    bool EndArray(rapidjson::SizeType) { return m_writer.EndArray(); }

private:
    JsonWriter::Writer& m_writer;
};

}  // namespace

// The writer keeps a pointer to m_buffer, which is declared before it and so is built first and
// destroyed last.
JsonWriter::JsonWriter() : m_writer(m_buffer) {}

JsonWriter& JsonWriter::StartObject()
{
    m_writer.StartObject();
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    m_writer.EndObject();
    return *this;
}

JsonWriter& JsonWriter::StartArray()
{
    m_writer.StartArray();
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    m_writer.EndArray();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    AsUtf8(name, [this](const char* d, rapidjson::SizeType n) { return m_writer.Key(d, n); });
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text)
{
    AsUtf8(text, [this](const char* d, rapidjson::SizeType n) { return m_writer.String(d, n); });
    return *this;
}

JsonWriter& JsonWriter::Integer(int64_t number)
{
    m_writer.Int64(number);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    m_writer.Bool(value);
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    m_writer.Null();
    return *this;
}

// Accept walks the value depth first, so a whole tree can stand wherever a single value may.
JsonWriter& JsonWriter::Value(const Json::Value& value)
{
    ValueEvents events(m_writer);
    value.Accept(events);
    return *this;
}

// Text that starts with a quote passes as a string and may also stand as a key; anything else,
// such as 12 or {}, goes in as kNullType whatever it is. The empty check comes first because
// front() needs a character.
JsonWriter& JsonWriter::Raw(std::string_view json)
{
    // The type only tells a key's place from a value's.
    const rapidjson::Type type = !json.empty() && json.front() == '"' ? rapidjson::kStringType
                                                                      : rapidjson::kNullType;
    m_writer.RawValue(json.data(), json.size(), type);
    return *this;
}
