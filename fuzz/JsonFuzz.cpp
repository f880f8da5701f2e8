// The JSON reader on any bytes (qomet-native's frames and the demo bank's
// bodies come from outside): no memory error; what it reads writes back as
// UTF-8 that reads again, to the same text where it holds no fractions (a
// double may read back one unit off); repairing any bytes gives UTF-8.
#include <cassert>
#include <cstdint>
#include <string>

#include "codes/Json.h"
#include "codes/Utf8.h"

namespace {

bool HoldsDouble(const Json::Value& value)
{
    if (value.IsDouble())
        return true;
    if (value.IsArray()) {
        for (const Json::Value& element : value.GetArray())
            if (HoldsDouble(element))
                return true;
    }
    if (value.IsObject()) {
        for (const auto& member : value.GetObject())
            if (HoldsDouble(member.value))
                return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string repaired = Utf8::Repaired(text);
    assert(Utf8::IsValid(repaired));
    assert(Utf8::IsValid(text) == (repaired == text));

    Json::Document document;
    Json::Error error;
    if (!Json::Parse(text, document, error, 16)) {
        assert(document.IsNull() && error.fault != Json::Fault::kNone);
        return 0;
    }
    const std::string written = Json::Write(document);
    assert(Utf8::IsValid(written));
    Json::Document again;
    assert(Json::Parse(written, again, error, 16));
    assert(HoldsDouble(document) || Json::Write(again) == written);
    return 0;
}
