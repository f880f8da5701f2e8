// The scriptable object as a page meets it: method names, argument rules,
// the integer rule, the answers of the methods that need no card, and the
// browser's allocator behind every answer.

#include <gtest/gtest.h>
#include <syslog.h>

#include <cmath>
#include <limits>

#include "PluginHost.h"
#include "host/CHostLog.h"

namespace {

const char* const kMethods[] = {
    "TestComponent", "ShowKeyboard",    "SetLanguage",        "SetKey",               "Sign",
    "RemoveKey",     "RegisterCert",    "Sign2",              "AddCardModel",         "ChangePIN",
    "Login",         "ReLogin",         "CheckCardStatus",    "GenerateNewRequest",   "InsertNewCertificate",
    "GenerateRequest", "InsertCertificate", "SetSignDialogType",
};

using ScriptTest = PageFixture;

TEST_F(ScriptTest, KnowsExactlyTheEighteenMethods)
{
    for (const char* name : kMethods) {
        EXPECT_TRUE(host.HasMethod(object, name)) << name;
    }
    // Near misses must be refused: a different case, a name that starts like a known one, and the
    // empty name. The lookup therefore minds case and compares whole names.
    EXPECT_FALSE(host.HasMethod(object, "testcomponent"));
    EXPECT_FALSE(host.HasMethod(object, "Sign3"));
    EXPECT_FALSE(host.HasMethod(object, ""));
}

TEST_F(ScriptTest, HasMethodLogsTheName)
{
    // Clearing first keeps earlier messages out of the count. A known name leaves exactly one
    // debug line, an unknown one none with this prefix.
    CHostLog::Clear();
    host.HasMethod(object, "Sign2");
    host.HasMethod(object, "Nothing");
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "plugin: hasMethod Sign2 -> true"), 1);
    EXPECT_FALSE(CHostLog::HasPrefix(LOG_DEBUG, "plugin: hasMethod Nothing"));
}

TEST_F(ScriptTest, UnknownMethodFailsWithEmptyResult)
{
    // The message goes to standard output, so the capture has to start before the call. It ends
    // before the checks because gtest prints failures to the same stream, where they would be
    // swallowed.
    testing::internal::CaptureStdout();
    const auto result = Call("Format", {V::Str("x")});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.type, NPVariantType_String);
    EXPECT_EQ(result.text, "");
    EXPECT_NE(out.find("unknown method -1"), std::string::npos) << out;
}

TEST_F(ScriptTest, HasNoPropertiesAndNoDefaultCall)
{
    NPClass* cls = object->_class;
    NPIdentifier name = host.StringIdentifier("version");
    NPVariant value;
    // Set to Null so that Void afterwards proves getProperty wrote the result even though it
    // failed; the same is done again before invokeDefault.
    value.type = NPVariantType_Null;
    EXPECT_FALSE(cls->hasProperty(object, name));
    EXPECT_FALSE(cls->getProperty(object, name, &value));
    EXPECT_EQ(value.type, NPVariantType_Void);
    EXPECT_FALSE(cls->setProperty(object, name, &value));
    EXPECT_FALSE(cls->removeProperty(object, name));
    value.type = NPVariantType_Null;
    EXPECT_FALSE(cls->invokeDefault(object, nullptr, 0, &value));
    EXPECT_EQ(value.type, NPVariantType_Void);
    // Struct version 2 of NPClass is the one that adds the enumerate slot, so a browser may read
    // it; null says there is nothing to enumerate.
    EXPECT_EQ(cls->structVersion, 2u);
    EXPECT_EQ(cls->enumerate, nullptr);
}

// Calls whose arguments do not fit: each fails, leaves the empty string and
// runs nothing (no answer is allocated, no window opens).
struct MisfitCase {
    const char* method;
    std::vector<V> args;
};

