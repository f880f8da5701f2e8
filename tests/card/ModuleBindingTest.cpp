// Runs where "libpkcs11.dylib" cannot be bound: no such file on the loader's
// path (NoModule), or a module without the "object_SignKey" export (NoSignKey).
#include <gtest/gtest.h>

#include "card/PKCS11/CPKCS11.h"
#include "keys/CKeysStorageComp.h"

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

// The service's card operations answer before any window: no card can be
// reached, and nothing is left loaded.
void ExpectServiceWithoutCard()
{
    CKeysStorageComp service;
    ASSERT_EQ(0, service.AddKey("k", "41", "0123456789ABCDEF0123456789ABCDEF01234567", 10));
    EXPECT_EQ(-1, service.Init("k", nullptr));
    EXPECT_EQ(55, service.GetCardStatus());
    String copy, fingerprint, keySignature, request, oldSignature, oldSubject;
    int flag = -1;
    EXPECT_EQ(-1, service.GenNewRequest("Jan Kowalski", 12, copy, fingerprint, keySignature, request, flag));
    EXPECT_EQ(-1, service.GenerateReq(copy, fingerprint, request, keySignature, oldSignature, oldSubject));
    EXPECT_EQ(-1, service.InsertCert("-----BEGIN CERTIFICATE-----\nAAAA\n", "0123456789ABCDEF0123456789ABCDEF01234567"));
    EXPECT_TRUE(request.empty());
    EXPECT_EQ(-1, flag);
    EXPECT_FALSE(service.token.IsLoaded());
}

TEST(NoModule, NothingToBind)
{
    ExpectUnbindable(51);
    ExpectServiceWithoutCard();
}

TEST(NoSignKey, ModuleWithoutTheExtensionCannotBeBound)
{
    ExpectUnbindable(51);
    ExpectServiceWithoutCard();
}

}  // namespace
