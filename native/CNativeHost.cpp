/*
 * Serves a browser's native-messaging requests by driving an NPAPI plug-in. Bytes from the input
 * watch go through the frame reader into a queue; a frame is parsed, dispatched by its type and
 * answered under the request's id. Open pages sit in a map by the browser's page name, and plug-in
 * events are matched back to them by instance. A plug-in call may run a nested main loop that
 * handles further requests, so the queue and the map can change while a call is running. The loop
 * is told to quit once the input has ended and no call is left.
 */
#include "native/CNativeHost.h"

#include <fcntl.h>

#include "codes/JsonWriter.h"
#include "native/CInputWatch.h"
#include "platform/ActiveWindow.h"
#include "platform/Log.h"

namespace {

using Arg = CNpapiHost::Value;

// A call argument as the page's script engine would pass it; a text is
// read where the message holds it.
bool ToArg(const Json::Value& arg, Arg& value)
{
    if (arg.IsString()) {
        value = Arg::Borrowed(Json::View(arg));
    } else if (arg.IsBool()) {
        value = Arg::Bool(arg.GetBool());
    } else if (arg.IsInt()) {
        // Tested before IsNumber, which holds for integers too: 5 goes as Int, 2.5 as Double.
        // Null, lists and objects are refused.
        value = Arg::Int(arg.GetInt());
    } else if (arg.IsNumber()) {
        value = Arg::Double(arg.GetDouble());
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
    // The handler captures this, so it is taken off before the members it uses are destroyed.
    m_browser.SetEventHandler(nullptr);
}

int CNativeHost::Run(int inFd)
{
    // Where the input is no pipe, or the system allows less, it stays as it is.
    if (fcntl(inFd, F_SETPIPE_SZ, kPipeSize) < 0) {
        qlog::Debug("native: the input pipe keeps its size");
    }
    // The watch lives in this stack frame: it reads while the main loop below runs and is removed
    // on return.
    CInputWatch input(
        inFd, [this] { return m_reader.Space(); }, [this](size_t size) { Received(size); }, [this] { InputEnded(); });
    m_browser.RunMainLoop();
    m_pages.clear();
    return 0;
}

void CNativeHost::Received(size_t size)
{
    // One read completes at most one frame, since Space offers no room past the current one. The
    // queue is shared with nested runs of this method, so it may be empty again after any Handle.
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
    // A call still running holds its own reference, so its page object outlives this.
    m_pages.clear();
    QuitWhenIdle();
}

// Called from both places where the last condition can come true. If the input ends during a
// dialog, the depth is 1 and InputEnded leaves the loop running; CallMethod then brings it to 0
// and quits.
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
        // The bytes were skipped, so there is no id to answer under.
        BadRequest(Value(), "message over 64 MiB");
        return;
    }
    // Read in place: the call reads the message's texts where they came,
    // in the frame, which stays while the call runs.
    Json::Document message;
    Json::Error error;
    if (!Json::ParseInPlace(frame.bytes, message, error)) {
        qlog::Debug("native: %s (byte %zu)", error.message.c_str(), error.offset);
        BadRequest(Value(), "not JSON");
        return;
    }
    HandleMessage(message);
}

void CNativeHost::HandleMessage(const Value& message)
{
    if (!message.IsObject()) {
        BadRequest(Value(), "not an object");
        return;
    }
    // The id is checked first, so that the refusals further down can carry it and the browser can
    // match them to its request.
    const Value* id = Json::Member(message, "id");
    if (!id || id->IsNull()) {
        BadRequest(Value(), "no id");
        return;
    }
    if (!id->IsNumber() && !id->IsString()) {
        BadRequest(Value(), "id must be a number or a text");
        return;
    }
    const std::optional<std::string_view> type = Json::String(message, "type");
    const std::optional<std::string_view> page = Json::String(message, "page");
    if (!type) {
        BadRequest(*id, "no type");
    } else if (*type != "open" && *type != "call" && *type != "close") {
        BadRequest(*id, "unknown type");
    } else if (!page) {
        BadRequest(*id, "page must be a text");
    } else if (*type == "open") {
        Open(*id, message, std::string(*page));
    } else if (*type == "call") {
        CallMethod(*id, message, std::string(*page));
    } else {
        ClosePage(*id, std::string(*page));
    }
}

