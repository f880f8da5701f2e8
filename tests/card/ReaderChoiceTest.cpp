// The token layer's side of choosing a reader, with a scripted choice in the
// dialog's place: what it offers, and what it makes of every answer.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "card/PKCS11/CPKCS11.h"
#include "card/PKCS11/IReaderChoice.h"
#include "codes/ResultCode.h"
#include "tests/support/VirtualCard.h"

namespace {

using Labels = std::vector<std::string>;

// Answers by its script and keeps what it was offered.
class ScriptedChoice : public IReaderChoice {
public:
    explicit ScriptedChoice(std::function<int(const Labels&)> script) : m_script(std::move(script)) {}

    int Choose(const std::vector<std::string>& readers, const Labels& labels, const Relist& relist) override
    {
        ++asked;
        offeredReaders = readers;
        offeredLabels = labels;
        if (beforeRelist) {
            beforeRelist();
            relist(offeredReaders, offeredLabels);
        }
        return m_script(offeredLabels);
    }

    // When set, runs before the choice looks at the readers again.
    std::function<void()> beforeRelist;

    // Zero after a call means that the token layer decided without asking.
    int asked = 0;
    std::vector<std::string> offeredReaders;
    Labels offeredLabels;

private:
    std::function<int(const Labels&)> m_script;
};

// The position of the card whose label starts with `label`, -1 when none.
int IndexOf(const Labels& labels, const std::string& label)
{
    // rfind with position 0 matches at the start alone, so the blank padding behind the name does
    // not matter: "Ola" matches "Ola" followed by 29 blanks. A longer label that begins with the
    // same letters would match too.
    for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].rfind(label, 0) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Members are destroyed in reverse order, so the token goes first, while the virtual cards it may
// still have open exist.
class ReaderChoiceTest : public testing::Test {
protected:
    qomet::test::VirtualCard cards;
    CPKCS11 token;

    void SetUp() override
    {
        cards.AddCard(qomet::test::CardSpec("Anna", "1111"));
        cards.AddCard(qomet::test::CardSpec("Ola", "3333"));
    }
    // The fifth argument selects choose mode. The label and fingerprint stay null because the
    // reader is picked by the choice and not by a key.
    int Choose() { return token.OpenSession(0, nullptr, nullptr, false, true, nullptr); }
};

TEST_F(ReaderChoiceTest, OffersEveryReaderWithItsCardAndOpensTheChosenOne)
{
    // Looks the card up by label, so the test does not depend on the order in which the readers
    // are offered.
    ScriptedChoice choice([](const Labels& labels) { return IndexOf(labels, "Ola"); });
    token.SetReaderChoice(&choice);
    ASSERT_EQ(rc::kOk, Choose());
    EXPECT_EQ(1, choice.asked);
    ASSERT_EQ(2u, choice.offeredReaders.size());
    ASSERT_EQ(2u, choice.offeredLabels.size());
    // As the module gives them: fixed-width fields, blank-padded.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(64u, choice.offeredReaders[i].size());
        EXPECT_EQ(32u, choice.offeredLabels[i].size());
    }
    EXPECT_NE(-1, IndexOf(choice.offeredLabels, "Anna"));
    EXPECT_NE(0u, token.GetSession());
    // Anna's PIN is 1111, so a login with 3333 shows that the chosen card was opened and not the
    // other one.
    EXPECT_EQ(rc::kOk, token.Login("3333"));
}

struct Refusal {
    const char* what;
    std::function<int(const Labels&)> answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.what;
}

class ReaderChoiceRefusal : public ReaderChoiceTest, public testing::WithParamInterface<Refusal> {};

TEST_P(ReaderChoiceRefusal, AnswersCancelledAndOpensNoSession)
{
    ScriptedChoice choice(GetParam().answer);
    token.SetReaderChoice(&choice);
    EXPECT_EQ(rc::kCancelled, Choose());
    EXPECT_EQ(1, choice.asked);
    EXPECT_EQ(0u, token.GetSession());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReaderChoiceRefusal,
    testing::Values(Refusal{"Cancel", [](const Labels&) { return IReaderChoice::kNone; }},
                    Refusal{"PastTheEnd", [](const Labels& labels) { return static_cast<int>(labels.size()); }},
                    Refusal{"Negative", [](const Labels&) { return -5; }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST_F(ReaderChoiceTest, WithoutAChoiceSeveralCardsAnswerCancelled)
{
    EXPECT_EQ(rc::kCancelled, Choose());
    EXPECT_EQ(0u, token.GetSession());
    // Set and taken away again: the same.
    ScriptedChoice choice([](const Labels&) { return 0; });
    token.SetReaderChoice(&choice);
    token.SetReaderChoice(nullptr);
    EXPECT_EQ(rc::kCancelled, Choose());
    EXPECT_EQ(0, choice.asked);
}

// Refresh: a card put in while the choice is open is offered, and the
// answer counts in the new list.
TEST_F(ReaderChoiceTest, ARelistOffersTheCardPutInMeanwhile)
{
    const int ewa = cards.AddCard(qomet::test::CardSpec("Ewa", "5555"));
    cards.Remove(ewa);
    ScriptedChoice choice([](const Labels& labels) { return IndexOf(labels, "Ewa"); });
    choice.beforeRelist = [&] {
        EXPECT_EQ(-1, IndexOf(choice.offeredLabels, "Ewa"));
        cards.Insert(ewa);
    };
    token.SetReaderChoice(&choice);
    ASSERT_EQ(rc::kOk, Choose());
    EXPECT_EQ(3u, choice.offeredLabels.size());
    EXPECT_EQ(3u, choice.offeredReaders.size());
    EXPECT_EQ(rc::kOk, token.Login("5555"));
}

TEST_F(ReaderChoiceTest, OneCardOpensWithoutAsking)
{
    cards.Remove(0);
    ScriptedChoice choice([](const Labels&) { return IReaderChoice::kNone; });
    token.SetReaderChoice(&choice);
    EXPECT_EQ(rc::kOk, Choose());
    EXPECT_EQ(0, choice.asked);
    EXPECT_EQ(rc::kOk, token.Login("3333"));
}

}  // namespace
