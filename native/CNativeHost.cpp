#include "native/CNativeHost.h"

#include <limits>

#include "native/CInputWatch.h"
#include "platform/ActiveWindow.h"
#include "platform/Log.h"

namespace {

using Json = nlohmann::json;
using Value = CNpapiHost::Value;

std::string Text(const Json& json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A call argument as the page's script engine would pass it; a text is
// read where the message holds it.
bool ToValue(const Json& arg, Value& value)
{
    if (arg.is_string()) {
        value = Value::Borrowed(arg.get_ref<const std::string&>());
    } else if (arg.is_boolean()) {
        value = Value::Bool(arg.get<bool>());
    } else if (arg.is_number_integer() && arg.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
               arg.get<int64_t>() <= std::numeric_limits<int32_t>::max()) {
        value = Value::Int(static_cast<int32_t>(arg.get<int64_t>()));
    } else if (arg.is_number()) {
        value = Value::Double(arg.get<double>());
    } else {
        return false;
    }
    return true;
}

}  // namespace

CNativeHost::CNativeHost(int outFd, std::string pluginPath, AllowedOrigins origins)
    : m_pluginPath(std::move(pluginPath)), m_origins(std::move(origins)), m_out(outFd)
{
    m_browser.SetEventHandler([this](NPP instance, const std::string& text) { PageEvent(instance, text); });
}

CNativeHost::~CNativeHost()
{
    m_pages.clear();
    m_browser.SetEventHandler(nullptr);
}

int CNativeHost::Run(int inFd)
{
    CInputWatch input(
        inFd, [this] { return m_reader.Space(); }, [this](size_t size) { Received(size); }, [this] { InputEnded(); });
    m_browser.RunMainLoop();
    m_pages.clear();
    return 0;
}

void CNativeHost::Received(size_t size)
{
    m_reader.Filled(size, m_waiting);
    // A message taken here may run a dialog whose loop reads and handles the
    // next ones itself: take each before handling it.
    while (!m_waiting.empty()) {
        CFrameReader::Frame frame = std::move(m_waiting.front());
        m_waiting.pop_front();
        Handle(std::move(frame));
    }
}

void CNativeHost::InputEnded()
{
    if (m_reader.MidFrame()) {
        qlog::Error("native: input ended inside a message");
    }
    qlog::Debug("native: input ended");
    m_ended = true;
    // The browser went away: its pages close, as when the tabs close.
    for (auto& page : m_pages) {
        page.second->Close();
    }
    m_pages.clear();
    QuitWhenIdle();
}

void CNativeHost::QuitWhenIdle()
{
    if (m_ended && m_callDepth == 0) {
        m_browser.QuitMainLoop();
    }
}

void CNativeHost::Handle(CFrameReader::Frame frame)
{
    if (frame.oversized) {
        qlog::Error("native: message of %llu bytes refused", static_cast<unsigned long long>(frame.length));
        BadRequest(nullptr, "message over 64 MiB");
        return;
    }
    const Json message = Json::parse(frame.bytes, nullptr, false);
    // The message's texts are in `message` now, which the call reads in
    // place: its bytes need not stay while a dialog is open.
    std::string().swap(frame.bytes);
    if (message.is_discarded()) {
        BadRequest(nullptr, "not JSON");
        return;
    }
    HandleMessage(message);
}

void CNativeHost::HandleMessage(const Json& message)
{
    if (!message.is_object()) {
        BadRequest(nullptr, "not an object");
        return;
    }
    const auto id = message.find("id");
    if (id == message.end() || id->is_null()) {
        BadRequest(nullptr, "no id");
        return;
    }
    if (!id->is_number() && !id->is_string()) {
        BadRequest(nullptr, "id must be a number or a text");
        return;
    }
    const auto type = message.find("type");
    const auto page = message.find("page");
    if (type == message.end() || !type->is_string()) {
        BadRequest(*id, "no type");
    } else if (*type != "open" && *type != "call" && *type != "close") {
        BadRequest(*id, "unknown type");
    } else if (page == message.end() || !page->is_string()) {
        BadRequest(*id, "page must be a text");
    } else if (*type == "open") {
        Open(*id, message);
    } else if (*type == "call") {
        CallMethod(*id, message);
    } else {
        ClosePage(*id, message);
    }
}

void CNativeHost::Open(const Json& id, const Json& message)
{
    const auto url = message.find("url");
    if (url == message.end() || !url->is_string()) {
        BadRequest(id, "url must be a text");
        return;
    }
    // The origins of the frames above the page, outermost first.
    std::vector<std::string> ancestors;
    const auto above = message.find("ancestors");
    if (above != message.end() && !above->is_null()) {
        if (!above->is_array()) {
            BadRequest(id, "ancestors must be a list of texts");
            return;
        }
        for (const Json& entry : *above) {
            if (!entry.is_string()) {
                BadRequest(id, "ancestors must be a list of texts");
                return;
            }
            ancestors.push_back(entry.get<std::string>());
        }
    }
    const std::string page = message["page"];
    auto known = m_pages.find(page);
    if (known != m_pages.end()) {  // the frame navigated without a close
        known->second->Close();
        m_pages.erase(known);
    }
    const std::string origin = AllowedOrigins::OriginOf(*url);
    if (!m_origins.Allows(*url)) {
        qlog::Error("native: origin %s not allowed", origin.empty() ? "(none)" : origin.c_str());
        Fail(id, "origin-not-allowed");
        return;
    }
    // A foreign site that frames a bank's page must not get the card.
    for (const std::string& ancestor : ancestors) {
        if (!m_origins.Allows(ancestor)) {
            const std::string framing = AllowedOrigins::OriginOf(ancestor);
            qlog::Error("native: origin %s not allowed in a frame of %s", origin.c_str(),
                        framing.empty() ? "(none)" : framing.c_str());
            Fail(id, "origin-not-allowed");
            return;
        }
    }
    if (m_pages.size() >= kMaxPages) {
        qlog::Error("native: %zu pages open already", m_pages.size());
        Fail(id, "too-many-pages");
        return;
    }
    if (!LoadPlugin()) {
        Fail(id, "plugin-missing");
        return;
    }
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = m_browser.NewInstance(url->get<std::string>(), &created, ancestors);
    NPObject* object = created == NPERR_NO_ERROR ? m_browser.ScriptableObject(instance) : nullptr;
    if (!object) {
        // The plug-in refused the page (its own origin check).
        qlog::Error("native: the plug-in refused a page of %s (NPP_New answered %d)", origin.c_str(), created);
        m_browser.DestroyInstance(instance);
        Fail(id, "origin-not-allowed");
        return;
    }
    m_pages[page] = std::make_shared<CNativePage>(m_browser, instance, object);
    qlog::Debug("native: page opened for %s", origin.c_str());
    Send(id, Json::object());
}

void CNativeHost::CallMethod(const Json& id, const Json& message)
{
    const auto method = message.find("method");
    const auto args = message.find("args");
    if (method == message.end() || !method->is_string()) {
        BadRequest(id, "method must be a text");
        return;
    }
    std::vector<Value> values;
    if (args != message.end()) {
        if (!args->is_array()) {
            BadRequest(id, "args must be a list");
            return;
        }
        for (const Json& arg : *args) {
            values.emplace_back();
            if (!ToValue(arg, values.back())) {
                BadRequest(id, "args may hold only texts, numbers and booleans");
                return;
            }
        }
    }
    const auto found = m_pages.find(message["page"]);
    if (found == m_pages.end()) {
        Fail(id, "no-page");
        return;
    }
    // Held for the call: a close that comes meanwhile leaves the object
    // alive until the call has returned.
    const std::shared_ptr<CNativePage> page = found->second;
    if (!m_browser.HasMethod(page->object(), *method)) {
        BadRequest(id, "unknown method");
        return;
    }
    // The plug-in's windows belong to the browser window the customer had
    // in front when the call came; a call made while one of them is open
    // keeps that of the call around it.
    if (m_callDepth == 0) {
        m_browser.SetBrowserWindow(platform::ActiveWindow());
    }
    ++m_callDepth;
    CNpapiHost::CallResult result = m_browser.Call(page->object(), *method, values);
    --m_callDepth;
    if (!result.ok) {
        Fail(id, "call-failed");
    } else if (result.type == NPVariantType_String) {
        Send(id, Json{{"value", std::move(result.text)}});
    } else {
        Send(id, Json{{"value", nullptr}});
    }
    QuitWhenIdle();
}

void CNativeHost::ClosePage(const Json& id, const Json& message)
{
    const auto found = m_pages.find(message["page"]);
    if (found == m_pages.end()) {
        Fail(id, "no-page");
        return;
    }
    found->second->Close();
    m_pages.erase(found);
    Send(id, Json::object());
}

void CNativeHost::PageEvent(NPP instance, const std::string& text)
{
    for (const auto& page : m_pages) {
        if (page.second->instance() == instance && page.second->IsOpen()) {
            const std::string event = Text(Json{{"type", "event"}, {"page", page.first}, {"text", text}});
            if (event.size() > kMaxReply) {
                qlog::Error("native: event of %zu bytes dropped", text.size());
                return;
            }
            WriteText(event);
            return;
        }
    }
}

bool CNativeHost::LoadPlugin()
{
    if (m_loaded) {
        return true;
    }
    std::string error;
    if (!m_browser.Load(m_pluginPath, error) || m_browser.Initialize() != NPERR_NO_ERROR) {
        qlog::Error("native: cannot load the plug-in %s: %s", m_pluginPath.c_str(), error.c_str());
        return false;
    }
    m_loaded = true;
    return true;
}

void CNativeHost::Fail(const Json& id, const std::string& error)
{
    Write(Json{{"id", id}, {"ok", false}, {"error", error}});
}

void CNativeHost::BadRequest(const Json& id, const std::string& why)
{
    qlog::Error("native: bad request: %s", why.c_str());
    Fail(id, "bad-request: " + why);
}

void CNativeHost::Send(const Json& id, Json reply)
{
    reply["id"] = id;
    reply["ok"] = true;
    // Written as measured: one text of the reply.
    const std::string text = Text(reply);
    if (text.size() > kMaxReply) {
        BadRequest(id, "reply over 1 MiB");
        return;
    }
    WriteText(text);
}

bool CNativeHost::Write(const Json& message)
{
    return WriteText(Text(message));
}

bool CNativeHost::WriteText(const std::string& message)
{
    if (!m_out.Write(message)) {
        qlog::Error("native: cannot write to standard output");
        return false;
    }
    return true;
}
