// The origin of any page URL: an origin's normal form is its own origin,
// a list of it allows the URL, and nothing but bare origins enters a list.
#include <cassert>
#include <cstdint>
#include <string>

#include "platform/AllowedOrigins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string origin = AllowedOrigins::OriginOf(url);
    const AllowedOrigins asList(url);
    for (const std::string& entry : asList.origins()) {
        assert(AllowedOrigins::OriginOf(entry) == entry);
    }
    if (origin.empty()) {
        assert(!asList.Allows(url));
        return 0;
    }
    assert(AllowedOrigins::OriginOf(origin) == origin);
    assert(origin.find_first_of("?#\\@ ") == std::string::npos);
    assert(AllowedOrigins(origin).Allows(url));
    return 0;
}