void CNativeHost::Open(const Value& id, const Value& message, const std::string& page)
{
    const std::optional<std::string_view> urlText = Json::String(message, "url");
    if (!urlText) {
        BadRequest(id, "url must be a text");
        return;
    }
    const std::string url(*urlText);
    // The origins of the frames above the page, outermost first.
    std::vector<std::string> ancestors;
    const Value* above = Json::Member(message, "ancestors");
    // Absent or null leaves the list empty; any other value must be a list of texts, or the open
    // is refused before a page is touched.
    if (above && !above->IsNull()) {
        if (!above->IsArray()) {
            BadRequest(id, "ancestors must be a list of texts");
            return;
        }
        for (const Value& entry : above->GetArray()) {
            if (!entry.IsString()) {
                BadRequest(id, "ancestors must be a list of texts");
                return;
            }
            ancestors.emplace_back(Json::View(entry));
        }
    }
    // From here the old page is gone even if the new one is refused below, so a frame that moved
    // to a foreign address keeps nothing open.
    auto known = m_pages.find(page);
    if (known != m_pages.end()) {  // the frame navigated without a close
        known->second->Close();
        m_pages.erase(known);
    }
    const std::string origin = AllowedOrigins::OriginOf(url);
    if (!m_origins.Allows(url)) {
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
    // Counted after the old page was removed, so reopening a page at the limit still works.
    if (m_pages.size() >= kMaxPages) {
        qlog::Error("native: %zu pages open already", m_pages.size());
        Fail(id, "too-many-pages");
        return;
    }
    // Loaded on the first open that passes the checks above; until then the plug-in's code does
    // not run.
    if (!LoadPlugin()) {
        Fail(id, "plugin-missing");
        return;
    }
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = m_browser.NewInstance(url, &created, ancestors);
    NPObject* object = created == NPERR_NO_ERROR ? m_browser.ScriptableObject(instance) : nullptr;
    if (!object) {
        // The plug-in refused the page (its own origin check).
        qlog::Error("native: the plug-in refused a page of %s (NPP_New answered %d)", origin.c_str(), created);
        m_browser.DestroyInstance(instance);
        Fail(id, "origin-not-allowed");
        return;
    }
    // PageEvent finds the instance from here on; an event raised while it was being created
    // matches no page and is dropped. The pointer is shared so that a running call can hold the
    // page.
    m_pages[page] = std::make_shared<CNativePage>(m_browser, instance, object);
    qlog::Debug("native: page opened for %s", origin.c_str());
    Succeed(id);
}

void CNativeHost::CallMethod(const Value& id, const Value& message, const std::string& page)
{
    const std::optional<std::string_view> method = Json::String(message, "method");
    if (!method) {
        BadRequest(id, "method must be a text");
        return;
    }
    std::vector<Arg> values;
    // Without args the method is called with none; an explicit null is no list and is refused,
    // unlike null ancestors in Open.
    if (const Value* args = Json::Member(message, "args")) {
        if (!args->IsArray()) {
            BadRequest(id, "args must be a list");
            return;
        }
        for (const Value& arg : args->GetArray()) {
            values.emplace_back();
            // One unfit argument refuses the whole call before the plug-in sees any of it.
            if (!ToArg(arg, values.back())) {
                BadRequest(id, "args may hold only texts, numbers and booleans");
                return;
            }
        }
    }
    const auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        Fail(id, "no-page");
        return;
    }
    // Held for the call: a close that comes meanwhile leaves the object
    // alive until the call has returned.
    const std::shared_ptr<CNativePage> open = found->second;
    const std::string name(*method);
    if (!m_browser.HasMethod(open->object(), name)) {
        BadRequest(id, "unknown method");
        return;
    }
    // The plug-in's windows belong to the browser window the customer had
    // in front when the call came; a call made while one of them is open
    // keeps that of the call around it.
    if (m_callDepth == 0) {
        m_browser.SetBrowserWindow(platform::ActiveWindow());
    }
    // Counts calls nested through dialog loops. A first call raises it to 1; a second, arriving
    // while the first shows a dialog, raises it to 2 and leaves it at 1, so only the first one's
    // return reaches 0.
    ++m_callDepth;
    const CNpapiHost::CallResult result = m_browser.Call(open->object(), name, values);
    --m_callDepth;
    if (!result.ok) {
        Fail(id, "call-failed");
    } else {
        // Only a text result is passed on; a call that worked but gave another type is answered
        // with a null value.
        Returned(id, result.type == NPVariantType_String ? &result.text : nullptr);
    }
    // Comes after the answer, so that a call outlasting the input still writes its reply before
    // the loop ends.
    QuitWhenIdle();
}

