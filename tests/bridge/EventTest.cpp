// The page event channel: events posted from any thread reach the page
// function of their instance on the main loop, text intact.

#include <gtest/gtest.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <thread>

#include "PluginHost.h"
#include "host/CEventScript.h"
#include "host/CHostLog.h"
#include "platform/LocalMessagePort.h"

namespace {

// What stands between these two in a URL is the escaped text alone; the tests cut both off to look
// at it.
const std::string kPrefix = "javascript:QOMET_callback_native2js('";
const std::string kSuffix = "')";

// The plug-in escapes every character but letters and digits as \uXXXX: the
// literal holds no quote, no percent sign, no byte above ASCII and no other
// escape, so no browser can read it two ways.
bool StrictlyEscaped(const std::string& literal)
{
    for (size_t i = 0; i < literal.size(); ++i) {
        const char ch = literal[i];
        // Where char is signed, a UTF-8 byte is negative and would pass for a value below 0x80
        // without the cast.
        if (ch == '\'' || ch == '%' || static_cast<unsigned char>(ch) >= 0x80)
            return false;
        if (ch == '\\' && literal.compare(i, 2, "\\u") != 0)
            return false;
    }
    return true;
}

// Writes an address the way the log lines looked for below carry it: 0x and hex digits without
// padding.
std::string Hex(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

using EventTest = PageFixture;

TEST_F(EventTest, PostedFromAnotherThreadReachesThePageIntact)
{
    // Among these are a character that needs two UTF-16 units, a text that tries to end the
    // literal and run a script, and an empty one, which must still arrive as an event.
    const std::string texts[] = {
        "status|ready",
        "it's a \"quote\" and a \\ backslash",
        "Zażółć gęślą jaźń ŻÓŁĆ",
        "100% done; <b>&amp;</b>\n\ttab",
        "emoji \xF0\x9F\x92\xB3 card",
        "'); alert('x'); ('",
        "",
    };
    std::vector<std::string> received;
    host.SetEventHandler([&](NPP to, const std::string& text) {
        EXPECT_EQ(to, instance);
        received.push_back(text);
    });
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        host.ClearGetURLCalls();
        received.clear();
        bool posted = false;
        // The result says only that the event was taken. The sender has ended before the main loop
        // runs below, so delivery cannot depend on the posting thread.
        std::thread sender([&] { posted = CNpapiHost::PostEvent(text, instance); });
        sender.join();
        ASSERT_TRUE(posted);
        ASSERT_TRUE(host.RunMainLoopUntil([&] { return !host.getURLCalls().empty(); }));
        ASSERT_EQ(host.getURLCalls().size(), 1u);
        const auto& call = host.getURLCalls()[0];
        EXPECT_EQ(call.instance, instance);
        EXPECT_EQ(call.target, "_self");
        ASSERT_EQ(call.url.compare(0, kPrefix.size(), kPrefix), 0) << call.url;
        // Guards the lengths below: for a URL shorter than prefix and suffix together the
        // subtraction would wrap round to a huge count. The empty text gives the shortest valid
        // URL, 37 + 2 = 39 characters.
        ASSERT_GE(call.url.size(), kPrefix.size() + kSuffix.size());
        EXPECT_EQ(call.url.substr(call.url.size() - kSuffix.size()), kSuffix);
        const std::string literal =
            call.url.substr(kPrefix.size(), call.url.size() - kPrefix.size() - kSuffix.size());
        EXPECT_TRUE(StrictlyEscaped(literal)) << literal;
        std::string decoded;
        ASSERT_TRUE(CEventScript::Decode(call.url, "QOMET_callback_native2js", decoded)) << call.url;
        EXPECT_EQ(decoded, text);
        EXPECT_EQ(received, std::vector<std::string>{text});  // as the host hands it on
    }
    // Ends the use of received, a local of this test that the handler holds by reference.
    host.SetEventHandler(nullptr);
}

TEST_F(EventTest, EscapesEveryCharacterButLettersAndDigits)
{
    host.ClearGetURLCalls();
    ASSERT_TRUE(CNpapiHost::PostEvent("a1 ą'\\%\xF0\x9F\x92\xB3", instance));
    ASSERT_TRUE(host.RunMainLoopUntil([&] { return !host.getURLCalls().empty(); }));
    // The emoji is U+1F4B3, too large for four hex digits. Less 0x10000 it is 0xF4B3; its upper
    // bits, 0x3D, give D83D and its lower ten, 0xB3, give DCB3.
    EXPECT_EQ(host.getURLCalls()[0].url,
              kPrefix + "a1\\u0020\\u0105\\u0027\\u005C\\u0025\\uD83D\\uDCB3" + kSuffix);
}

TEST_F(EventTest, EventsFromManyThreadsAllArrive)
{
    host.ClearGetURLCalls();
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value, since the loop goes on changing it while the threads run.
        senders.emplace_back([this, i] { EXPECT_TRUE(CNpapiHost::PostEvent("event" + std::to_string(i), instance)); });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // Only the number is checked: the threads may post in any order.
    ASSERT_TRUE(host.RunMainLoopUntil([&] { return host.getURLCalls().size() == 8; }));
}

TEST(Events, DroppedAfterDestroy)
{
    CNpapiHost& host = PluginHost::Get();
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    host.DestroyInstance(instance);
    host.ClearGetURLCalls();
    CHostLog::Clear();
    // Posting succeeds although the instance is gone, because the registry is asked only when the
    // main loop takes the event.
    std::thread sender([&] { EXPECT_TRUE(CNpapiHost::PostEvent("late event", instance)); });
    sender.join();
    const std::string line = "event: instance: " + Hex(instance) + " is not registered";
    // No page call will come, so the log line is what shows that the event has been handled and
    // the check for no calls means something.
    ASSERT_TRUE(host.RunMainLoopUntil([&] { return CHostLog::Count(LOG_DEBUG, line) == 1; })) << line;
    EXPECT_TRUE(host.getURLCalls().empty());
    // Never registered at all: dropped the same way.
    NPP_t stranger{};
    ASSERT_TRUE(CNpapiHost::PostEvent("stranger", &stranger));
    const std::string strangerLine = "event: instance: " + Hex(&stranger) + " is not registered";
    ASSERT_TRUE(host.RunMainLoopUntil([&] { return CHostLog::Count(LOG_DEBUG, strangerLine) == 1; }));
    EXPECT_TRUE(host.getURLCalls().empty());
}

TEST(Events, ChannelDownAfterShutdownAndUpAgain)
{
    CNpapiHost& host = PluginHost::Get();
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    CHostLog::Clear();
    ASSERT_EQ(host.Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "event: removing run loop source"), 1);
    // Without the port the failure shows at once in the result, unlike an event for an unknown
    // instance, which is accepted and dropped later.
    EXPECT_FALSE(CNpapiHost::PostEvent("nobody listens", instance));

