#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// A PIN or password: bytes that never outlive their use. Every change moves
// the text to a buffer of its own and overwrites the old one, and the last
// buffer is overwritten when the object dies, so no copy is left behind in
// freed memory. The text is always NUL-terminated for the token layer.
class CSecretString {
public:
    CSecretString();
    explicit CSecretString(const char* text);  // null gives the empty text
    CSecretString(const char* bytes, std::size_t length);
    CSecretString(const CSecretString& other);
    CSecretString(CSecretString&& other) noexcept;
    CSecretString& operator=(const CSecretString& other);
    CSecretString& operator=(CSecretString&& other) noexcept;
    CSecretString& operator=(const char* text);
    ~CSecretString();

    void Assign(const char* bytes, std::size_t length);
    void Append(const char* bytes, std::size_t length);
    // printf-style formatting replacing the text, written straight into the
    // new buffer; returns the bytes produced, negative (text kept) on a
    // formatting error.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Overwrites the text and leaves it empty.
    void clear();

    const char* c_str() const { return m_bytes.get(); }
    const char* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {m_bytes.get(), m_size}; }

    // Compares in time that depends on the lengths only.
    bool operator==(const CSecretString& other) const;
    bool operator!=(const CSecretString& other) const { return !(*this == other); }

private:
    // The buffer's bytes are overwritten before it is freed.
    struct Shredder {
        std::size_t capacity;
        void operator()(char* bytes) const;
    };
    using Buffer = std::unique_ptr<char[], Shredder>;

    static Buffer Allocate(std::size_t length);
    void Replace(Buffer next, std::size_t length);

    Buffer m_bytes;
    std::size_t m_size = 0;
};
