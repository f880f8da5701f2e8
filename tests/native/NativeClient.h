#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

// The browser's side of one qomet-native process: starts it with pipes for
// standard input and output (standard error stays the test's), writes framed
// messages and reads framed answers. QOMET_NATIVE names the binary.
class NativeClient {
public:
    using Json = nlohmann::json;

    NativeClient();
    ~NativeClient();
    NativeClient(const NativeClient&) = delete;
    NativeClient& operator=(const NativeClient&) = delete;

    void Send(const Json& message);
    // A frame of these bytes, its length as given (a lie is allowed).
    void SendFrame(const std::string& bytes, uint32_t length);
    void SendFrame(const std::string& bytes) { SendFrame(bytes, static_cast<uint32_t>(bytes.size())); }
    void SendRaw(const std::string& bytes);

    // The next message; a null Json when none came within `timeoutMs` or the
    // output ended.
    Json Receive(int timeoutMs = 20000);
    // Send, then the answer.
    Json Ask(const Json& message, int timeoutMs = 20000);
    // Whether the output ends (nothing more is written) within `timeoutMs`.
    bool OutputEnds(int timeoutMs = 5000);

    void CloseInput();
    // The exit status after the input was closed, or -1 when the process did
    // not end within `timeoutMs` (it is killed then).
    int Wait(int timeoutMs = 20000);

private:
    bool ReadExactly(char* data, size_t size, int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};
