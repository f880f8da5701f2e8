#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "codes/Json.h"
#include "host/CNpapiHost.h"
#include "native/CFrameReader.h"
#include "native/CMessageWriter.h"
#include "platform/AllowedOrigins.h"
#include "native/CNativePage.h"

// The native-messaging host: the extension's messages (open a page, call a
// method, close a page) on standard input, answers and the pages' events on
// standard output, the plug-in loaded through the embedder as a browser
// loads it. Messages are handled on the main loop one at a time, in the
// order they came; one that comes while a call has a dialog open is handled
// from the dialog's loop, as a page timer's call would be.
class CNativeHost {
public:
    static constexpr uint32_t kMaxMessage = 64u << 20;
    static constexpr size_t kMaxReply = 1u << 20;
    // Open pages at most; a browser with more frames of bank pages is not one
    // customer's.
    static constexpr size_t kMaxPages = 256;
    // What the input pipe is made to hold (the most an unprivileged process
    // may ask for): a large message comes in a few reads, not in the 32 of
    // a pipe's usual 64 KiB, each a switch between the browser and the host.
    static constexpr int kPipeSize = 1 << 20;

    CNativeHost(int outFd, std::string pluginPath, AllowedOrigins origins);
    ~CNativeHost();
    CNativeHost(const CNativeHost&) = delete;
    CNativeHost& operator=(const CNativeHost&) = delete;

    // Serves `inFd` until its input ends; the exit status.
    int Run(int inFd);

private:
    using Value = Json::Value;

    void Received(size_t size);
    void InputEnded();
    void Handle(CFrameReader::Frame frame);
    void HandleMessage(const Value& message);
    void Open(const Value& id, const Value& message, const std::string& page);
    void CallMethod(const Value& id, const Value& message, const std::string& page);
    void ClosePage(const Value& id, const std::string& page);
    void PageEvent(NPP instance, const std::string& text);

    bool LoadPlugin();
    // `id` is null for a message that has none (or none that can be told).
    void Fail(const Value& id, const std::string& error);
    void BadRequest(const Value& id, const std::string& why);
    // The answers that went well: {"id":..,"ok":true}, and with the
    // call's "value" (its text, or null when it gave none).
    void Succeed(const Value& id);
    void Returned(const Value& id, const std::string* text);
    bool WriteText(std::string_view message);
    void QuitWhenIdle();

    CNpapiHost m_browser;
    std::string m_pluginPath;
    AllowedOrigins m_origins;
    CMessageWriter m_out;
    CFrameReader m_reader{kMaxMessage};
    std::deque<CFrameReader::Frame> m_waiting;
    std::map<std::string, std::shared_ptr<CNativePage>> m_pages;
    bool m_loaded = false;
    int m_callDepth = 0;
    bool m_ended = false;
};
