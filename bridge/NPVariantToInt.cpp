/*
 * Reduces a script value to a 32-bit integer, with a defined result for every input. The variant's
 * type selects the path, and whatever is neither number nor text, such as a boolean or null, gives
 * -1.
 */
#include "bridge/NPVariantToInt.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

int32_t FromDouble(double value)
{
    // Cutting off the fraction first lets 2147483647.5 still fit. NaN and values beyond either end
    // give the minimum: 3e9 becomes -2147483648, whereas the text "3000000000" becomes 2147483647.
    const double truncated = std::trunc(value);
    if (std::isnan(truncated) || truncated < std::numeric_limits<int32_t>::min() ||
        truncated > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(truncated);
}

// atoi's reading, without its undefined result on overflow: the value is
// saturated to the 32-bit range instead.
int32_t FromText(const NPString& text)
{
    // strtoll needs a terminating NUL, which an NPString need not have. "12abc" gives 12 and "abc"
    // gives 0.
    const std::string copy(text.UTF8Characters ? text.UTF8Characters : "", text.UTF8Characters ? text.UTF8Length : 0);
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t NPVariant_To_Int(const NPVariant& value)
{
    switch (value.type) {
    case NPVariantType_Int32:
        return value.value.intValue;
    case NPVariantType_Double:
        return FromDouble(value.value.doubleValue);
    case NPVariantType_String:
        return FromText(value.value.stringValue);
    default:
        return -1;
    }
}
