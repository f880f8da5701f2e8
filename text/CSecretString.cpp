/*
 * Holds a secret text in a buffer whose deleter wipes it. Changes to the text build a complete new
 * buffer first and then swap it in through Replace, so the old bytes are wiped at the moment they
 * are let go.
 */
#include "text/CSecretString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

void CSecretString::Shredder::operator()(char* bytes) const
{
    // OPENSSL_cleanse is used because a memset just before delete may be optimised away. The
    // capacity includes the terminator.
    OPENSSL_cleanse(bytes, capacity);
    delete[] bytes;
}

CSecretString::Buffer CSecretString::Allocate(std::size_t length)
{
    return Buffer(new char[length + 1](), Shredder{length + 1});
}

CSecretString::CSecretString() : m_bytes(Allocate(0)) {}

CSecretString::CSecretString(const char* text) : CSecretString()
{
    if (text)
        Assign(text, std::strlen(text));
}

CSecretString::CSecretString(const char* bytes, std::size_t length) : CSecretString()
{
    Assign(bytes, length);
}

CSecretString::CSecretString(const CSecretString& other) : CSecretString(other.data(), other.size()) {}

// The moved-from object keeps a valid empty text.
CSecretString::CSecretString(CSecretString&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, Allocate(0))), m_size(std::exchange(other.m_size, 0))
{
}

CSecretString& CSecretString::operator=(const CSecretString& other)
{
    if (this != &other)
        Assign(other.data(), other.size());
    return *this;
}

CSecretString& CSecretString::operator=(CSecretString&& other) noexcept
{
    if (this != &other) {
        m_bytes = std::exchange(other.m_bytes, Allocate(0));
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

CSecretString& CSecretString::operator=(const char* text)
{
    if (text)
        Assign(text, std::strlen(text));
    else
        clear();
    return *this;
}

CSecretString::~CSecretString() = default;

void CSecretString::Replace(Buffer next, std::size_t length)
{
    // The move assignment frees the old array with the old Shredder and only then takes over the
    // new one, so each buffer is wiped over its own capacity.
    m_bytes = std::move(next);
    m_size = length;
}

void CSecretString::Assign(const char* bytes, std::size_t length)
{
    // The old buffer lives until Replace, so `bytes` may point into the current text.
    Buffer next = Allocate(length);
    if (length)
        std::memcpy(next.get(), bytes, length);
    Replace(std::move(next), length);
}

void CSecretString::Append(const char* bytes, std::size_t length)
{
    Buffer next = Allocate(m_size + length);
    std::memcpy(next.get(), m_bytes.get(), m_size);
    if (length)
        std::memcpy(next.get() + m_size, bytes, length);
    Replace(std::move(next), m_size + length);
}

int CSecretString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // A va_list can be walked only once, so measuring uses a copy and writing uses the original.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed >= 0) {
        const auto length = static_cast<std::size_t>(needed);
        Buffer next = Allocate(length);
        std::vsnprintf(next.get(), length + 1, format, args);
        Replace(std::move(next), length);
    }
    va_end(args);
    return needed;
}

void CSecretString::clear()
{
    Replace(Allocate(0), 0);
}

bool CSecretString::operator==(const CSecretString& other) const
{
    // CRYPTO_memcmp reads m_size bytes of both buffers, so the sizes must be found equal first.
    return m_size == other.m_size && CRYPTO_memcmp(m_bytes.get(), other.m_bytes.get(), m_size) == 0;
}
