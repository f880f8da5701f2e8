#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codes/Hex.h"

namespace {

// The digit's value by the alphabet itself, for checking the tables.
int Expected(unsigned char c)
{
    const char* digits = "0123456789ABCDEF";
    const char* lower = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (c == static_cast<unsigned char>(digits[i]) || c == static_cast<unsigned char>(lower[i]))
            return i;
    }
    return -1;
}

}  // namespace

TEST(Hex, EveryPairOfBytesDecodesAsItsTwoDigits)
{
    for (unsigned first = 0; first < 256; ++first) {
        const int high = Expected(static_cast<unsigned char>(first));
        EXPECT_EQ(Hex::DigitValue(static_cast<char>(first)), high < 0 ? Hex::kNotADigit : high) << first;
        for (unsigned second = 0; second < 256; ++second) {
            const int low = Expected(static_cast<unsigned char>(second));
            const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
            unsigned char byte = 0;
            const bool decoded = Hex::DecodeInto(pair, 1, &byte);
            ASSERT_EQ(decoded, high >= 0 && low >= 0) << first << " " << second;
            if (decoded) {
                ASSERT_EQ(byte, high * 16 + low) << first << " " << second;
            }
        }
    }
}

TEST(Hex, AFaultAnywhereInALongTextIsFound)
{
    std::vector<unsigned char> bytes(3 * 4096 + 7);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37);
    const std::string text = Hex::Encode(bytes);
    EXPECT_EQ(Hex::Decode(text), bytes);
    const size_t places[] = {0, 1, 2 * 4096 - 1, 2 * 4096, 2 * 3 * 4096 + 3, text.size() - 1};
    for (size_t at : places) {
        SCOPED_TRACE(at);
        std::string spoilt = text;
        spoilt[at] = 'g';
        EXPECT_EQ(Hex::Decode(spoilt), std::nullopt);
        spoilt[at] = '\0';
        EXPECT_EQ(Hex::Decode(spoilt), std::nullopt);
    }
    EXPECT_EQ(Hex::Decode(text.substr(1)), std::nullopt) << "odd length";
    EXPECT_EQ(Hex::Decode(""), std::vector<unsigned char>());
}