// Each row is wrong in the count or in a type, with s as the plain string and n as the plain
// number. SetKey, for instance, takes three strings and a number: {s, s, s} is one short, {s, s,
// s, n, n} is one over, and {s, s, n, n} has a number where the third string belongs.
std::vector<MisfitCase> MisfitCases()
{
    const V s = V::Str("A1");
    const V n = V::Int(10);
    return {
        {"SetLanguage", {}},
        {"SetLanguage", {n, n}},
        {"SetKey", {s, s, s}},
        {"SetKey", {s, s, s, n, n}},
        {"SetKey", {s, s, n, n}},
        {"SetKey", {n, s, s, n}},
        {"SetKey", {s, V::Null(), s, n}},
        {"Sign", {s, s}},
        {"Sign", {s, s, s, s}},
        {"Sign", {s, s, n}},
        {"Sign", {V::Object(nullptr), s, s}},
        {"RemoveKey", {}},
        {"RemoveKey", {n}},
        {"RemoveKey", {s, s}},
        {"Sign2", {s}},
        {"Sign2", {s, s, s}},
        {"Sign2", {s, V::Bool(true)}},
        {"AddCardModel", {}},
        {"AddCardModel", {V::Double(1.5)}},
        {"Login", {s, s, s, s, s}},
        {"Login", {s, s, s, s, s, s, s}},
        {"Login", {s, s, s, s, s, n}},
        {"ReLogin", {s}},
        {"ReLogin", {s, s, s}},
        {"ReLogin", {V::Void(), s}},
        {"GenerateNewRequest", {s}},
        {"GenerateNewRequest", {s, s, s}},
        {"GenerateNewRequest", {s, n}},
        {"InsertNewCertificate", {s, s}},
        {"InsertNewCertificate", {s, s, s, s}},
        {"InsertNewCertificate", {s, s, n}},
        {"InsertCertificate", {s, s, s, s, s}},
        {"InsertCertificate", {s, s, s, s, s, s, s}},
        {"InsertCertificate", {s, s, s, n, s, s}},
        {"SetSignDialogType", {}},
        {"SetSignDialogType", {V::Int(5)}},
        {"SetSignDialogType", {V::Str("5"), V::Str("5")}},
    };
}

TEST_F(ScriptTest, ArgumentsThatDoNotFitFailAndRunNothing)
{
    for (const MisfitCase& c : MisfitCases()) {
        const int allocationsBefore = host.allocations();
        const size_t liveBefore = host.LiveBlocks();
        const auto result = Call(c.method, c.args);
        EXPECT_FALSE(result.ok) << c.method << " with " << c.args.size() << " arguments";
        EXPECT_EQ(result.type, NPVariantType_String) << c.method;
        EXPECT_EQ(result.text, "") << c.method;
        // The host allocates one block per string argument; the plug-in none.
        int strings = 0;
        for (const V& v : c.args) {
            // The comparison adds 1 for a string and 0 for another type. {s, s, n, n} gives 2, so
            // a third allocation would mean that the plug-in built an answer although the call
            // failed.
            strings += v.type == NPVariantType_String;
        }
        EXPECT_EQ(host.allocations() - allocationsBefore, strings) << c.method;
        EXPECT_EQ(host.LiveBlocks(), liveBefore) << c.method;
    }
}

// Methods that take any arguments accept any: those that need no card.
TEST_F(ScriptTest, MethodsWithoutCountTakeAnyArguments)
{
    const std::vector<std::vector<V>> argumentLists = {
        {}, {V::Int(1)}, {V::Str("x"), V::Null(), V::Double(2.5), V::Bool(false), V::Object(host.windowObject())}};
    for (const auto& args : argumentLists) {
        const auto test = Call("TestComponent", args);
        EXPECT_TRUE(test.ok);
        EXPECT_EQ(test.text, "OK|1,3,0,65");
        const auto reg = Call("RegisterCert", args);
        EXPECT_TRUE(reg.ok);
        EXPECT_EQ(reg.type, NPVariantType_String);
        EXPECT_EQ(reg.text, "");
        EXPECT_TRUE(reg.textNull);
    }
    // The last list passes the window object to both methods; a reference kept by either call
    // would leave the count above 1.
    EXPECT_EQ(host.ReferenceCount(host.windowObject()), 1);
}

TEST_F(ScriptTest, SelfContainedAnswers)
{
    // RemoveKey answers 0 although this test has set no key, and even for the empty name. SetKey
    // with kind 5 is a call that succeeds and still reports 7, so result.ok and the answer text
    // have to be checked separately.
    struct Case {
        const char* method;
        std::vector<V> args;
        const char* answer;
    } cases[] = {
        {"TestComponent", {}, "OK|1,3,0,65"},
        {"SetSignDialogType", {V::Str("5")}, "0"},
        {"SetSignDialogType", {V::Str("abc")}, "0"},
        {"RemoveKey", {V::Str("Jan Kowalski")}, "0"},
        {"RemoveKey", {V::Str("")}, "0"},
        {"SetKey", {V::Str("k"), V::Str("6B"), V::Str("AB"), V::Int(5)}, "7"},
    };
    for (const Case& c : cases) {
        const auto result = Call(c.method, c.args);
        EXPECT_TRUE(result.ok) << c.method;
        EXPECT_EQ(result.type, NPVariantType_String) << c.method;
        EXPECT_EQ(result.text, c.answer) << c.method;
        EXPECT_TRUE(result.textFromAllocator) << c.method << ": answer not from NPN_MemAlloc with its exact length";
    }
}

