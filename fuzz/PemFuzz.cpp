// The armour decoder on any text, and the encode/decode round trip of any
// bytes: no memory error, never more output than the buffer holds.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codes/Pem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int kind = data[0] % 4;  // 0 and 3 are no kind
    const char* text = reinterpret_cast<const char*>(data + 1);
    const unsigned int length = static_cast<unsigned int>(size - 1);

    // Decode: a buffer just big enough for the Base64 of the whole text,
    // and a small one.
    for (int capacity : {static_cast<int>(length), 16}) {
        std::vector<unsigned char> out(static_cast<size_t>(capacity) + 1);
        int outLength = capacity;
        const int code = pem_decod(text, length, out.data(), outLength, kind);
        assert(code != 0 || (outLength >= 0 && outLength <= capacity));
        assert(code == 0 || outLength == capacity);
    }

    // Round trip of the bytes as data.
    const int capacity = static_cast<int>(length * 2 + 128);
    std::vector<char> armour(static_cast<size_t>(capacity));
    int armourLength = capacity;
    if (pem_encod(reinterpret_cast<const unsigned char*>(text), length, armour.data(), armourLength, kind) != 0) {
        return 0;
    }
    assert(armourLength > 0 && armourLength <= capacity);
    std::vector<unsigned char> back(length + 1);
    int backLength = static_cast<int>(length + 1);
    const int code = pem_decod(armour.data(), static_cast<unsigned int>(armourLength), back.data(), backLength, kind);
    assert(code == 0);
    assert(static_cast<unsigned int>(backLength) == length);
    assert(std::memcmp(back.data(), text, length) == 0);
    return 0;
}
