#pragma once

#include <sys/uio.h>

#include <string_view>

// Writes native-messaging frames (32-bit length in the machine's byte order,
// then the bytes) to a file descriptor, whole or not at all as far as the
// reader can tell: a failed write stops every later one.
class CMessageWriter {
public:
    explicit CMessageWriter(int fd) : m_fd(fd) {}

    bool Write(std::string_view message);

private:
    bool WriteAll(iovec* parts, int count);

    int m_fd;
    bool m_failed = false;
};
