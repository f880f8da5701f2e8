/*
 * Checks that CSecretString leaves no copy of a PIN in freed memory, and that it behaves as an
 * ordinary string. The replaced array delete operators search each block before freeing it and set
 * a global flag when the PIN is found. Each parameterised case clears the flag, applies one change
 * to a secret, lets it die and then reads the flag.
 */
#include "text/CSecretString.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <utility>

// Array allocations of this binary go through malloc, so that a block can be
// read once more just before it is freed: a secret must never be found in
// memory handed back.
namespace {
constexpr char kPin[] = "S3cr3t-PIN-4711";
bool g_secretFreed = false;

void Inspect(void* block)
{
    if (!block)
        return;
    const std::size_t size = malloc_usable_size(block);
    // The search covers the block's whole usable size and does not stop at zero bytes. Subtracting
    // 1 leaves out the terminator, so the PIN is found even when other text follows it.
    if (memmem(block, size, kPin, sizeof kPin - 1))
        g_secretFreed = true;
}
}  // namespace

void* operator new[](std::size_t size)
{
    // malloc may return null for size 0, which would look like a failure here, so at least one
    // byte is requested.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete[](void* block) noexcept
{
    Inspect(block);
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    Inspect(block);
    std::free(block);
}

namespace {
struct Change {
    const char* name;
    std::function<void(CSecretString&)> apply;
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.name;
}

class SecretStringWipeTest : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override { g_secretFreed = false; }
};

TEST_P(SecretStringWipeTest, NoBufferLeftHoldsThePin)
{
    {
        // The inner scope destroys the secret before the flag is read, so its last buffer is
        // inspected too.
        CSecretString secret(kPin);
        GetParam().apply(secret);
    }
    EXPECT_FALSE(g_secretFreed) << GetParam().name;
}

// Several cases pass the string's own buffer as the source, where wiping it before the copy would
// lose the text.
const Change kChanges[] = {
    {"dies", [](CSecretString&) {}},
    {"cleared", [](CSecretString& s) { s.clear(); }},
    {"shorter text assigned", [](CSecretString& s) { s = "12"; }},
    {"null assigned", [](CSecretString& s) { s = nullptr; }},
    {"appended to", [](CSecretString& s) { s.Append("0", 1); }},
    {"copied over", [](CSecretString& s) { s = CSecretString("1"); }},
    {"moved over", [](CSecretString& s) {
         CSecretString other("9");
         s = std::move(other);
     }},
    {"moved away", [](CSecretString& s) { CSecretString taken(std::move(s)); }},
    {"copied and both die", [](CSecretString& s) { CSecretString copy(s); }},
    {"appended to itself", [](CSecretString& s) { s.Append(s.data(), s.size()); }},
    {"shortened from itself", [](CSecretString& s) { s.Assign(s.data(), s.size() - 1); }},
    {"formatted over", [](CSecretString& s) { s.Format("%d", 7); }},
    {"formatted from itself", [](CSecretString& s) { s.Format("%d|%s", 0, s.c_str()); }},
};

INSTANTIATE_TEST_SUITE_P(Changes, SecretStringWipeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) {
                             // GoogleTest does not accept spaces in parameter names, so "moved
                             // over" becomes "moved_over".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(SecretStringTest, TextIsKeptAndTerminated)
{
    CSecretString secret("4711");
    secret.Append("00", 2);
    EXPECT_EQ(secret.view(), "471100");
    EXPECT_EQ(secret.c_str()[secret.size()], '\0');

    // The literal is split because "\034" would be read as one octal escape. The explicit length 5
    // keeps the zero byte as content.
    const CSecretString bytes("12\0" "34", 5);
    EXPECT_EQ(bytes.size(), 5u);

    CSecretString moved(std::move(secret));
    EXPECT_EQ(moved.view(), "471100");
    EXPECT_TRUE(secret.empty());
    EXPECT_STREQ(secret.c_str(), "");

    EXPECT_TRUE(CSecretString(nullptr).empty());
}

TEST(SecretStringTest, FormatReplacesTheText)
{
    CSecretString answer("old text");
    // The result is the length without the terminator: "0|4711" has 6 characters.
    EXPECT_EQ(answer.Format("%d|%s", 0, "4711"), 6);
    EXPECT_EQ(answer.view(), "0|4711");
    EXPECT_EQ(answer.c_str()[answer.size()], '\0');

    EXPECT_EQ(answer.Format("%s", ""), 0);
    EXPECT_TRUE(answer.empty());
}

TEST(SecretStringTest, EqualOnlyWithSameBytes)
{
    EXPECT_EQ(CSecretString("1234"), CSecretString("1234"));
    EXPECT_NE(CSecretString("1234"), CSecretString("1235"));
    EXPECT_NE(CSecretString("1234"), CSecretString("12345"));
    EXPECT_EQ(CSecretString(), CSecretString(""));
}
}  // namespace
