// The escaping of event texts: only ASCII letters, digits and \uXXXX come
// out, and reading the escapes back gives the text (valid UTF-8), or valid
// UTF-8 at least (a text with bytes that are not).
#include <cassert>
#include <cstdint>
#include <string>

#include "bridge/event/JavaScriptEscape.h"
#include "fuzz/Utf8.h"

namespace {

bool IsLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text a JavaScript engine reads from the literal; asserts its form.
std::string Unescape(const std::string& literal)
{
    std::string text;
    uint32_t high = 0;  // a pending high surrogate
    for (size_t i = 0; i < literal.size();) {
        if (IsLetterOrDigit(literal[i])) {
            assert(high == 0);
            text += literal[i++];
            continue;
        }
        assert(literal.compare(i, 2, "\\u") == 0 && i + 6 <= literal.size());
        uint32_t unit = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
            const char c = literal[k];
            assert((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
            unit = unit * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        }
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            assert(high == 0);
            high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            assert(high != 0);
            AppendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
        } else {
            assert(high == 0);
            AppendUtf8(text, unit);
        }
    }
    assert(high == 0);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(std::string(reinterpret_cast<const char*>(data), size).c_str());
    const std::string back = Unescape(escapeForJavaScript(text.c_str()));
    if (fuzz::Utf8Characters(text) >= 0) {
        assert(back == text);
    } else {
        assert(fuzz::Utf8Characters(back) >= 0);
    }
    return 0;
}
