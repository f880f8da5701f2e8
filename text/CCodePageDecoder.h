#pragma once

#include "text/CodePage.h"
#include "text/String.h"

// Decodes a byte text from its code page into UTF-8 for display. Every byte
// 0x80-0xFF of the single-byte pages has its character (German letters and
// signs included, not only the Polish ones); bytes below 0x80 are ASCII.
// A byte a page leaves undefined, and a malformed UTF-8 sequence, become
// U+FFFD, so the result is always valid UTF-8.
class CCodePageDecoder {
public:
    CCodePageDecoder() = delete;

    static String ToUtf8(const String& bytes, CodePage page);
    static String ToUtf8(const char* bytes, size_t length, CodePage page);
};
