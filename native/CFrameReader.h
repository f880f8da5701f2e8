#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// Cuts a byte stream into native-messaging frames: each a 32-bit length in
// the machine's byte order, then that many bytes. A frame longer than the
// limit is skipped as it streams past, never held, and reported by itself.
class CFrameReader {
public:
    struct Frame {
        bool oversized = false;
        uint64_t length = 0;
        std::string bytes;  // empty for an oversized frame
    };

    explicit CFrameReader(uint32_t maxLength) : m_maxLength(maxLength) {}

    // Appends every frame that `data` completes to `frames`, in order.
    void Feed(const char* data, size_t size, std::deque<Frame>& frames);
    // Whether a frame has begun and not ended (input that stops here is cut).
    bool MidFrame() const { return !m_header.empty() || m_inFrame; }

private:
    void Begin(uint32_t length, std::deque<Frame>& frames);

    uint32_t m_maxLength;
    std::string m_header;
    bool m_inFrame = false;
    bool m_skipping = false;
    uint64_t m_remaining = 0;
    std::string m_body;
};
