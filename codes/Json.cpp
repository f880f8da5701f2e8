/*
 * Reads UTF-8 JSON text into a RapidJSON document, writes values back as text and looks up typed
 * members. Both parse entries meet in Read, which checks the encoding of the whole text and then
 * hands a Reading to the document's Populate. Populate calls the Reading back, and it runs the
 * RapidJSON reader, whose events pass through CheckedEvents into the same document. A refused
 * event stops the reader, and its cause is kept as a Fault for the error message.
 */
#include "codes/Json.h"

#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "codes/JsonWriter.h"
#include "codes/Utf8.h"

namespace {

using rapidjson::SizeType;

// Passes the reader's events on to the document being built, counting the
// nesting and checking the strings that escapes may have spoilt.
class CheckedEvents {
public:
    CheckedEvents(Json::Document& document, unsigned depthLimit)
        : m_document(document), m_depthLimit(depthLimit)
    {
    }

    Json::Fault fault() const { return m_fault; }

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int number) { return m_document.Int(number); }
    bool Uint(unsigned number) { return m_document.Uint(number); }
    bool Int64(int64_t number) { return m_document.Int64(number); }
    bool Uint64(uint64_t number) { return m_document.Uint64(number); }
    bool Double(double number) { return m_document.Double(number); }
    // Completes the handler interface; the reader calls it only under its numbers-as-strings flag,
    // which neither Parse call here sets.
    bool RawNumber(const char* text, SizeType length, bool copy)
    {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const char* text, SizeType length, bool copy)
    {
        return Unspoilt(text, length) && m_document.String(text, length, copy);
    }
    bool Key(const char* text, SizeType length, bool copy)
    {
        return Unspoilt(text, length) && m_document.Key(text, length, copy);
    }
    bool StartObject() { return Deeper() && m_document.StartObject(); }
    bool EndObject(SizeType members)
    {
        --m_depth;
        return m_document.EndObject(members);
    }
    bool StartArray() { return Deeper() && m_document.StartArray(); }
    bool EndArray(SizeType elements)
    {
        --m_depth;
        return m_document.EndArray(elements);
    }

private:
    // Counts a level before the document opens it, so a refused one is not built: with a limit of
    // 64 the 65th nested bracket stops the reader. EndObject and EndArray give the level back.
    bool Deeper()
    {
        if (++m_depth <= m_depthLimit)
            return true;
        m_fault = Json::Fault::kTooDeep;
        return false;
    }

    // The text itself was checked whole before; only a \u escape of a lone
    // surrogate (encoded as ED A0-BF ..) can make a string that is not UTF-8.
    bool Unspoilt(const char* text, SizeType length)
    {
        // Strings without an ED byte skip the full check. A hit alone proves nothing: ED 95 9C is
        // the Hangul U+D55C and passes, while ED B0 80, the form of U+DC00, fails.
        if (!std::memchr(text, 0xED, length) || Utf8::IsValid({text, length}))
            return true;
        m_fault = Json::Fault::kEncoding;
        return false;
    }

    Json::Document& m_document;
    unsigned m_depthLimit;
    unsigned m_depth = 0;
    Json::Fault m_fault = Json::Fault::kNone;
};

// Runs the reader for Document::Populate, which takes the built value: a
// copying reading of the text, or one in place.
template <bool kInPlace>
class Reading {
public:
    Reading(const std::string& text, unsigned depthLimit) : m_text(text), m_depthLimit(depthLimit) {}

    bool operator()(Json::Document& document)
    {
        CheckedEvents events(document, m_depthLimit);
        rapidjson::Reader reader;
        // The cast below only drops a const that Read added: this branch is built for ParseInPlace
        // alone, whose string may be changed.
        if constexpr (kInPlace) {
            // ParseInPlace's own text: unescaped strings are written no
            // further than where they were read, and ended by a NUL there.
            rapidjson::InsituStringStream stream(const_cast<char*>(m_text.c_str()));
            m_result = reader.Parse<rapidjson::kParseInsituFlag>(stream, events);
            m_end = stream.Tell();
        } else {
            rapidjson::StringStream stream(m_text.c_str());
            m_result = reader.Parse(stream, events);
            m_end = stream.Tell();
        }
        // Copied out here because `events` ends with this call, while Error() is asked after
        // Populate has returned.
        m_fault = events.fault();
        // The stream stops at a NUL byte, which is never valid here.
        m_whole = m_end == m_text.size();
        return Ok();
    }

