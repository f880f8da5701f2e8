/*
 * Turns a javascript: URL back into the string that the page function would have received. Decode
 * undoes the percent escapes first, matches the fixed text around the literal, and passes the rest
 * to DecodeLiteral, which undoes the JavaScript escapes. The characters pass through Utf16Writer
 * as UTF-16 units, so that a surrogate pair written as two escapes still comes out as one UTF-8
 * character. The caller's text is written on success alone.
 */
#include "host/CEventScript.h"

#include <cstdint>

#include "codes/Hex.h"
#include "codes/Utf8.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The number of `digits` hex digits at `at`, or -1.
long HexNumber(const std::string& text, size_t at, size_t digits)
{
    if (at + digits > text.size()) {
        return -1;
    }
    long value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const unsigned char digit = Hex::DigitValue(text[at + i]);
        if (digit == Hex::kNotADigit) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

bool IsHigh(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLow(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Collects the literal's UTF-16 units and writes them out as UTF-8, pairing
// surrogates; a surrogate without its partner becomes U+FFFD.
class Utf16Writer {
public:
    explicit Utf16Writer(std::string& out) : m_out(out) {}
    // A high surrogate at the very end of the literal is still waiting here and goes out as
    // U+FFFD.
    ~Utf16Writer() { Flush(); }

    void Unit(uint32_t unit)
    {
        // Units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one character of four
        // UTF-8 bytes.
        if (m_high && IsLow(unit)) {
            Utf8::Append(m_out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
            m_high = 0;
            return;
        }
        // Whatever did not complete the pair ends the wait: after two high surrogates in a row the
        // first becomes U+FFFD and the second waits in its turn.
        Flush();
        if (IsHigh(unit)) {
            m_high = unit;
        } else {
            Utf8::Append(m_out, IsLow(unit) ? kReplacement : unit);
        }
    }

    // A byte of the URL that is no escape: the engine reads it as Latin-1.
    void Byte(char c)
    {
        Unit(static_cast<unsigned char>(c));
    }

private:
    void Flush()
    {
        if (m_high) {
            Utf8::Append(m_out, kReplacement);
            m_high = 0;
        }
    }

    std::string& m_out;
    uint32_t m_high = 0;
};

char SimpleEscape(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'v': return '\v';
    case '0': return '\0';
    default: return c;
    }
}

}  // namespace

bool CEventScript::Decode(const std::string& url, const std::string& function, std::string& text)
{
    const std::string script = PercentDecode(url);
    const std::string head = "javascript:" + function + "('";
    const std::string tail = "')";
    // The size check comes first: it keeps head and tail from overlapping and the subtraction
    // below from wrapping around.
    if (script.size() < head.size() + tail.size() || script.compare(0, head.size(), head) != 0 ||
        script.compare(script.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    return DecodeLiteral(script.substr(head.size(), script.size() - head.size() - tail.size()), text);
}

std::string CEventScript::PercentDecode(const std::string& url)
{
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is, so "%4" and "%zz" pass
        // through unchanged.
        const long byte = url[i] == '%' ? HexNumber(url, i + 1, 2) : -1;
        if (byte >= 0) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

bool CEventScript::DecodeLiteral(const std::string& literal, std::string& text)
{
    std::string out;
    {
        // The inner block ends the writer's life before out is copied, as its destructor may still
        // append to out.
        Utf16Writer writer(out);
        for (size_t i = 0; i < literal.size(); ++i) {
            const char c = literal[i];
            if (c == '\'' || c == '\n' || c == '\r') {
                return false;  // the literal would have ended there
            }
            if (c != '\\') {
                writer.Byte(c);
                continue;
            }
            if (++i == literal.size()) {
                return false;
            }
            const char kind = literal[i];
            const size_t digits = kind == 'u' ? 4 : kind == 'x' ? 2 : 0;
            if (digits == 0) {
                writer.Unit(static_cast<unsigned char>(SimpleEscape(kind)));
                continue;
            }
            const long unit = HexNumber(literal, i + 1, digits);
            if (unit < 0) {
                return false;
            }
            writer.Unit(static_cast<uint32_t>(unit));
            // Skips the digits alone; the loop's own increment steps past the kind letter.
            i += digits;
        }
    }
    text = out;
    return true;
}
