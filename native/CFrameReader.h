#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

// Cuts a byte stream into native-messaging frames: each a 32-bit length in
// the machine's byte order, then that many bytes. A frame's bytes are read
// straight into the frame (Space, then Filled), which is sized for the
// length it announced, so a large message is neither copied on its way nor
// moved as it grows. A frame longer than the limit is skipped as it streams
// past, never held, and reported by itself.
class CFrameReader {
public:
    struct Frame {
        bool oversized = false;
        uint64_t length = 0;
        std::string bytes;  // empty for an oversized frame
    };

    explicit CFrameReader(uint32_t maxLength) : m_maxLength(maxLength) {}

    // Where the next bytes of the stream go, and how many may go there.
    std::pair<char*, size_t> Space();
    // `size` bytes were put at the last Space(); appends every frame they
    // complete to `frames`, in order.
    void Filled(size_t size, std::deque<Frame>& frames);
    // The same for bytes that are elsewhere (copied in).
    void Feed(const char* data, size_t size, std::deque<Frame>& frames);
    // Whether a frame has begun and not ended (input that stops here is cut).
    bool MidFrame() const { return m_headerFilled > 0 || m_inFrame; }

private:
    void Begin(uint32_t length, std::deque<Frame>& frames);

    uint32_t m_maxLength;
    char m_header[sizeof(uint32_t)] = {};
    size_t m_headerFilled = 0;
    bool m_inFrame = false;
    bool m_skipping = false;
    uint64_t m_remaining = 0;
    std::string m_body;
    size_t m_bodyFilled = 0;
    // Where a skipped frame's bytes go.
    std::string m_skipped;
};
