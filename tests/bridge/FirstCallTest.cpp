// The first recognised call of the process starts the toolkit, even when
// its arguments do not fit; an unknown name does not. Runs in a process of
// its own (see CMakeLists.txt).

#include <gtest/gtest.h>

#include "PluginHost.h"

namespace {

const char kStarted[] = "bool CNPSignPluginApp::OnInit()";

using FirstCall = PageFixture;

TEST_F(FirstCall, StartsTheToolkitOnceEvenWhenArgumentsDoNotFit)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Call("NoSuchMethod").ok);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(kStarted), std::string::npos) << out;

    testing::internal::CaptureStdout();
    EXPECT_FALSE(Call("Sign", {V::Str("only one")}).ok);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(kStarted), std::string::npos) << out;

    testing::internal::CaptureStdout();
    EXPECT_EQ(Call("TestComponent").text, "OK|1,3,0,65");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(kStarted), std::string::npos) << out;
}

}  // namespace
