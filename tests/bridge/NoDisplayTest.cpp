// Without a display the toolkit cannot start: the error is logged, the
// browser keeps running, and calls still answer; those that would open a
// window answer 8. Runs in a process of its own with DISPLAY unset.

#include <gtest/gtest.h>
#include <syslog.h>

#include <random>
#include <string>
#include <vector>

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

// 1 000 calls of every method with arguments of the wrong kinds or counts:
// each call fails and answers nothing, or, for the methods that take any
// arguments, answers as it always does; no browser block is left behind.
TEST_F(NoDisplay, WrongKindCallsOfEveryMethod)
{
    struct Method {
        const char* name;
        const char* kinds;  // "*": any arguments; else one letter a place:
                            // 's' a string, 'n' any kind
        const char* answer;  // of a call that takes any arguments
    };
    const Method methods[] = {
        {"TestComponent", "*", "OK|1,3,0,65"}, {"ShowKeyboard", "*", "8"},      {"SetLanguage", "n", nullptr},
        {"SetKey", "sssn", nullptr},           {"Sign", "sss", nullptr},        {"RemoveKey", "s", nullptr},
        {"RegisterCert", "*", ""},             {"Sign2", "ss", nullptr},        {"AddCardModel", "s", nullptr},
        {"ChangePIN", "*", "8"},               {"Login", "ssssss", nullptr},    {"ReLogin", "ss", nullptr},
        {"CheckCardStatus", "*", nullptr},     {"GenerateNewRequest", "ss", nullptr},
        {"InsertNewCertificate", "sss", nullptr}, {"GenerateRequest", "*", "8"},
        {"InsertCertificate", "ssssss", nullptr}, {"SetSignDialogType", "s", nullptr},
    };
    std::mt19937 random(20261224);
    const auto anyValue = [&](bool string) {
        switch (string ? 6 : random() % 6) {
        case 0: return V::Void();
        case 1: return V::Null();
        case 2: return V::Bool(random() % 2);
        case 3: return V::Int(static_cast<int32_t>(random()));
        case 4: return V::Double(static_cast<double>(random()) / 7.0);
        case 5: return V::Object(host.windowObject());
        default: return V::Str(std::string(random() % 64, static_cast<char>('0' + random() % 10)));
        }
    };
    const std::string firstCardStatus = Call("CheckCardStatus").text;
    for (const Method& method : methods) {
        SCOPED_TRACE(method.name);
        const std::string kinds = method.kinds;
        const size_t blocks = host.LiveBlocks();
        int failures = 0;
        for (int call = 0; call < 1000; ++call) {
            std::vector<V> args;
            if (kinds == "*") {
                args.resize(random() % 8);
                for (V& arg : args) {
                    arg = anyValue(random() % 2);
                }
            } else if (call % 2 == 0 && kinds.find('s') != std::string::npos) {
                // The right count, one string place of another kind.
                size_t wrong = random() % kinds.size();
                while (kinds[wrong] != 's') {
                    wrong = (wrong + 1) % kinds.size();
                }
                for (size_t i = 0; i < kinds.size(); ++i) {
                    args.push_back(anyValue(i != wrong && (kinds[i] == 's' || random() % 2)));
                }
            } else {
                // A wrong count.
                size_t count = random() % 9;
                if (count == kinds.size()) {
                    ++count;
                }
                args.resize(count);
                for (V& arg : args) {
                    arg = anyValue(random() % 2);
                }
            }
            const auto result = Call(method.name, args);
            if (kinds == "*") {
                EXPECT_TRUE(result.ok);
                EXPECT_EQ(result.text, method.answer ? method.answer : firstCardStatus);
            } else {
                failures += !result.ok;
                EXPECT_TRUE(result.text.empty());
            }
        }
        if (kinds != "*") {
            EXPECT_EQ(failures, 1000);
        }
        EXPECT_EQ(host.LiveBlocks(), blocks);
    }
    EXPECT_EQ(Call("TestComponent").text, "OK|1,3,0,65");
}
