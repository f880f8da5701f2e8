// The page event channel seen from the page: events posted from other
// threads arrive as the "javascript:" URL the browser loads into the
// instance's frame; read the way the engine reads it (percent-decoded,
// bytes as Latin-1, then the string literal), the page function gets the
// event text unchanged.

#include <gtest/gtest.h>

#include <thread>

#include "host/CEventScript.h"
#include "host/CHostLog.h"
#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/support/VirtualCard.h"

namespace e2e {
namespace {

// What the page function receives, in UTF-8, as the embedder reads the
// script back; false (the reason in `why`) when the script is not one call
// of it with one literal.
bool PageReceives(const std::string& url, std::string& received, std::string& why)
{
    if (!CEventScript::Decode(url, "QOMET_callback_native2js", received)) {
        why = "not one call of the page function with one literal: " + url;
        return false;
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
