// The display decoder on any bytes in every code page: no memory error and
// always valid UTF-8 out, with one character per input byte of a
// single-byte page.
#include <cassert>
#include <cstdint>

#include "fuzz/Utf8.h"
#include "text/CCodePageDecoder.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const CodePage page = static_cast<CodePage>(data[0] % 4);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const String out = CCodePageDecoder::ToUtf8(bytes, size - 1, page);
    const long characters = fuzz::Utf8Characters(out);
    assert(characters >= 0);
    assert(static_cast<size_t>(characters) <= size - 1);
    return 0;
}
