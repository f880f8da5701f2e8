/*
 * Checks when a key operation is repeated and when its answer is final, using scripted answer
 * codes in place of a real key. Operation cases compare both the final code and the number of
 * calls, since a right result after too many calls is still wrong. Step and KeepsKeyOpen are
 * checked directly.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "keys/CSignRetry.h"

namespace {

struct RetryCase {
    const char* what;
    bool promptEveryTime;
    std::vector<int> answers;  // of the key operation, in order
    int result;
    size_t calls;
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.what;
}

class Operation : public testing::TestWithParam<RetryCase> {};

TEST_P(Operation, EndsAsTheRulesSay)
{
    const RetryCase& c = GetParam();
    size_t calls = 0;
    // Once the scripted answers run out, it returns 0 and goes on counting, so one call too many
    // shows up as a mismatch instead of a read past the vector. With {91, 132, 101, 0} the third
    // call ends it: calls is 3 and the 0 is never reached.
    const int result = CSignRetry::Operation(
        [&] { return calls < c.answers.size() ? c.answers[calls++] : (++calls, 0); }, c.promptEveryTime);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Operation,
    testing::Values(
        RetryCase{"signed at once", false, {0}, 0, 1},
        RetryCase{"wrong PIN from the window ends the step", false, {56}, 56, 1},
        RetryCase{"wrong PIN with a prompt asks again", true, {56, 56, 0}, 0, 3},
        RetryCase{"wrong PINs with a prompt until locked", true, {56, 56, 64}, 64, 3},
        RetryCase{"prompt cancelled", true, {56, 8}, 8, 2},
        RetryCase{"locked", false, {64}, 64, 1},
        RetryCase{"card gone", false, {57}, 57, 1},
        RetryCase{"9 ends it", true, {9}, 9, 1},
        RetryCase{"132 then success", false, {132, 0}, 0, 2},
        RetryCase{"91 twice then success", false, {91, 91, 0}, 0, 3},
        RetryCase{"101 bounded", false, {101, 101, 101, 101, 101}, 101, 3},
        RetryCase{"132 bounded with a prompt", true, {132, 132, 132, 132}, 132, 3},
        RetryCase{"mixed repeats share the bound", false, {91, 132, 101, 0}, 101, 3}),
    [](const testing::TestParamInfo<RetryCase>& info) { return "case" + std::to_string(info.index); });

TEST(SignStep, RepeatsOn36And98AtMostTwice)
{
    for (int code : {36, 98}) {
        int calls = 0;
        EXPECT_EQ(CSignRetry::Step([&] { ++calls; return code; }), code);
        // One first call plus the repeats, for a code that never changes.
        EXPECT_EQ(calls, 1 + CSignRetry::kMaxStepRepeats);
    }
    int calls = 0;
    EXPECT_EQ(CSignRetry::Step([&] { return ++calls == 1 ? 36 : 0; }), 0);
    EXPECT_EQ(calls, 2);
    calls = 0;
    EXPECT_EQ(CSignRetry::Step([&] { ++calls; return 56; }), 56);
    EXPECT_EQ(calls, 1);
}

TEST(SignStep, KeyStaysOpenOnlyForTheAnswersThatRetry)
{
    for (int code : {0, 9, 56, 64})
        EXPECT_TRUE(CSignRetry::KeepsKeyOpen(code)) << code;
    // 91, 101 and 132 are repeated by Operation, yet they do not keep the key open.
    for (int code : {1, 5, 8, 48, 53, 57, 91, 101, 132, 32768 + 5})
        EXPECT_FALSE(CSignRetry::KeepsKeyOpen(code)) << code;
}

}  // namespace
