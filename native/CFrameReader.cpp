/*
 * Turns chunks of any size into whole frames, keeping its place between calls. Feed alternates
 * between collecting the four header bytes and consuming the body, and Begin decides from the
 * length whether that body is stored or only counted off.
 */
#include "native/CFrameReader.h"

#include <algorithm>
#include <cstring>

void CFrameReader::Feed(const char* data, size_t size, std::deque<Frame>& frames)
{
    while (size > 0) {
        if (!m_inFrame) {
            // A header may be split between chunks: with three bytes held, this takes one more and
            // leaves the rest for the body.
            const size_t take = std::min(size, sizeof(uint32_t) - m_header.size());
            m_header.append(data, take);
            data += take;
            size -= take;
            if (m_header.size() == sizeof(uint32_t)) {
                uint32_t length;
                std::memcpy(&length, m_header.data(), sizeof(length));
                m_header.clear();
                Begin(length, frames);
            }
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, m_remaining));
        if (!m_skipping) {
            m_body.append(data, take);
        }
        data += take;
        size -= take;
        m_remaining -= take;
        if (m_remaining == 0) {
            m_inFrame = false;
            if (!m_skipping) {
                Frame frame;
                frame.length = m_body.size();
                frame.bytes.swap(m_body);
                frames.push_back(std::move(frame));
            }
        }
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
    // An empty frame is complete already; the body branch would not run until more bytes came.
    if (length == 0) {
        frames.push_back(Frame{});
        return;
    }
    m_inFrame = true;
    m_remaining = length;
    m_body.clear();
    if (!m_skipping) {
        // Capped at 1 MiB, so a large announced length reserves little before its bytes arrive.
        m_body.reserve(std::min<uint32_t>(length, 1u << 20));
    }
}
