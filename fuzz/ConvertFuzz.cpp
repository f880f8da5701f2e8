// Hex and code-page conversions of page texts: no memory error, the hex
// round trip gives the bytes back, and no conversion grows its text beyond
// what its form allows.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/CConvert.h"

namespace {

void CheckHex(const std::string& text)
{
    CConvert::Bytes bytes;
    int count = -1;
    if (CConvert::Hex2Bin(text.c_str(), bytes, &count) != 0) {
        return;
    }
    assert(count >= 0 && static_cast<size_t>(count) * 2 == text.size());
    CConvert::Text hex;
    if (CConvert::Bin2Hex(bytes.get(), count, hex) != 0) {
        return;
    }
    std::string upper = text;
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    assert(upper == hex.get());
    assert(CConvert::ToHex(bytes.get(), static_cast<size_t>(count)) == upper);
}

// A one-to-one page conversion: the text keeps its length up to its NUL.
void CheckMap(char* (*convert)(const char*, int), const std::string& text)
{
    std::unique_ptr<char[]> out(convert(text.c_str(), static_cast<int>(text.size())));
    assert(out && std::strlen(out.get()) <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string terminated(text.c_str());  // as the plug-in gets it: cut at a NUL
    CheckHex(terminated);
    CheckMap(&CConvert::ISO2Win, terminated);
    CheckMap(&CConvert::Win2ISO, terminated);
    CheckMap(&CConvert::Win2MACOS, terminated);
    CheckMap(&CConvert::UTF82MACOS, terminated);
    std::unique_ptr<char[]> ssl(CConvert::SSL2ISO(terminated.c_str(), static_cast<int>(terminated.size())));
    assert(ssl && std::strlen(ssl.get()) <= terminated.size());
    CConvert::Bytes utf16;
    int count = 0;
    if (CConvert::ISO2UTF16(terminated.c_str(), utf16, &count) == 0) {
        assert(static_cast<size_t>(count) == 2 * terminated.size());
    }
    unsigned char byte = 0;
    CConvert::HexToByte(terminated.c_str(), &byte);
    return 0;
}
