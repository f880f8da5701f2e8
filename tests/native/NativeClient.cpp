/*
 * Runs the host binary as a child process and talks to it over two pipes. The constructor starts
 * it, the send methods write to its input, and Receive takes frames of a native-order 32-bit
 * length and that many bytes from its output. Closing the input tells the host to end, so
 * CloseInput comes before Wait, and the destructor does both for a test that stopped early.
 */
#include "tests/native/NativeClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

NativeClient::NativeClient()
{
    const char* binary = std::getenv("QOMET_NATIVE");
    if (!binary) {
        throw std::runtime_error("QOMET_NATIVE is not set");
    }
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these descriptors out of the started program; the dup2 copies below lack
    // the flag and survive. A write end left open in the child would hide the end of input from
    // it.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        // As the browser starts it: the extension's origin as the argument.
        execl(binary, binary, "chrome-extension://test/", static_cast<char*>(nullptr));
        // Reached only when execl failed; Wait then reports 127.
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    // Writing to a host that has gone then fails and the send methods throw, instead of the signal
    // ending the whole test run.
    signal(SIGPIPE, SIG_IGN);
}

NativeClient::~NativeClient()
{
    CloseInput();
    if (m_pid > 0) {
        Wait(10000);
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

void NativeClient::SendRaw(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(m_in, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            throw std::runtime_error("the host's input is closed");
        }
        done += static_cast<size_t>(written);
    }
}

void NativeClient::SendFrame(const std::string& bytes, uint32_t length)
{
    // The length and the bytes where they are, as the browser writes them.
    iovec parts[2] = {{&length, sizeof(length)}, {const_cast<char*>(bytes.data()), bytes.size()}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t written = writev(m_in, part, count);
        if (written <= 0) {
            throw std::runtime_error("the host's input is closed");
        }
        size_t done = static_cast<size_t>(written);
        // A write may stop anywhere. With 100 bytes of body and 50 written, the 4 length bytes are
        // used up and the body goes on from byte 46 with 54 left. An empty body is passed over
        // here too.
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
}

bool NativeClient::ReadExactly(char* data, size_t size, int timeoutMs)
{
    // One deadline covers all the partial reads, so a trickle of bytes can't extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{m_out, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t got = read(m_out, data, size);
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

std::string NativeClient::Receive(int timeoutMs)
{
    uint32_t length = 0;
    // Length and body each get the full timeout, so a call may take up to twice `timeoutMs`.
    if (!ReadExactly(reinterpret_cast<char*>(&length), sizeof(length), timeoutMs)) {
        return "";
    }
    std::string bytes(length, '\0');
    if (!ReadExactly(&bytes[0], length, timeoutMs)) {
        return "";
    }
    return bytes;
}

std::string NativeClient::Ask(const std::string& message, int timeoutMs)
{
    Send(message);
    return Receive(timeoutMs);
}

std::optional<std::string> NativeClient::Text(const std::string& message, const char* name)
{
    Json::Document parsed;
    Json::Error error;
    if (!Json::Parse(message, parsed, error)) {
        return std::nullopt;
    }
    const std::optional<std::string_view> text = Json::String(parsed, name);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool NativeClient::OutputEnds(int timeoutMs)
{
    pollfd wait{m_out, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0) {
        return false;
    }
    char byte;
    // Zero bytes read means the end; a byte still coming makes this false and is consumed.
    return read(m_out, &byte, 1) == 0;
}

void NativeClient::CloseInput()
{
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
}

int NativeClient::Wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // An end by signal gives 128 plus its number, 139 for signal 11.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return -1;
}