TEST_F(ScriptTest, SetLanguageAnswersNoValue)
{
    // One argument of various types is accepted, -1 and 0 included. Success here means a Void
    // result, whereas a call that does not fit leaves an empty string.
    for (const V& language : {V::Int(1), V::Int(3), V::Int(-1), V::Str("2"), V::Bool(true), V::Double(0.5),
                              V::Int(0)}) {
        const auto result = Call("SetLanguage", {language});
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.type, NPVariantType_Void);
    }
}

// Every answer block is freed once, by the browser; the plug-in frees none
// of them and leaves nothing behind.
TEST_F(ScriptTest, AnswersAreTheBrowsersToFree)
{
    const size_t liveBefore = host.LiveBlocks();
    const int badBefore = host.badFrees();
    // Twenty rounds of two calls: one block lost per call would show as 40 extra live blocks.
    for (int i = 0; i < 20; ++i) {
        Call("TestComponent");
        Call("RemoveKey", {V::Str("x")});
    }
    EXPECT_EQ(host.LiveBlocks(), liveBefore);
    EXPECT_EQ(host.badFrees(), badBefore);
}

TEST_F(ScriptTest, AnswerBlockUnavailableFailsTheCall)
{
    // The refusal goes by size: 11 bytes is the exact length of this answer without a terminator,
    // and the call passes no argument that could need a block of its own.
    host.RefuseAllocationSize(11);  // "OK|1,3,0,65"
    const auto result = Call("TestComponent");
    host.RefuseAllocationSize(0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.type, NPVariantType_String);
    EXPECT_EQ(result.text, "");
}

// The integer rule, seen through SetKey's key kind: only 10 registers a key
// (answer 0); every other kind answers 7.
TEST_F(ScriptTest, KeyKindFollowsTheIntegerRule)
{
    // Doubles lose their fraction toward zero, so 10.9 is 10 but 9.99 is 9. Text is read as
    // blanks, sign and digits up to the first other character: "  +10 keys" gives 10, and the NUL
    // in the three-character text stops it at 1. That literal is written in two pieces because \00
    // would be taken as a single octal escape. Cutting 2^32 + 10 to its low 32 bits would leave 10
    // and register a key.
    struct Case {
        V kind;
        const char* answer;
    } cases[] = {
        {V::Int(10), "0"},
        {V::Str("10"), "0"},
        {V::Str("  +10 keys"), "0"},
        {V::Double(10.9), "0"},
        {V::Double(10.0), "0"},
        {V::Double(-10.9), "7"},
        {V::Double(9.99), "7"},
        {V::Bool(true), "7"},
        {V::Null(), "7"},
        {V::Void(), "7"},
        {V::Object(host.windowObject()), "7"},
        {V::Str("ten"), "7"},
        {V::Str(""), "7"},
        {V::Str(std::string("1\0" "0", 3)), "7"},
        {V::Double(std::numeric_limits<double>::quiet_NaN()), "7"},
        {V::Double(4294967306.0), "7"},  // 2^32 + 10 does not fit
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name per row keeps a key registered by one row from affecting the next.
        const std::string name = "kind-test-" + std::to_string(n++);
        const auto result = Call("SetKey", {V::Str(name), V::Str("6B6579"), V::Str(std::string(40, 'A')), c.kind});
        EXPECT_TRUE(result.ok) << name;
        EXPECT_EQ(result.text, c.answer) << name;
    }
}

TEST_F(ScriptTest, IdentifiersFetchedOnceAndStable)
{
    // A second page of the same process: the same identifiers answer.
    NPError created = NPERR_GENERIC_ERROR;
    NPP second = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    NPObject* other = host.ScriptableObject(second);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, object);
    EXPECT_EQ(host.Call(other, "TestComponent").text, "OK|1,3,0,65");
    // The reference from ScriptableObject is given back while its instance still exists.
    host.browserFuncs().releaseobject(other);
    host.DestroyInstance(second);
}

}  // namespace
