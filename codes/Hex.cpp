#include "codes/Hex.h"

std::string Hex::Encode(const unsigned char* bytes, size_t count)
{
    if (!bytes)
        return std::string();
    std::string text(2 * count, '0');
    for (size_t i = 0; i < count; ++i)
        EncodeByte(&text[2 * i], bytes[i]);
    return text;
}

std::string Hex::Encode(const std::vector<unsigned char>& bytes)
{
    return Encode(bytes.data(), bytes.size());
}

std::string Hex::Encode(const std::string& bytes)
{
    return Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void Hex::EncodeByte(char* place, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    place[0] = kDigits[byte >> 4];
    place[1] = kDigits[byte & 0x0F];
}

std::optional<std::vector<unsigned char>> Hex::Decode(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const unsigned char high = DigitValue(text[i]);
        const unsigned char low = DigitValue(text[i + 1]);
        if (high == kNotADigit || low == kNotADigit)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return bytes;
}
