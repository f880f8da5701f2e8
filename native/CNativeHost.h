#pragma once

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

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

    CNativeHost(int outFd, std::string pluginPath, AllowedOrigins origins);
    ~CNativeHost();
    CNativeHost(const CNativeHost&) = delete;
    CNativeHost& operator=(const CNativeHost&) = delete;

    // Serves `inFd` until its input ends; the exit status.
    int Run(int inFd);

private:
    using Json = nlohmann::json;

    void Received(size_t size);
    void InputEnded();
    void Handle(CFrameReader::Frame frame);
    void HandleMessage(const Json& message);
    void Open(const Json& id, const Json& message);
    void CallMethod(const Json& id, const Json& message);
    void ClosePage(const Json& id, const Json& message);
    void PageEvent(NPP instance, const std::string& text);

    bool LoadPlugin();
    void Fail(const Json& id, const std::string& error);
    void BadRequest(const Json& id, const std::string& why);
    void Send(const Json& id, Json reply);
    bool Write(const Json& message);
    bool WriteText(const std::string& message);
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
