#pragma once

#include <p11-kit/pkcs11.h>

#include <openssl/evp.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// What the token layer's operation files share: the sizes it reads and
// writes with, attribute templates, the key digest and the new[] texts it
// hands out.
namespace tokenparts {

constexpr size_t kDigestLength = 20;
inline const unsigned char kPublicExponent[] = {0x01, 0x00, 0x01};

constexpr unsigned long kAttributeCapacity = 5000;
constexpr CK_ULONG kMaxObjects = 1000;
constexpr int kArmourCapacity = 8096;
constexpr CK_ULONG kIdLength = 20;
constexpr CK_ULONG kGeneratedModulusBits = 1024;

inline CK_BBOOL kTrue = CK_TRUE;

inline CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG length)
{
    return CK_ATTRIBUTE{type, const_cast<void*>(value), length};
}

inline bool Sha1(const unsigned char* data, size_t length, unsigned char digest[kDigestLength])
{
    unsigned int digestLength = 0;
    return EVP_Digest(data, length, digest, &digestLength, EVP_sha1(), nullptr) == 1
        && digestLength == kDigestLength;
}

// SHA-1 of the modulus followed by the public exponent 01 00 01.
inline bool KeyDigest(const std::vector<unsigned char>& modulus, unsigned char digest[kDigestLength])
{
    std::vector<unsigned char> bytes(modulus);
    bytes.insert(bytes.end(), std::begin(kPublicExponent), std::end(kPublicExponent));
    return Sha1(bytes.data(), bytes.size(), digest);
}

// A new[] copy of `text` with its terminating zero, for the callers' out-parameters.
inline char* NewText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

inline void SetOut(char** out, const std::string& text)
{
    if (out != nullptr)
        *out = NewText(text);
}

// Hands a text over to an out-parameter, or drops it when there is none.
inline void GiveOut(char** out, std::unique_ptr<char[]>& text)
{
    if (out != nullptr)
        *out = text.release();
}

}  // namespace tokenparts