    // Populate takes the built value only when this is true. For [1], a NUL and an x, the reader
    // succeeds at offset 3 of 5, so the value is dropped.
    bool Ok() const { return m_result && m_whole; }

    // Our own faults come first: RapidJSON reports a refused event only as a terminated parse,
    // which would hide the reason.
    Json::Error Error() const
    {
        if (m_fault == Json::Fault::kTooDeep)
            return {m_fault, m_result.Offset(),
                    "The JSON nests deeper than " + std::to_string(m_depthLimit) + " levels."};
        if (m_fault == Json::Fault::kEncoding)
            return {m_fault, m_result.Offset(), "A JSON string escapes a lone surrogate."};
        if (m_result && !m_whole)
            return {Json::Fault::kSyntax, m_end, "The JSON text holds a NUL byte."};
        return {Json::Fault::kSyntax, m_result.Offset(), rapidjson::GetParseError_En(m_result.Code())};
    }

private:
    const std::string& m_text;
    unsigned m_depthLimit;
    rapidjson::ParseResult m_result;
    size_t m_end = 0;
    Json::Fault m_fault = Json::Fault::kNone;
    bool m_whole = false;
};

template <bool kInPlace>
bool Read(const std::string& text, Json::Document& into, Json::Error& error, unsigned depthLimit)
{
    into.SetNull();
    // Must come before the reader, which by default does not validate encoding and, in place,
    // rewrites the bytes.
    const size_t bad = Utf8::FirstInvalid(text);
    if (bad != text.size()) {
        error = {Json::Fault::kEncoding, bad, "The JSON text is not UTF-8."};
        return false;
    }
    Reading<kInPlace> reading(text, depthLimit);
    into.Populate(reading);
    if (reading.Ok())
        return true;
    into.SetNull();
    error = reading.Error();
    return false;
}

}  // namespace

bool Json::Parse(const std::string& text, Document& into, Error& error, unsigned depthLimit)
{
    return Read<false>(text, into, error, depthLimit);
}

bool Json::ParseInPlace(std::string& text, Document& into, Error& error, unsigned depthLimit)
{
    // Room is made before reading, since a later move would leave the document's strings pointing
    // at freed bytes. Size 90 needs 106, so a capacity of 100 moves the text.
    if (text.capacity() < text.size() + kReadAhead)
        text.reserve(text.size() + kReadAhead);
    return Read<true>(text, into, error, depthLimit);
}

std::string Json::Write(const Value& value)
{
    JsonWriter writer;
    writer.Value(value);
    return writer.TakeText();
}

const Json::Value* Json::Member(const Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const Value* found = nullptr;
    // No early exit, as the last match has to win: {"a":1,"a":2} gives 2. Lengths are compared
    // too, so a name holding a NUL does not match its first part.
    for (const auto& member : object.GetObject()) {
        if (View(member.name) == std::string_view(name))
            found = &member.value;
    }
    return found;
}

// The view points at the value's own characters, so it lasts only while the document (and, after
// ParseInPlace, the text) stays unchanged. An empty string gives an empty view, not nullopt.
std::optional<std::string_view> Json::String(const Value& object, const char* name)
{
    const Value* member = Member(object, name);
    if (!member || !member->IsString())
        return std::nullopt;
    return View(*member);
}

// Takes only numbers held as integers within int64_t: 1.0 is read as a double and
// 9223372036854775808 is one too large, so both give nullopt.
std::optional<int64_t> Json::Integer(const Value& object, const char* name)
{
    const Value* member = Member(object, name);
    if (!member || !member->IsInt64())
        return std::nullopt;
    return member->GetInt64();
}

std::optional<bool> Json::Bool(const Value& object, const char* name)
{
    const Value* member = Member(object, name);
    if (!member || !member->IsBool())
        return std::nullopt;
    return member->GetBool();
}
