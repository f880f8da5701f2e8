#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codes/JsonWriter.h"

// The browser's side of one qomet-native process: starts it with pipes for
// standard input and output (standard error stays the test's), writes framed
// messages and reads framed answers, each message as its JSON text.
// QOMET_NATIVE names the binary.
class NativeClient {
public:
    NativeClient();
    ~NativeClient();
    NativeClient(const NativeClient&) = delete;
    NativeClient& operator=(const NativeClient&) = delete;

    void Send(const std::string& message) { SendFrame(message); }
    // A frame of these bytes, its length as given (a lie is allowed).
    void SendFrame(const std::string& bytes, uint32_t length);
    void SendFrame(const std::string& bytes) { SendFrame(bytes, static_cast<uint32_t>(bytes.size())); }
    void SendRaw(const std::string& bytes);

    // The next message; empty when none came within `timeoutMs` or the
    // output ended.
    std::string Receive(int timeoutMs = 20000);
    // Send, then the answer.
    std::string Ask(const std::string& message, int timeoutMs = 20000);

    // The text member `name` of a message; nothing when it is no JSON
    // object or has no such text.
    static std::optional<std::string> Text(const std::string& message, const char* name);
    // The JSON list of `items` (texts, integers, booleans), a call's "args".
    template <typename... Items>
    static std::string List(const Items&... items)
    {
        JsonWriter list;
        list.StartArray();
        (Item(list, items), ...);
        list.EndArray();
        return list.TakeText();
    }

    // Whether the output ends (nothing more is written) within `timeoutMs`.
    bool OutputEnds(int timeoutMs = 5000);

    void CloseInput();
    // The exit status after the input was closed, or -1 when the process did
    // not end within `timeoutMs` (it is killed then).
    int Wait(int timeoutMs = 20000);

private:
    static void Item(JsonWriter& list, std::string_view text) { list.String(text); }
    static void Item(JsonWriter& list, const char* text) { list.String(text); }
    static void Item(JsonWriter& list, int number) { list.Integer(number); }
    static void Item(JsonWriter& list, bool value) { list.Bool(value); }

    bool ReadExactly(char* data, size_t size, int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};
