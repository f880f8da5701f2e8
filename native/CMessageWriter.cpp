/*
 * Joins length and text into one buffer and writes it out, remembering a failure.
 */
#include "native/CMessageWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

bool CMessageWriter::Write(const std::string& message)
{
    // After a partly written frame the reader would take the next header for body bytes, so
    // nothing may follow.
    if (m_failed) {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(message.size());
    std::string frame(sizeof(length), '\0');
    std::memcpy(&frame[0], &length, sizeof(length));
    frame += message;
    m_failed = !WriteAll(frame.data(), frame.size());
    return !m_failed;
}

bool CMessageWriter::WriteAll(const char* data, size_t size)
{
    while (size > 0) {
        // May accept only part of the data; the loop sends the rest.
        const ssize_t written = write(m_fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}
