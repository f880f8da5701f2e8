/*
 * Fills the byte string from C strings, printf formats and the text catalogue. Null C strings
 * become empty text, and Format only wraps its arguments for FormatV.
 */
#include "text/String.h"

#include "text/CMyString.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <vector>

String::String(const char* text) : std::string(text ? text : "") {}

String::String(const unsigned char* text)
    : std::string(text ? reinterpret_cast<const char*>(text) : "") {}

String& String::operator=(const std::string& other)
{
    std::string::operator=(other);
    return *this;
}

String& String::operator=(const char* text)
{
    std::string::operator=(text ? text : "");
    return *this;
}

int String::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int produced = FormatV(format, args);
    va_end(args);
    return produced;
}

int String::FormatV(const char* format, va_list args)
{
    // Measuring uses up a va_list, so it runs on a copy and leaves args fresh for the second pass.
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0)
        return needed;
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    // The content changes only here, after both passes, so an argument may point into this string.
    // Formatting 42 with %d needs 2 bytes and a buffer of 3.
    assign(buffer.data(), static_cast<size_t>(needed));
    // The working copy keeps nothing of what was formatted.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return needed;
}

String& String::Insert(int, const String& text)
{
    append(text);
    return *this;
}

bool String::LoadString(int id)
{
    const char* text = CMyString::Text(id);
    if (!text)
        return false;
    assign(text);
    return true;
}
