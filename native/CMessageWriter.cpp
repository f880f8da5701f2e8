#include "native/CMessageWriter.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

bool CMessageWriter::Write(std::string_view message)
{
    if (m_failed) {
        return false;
    }
    // The length and the message in one write, the message where it is.
    const uint32_t length = static_cast<uint32_t>(message.size());
    iovec parts[2] = {{const_cast<uint32_t*>(&length), sizeof(length)},
                      {const_cast<char*>(message.data()), message.size()}};
    m_failed = !WriteAll(parts, 2);
    return !m_failed;
}

bool CMessageWriter::WriteAll(iovec* parts, int count)
{
    while (count > 0) {
        const ssize_t written = writev(m_fd, parts, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // Past what went out: whole parts, then into the next.
        size_t done = static_cast<size_t>(written);
        while (count > 0 && done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + done;
            parts->iov_len -= done;
        }
    }
    return true;
}
