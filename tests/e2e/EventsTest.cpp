// The page event channel seen from the page: events posted from other
// threads arrive as the "javascript:" URL the browser loads into the
// instance's frame; read the way the engine reads it (percent-decoded,
// bytes as Latin-1, then the string literal), the page function gets the
// event text unchanged.

#include <gtest/gtest.h>

#include <thread>

#include "host/CHostLog.h"
#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/support/VirtualCard.h"

namespace e2e {
namespace {

const std::string kCall = "javascript:QOMET_callback_native2js('";
const std::string kEnd = "')";

void PutUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points the engine sees in the URL: %XX decoded, each byte one
// Latin-1 character.
std::u32string EngineText(const std::string& url)
{
    std::u32string text;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && isxdigit(url[i + 1]) && isxdigit(url[i + 2])) {
            text += static_cast<char32_t>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += static_cast<unsigned char>(url[i]);
        }
    }
    return text;
}

// What the page function receives, in UTF-8: the script must be one call
// with one single-quoted literal; its escapes are resolved as JavaScript
// does. False (the reason in `why`) when the script is not that.
bool PageReceives(const std::string& url, std::string& received, std::string& why)
{
    const std::u32string script = EngineText(url);
    const std::u32string call(kCall.begin(), kCall.end()), end(kEnd.begin(), kEnd.end());
    if (script.compare(0, call.size(), call) != 0 || script.size() < call.size() + end.size() ||
        script.compare(script.size() - end.size(), end.size(), end) != 0) {
        why = "not one call of the page function: " + url;
        return false;
    }
    const std::u32string literal = script.substr(call.size(), script.size() - call.size() - end.size());
    std::u16string units;
    for (size_t i = 0; i < literal.size(); ++i) {
        const char32_t c = literal[i];
        if (c == U'\'') {
            why = "a quote ends the literal early: " + url;
            return false;
        }
        if (c != U'\\') {
            units += static_cast<char16_t>(c);
            continue;
        }
        if (++i >= literal.size()) {
            why = "a backslash at the end of the literal";
            return false;
        }
        const char32_t e = literal[i];
        if (e == U'u' && i + 4 < literal.size()) {
            std::string hex;
            for (int k = 1; k <= 4; ++k)
                hex += static_cast<char>(literal[i + k]);
            units += static_cast<char16_t>(std::stoul(hex, nullptr, 16));
            i += 4;
        } else if (e == U'n') {
            units += u'\n';
        } else {
            units += static_cast<char16_t>(e);  // \' \" \\ and the like
        }
    }
    received.clear();
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        PutUtf8(received, c);
    }
    return true;
}

class Events : public Page {
protected:
    // Posts from a thread of its own, as an extension would.
    static bool PostFromAnotherThread(const std::string& text, NPP target)
    {
        bool posted = false;
        std::thread([&] { posted = CNpapiHost::PostEvent(text, target); }).join();
        return posted;
    }

    size_t WaitForURLs(size_t count, int timeoutMs = 3000)
    {
        host.RunMainLoopUntil([&] { return host.getURLCalls().size() >= count; }, timeoutMs);
        return host.getURLCalls().size();
    }

    static void SetUpTestSuite()
    {
        cards = new qomet::test::VirtualCard;
        jan = cards->AddCard({"Jan", "1234", "", qomet::test::KeySpec{}});
    }
    // The card stays for the process: the plug-in keeps the module loaded.

    void SetUp() override
    {
        Page::SetUp();
        host.ClearGetURLCalls();
    }

    static qomet::test::VirtualCard* cards;
    static int jan;
};

qomet::test::VirtualCard* Events::cards = nullptr;
int Events::jan = -1;

TEST_F(Events, ReachTheRightInstanceWithTheirTextIntact)
{
    // A second page with the plug-in.
    NPP other = host.NewInstance();
    ASSERT_NE(other, nullptr);

    const std::vector<std::string> texts = {
        "status|0",
        "it's \"quoted\" \\ back\\slash",
        "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 100% %41",
        "');alert(1);('",
        "line\nbreak \xF0\x9F\x98\x80 </script>",
    };
    for (const auto& text : texts) {
        host.ClearGetURLCalls();
        ASSERT_TRUE(PostFromAnotherThread(text, other));
        ASSERT_EQ(WaitForURLs(1), 1u) << text;
        const auto& call = host.getURLCalls()[0];
        EXPECT_EQ(call.instance, other);
        EXPECT_EQ(call.target, "_self");
        std::string received, why;
        ASSERT_TRUE(PageReceives(call.url, received, why)) << why;
        EXPECT_EQ(received, text) << call.url;
    }

    // Once the page is gone, its events are dropped with a log line.
    host.DestroyInstance(other);
    host.ClearGetURLCalls();
    CHostLog::Clear();
    ASSERT_TRUE(PostFromAnotherThread("late", other));
    host.RunMainLoopUntil([] { return CHostLog::HasPrefix(7, "event: instance: "); }, 3000);
    EXPECT_TRUE(CHostLog::HasPrefix(7, "event: instance: "));
    EXPECT_EQ(WaitForURLs(1, 500), 0u);

    // The page that stays still gets its own.
    ASSERT_TRUE(PostFromAnotherThread("still here", instance));
    ASSERT_EQ(WaitForURLs(1), 1u);
    EXPECT_EQ(host.getURLCalls()[0].instance, instance);
}

TEST_F(Events, AreDeliveredWhileAModalDialogRuns)
{
    const auto& key = *cards->At(jan).key;
    Answer("SetLanguage", {V::Int(1)});
    ASSERT_EQ(Answer("SetKey", {V::Str("jan"), V::Str(Hex(key.label)), V::Str(key.fingerprint), V::Int(10)}), "0");

    size_t deliveredDuringDialog = 0;
    std::string url;
    UserScript customer([&](XUser& user) {
        user.WaitWindow(prompt::kTitle);
        if (!CNpapiHost::PostEvent("during 'the' dialog", instance))
            throw XUser::Failure("the event was not posted");
        for (int i = 0; i < 30 && deliveredDuringDialog == 0; ++i) {
            XUser::Pause(100);
            OnPageTimer([&] {
                deliveredDuringDialog = host.getURLCalls().size();
                if (deliveredDuringDialog)
                    url = host.getURLCalls()[0].url;
            });
        }
        CancelPin(user);
    });
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex("1:Kwota:1,00|")), V::Str("jan")}), "8");
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    EXPECT_EQ(deliveredDuringDialog, 1u);
    std::string received, why;
    ASSERT_TRUE(PageReceives(url, received, why)) << why;
    EXPECT_EQ(received, "during 'the' dialog");
}

}  // namespace
}  // namespace e2e
