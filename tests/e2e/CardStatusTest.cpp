// CheckCardStatus over the life of one card session, in a process of its
// own: nothing has opened a session before the first test.

#include <gtest/gtest.h>

#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace e2e {
namespace {

const std::string kOrder = "1:Kwota:5,00 PLN|";

class CardStatus : public Page {
protected:
    static void SetUpTestSuite()
    {
        cards = new qomet::test::VirtualCard;
        jan = cards->AddCard({"Jan", "1234", "87654321", qomet::test::KeySpec{}});
    }

    void SetUp() override
    {
        Page::SetUp();
        Answer("SetLanguage", {V::Int(1)});
        const auto& key = *cards->At(jan).key;
        ASSERT_EQ(Answer("SetKey", {V::Str("jan"), V::Str(Hex(key.label)), V::Str(key.fingerprint), V::Int(10)}),
                  "0");
    }

    // Sign2 with the PIN typed at the prompt; the answer.
    std::string SignAtThePrompt()
    {
        UserScript customer([](XUser& user) { EnterPin(user, "1234"); });
        const std::string answer = Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")});
        EXPECT_TRUE(customer.Join()) << customer.Failure();
        return answer;
    }

    static qomet::test::VirtualCard* cards;
    static int jan;
};

qomet::test::VirtualCard* CardStatus::cards = nullptr;
int CardStatus::jan = -1;

TEST_F(CardStatus, FollowsTheSessionASignatureLeftOpen)
{
    EXPECT_EQ(Answer("CheckCardStatus"), "55");

    const auto fields = Fields(SignAtThePrompt());
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "0");
    EXPECT_EQ(Answer("CheckCardStatus"), "0");

    cards->Remove(jan);
    EXPECT_EQ(Answer("CheckCardStatus"), "57");

    // Signing without the card: the plug-in asks for it and gives up with 48.
    UserScript customer([](XUser& user) {
        const auto box = user.WaitNewWindow({});
        user.Screenshot("insert-card");
        Click(user, box, box::Ok(box.height));
        user.WaitClosed(box);
    });
    EXPECT_EQ(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("jan")}), "48");
    EXPECT_TRUE(customer.Join()) << customer.Failure();

    // Back in its reader, the card signs again in a new session.
    cards->Insert(jan);
    const auto again = Fields(SignAtThePrompt());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], "0");
    const auto key = keystest::PublicKey(cards->At(jan).key->modulus);
    EXPECT_TRUE(keystest::VerifySha1(key.get(), std::vector<unsigned char>(kOrder.begin(), kOrder.end()),
                                     keystest::Unhex(again[1])));
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
}

// The signing dialog stays open while the card is out: the customer puts it
// back and presses "&Sign" again.
TEST_F(CardStatus, TheSigningDialogWaitsForTheCardToComeBack)
{
    cards->Remove(jan);
    UserScript customer([&](XUser& user) {
        const auto window = user.WaitWindow(sign::kTitle);
        Click(user, window, sign::kEntry);
        user.Type("1234");
        Click(user, window, sign::kSign);
        ConfirmBox(user, {window.id}, "sign-insert-card");
        if (!user.VisibleWindows().count(window.id))
            throw XUser::Failure("the signing dialog closed without the card");
        cards->Insert(jan);
        Click(user, window, sign::kSign);
        user.WaitClosed(window);
    });
    const auto fields = Fields(Answer("Sign", {V::Str("|jan|"), V::Str("jan"), V::Str(Hex(kOrder))}));
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "0");
    const auto key = keystest::PublicKey(cards->At(jan).key->modulus);
    EXPECT_TRUE(keystest::VerifySha1(key.get(), std::vector<unsigned char>(kOrder.begin(), kOrder.end()),
                                     keystest::Unhex(fields[2])));
    EXPECT_EQ(Answer("CheckCardStatus"), "0");
}

}  // namespace
}  // namespace e2e
