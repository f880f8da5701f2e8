// The order parser on any order text: no memory error, and the rows shown
// never hold more bytes than the order itself. A batch heading ("ZLECENIE 123")
// stands for its separator, which may be shorter once the count has three
// digits; it counts as the separator's bytes.
#include <cassert>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "ui/COrderParser.h"

namespace {

constexpr size_t kSeparatorBytes = sizeof("_ZLECENIE_|") - 1;

bool IsHeading(const COrderParser::Row& row)
{
    static const String prefix("ZLECENIE ");
    if (!row.value.empty() || row.parameter.compare(0, prefix.size(), prefix) != 0
        || row.parameter.size() == prefix.size())
        return false;
    for (size_t i = prefix.size(); i < row.parameter.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(row.parameter[i])))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const String order(reinterpret_cast<const char*>(data), size);
    const size_t parsed = strnlen(order.c_str(), order.size());  // the parse ends at a zero byte
    COrderParser parser;
    parser.Parse(order, size);
    size_t shown = parser.MultilineText().size();
    for (const auto& row : parser.Rows()) {
        shown += IsHeading(row) ? kSeparatorBytes : row.parameter.size() + row.value.size();
    }
    assert(shown <= parsed);
    return 0;
}
