// The escaping of event texts: only ASCII letters, digits and \uXXXX come
// out, and the page function reads the text back (valid UTF-8), or valid
// UTF-8 at least (a text with bytes that are not).
#include <cassert>
#include <cstdint>
#include <string>

#include "bridge/event/JavaScriptEscape.h"
#include "fuzz/Utf8.h"
#include "host/CEventScript.h"

namespace {

bool IsLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Letters, digits and \uXXXX escapes with upper-case hex, nothing else.
bool HasEscapedForm(const std::string& literal)
{
    for (size_t i = 0; i < literal.size();) {
        if (IsLetterOrDigit(literal[i])) {
            ++i;
            continue;
        }
        if (literal.compare(i, 2, "\\u") != 0 || i + 6 > literal.size())
            return false;
        for (size_t k = i + 2; k < i + 6; ++k)
            if (!IsUpperHex(literal[k]))
                return false;
        i += 6;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(std::string(reinterpret_cast<const char*>(data), size).c_str());
    const std::string literal = escapeForJavaScript(text.c_str());
    assert(HasEscapedForm(literal));
    std::string back;
    const bool read = CEventScript::Decode("javascript:QOMET_callback_native2js('" + literal + "')",
                                           "QOMET_callback_native2js", back);
    assert(read);
    if (fuzz::Utf8Characters(text) >= 0) {
        assert(back == text);
    } else {
        assert(fuzz::Utf8Characters(back) >= 0);
    }
    return 0;
}
