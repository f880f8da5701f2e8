// Without a display the toolkit cannot start: the error is logged, the
// browser keeps running, and calls still answer; those that would open a
// window answer 8. Runs in a process of its own with DISPLAY unset.

#include <gtest/gtest.h>
#include <syslog.h>

#include <string>

#include "PluginHost.h"
#include "host/CHostLog.h"

namespace {

using NoDisplay = PageFixture;

TEST_F(NoDisplay, CallsStillAnswer)
{
    CHostLog::Clear();
    EXPECT_EQ(Call("TestComponent").text, "OK|1,3,0,65");
    EXPECT_TRUE(CHostLog::HasPrefix(LOG_ERR, "plugin: cannot open the display"));
    EXPECT_EQ(Call("RemoveKey", {V::Str("k")}).text, "0");
    EXPECT_EQ(Call("ShowKeyboard").text, "8");
    EXPECT_EQ(Call("Sign2", {V::Str("4142"), V::Str("k")}).text, "8");
    EXPECT_EQ(Call("ChangePIN").text, "8");
    EXPECT_TRUE(Call("SetLanguage", {V::Int(2)}).ok);
}

// Arguments that could never do are answered as such before the missing
// display matters; good ones still need a window.
TEST_F(NoDisplay, MalformedHexAnswers1)
{
    const auto login = [&](const std::string& loginHex, const std::string& nameHex) {
        return Call("Login", {V::Str("|k|"), V::Str("k"), V::Str(loginHex), V::Str(nameHex), V::Str("d"),
                              V::Str("c")})
            .text;
    };
    EXPECT_EQ(login("ABC", "4A"), "1");
    EXPECT_EQ(login("4A", "4X"), "1");
    EXPECT_EQ(login("", "4A"), "1");
    EXPECT_EQ(login("4A", "4A"), "8");
    EXPECT_EQ(Call("GenerateNewRequest", {V::Str("616"), V::Str("6364")}).text, "1");
    EXPECT_EQ(Call("GenerateNewRequest", {V::Str("6162"), V::Str("")}).text, "1");
    EXPECT_EQ(Call("GenerateNewRequest", {V::Str("6162"), V::Str("6364")}).text, "8");
}

}  // namespace
