// ChangePIN as the page calls it, on virtual cards pulled out of and pushed
// into their readers so that each case meets the card it needs: one card
// with a working PIN, one whose user PIN is locked, one whose PIN and PUK
// are both locked. The locks are made before the plug-in loads the module.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/Customer.h"
#include "tests/e2e/E2e.h"
#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace e2e {
namespace {

const std::string kOrder = "1:Kwota:1,00 PLN|";

class ChangePin : public Page {
protected:
    static void SetUpTestSuite()
    {
        cards = new qomet::test::VirtualCard;
        anna = cards->AddCard({"Anna", "1111", "11111111", qomet::test::KeySpec{}});
        bolek = cards->AddCard({"Bolek", "2222", "22222222"});
        celina = cards->AddCard({"Celina", "3333", "33333333"});
        keystest::LockPins("Bolek", true, false);
        keystest::LockPins("Celina", true, true);
        pin = new std::string("1111");
    }

    void SetUp() override
    {
        Page::SetUp();
        Answer("SetLanguage", {V::Int(1)});
    }

    // Leaves only these cards in their readers.
    static void Only(std::initializer_list<int> inserted)
    {
        for (int card : {anna, bolek, celina}) {
            if (std::find(inserted.begin(), inserted.end(), card) != inserted.end())
                cards->Insert(card);
            else
                cards->Remove(card);
        }
    }

    // Whether Anna's card signs with `pin` now (Sign2, PIN typed at the prompt).
    bool SignsWith(const std::string& typed)
    {
        const auto& key = *cards->At(anna).key;
        EXPECT_EQ(Answer("SetKey", {V::Str("anna"), V::Str(Hex(key.label)), V::Str(key.fingerprint), V::Int(10)}),
                  "0");
        UserScript customer([typed](XUser& user) { EnterPin(user, typed); });
        const auto fields = Fields(Answer("Sign2", {V::Str(Hex(kOrder)), V::Str("anna")}));
        EXPECT_TRUE(customer.Join()) << customer.Failure();
        if (fields.size() != 2 || fields[0] != "0")
            return false;
        const auto publicKey = keystest::PublicKey(key.modulus);
        return keystest::VerifySha1(publicKey.get(), std::vector<unsigned char>(kOrder.begin(), kOrder.end()),
                                    keystest::Unhex(fields[1]));
    }

    // ChangePIN with the customer typing `current` and `fresh`; when `box` is
    // given, the message box that follows is confirmed (screenshot `box`).
    std::string Change(const std::string& current, const std::string& fresh, const std::string& box = "",
                       const std::string& shot = "")
    {
        UserScript customer([&](XUser& user) {
            e2e::ChangePin(user, current, fresh, shot);
            if (!box.empty())
                ConfirmBox(user, {}, box);
        });
        const std::string answer = Answer("ChangePIN");
        EXPECT_TRUE(customer.Join()) << customer.Failure();
        return answer;
    }

    static qomet::test::VirtualCard* cards;
    static int anna, bolek, celina;
    static std::string* pin;
};

qomet::test::VirtualCard* ChangePin::cards = nullptr;
int ChangePin::anna = -1, ChangePin::bolek = -1, ChangePin::celina = -1;
std::string* ChangePin::pin = nullptr;

TEST_F(ChangePin, ChangesThePinAndTheNewOneSigns)
{
    Only({anna});
    EXPECT_EQ(Change(*pin, "4444", "", "change-password"), "0");
    EXPECT_TRUE(SignsWith("4444"));
    *pin = "4444";
}

TEST_F(ChangePin, ACurrentPinOfThreeCharactersAnswers54WithWrongPassword)
{
    Only({anna});
    EXPECT_EQ(Change("444", "5555", "change-3-character-pin"), "54");
}

// The window says what a PIN must be and refuses one that breaks it before
// it closes; the customer may then type another or cancel.
TEST_F(ChangePin, ANewPinOfSeventeenCharactersIsRefusedByTheWindowWhichStaysOpen)
{
    Only({anna});
    UserScript customer([&](XUser& user) {
        const auto window = user.WaitWindow(change::kTitle);
        Click(user, window, kDialogFont.Middle(7, 18, 135, 14));
        user.Type(*pin);
        user.Key("Tab");
        user.Type(std::string(17, '7'));
        user.Key("Tab");
        user.Type(std::string(17, '7'));
        user.Screenshot("change-17-character-pin");
        user.Key("Return");
        ConfirmBox(user, {window.id}, "change-17-character-pin-refused");
        if (!user.IsShown(change::kTitle))
            throw XUser::Failure("the PIN window closed after a PIN it refused");
        // Cancel at (77, 114), 50 x 14 units.
        Click(user, window, kDialogFont.Middle(77, 114, 50, 14));
        user.WaitClosed(window);
    });
    EXPECT_EQ(Answer("ChangePIN"), "8");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
    // The old PIN still holds.
    EXPECT_TRUE(SignsWith(*pin));
}

TEST_F(ChangePin, AWrongCurrentPinAnswers56WithWrongPassword)
{
    Only({anna});
    EXPECT_EQ(Change("9999", "5555", "change-wrong-pin"), "56");
    EXPECT_TRUE(SignsWith(*pin));
}

TEST_F(ChangePin, CancelledAnswers8)
{
    Only({anna});
    UserScript customer([](XUser& user) {
        const auto window = user.WaitWindow(change::kTitle);
        // Cancel at (77, 114), 50 x 14 units.
        Click(user, window, kDialogFont.Middle(77, 114, 50, 14));
        user.WaitClosed(window);
    });
    EXPECT_EQ(Answer("ChangePIN"), "8");
    EXPECT_TRUE(customer.Join()) << customer.Failure();
}

TEST_F(ChangePin, LockedCardsSayItAndAnswerWithoutAPinWindow)
{
    Only({bolek});
    UserScript pinLocked([](XUser& user) { ConfirmBox(user, {}, "change-pin-locked"); });
    EXPECT_EQ(Answer("ChangePIN"), "64");
    EXPECT_TRUE(pinLocked.Join()) << pinLocked.Failure();
    Only({celina});
    UserScript bothLocked([](XUser& user) { ConfirmBox(user, {}, ""); });
    EXPECT_EQ(Answer("ChangePIN"), "91|(null)");
    EXPECT_TRUE(bothLocked.Join()) << bothLocked.Failure();
}

TEST_F(ChangePin, WithTwoCardsTheReaderIsChosenFirst)
{
    Only({anna, bolek});
    // Bolek's card, second in the list: its PIN is locked, so no PIN dialog.
    UserScript bolekFirst([](XUser& user) {
        ChooseReader(user, 1, "select-reader-bolek");
        ConfirmBox(user, {}, "");
    });
    EXPECT_EQ(Answer("ChangePIN"), "64");
    ASSERT_TRUE(bolekFirst.Join()) << bolekFirst.Failure();

    UserScript customer([&](XUser& user) {
        ChooseReader(user, 0, "select-reader");
        e2e::ChangePin(user, *pin, "6666");
    });
    EXPECT_EQ(Answer("ChangePIN"), "0");
    ASSERT_TRUE(customer.Join()) << customer.Failure();
    *pin = "6666";
    Only({anna});
    EXPECT_TRUE(SignsWith("6666"));
}

}  // namespace
}  // namespace e2e
