// qomet-native through its standard input and output, as the browser talks
// to it: framing, every refusal, calls, pages, events and the end of input.
// The installed plug-in behind it, on this test's own display.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/native/NativeClient.h"

namespace {

// Its scheme, host and port are among the allowed origins; OnlyAllowedOriginsGetAPage shows that
// the path doesn't count and the port does.
const char kBank[] = "http://127.0.0.1:8765/index.html";

std::string Open(int id, const std::string& page, const std::string& url = kBank)
{
    return JsonWriter()
        .StartObject()
        .Member("id", id)
        .Member("type", "open")
        .Member("page", page)
        .Member("url", url)
        .EndObject()
        .TakeText();
}

// An open with "ancestors", its JSON text as given.
std::string OpenInFrames(int id, const std::string& page, const std::string& ancestors)
{
    // Raw writes `ancestors` as it stands, so a test can also send a value that is no list, or a
    // list of other things than texts.
    return JsonWriter()
        .StartObject()
        .Member("id", id)
        .Member("type", "open")
        .Member("page", page)
        .Member("url", kBank)
        .Key("ancestors")
        .Raw(ancestors)
        .EndObject()
        .TakeText();
}

// `args` is the JSON text of the list.
std::string Call(int id, const std::string& page, const std::string& method, const std::string& args = "[]")
{
    // Raw needs finished JSON: a text argument brings its own quotes, and the default stands for a
    // call without arguments.
    return JsonWriter()
        .StartObject()
        .Member("id", id)
        .Member("type", "call")
        .Member("page", page)
        .Member("method", method)
        .Key("args")
        .Raw(args)
        .EndObject()
        .TakeText();
}

std::string Close(int id, const std::string& page)
{
    return JsonWriter().StartObject().Member("id", id).Member("type", "close").Member("page", page).EndObject().TakeText();
}

// The answers, as the host writes them; an open or a close that went well.
std::string Done(int id)
{
    // Tests compare whole answers as text, so the order of the members here has to be the order in
    // which the host writes them.
    return JsonWriter().StartObject().Member("id", id).Member("ok", true).EndObject().TakeText();
}

// A call's value: its text, or null for nullptr.
std::string Ok(int id, const char* value)
{
    // Null and the empty text are different answers: SetLanguage gives null, RegisterCert gives
    // "". That is why `value` is a pointer and not a string.
    JsonWriter answer;
    answer.StartObject().Member("id", id).Member("ok", true).Key("value");
    if (value) {
        answer.String(value);
    } else {
        answer.Null();
    }
    return answer.EndObject().TakeText();
}

// `id` is the JSON text of the id answered.
std::string Refused(const std::string& id, const std::string& error)
{
    // Raw, because the id may be a number, a quoted text such as "t", or null when the host could
    // not take an id from the request.
    return JsonWriter().StartObject().Key("id").Raw(id).Member("ok", false).Member("error", error).EndObject().TakeText();
}

std::string Refused(int id, const std::string& error)
{
    return Refused(std::to_string(id), error);
}

std::string Event(const std::string& page, const std::string& text)
{
    // Events carry no id, since they answer no request; the page name alone tells whom they are
    // for.
    return JsonWriter()
        .StartObject()
        .Member("type", "event")
        .Member("page", page)
        .Member("text", text)
        .EndObject()
        .TakeText();
}

// Each test gets a host process of its own with page 1:0 already open. Id 1 is used up by that
// open, though the host doesn't mind an id that comes again, as the tests with frames show.
class Native : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host.Ask(Open(1, "1:0")), Done(1)); }

    NativeClient host;
};