    ASSERT_EQ(host.Initialize(), NPERR_NO_ERROR);
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "event: adding run loop source"), 1);
    EXPECT_EQ(CHostLog::Count(LOG_ERR, "event: cannot create local message port"), 0);
    host.ClearGetURLCalls();
    // The registry survived: the instance made before is still known.
    ASSERT_TRUE(CNpapiHost::PostEvent("again", instance));
    ASSERT_TRUE(host.RunMainLoopUntil([&] { return !host.getURLCalls().empty(); }));
    EXPECT_EQ(host.getURLCalls()[0].url, kPrefix + "again" + kSuffix);
    host.DestroyInstance(instance);
}

TEST(Events, PortNamedAfterTheProcess)
{
    // Called for its effect: setting up the host creates the port whose name is tried below.
    PluginHost::Get();
    const std::string name = "org.qomet.main." + std::to_string(getpid());
    auto ignore = [](const void*, size_t, void*) {};
    // The name is taken by the plug-in's port; another name is free.
    EXPECT_EQ(LocalMessagePort::Create(name, ignore, ignore, nullptr), nullptr);
    EXPECT_NE(LocalMessagePort::Create(name + ".other", ignore, ignore, nullptr), nullptr);
}

// A request from another process carries addresses of that process: it is
// dropped unread, never handled.
TEST_F(EventTest, RequestsFromOtherProcessesAreDropped)
{
    // Built before the fork, so the child addresses its parent's port and not one named after its
    // own process id.
    const std::string name = "org.qomet.main." + std::to_string(getpid());
    host.ClearGetURLCalls();
    CHostLog::Clear();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The instance is a registered one, so a drop cannot be put down to an unknown instance.
        // The text address means nothing in the parent, where reading it would be likely to crash.
        struct {
            void* text;
            void* instance;
        } request{reinterpret_cast<void*>(0x1234), instance};
        // _exit leaves out the exit handlers and output buffers the child inherited from the test
        // program; the status carries the result of Send.
        _exit(LocalMessagePort::Send(name, &request, sizeof(request)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The condition never holds, so the loop runs its full time and a request that was going to be
    // handled would have been by then.
    host.RunMainLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(host.getURLCalls().empty());
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "event: handleEevent"), 0);
    // The port still works for this process.
    ASSERT_TRUE(CNpapiHost::PostEvent("own", instance));
    ASSERT_TRUE(host.RunMainLoopUntil([&] { return !host.getURLCalls().empty(); }));
}

}  // namespace
