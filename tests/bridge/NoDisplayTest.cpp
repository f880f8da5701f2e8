// Without a display the toolkit cannot start: the error is logged, the
// browser keeps running, and calls still answer; those that would open a
// window answer 8. Runs in a process of its own with DISPLAY unset.

#include <gtest/gtest.h>
#include <syslog.h>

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

}  // namespace
