// The customer's own failure paths: a wait for a window that never comes
// ends within its limit and says what did not happen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/XUser.h"

namespace {

template <typename Wait>
std::string FailureOf(Wait wait, std::chrono::milliseconds& took)
{
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
        wait();
    } catch (const XUser::Failure& failure) {
        message = failure.what();
    }
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return message;
}

TEST(XUser, AWindowThatNeverComesFailsWithItsTitleWhenTheWaitRunsOut)
{
    XUser user;
    std::chrono::milliseconds took{0};
    EXPECT_EQ(FailureOf([&] { user.WaitWindow("Nobody opens this", 400); }, took),
              "no window titled \"Nobody opens this\" appeared");
    EXPECT_GE(took.count(), 400);
    EXPECT_LT(took.count(), 5000);
    EXPECT_EQ(FailureOf([&] { user.WaitNewWindow(user.VisibleWindows(), 400); }, took), "no new window appeared");
    EXPECT_GE(took.count(), 400);
    EXPECT_LT(took.count(), 5000);
}

}  // namespace
