/*
 * Exercises the parts of the token layer that need no card. The error mapping is called as a
 * static function, while the model list, the state of a fresh object and the check of the module
 * name are tested on a CPKCS11 local to the test. No state passes from one test to the next, so
 * their order is free.
 */
#include <gtest/gtest.h>

#include "card/PKCS11/CPKCS11.h"

namespace {

// The two answers differ for CKR_PIN_INCORRECT (56 or 130) and CKR_PIN_LOCKED (64 or 131); the
// other rows hold the same code twice.
struct Mapping {
    unsigned long returnValue;
    int withPinFlag;
    int withoutPinFlag;
};

TEST(ProcessError, MapsEveryReturnValueOfTheTable)
{
    const Mapping table[] = {
        {CKR_OK, 0, 0},
        {601, 601, 601},
        {CKR_SESSION_HANDLE_INVALID, 55, 55},
        {CKR_TOKEN_NOT_PRESENT, 57, 57},
        {CKR_PIN_INCORRECT, 56, 130},
        {CKR_PIN_LOCKED, 64, 131},
        {CKR_SESSION_READ_ONLY, 65, 65},
        {CKR_USER_NOT_LOGGED_IN, 65, 65},
        {CKR_DEVICE_REMOVED, 57, 57},
        {CKR_TOKEN_NOT_RECOGNIZED, 57, 57},
        {CKR_SLOT_ID_INVALID, 52, 52},
        {CKR_PIN_INVALID, 54, 54},
        {CKR_DEVICE_ERROR, 32816, 32816},
        {CKR_FUNCTION_FAILED, 32768 + 6, 32768 + 6},
        {CKR_PIN_LEN_RANGE, 32768 + 0xA2, 32768 + 0xA2},
    };
    for (const Mapping& m : table) {
        EXPECT_EQ(m.withPinFlag, CPKCS11::ProcessError(static_cast<int>(m.returnValue), true)) << m.returnValue;
        EXPECT_EQ(m.withoutPinFlag, CPKCS11::ProcessError(static_cast<int>(m.returnValue), false)) << m.returnValue;
    }
}

TEST(CardModels, BuiltInListAndItsLimit)
{
    CPKCS11 token;
    EXPECT_EQ(11, token.GetModelCount());
    EXPECT_EQ(0, token.SetModels("|GemSAFE GPK16000|"));
    EXPECT_EQ(11, token.GetModelCount());
    // Fills the list from 11 up to kMaxModels, so the next AddModel is the first one past the
    // limit: it answers 1 and leaves the count as it was.
    for (int i = token.GetModelCount(); i < CPKCS11::kMaxModels; ++i)
        EXPECT_EQ(0, token.AddModel("model", 1));
    EXPECT_EQ(1, token.AddModel("one too many", 1));
    EXPECT_EQ(CPKCS11::kMaxModels, token.GetModelCount());
}

TEST(TokenState, ConstructedUnboundWithDefaultFlags)
{
    CPKCS11 token;
    EXPECT_FALSE(token.IsLoaded());
    EXPECT_FALSE(token.IsInitialized());
    EXPECT_EQ(0u, token.GetSession());
    // The flags start as those of a usable card, although no token has been asked yet.
    EXPECT_TRUE(token.tokenInitialized);
    EXPECT_TRUE(token.userPinInitialized);
    EXPECT_FALSE(token.userPinLocked);
    EXPECT_FALSE(token.soPinLocked);
    EXPECT_EQ(55, token.CloseSession());
    EXPECT_EQ(55, token.GetSessionInfo());
    EXPECT_EQ(55, token.Login("1234"));
    EXPECT_EQ(55, token.ChangePin("1234", "5678", true));
    EXPECT_EQ(0, token.DeInit());
}

TEST(ModuleName, OnlyTheFixedNameIsBound)
{
    CPKCS11 token;
    // The name has to match exactly: a directory in front or a trailing blank is enough for 89,
    // which OpenSession reports as 51.
    for (const char* name : {"libpkcs11.so", "/tmp/libpkcs11.dylib", "", "libpkcs11.dylib "})
        EXPECT_EQ(89, token.AssignDLLFunctions(name)) << name;
    EXPECT_EQ(89, token.AssignDLLFunctions(nullptr));
    EXPECT_FALSE(token.IsLoaded());
    EXPECT_EQ(51, token.OpenSession("libsofthsm2.so", 0));
}

}  // namespace
