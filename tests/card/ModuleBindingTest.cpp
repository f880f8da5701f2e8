// Runs where "libpkcs11.dylib" cannot be bound: no such file on the loader's
// path (NoModule), or a module without the "object_SignKey" export (NoSignKey).
#include <gtest/gtest.h>

#include "card/PKCS11/CPKCS11.h"

namespace {

void ExpectUnbindable(int assignResult)
{
    CPKCS11 token;
    EXPECT_EQ(assignResult, token.AssignDLLFunctions("libpkcs11.dylib"));
    EXPECT_FALSE(token.IsLoaded());
    EXPECT_EQ(51, token.InitPKCS());
    EXPECT_EQ(51, token.OpenSession("libpkcs11.dylib", 0));
    EXPECT_FALSE(token.IsLoaded());
    int kind = 0;
    EXPECT_EQ(-1, token.FindCardAndOpenSession(kind, "label", "fingerprint", false, false, nullptr));
    EXPECT_EQ(-1, token.OpenSession(0, nullptr, nullptr, false, true, nullptr));
    EXPECT_EQ(51, token.GetTokenInfo());
    EXPECT_EQ(51, token.InitToken("1234"));
    EXPECT_EQ(-1, token.UploadCert(reinterpret_cast<const unsigned char*>("x"), 1, nullptr,
                                   "00112233445566778899AABBCCDDEEFF00112233"));
    EXPECT_EQ(0, token.DeInit());
}

TEST(NoModule, NothingToBind)
{
    ExpectUnbindable(51);
}

TEST(NoSignKey, ModuleWithoutTheExtensionCannotBeBound)
{
    ExpectUnbindable(51);
}

}  // namespace
