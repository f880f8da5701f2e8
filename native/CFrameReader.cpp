#include "native/CFrameReader.h"

#include <algorithm>
#include <cstring>

#include "codes/Json.h"

namespace {

// The most a read asks for at once: what the host's input pipe holds
// (CNativeHost::kPipeSize).
constexpr size_t kChunk = 1 << 20;

}  // namespace

std::pair<char*, size_t> CFrameReader::Space()
{
    if (!m_inFrame)
        return {m_header + m_headerFilled, sizeof(m_header) - m_headerFilled};
    const size_t take = static_cast<size_t>(std::min<uint64_t>(m_remaining, kChunk));
    if (m_skipping) {
        m_skipped.resize(kChunk);
        return {&m_skipped[0], take};
    }
    // Within the capacity reserved for the whole frame: nothing moves.
    m_body.resize(m_bodyFilled + take);
    return {&m_body[m_bodyFilled], take};
}

void CFrameReader::Filled(size_t size, std::deque<Frame>& frames)
{
    if (!m_inFrame) {
        m_headerFilled += size;
        if (m_headerFilled == sizeof(m_header)) {
            uint32_t length;
            std::memcpy(&length, m_header, sizeof(length));
            m_headerFilled = 0;
            Begin(length, frames);
        }
        return;
    }
    m_remaining -= size;
    if (!m_skipping)
        m_bodyFilled += size;
    if (m_remaining > 0)
        return;
    m_inFrame = false;
    if (!m_skipping) {
        m_body.resize(m_bodyFilled);
        Frame frame;
        frame.length = m_body.size();
        frame.bytes = std::move(m_body);
        m_body = std::string();
        frames.push_back(std::move(frame));
    }
}

void CFrameReader::Feed(const char* data, size_t size, std::deque<Frame>& frames)
{
    while (size > 0) {
        const auto [at, room] = Space();
        const size_t take = std::min(size, room);
        std::memcpy(at, data, take);
        Filled(take, frames);
        data += take;
        size -= take;
    }
}

void CFrameReader::Begin(uint32_t length, std::deque<Frame>& frames)
{
    m_skipping = length > m_maxLength;
    if (m_skipping) {
        Frame frame;
        frame.oversized = true;
        frame.length = length;
        frames.push_back(std::move(frame));
    }
    if (length == 0) {
        frames.push_back(Frame{});
        return;
    }
    m_inFrame = true;
    m_remaining = length;
    m_bodyFilled = 0;
    m_body.clear();
    // Address space for the whole frame and the JSON reader's look past its
    // end; its pages are used as bytes come.
    if (!m_skipping)
        m_body.reserve(length + Json::kReadAhead);
}