// The host must go by the length in front of each message, not by what one read happens to return:
// first three frames come in one write, then one frame comes in many.
TEST_F(Native, MessagesArriveWholeHoweverTheyAreCut)
{
    std::string three;
    for (int id : {10, 11, 12}) {
        const std::string bytes = Call(id, "1:0", "TestComponent");
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        three += std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + bytes;
    }
    // All three frames go out before any answer is read, so the answers must also come back in the
    // order of the calls.
    host.SendRaw(three);
    for (int id : {10, 11, 12}) {
        EXPECT_EQ(host.Receive(), Ok(id, "OK|1,3,0,65"));
    }
    // Byte by byte, length first, in native order.
    const std::string bytes = Call(13, "1:0", "RemoveKey", "[\"k\xC4\x85\"]");
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const std::string frame = std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + bytes;
    // The pause makes it likely that the host reads each byte by itself, so that even the four
    // length bytes arrive in pieces.
    for (char byte : frame) {
        host.SendRaw(std::string(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(host.Receive(), Ok(13, "0"));
}

// The cases go through one host in turn, so each also shows that the refusal before it left the
// framing and the open page intact.
TEST_F(Native, EveryBadRequestIsAnsweredAndTheHostGoesOn)
{
    struct Case {
        std::string frame;
        std::string id;  // its JSON text
        std::string error;
    };
    // The id comes back only once it could be read: text that doesn't parse, a missing id or one
    // of a wrong kind is answered with null. After that the request's own id is used, in its own
    // JSON form, so "t" keeps its quotes. The last two cases are well-formed requests whose call
    // itself fails, hence another error than bad-request.
    const Case cases[] = {
        {"", "null", "bad-request: not JSON"},
        {"{\"id\":1,", "null", "bad-request: not JSON"},
        {"\"open\"", "null", "bad-request: not an object"},
        {"[1,2]", "null", "bad-request: not an object"},
        {"{\"type\":\"call\",\"page\":\"1:0\",\"method\":\"TestComponent\"}", "null", "bad-request: no id"},
        {"{\"id\":null,\"type\":\"close\",\"page\":\"1:0\"}", "null", "bad-request: no id"},
        {"{\"id\":{},\"type\":\"close\",\"page\":\"1:0\"}", "null", "bad-request: id must be a number or a text"},
        {"{\"id\":2,\"page\":\"1:0\"}", "2", "bad-request: no type"},
        {"{\"id\":3,\"type\":\"reload\",\"page\":\"1:0\"}", "3", "bad-request: unknown type"},
        {"{\"id\":4,\"type\":\"call\",\"method\":\"TestComponent\"}", "4", "bad-request: page must be a text"},
        {"{\"id\":5,\"type\":\"open\",\"page\":7,\"url\":\"http://127.0.0.1:8765/\"}", "5",
         "bad-request: page must be a text"},
        {"{\"id\":6,\"type\":\"open\",\"page\":\"2:0\"}", "6", "bad-request: url must be a text"},
        {"{\"id\":7,\"type\":\"call\",\"page\":\"1:0\"}", "7", "bad-request: method must be a text"},
        {"{\"id\":8,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"testComponent\"}", "8", "bad-request: unknown method"},
        {"{\"id\":9,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"TestComponent\",\"args\":\"x\"}", "9",
         "bad-request: args must be a list"},
        {"{\"id\":10,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"RemoveKey\",\"args\":[null]}", "10",
         "bad-request: args may hold only texts, numbers and booleans"},
        {"{\"id\":11,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"RemoveKey\",\"args\":[[\"k\"]]}", "11",
         "bad-request: args may hold only texts, numbers and booleans"},
        // Texts are UTF-8, an escape too.
        {"{\"id\":15,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"RemoveKey\",\"args\":[\"\xB3\"]}", "null",
         "bad-request: not JSON"},
        {"{\"id\":16,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"RemoveKey\",\"args\":[\"\\udc00\"]}", "null",
         "bad-request: not JSON"},
        {"{\"id\":\"t\",\"type\":\"call\",\"page\":\"9:9\",\"method\":\"TestComponent\"}", "\"t\"", "no-page"},
        {"{\"id\":12,\"type\":\"close\",\"page\":\"9:9\"}", "12", "no-page"},
        {"{\"id\":13,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"Sign\",\"args\":[\"a\",\"b\"]}", "13",
         "call-failed"},
        {"{\"id\":14,\"type\":\"call\",\"page\":\"1:0\",\"method\":\"SetSignDialogType\",\"args\":[5]}", "14",
         "call-failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // The length is the true one here, even 0 for the empty frame, so it is the content alone
        // that gets refused.
        host.SendFrame(c.frame);
        EXPECT_EQ(host.Receive(), Refused(c.id, c.error));
    }
    // Page 1:0 was named in many of the refused requests, closes among them, and must still be
    // open.
    EXPECT_EQ(host.Ask(Call(20, "1:0", "TestComponent")), Ok(20, "OK|1,3,0,65"));
}

TEST_F(Native, AMessageOver64MiBIsSkippedAndNothingAfterItIsLost)
{
    // 67108865 bytes, one more than the limit.
    const uint32_t over = (64u << 20) + 1;
    // The pipe holds far less than this message, so the write blocks until the host has read on.
    // Sending from a second thread lets the test wait for answers meanwhile. The call right behind
    // the big message is understood only if exactly its announced length was skipped; one byte
    // more or less would shift every later frame.
    std::thread sender([&] {
        host.SendFrame(std::string(over, ' '), over);
        host.Send(Call(2, "1:0", "TestComponent"));
    });
    const std::string refused = host.Receive();
    const std::string next = host.Receive();
    sender.join();
    EXPECT_EQ(refused, Refused("null", "bad-request: message over 64 MiB"));
    EXPECT_EQ(next, Ok(2, "OK|1,3,0,65"));
}

// Arguments the method doesn't need are ignored, and SetLanguage takes a boolean as well as a
// number. SetSignDialogType takes the text "5", while the number 5 fails in the test of bad
// requests.
TEST_F(Native, CallsAnswerAsThePageWouldSeeThem)
{
    EXPECT_EQ(host.Ask(Call(2, "1:0", "TestComponent", R"(["ignored",3])")), Ok(2, "OK|1,3,0,65"));
    EXPECT_EQ(host.Ask(Call(3, "1:0", "SetLanguage", "[2]")), Ok(3, nullptr));
    EXPECT_EQ(host.Ask(Call(4, "1:0", "SetLanguage", "[true]")), Ok(4, nullptr));
    EXPECT_EQ(host.Ask(Call(5, "1:0", "SetSignDialogType", R"(["5"])")), Ok(5, "0"));
    EXPECT_EQ(host.Ask(Call(6, "1:0", "RegisterCert", "[1.5,false]")), Ok(6, ""));
    EXPECT_EQ(host.Ask(Call(7, "1:0", "RemoveKey", R"(["Zażółć"])")), Ok(7, "0"));
    // Built by hand because Call always writes "args"; leaving the member out works like an empty
    // list.
    const std::string noArgs = R"({"id":8,"type":"call","page":"1:0","method":"TestComponent"})";
    EXPECT_EQ(host.Ask(noArgs), Ok(8, "OK|1,3,0,65"));
    // An empty list is a valid request, so the missing argument shows up as a failed call and not
    // as a bad request.
    EXPECT_EQ(host.Ask(Call(9, "1:0", "SetLanguage")), Refused(9, "call-failed"));
}

TEST_F(Native, OnlyAllowedOriginsGetAPage)
{
    struct Case {
        std::string url;
        bool allowed;
    };
    // Scheme, host and port must all match. Letter case in the host and a written default port
    // make no difference, so BANK.example:443 passes. An allowed name that is only the beginning
    // of a longer host, or that stands in the path after another host, doesn't help.
    const Case cases[] = {
        {"http://127.0.0.1:8765/other/page?x=1#y", true},
        {"https://BANK.example:443/qomet/", true},
        {"http://127.0.0.1:8766/", false},
        {"https://127.0.0.1:8765/", false},
        {"https://bank.example.evil.test/", false},
        {"https://user@evil.test/@bank.example", false},
        {"not a url", false},
        {"", false},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ++id;
        const std::string answer = host.Ask(Open(id, "2:0", c.url));
        if (c.allowed) {
            EXPECT_EQ(answer, Done(id));
            EXPECT_EQ(host.Ask(Call(100 + id, "2:0", "TestComponent")), Ok(100 + id, "OK|1,3,0,65"));
        } else {
            EXPECT_EQ(answer, Refused(id, "origin-not-allowed"));
            // The cases share the name 2:0, and the first two leave it open. The third is refused
            // and its call must find no page: a refused open also ends the page that had the name
            // before, so a frame that moves to another origin doesn't keep its old access.
            EXPECT_EQ(host.Ask(Call(100 + id, "2:0", "TestComponent")), Refused(100 + id, "no-page"));
        }
    }
}

// A page in a frame gets the card only when every frame above it is of an
// allowed origin as well.
TEST_F(Native, EveryFrameAboveThePageMustBeAllowed)
{
    struct Case {
        const char* ancestors;  // its JSON text, outermost first; nullptr: the member left out
        bool allowed;
        const char* refusal;
    };
    // No member, null and an empty list all mean a page without frames above it. One foreign
    // origin is enough for a refusal, wherever it stands in the list, and so is the text "null",
    // which browsers give as the origin of a sandboxed frame. A value of the wrong shape is a bad
    // request instead.
    const Case cases[] = {
        {nullptr, true, ""},
        {"null", true, ""},
        {"[]", true, ""},
        {R"(["https://bank.example"])", true, ""},
        {R"(["http://127.0.0.1:8765","https://bank.example"])", true, ""},
        {R"(["https://evil.test"])", false, "origin-not-allowed"},
        {R"(["https://evil.test","http://127.0.0.1:8765"])", false, "origin-not-allowed"},
        {R"(["http://127.0.0.1:8765","null"])", false, "origin-not-allowed"},
        {R"([""])", false, "origin-not-allowed"},
        {R"("https://bank.example")", false, "bad-request: ancestors must be a list of texts"},
        {"[7]", false, "bad-request: ancestors must be a list of texts"},
    };
    for (const Case& c : cases) {
        // The trace needs a text, and the first case has a null pointer.
        SCOPED_TRACE(c.ancestors ? c.ancestors : "(none)");
        EXPECT_EQ(host.Ask(c.ancestors ? OpenInFrames(0, "3:1", c.ancestors) : Open(0, "3:1", kBank)),
                  c.allowed ? Done(0) : Refused(0, c.refusal));
        EXPECT_EQ(host.Ask(Call(1, "3:1", "TestComponent")), c.allowed ? Ok(1, "OK|1,3,0,65") : Refused(1, "no-page"));
        // Asked and not just sent, so that the answer is taken off the pipe before the next case;
        // after a refused open it is of no interest. The close keeps one case's page from serving
        // the next.
        host.Ask(Close(2, "3:1"));
    }
}

// At most 256 pages are open at once; closing one makes room again.
TEST_F(Native, TheHostServesAtMost256Pages)
{
    // The fixture's page is one of them.
    for (int page = 1; page < 256; ++page) {
        host.Send(Open(page, "p" + std::to_string(page)));
    }
    // The opens were all sent before the first answer is read. That works because the answers are
    // short, about 24 bytes each, and wait in the pipe; they come in the order of the requests.
    for (int page = 1; page < 256; ++page) {
        ASSERT_EQ(host.Receive(), Done(page));
    }
    // This would be the 257th page. The refusal must not leave a half-open page behind, which the
    // call after it checks.
    EXPECT_EQ(host.Ask(Open(300, "one-more")), Refused(300, "too-many-pages"));
    EXPECT_EQ(host.Ask(Call(301, "one-more", "TestComponent")), Refused(301, "no-page"));
    // A page that opens again takes its own place.
    EXPECT_EQ(host.Ask(Open(302, "p7")), Done(302));
    EXPECT_EQ(host.Ask(Close(303, "p7")), Done(303));
    // The same open that was refused above now succeeds, in the place p7 gave up.
    EXPECT_EQ(host.Ask(Open(304, "one-more")), Done(304));
    EXPECT_EQ(host.Ask(Call(305, "one-more", "TestComponent")), Ok(305, "OK|1,3,0,65"));
}

TEST_F(Native, ClosedPagesAreGoneOthersStay)
{
    ASSERT_EQ(host.Ask(Open(2, "2:0")), Done(2));
    EXPECT_EQ(host.Ask(Close(3, "1:0")), Done(3));
    EXPECT_EQ(host.Ask(Call(4, "1:0", "TestComponent")), Refused(4, "no-page"));
    // A second close is refused like any request for an unknown page.
    EXPECT_EQ(host.Ask(Close(5, "1:0")), Refused(5, "no-page"));
    EXPECT_EQ(host.Ask(Call(6, "2:0", "TestComponent")), Ok(6, "OK|1,3,0,65"));
    // A frame that navigates opens again without a close.
    ASSERT_EQ(host.Ask(Open(7, "2:0", "https://bank.example/next")), Done(7));
    EXPECT_EQ(host.Ask(Call(8, "2:0", "TestComponent")), Ok(8, "OK|1,3,0,65"));
}

TEST_F(Native, EndOfInputEndsTheHostCleanly)
{
    host.CloseInput();
    // This also shows that the host writes nothing more once its input has ended, since a single
    // stray byte would make it false.
    EXPECT_TRUE(host.OutputEnds());
    EXPECT_EQ(host.Wait(), 0);
}

TEST(NativeEnd, InputCutInsideAMessageEndsCleanly)
{
    NativeClient host;
    // The size is given because the zero bytes would otherwise end the text. Four bytes announce
    // 64 on a little-endian machine, and only the six of {"id": follow. The host must take the end
    // as an end and not answer the piece.
    host.SendRaw(std::string("\x40\x00\x00\x00{\"id\":", 10));
    host.CloseInput();
    EXPECT_TRUE(host.OutputEnds());
    EXPECT_EQ(host.Wait(), 0);
}

TEST(NativeMissing, WithoutThePluginAPageGetsPluginMissingAndTheHostGoesOn)
{
    // Copied, because the setenv below may make the pointer from getenv invalid.
    const std::string installed = std::getenv("QOMET_PLUGIN");
    setenv("QOMET_PLUGIN", "/nonexistent/libqomet.so", 1);
    NativeClient host;
    // The host took its environment when the constructor started it, so the variable can be put
    // back at once for the tests that follow.
    setenv("QOMET_PLUGIN", installed.c_str(), 1);
    EXPECT_EQ(host.Ask(Open(1, "1:0")), Refused(1, "plugin-missing"));
    EXPECT_EQ(host.Ask(Call(2, "1:0", "TestComponent")), Refused(2, "no-page"));
    host.CloseInput();
    EXPECT_EQ(host.Wait(), 0);
}

// Events through a plug-in in front of the real one that posts them on
// request, as an extension in the browser process would.
class NativeEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs that go on at the same time out of each other's folder.
        folder = new std::string(testing::TempDir() + "native-events-" + std::to_string(getpid()));
        mkdir(folder->c_str(), 0700);
        fifo = new std::string(*folder + "/events");
        mkfifo(fifo->c_str(), 0600);
        // The order matters: the real plug-in's path has to be saved as the shim's target before
        // QOMET_PLUGIN is pointed at the shim. Hosts started by the tests inherit all three
        // variables.
        setenv("QOMET_SHIM_TARGET", std::getenv("QOMET_PLUGIN"), 1);
        setenv("QOMET_PLUGIN", std::getenv("QOMET_EVENT_SHIM"), 1);
        setenv("QOMET_EVENT_FIFO", fifo->c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        // The shim's target still holds the real path, so tests that run later load the plug-in
        // directly again.
        setenv("QOMET_PLUGIN", std::getenv("QOMET_SHIM_TARGET"), 1);
        // The FIFO goes first, as rmdir removes only an empty folder.
        unlink(fifo->c_str());
        rmdir(folder->c_str());
    }

    // Asks the plug-in's event channel for an event to the index-th page made.
    static void Post(int index, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, which sends the line off.
        // Opening a FIFO for writing waits for a reader, here the shim's thread in the host. A
        // line is one event, so `text` must not hold a line break. The index counts the pages one
        // host has opened, from 0, and closed ones keep their number.
        std::ofstream(*fifo) << index << ' ' << text << '\n';
    }

    static std::string* folder;
    static std::string* fifo;
};

std::string* NativeEvents::folder = nullptr;
std::string* NativeEvents::fifo = nullptr;

TEST_F(NativeEvents, ReachTheirPageIntactAndNotAClosedOne)
{
    NativeClient host;
    ASSERT_EQ(host.Ask(Open(1, "4:0")), Done(1));
    ASSERT_EQ(host.Ask(Open(2, "5:3")), Done(2));
    const std::string texts[] = {"status|ready", "it's a \"quote\" and a \\ backslash", "Zażółć gęślą jaźń",
                                 "card \xF0\x9F\x92\xB3", "'); alert('x'); ('"};
    // Quotes, backslashes, letters beyond ASCII and script text must survive the way into JSON and
    // back. The whole message is compared first, then the text parsed out of it. Index 1 is page
    // 5:3, the second one opened.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Post(1, text);
        const std::string event = host.Receive();
        EXPECT_EQ(event, Event("5:3", text));
        EXPECT_EQ(NativeClient::Text(event, "text"), text);
    }
    // What is not UTF-8 arrives with U+FFFD in its place.
    Post(1, "Kwota \xB3");
    // The lone byte B3 is no valid UTF-8; EF BF BD is U+FFFD.
    EXPECT_EQ(NativeClient::Text(host.Receive(), "text"), "Kwota \xEF\xBF\xBD");
    ASSERT_EQ(host.Ask(Close(3, "5:3")), Done(3));
    Post(1, "to a closed page");
    // An event that must not come is shown by the next one: had the closed page's event got
    // through, Receive would return it first. So no waiting for silence is needed.
    Post(0, "to the open one");
    EXPECT_EQ(host.Receive(), Event("4:0", "to the open one"));
    // The answer comes next on the pipe, so no late event slipped in before it.
    EXPECT_EQ(host.Ask(Call(4, "4:0", "TestComponent")), Ok(4, "OK|1,3,0,65"));
}

// An event many times what the pipe holds arrives whole, in its one message;
// one whose message would pass 1 MiB is dropped and the next still comes.
TEST_F(NativeEvents, ALargeEventArrivesWholeAndOneOver1MiBIsDropped)
{
    NativeClient host;
    ASSERT_EQ(host.Ask(Open(1, "4:0")), Done(1));
    std::string large;
    // Just over 921600 bytes, which leaves room for the rest of the message under 1 MiB. The
    // running numbers would show a piece that was lost, doubled or out of place.
    for (int i = 0; large.size() < 900 * 1024; ++i)
        large += std::to_string(i) + ":Kwota:" + std::to_string(i) + ",00 PLN|";
    Post(0, large);
    EXPECT_EQ(host.Receive(), Event("4:0", large));
    // The text alone is 1048576 bytes, so the JSON around it takes the message over the limit.
    Post(0, std::string(1u << 20, 'x'));
    Post(0, "after the dropped one");
    EXPECT_EQ(host.Receive(), Event("4:0", "after the dropped one"));
}

}  // namespace