void CNativeHost::ClosePage(const Value& id, const std::string& page)
{
    const auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        Fail(id, "no-page");
        return;
    }
    // Closed explicitly, because erasing alone would not end a page that a running call still
    // holds.
    found->second->Close();
    m_pages.erase(found);
    Succeed(id);
}

void CNativeHost::PageEvent(NPP instance, const std::string& text)
{
    for (const auto& page : m_pages) {
        // Events of a closed or unknown instance fall through the loop and are dropped.
        if (page.second->instance() == instance && page.second->IsOpen()) {
            JsonWriter event;
            event.StartObject().Member("type", "event").Member("page", page.first).Member("text", text).EndObject();
            // Measures the whole message, with its JSON wrapping and escapes. An event has no id,
            // so the browser is not told of the drop.
            if (event.Text().size() > kMaxReply) {
                qlog::Error("native: event of %zu bytes dropped", text.size());
                return;
            }
            WriteText(event.Text());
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
    // Initialize runs only after Load has worked. A failure is not remembered, so the next open
    // tries again.
    if (!m_browser.Load(m_pluginPath, error) || m_browser.Initialize() != NPERR_NO_ERROR) {
        qlog::Error("native: cannot load the plug-in %s: %s", m_pluginPath.c_str(), error.c_str());
        return false;
    }
    m_loaded = true;
    return true;
}

void CNativeHost::Fail(const Value& id, const std::string& error)
{
    // For a call on an unknown page with id 7 this writes id 7, ok false and error no-page.
    JsonWriter answer;
    answer.StartObject().Key("id").Value(id).Member("ok", false).Member("error", error).EndObject();
    WriteText(answer.Text());
}

void CNativeHost::BadRequest(const Value& id, const std::string& why)
{
    qlog::Error("native: bad request: %s", why.c_str());
    // The prefix sets malformed requests apart from bare codes such as no-page or call-failed.
    Fail(id, "bad-request: " + why);
}

void CNativeHost::Succeed(const Value& id)
{
    JsonWriter answer;
    answer.StartObject().Key("id").Value(id).Member("ok", true).EndObject();
    WriteText(answer.Text());
}

void CNativeHost::Returned(const Value& id, const std::string* text)
{
    // Written as measured: the one text of the answer.
    JsonWriter answer;
    answer.StartObject().Key("id").Value(id).Member("ok", true).Key("value");
    if (text) {
        answer.String(*text);
    } else {
        answer.Null();
    }
    answer.EndObject();
    // The limit covers the id and escapes too, so a text slightly under it can still be refused.
    // The method has already run by then; only its result is withheld.
    if (answer.Text().size() > kMaxReply) {
        BadRequest(id, "reply over 1 MiB");
        return;
    }
    WriteText(answer.Text());
}

bool CNativeHost::WriteText(std::string_view message)
{
    // After one failure the writer refuses all later messages, so this logs again for each; the
    // host itself keeps running until its input ends.
    if (!m_out.Write(message)) {
        qlog::Error("native: cannot write to standard output");
        return false;
    }
    return true;
}
