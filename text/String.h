#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <utility>

// The program's text: a byte string. Catalogue texts are UTF-8; converted
// texts are in one of the Central European code pages. Lengths are bytes.
// Turning bytes into toolkit text happens only where a control shows them.
class String : public std::string {
public:
    String() = default;
    String(const char* text);
    String(const unsigned char* text);
    String(const std::string& other) : std::string(other) {}
    String(std::string&& other) noexcept : std::string(std::move(other)) {}
    String(const char* bytes, size_t length) : std::string(bytes, length) {}

    using std::string::operator=;
    String& operator=(const std::string& other);
    String& operator=(const char* text);  // null gives the empty text

    // printf-style formatting replacing the content; returns the number of
    // bytes produced, negative on a formatting error.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char* format, va_list args);

    int GetLength() const { return static_cast<int>(size()); }

    // Appends `text`; `position` is accepted for the callers' sake and unused.
    String& Insert(int position, const String& text);

    // Loads the catalogue text at exactly `id`; false (content kept) when
    // that identifier carries no text.
    bool LoadString(int id);
};
