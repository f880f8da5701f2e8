// The order parser on any order text: no memory error, and the rows shown
// never hold more bytes than the order itself.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "ui/COrderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const String order(reinterpret_cast<const char*>(data), size);
    const size_t parsed = strnlen(order.c_str(), order.size());  // the parse ends at a zero byte
    COrderParser parser;
    parser.Parse(order, size);
    size_t shown = parser.MultilineText().size();
    for (const auto& row : parser.Rows()) {
        shown += row.parameter.size() + row.value.size();
    }
    assert(shown <= parsed);
    return 0;
}
