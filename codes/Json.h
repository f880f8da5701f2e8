#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// RapidJSON is configured once, on the qomet_codes target (std::string
// support, SIMD string scanning); include it only through this header, and
// read and write texts only through Json and JsonWriter (see
// codes/CMakeLists.txt).
#include <rapidjson/document.h>

// JSON, the one codec of messages: qomet-native's frames, the demo bank's
// bodies and answers, and the tests that speak to both. Reading checks what
// the library leaves open: the text is UTF-8 throughout, nothing follows
// the value, and nesting stops at a depth before anything deeper is built.
class Json {
public:
    using Value = rapidjson::Value;
    using Document = rapidjson::Document;

    // Deep enough for every message of ours; a hostile text goes no deeper.
    static constexpr unsigned kDepthLimit = 64;

    enum class Fault { kNone, kSyntax, kEncoding, kTooDeep };

    struct Error {
        Fault fault = Fault::kNone;
        size_t offset = 0;
        std::string message;  // English, for logs and the bank's answers
    };

    Json() = delete;

    // Reads `text` whole into `into`. On failure `into` is null and `error`
    // says what and where.
    static bool Parse(const std::string& text, Document& into, Error& error,
                      unsigned depthLimit = kDepthLimit);
    // The same, reading in place: the document's strings are `text`'s own
    // bytes (unescaped where they lie), so a large message is not copied
    // once more. `text` is changed by the reading and must outlive `into`.
    // The reader loads 16 aligned bytes at a time, up to kReadAhead past the
    // end: a text without that much room beyond its size is moved once to
    // get it.
    static constexpr size_t kReadAhead = 16;
    static bool ParseInPlace(std::string& text, Document& into, Error& error,
                             unsigned depthLimit = kDepthLimit);

    // The text of `value`, compact. Strings that are not UTF-8 are written
    // with U+FFFD in place of each bad sequence, so the text always is.
    static std::string Write(const Value& value);

    // Member `name` of `object`; nothing when `object` is no object or has
    // no such member. Of repeated names the last counts, as in the pages'
    // JSON.parse.
    static const Value* Member(const Value& object, const char* name);
    // Typed members; nothing when missing or of another type.
    static std::optional<std::string_view> String(const Value& object, const char* name);
    static std::optional<int64_t> Integer(const Value& object, const char* name);
    static std::optional<bool> Bool(const Value& object, const char* name);

    // The view of a string value (which may hold NULs).
    static std::string_view View(const Value& string)
    {
        return {string.GetString(), string.GetStringLength()};
    }
};
