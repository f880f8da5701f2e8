// The copying of script arguments and the integer rule, against a reading
// of their own: a text copy ends at its first NUL, numbers follow the rule.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "bridge/CallArguments.h"
#include "bridge/NPVariantToInt.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// atoi's reading of the text up to its first NUL, saturated.
int32_t ExpectedFromText(const std::string& bytes)
{
    const std::string text(bytes.c_str());
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) {
        return 0;
    }
    bool negative = false;
    // At most one sign is taken, so "+-5" stops at the '-' and reads as 0.
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap at 2^40 keeps long digit runs from overflowing, yet lies far enough above kMax
        // that the final clamp still saturates.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::max<long long>(kMin, std::min<long long>(kMax, value)));
}

int32_t ExpectedFromDouble(double value)
{
    // The cast is undefined for NaN and for results outside int32_t, so these are sorted out first
    // and all give kMin, large positive values included. The bounds allow for truncation toward
    // zero: -2147483648.5 still casts to kMin.
    if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) {
        return kMin;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    NPVariant value{};
    // The first input byte picks the type and the rest is the payload. Types other than integer,
    // double and string carry no payload and must read as -1.
    value.type = static_cast<NPVariantType>(data[0] % 8);
    int32_t expected = -1;
    switch (value.type) {
    case NPVariantType_Int32:
        std::memcpy(&value.value.intValue, bytes.data(), std::min(bytes.size(), sizeof(int32_t)));
        expected = value.value.intValue;
        break;
    case NPVariantType_Double:
        std::memcpy(&value.value.doubleValue, bytes.data(), std::min(bytes.size(), sizeof(double)));
        expected = ExpectedFromDouble(value.value.doubleValue);
        break;
    case NPVariantType_String:
        // The variant points into bytes without copying, so bytes has to outlive it. The length
        // counts any NULs inside, whereas the expected number stops at the first.
        value.value.stringValue.UTF8Characters = bytes.data();
        value.value.stringValue.UTF8Length = static_cast<uint32_t>(bytes.size());
        expected = ExpectedFromText(bytes);
        break;
    default:
        break;
    }
    assert(NPVariant_To_Int(value) == expected);

    // Texts and numbers share one index: the text is 0, the number 1 and the empty text 2.
    if (value.type == NPVariantType_String) {
        CallArguments arguments;
        assert(arguments.AddText(value.value.stringValue));
        arguments.AddNumber(expected);
        assert(std::string(arguments.Text(0)) == std::string(bytes.c_str()));
        assert(arguments.Number(1) == expected);
        // A string with no bytes behind it reads as the empty text.
        NPString none{nullptr, static_cast<uint32_t>(bytes.size())};
        // The length stays that of the input, so a null pointer is tried together with a nonzero
        // length.
        assert(arguments.AddText(none));
        assert(arguments.Text(2)[0] == '\0');
    }
    return 0;
}
