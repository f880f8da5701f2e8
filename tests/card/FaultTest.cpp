// Answers a real token cannot be made to give, injected by the test module
// that stands in for "libpkcs11.dylib" in front of our module.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "card/PKCS11/CPKCS11.h"
#include "keys/CKeysStorage.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/VirtualCard.h"

using qomet::test::KeySpec;
using qomet::test::VirtualCard;

namespace {

qomet::test::CardSpec FaultCard(const std::string& label, const std::string& pin, bool key = false, bool certificate = false)
{
    std::optional<KeySpec> keySpec;
    if (key) {
        keySpec = KeySpec();
        keySpec->certificate = certificate;
    }
    return qomet::test::CardSpec(label, pin, "", keySpec);
}

// Each test gets a fresh fixture, so cards and token start anew. Members are destroyed in reverse
// order, which ends `token` while `cards` still exists; keep that order when adding members.
class FaultTest : public testing::Test {
protected:
    VirtualCard cards;
    CPKCS11 token;

    // Fault and hook live outside the fixture and would reach the next test. `With` clears only
    // the fault, and the hooks capture locals of the test body by reference, so both are reset
    // here, also after an ASSERT has left the body early.
    void TearDown() override
    {
        cardtest::SetFault("");
        cardtest::SetFaultHook({});
    }

    // Names the wanted card by its key's label and fingerprint, and returns the layer's code
    // unchanged. It opens a session but does not log in.
    int Find(const qomet::test::CardKey& key)
    {
        int kind = 0;
        return token.OpenSession(kind, key.label.c_str(), key.fingerprint.c_str(), false, false, nullptr);
    }
    // Passes neither label nor fingerprint, so it also serves cards that hold no key yet.
    int Choose() { return token.OpenSession(0, nullptr, nullptr, false, true, nullptr); }
    // Searches within the session `token` already has, so a successful `Find` must come first.
    // Handle and modulus length are dropped; the callers compare only the code.
    int FindKey(const qomet::test::CardKey& key, bool findPrivate)
    {
        unsigned long handle = 0;
        int modulusLength = 0;
        return token.FindKeyPair(key.label.c_str(), key.fingerprint.c_str(), &handle, 1, modulusLength, findPrivate,
                                 nullptr);
    }
    // Runs `call` with `fault` injected and clears it again.
    template <typename Call>
    int With(const std::string& fault, Call call)
    {
        // Setting the fault restarts the call counts, so a suffix such as @2 means the second call
        // of that function made by `call`, whatever ran before.
        cardtest::SetFault(fault);
        const int result = call();
        cardtest::SetFault("");
        return result;
    }
    // Needs an open session. The tests log in before counting, since PKCS#11 hides private objects
    // from a session that is not logged in.
    int Objects(CK_OBJECT_CLASS objectClass) { return cardtest::CountObjects(token.GetSession(), objectClass); }
    int Generate()
    {
        // All seven outputs start null, so a failed generation that leaves a text behind is
        // noticed in the loop below.
        char* out[7] = {};
        const int result = token.GenKeyPair(nullptr, 1024, reinterpret_cast<const unsigned char*>("Jan"), 0, &out[0],
                                            &out[1], &out[2], &out[3], &out[4], &out[5], &out[6]);
        for (char* text : out) {
            if (result != 0) {
                EXPECT_EQ(nullptr, text);
            }
            // The texts belong to the caller and are freed with delete[]; on null, as after a
            // failure, this does nothing.
            delete[] text;
        }
        return result;
    }
};

TEST_F(FaultTest, ModuleBindingAndInitialisation)
{
    cards.AddCard(FaultCard("Jan", "2222"));
    EXPECT_EQ(51, With("C_GetFunctionList=0x5", [&] { return token.AssignDLLFunctions("libpkcs11.dylib"); }));
    EXPECT_FALSE(token.IsLoaded());

    ASSERT_EQ(0, token.AssignDLLFunctions("libpkcs11.dylib"));
    EXPECT_EQ(32816, With("C_Initialize=0x30", [&] { return token.InitPKCS(); }));
    EXPECT_FALSE(token.IsInitialized());
    EXPECT_EQ(0, With("C_Initialize=0x191", [&] { return token.InitPKCS(); }));  // already initialised
    EXPECT_TRUE(token.IsInitialized());
    EXPECT_EQ(0, token.DeInit());

    EXPECT_EQ(51, With("C_Initialize=0x30", [&] { return token.OpenSession("libpkcs11.dylib", 0); }));
    EXPECT_FALSE(token.IsLoaded());
    // The card search goes on after a failed initialisation, and cannot read the slots.
    EXPECT_EQ(2, With("C_Initialize=0x30", [&] { return Choose(); }));
}

TEST_F(FaultTest, SlotListAndSlotInformation)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const qomet::test::CardKey key = *cards.At(jan).key;
    EXPECT_EQ(2, With("C_GetSlotList=0x30", [&] { return Find(key); }));
    EXPECT_EQ(2, With("C_GetSlotList=0x30@2", [&] { return Choose(); }));
    EXPECT_EQ(48, With("C_GetSlotInfo=0x30", [&] { return Find(key); }));
    EXPECT_EQ(48, With("C_GetSlotInfo=0x30", [&] { return Choose(); }));
    EXPECT_EQ(48, With("C_GetTokenInfo=0x30", [&] { return Choose(); }));
    EXPECT_EQ(0, Find(key));
}

TEST_F(FaultTest, FailedSessionOpeningEndsTheSearch)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const int ola = cards.AddCard(FaultCard("Ola", "3333", true));
    const qomet::test::CardKey key = *cards.At(ola).key;
    EXPECT_EQ(32816, With("C_OpenSession=0x30@1", [&] { return Find(key); }));
    EXPECT_FALSE(token.IsLoaded());
    EXPECT_EQ(52, With("C_OpenSession=0x3", [&] { return Find(*cards.At(jan).key); }));
    EXPECT_EQ(0, Find(key));
}

TEST_F(FaultTest, LoginAnswers)
{
    cards.AddCard(FaultCard("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    const std::pair<const char*, int> table[] = {
        {"0xE0", 57}, {"0x32", 57}, {"0xE1", 57}, {"0x101", 65}, {"0xB5", 65}, {"0xA1", 54},
        {"0xB3", 55}, {"0x3", 52},  {"0xA4", 64}, {"0xA0", 56},  {"0x30", 32816},
    };
    for (const auto& [rv, code] : table)
        EXPECT_EQ(code, With(std::string("C_Login=") + rv, [&] { return token.Login("2222"); })) << rv;
    EXPECT_EQ(0, token.Login("2222"));
}

TEST_F(FaultTest, PinChangeAndTokenInitialisation)
{
    cards.AddCard(FaultCard("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    EXPECT_EQ(131, With("C_SetPIN=0xA4", [&] { return token.ChangePin("2222", "3333", false); }));
    EXPECT_EQ(64, With("C_SetPIN=0xA4", [&] { return token.ChangePin("2222", "3333", true); }));
    EXPECT_EQ(132, With("C_InitToken=0x6", [&] { return token.InitToken("4444"); }));
    EXPECT_EQ(32816, With("C_InitToken=0x30", [&] { return token.InitToken("4444"); }));
    EXPECT_EQ(0, token.Login("2222"));  // nothing reached the card
}

TEST_F(FaultTest, SessionAnswers)
{
    cards.AddCard(FaultCard("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    EXPECT_EQ(55, With("C_GetSessionInfo=0xB3", [&] { return token.GetSessionInfo(); }));
    EXPECT_EQ(57, With("C_GetSessionInfo=0xE0", [&] { return token.GetSessionInfo(); }));
    EXPECT_EQ(32816, With("C_GetTokenInfo=0x30", [&] { return token.GetTokenInfo(); }));
    // The close answer is the module's own value, not mapped; the session is gone either way.
    EXPECT_EQ(0x30, With("C_CloseSession=0x30", [&] { return token.CloseSession(); }));
    EXPECT_EQ(0u, token.GetSession());
}

// The layer writes no log; the module function that failed last is kept by
// name with its value, also when it only tidied up after another failure.
TEST_F(FaultTest, TheFunctionThatFailedIsKeptByName)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const qomet::test::CardKey key = *cards.At(jan).key;
    ASSERT_EQ(0, Find(key));
    EXPECT_STREQ("", token.LastFailure().function);
    EXPECT_EQ(56, With("C_Login=0xA0", [&] { return token.Login("2222"); }));
    EXPECT_STREQ("C_Login", token.LastFailure().function);
    EXPECT_EQ(CKR_PIN_INCORRECT, token.LastFailure().value);
    ASSERT_EQ(0, token.Login("2222"));
    EXPECT_STREQ("C_Login", token.LastFailure().function) << "a success keeps the last failure";

    EXPECT_EQ(32816, With("C_SetAttributeValue=0x30,C_DestroyObject=0x31", [&] { return Generate(); }));
    EXPECT_STREQ("C_DestroyObject", token.LastFailure().function);
    EXPECT_EQ(0x31u, token.LastFailure().value);
    EXPECT_EQ(2, Objects(CKO_PUBLIC_KEY)) << "the new pair that could not be destroyed stays";
    EXPECT_EQ(601, With("object_SignKey=1", [&] { return Generate(); }));
    EXPECT_STREQ("object_SignKey", token.LastFailure().function);
}

TEST_F(FaultTest, KeyPairSearchAnswers)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const qomet::test::CardKey key = *cards.At(jan).key;
    EXPECT_EQ(48, With("C_FindObjects=0x30", [&] { return Find(key); }));
    ASSERT_EQ(0, Find(key));
    ASSERT_EQ(0, token.Login("2222"));
    const std::pair<const char*, int> table[] = {
        {"C_FindObjectsInit=0xB3", 55},   {"C_FindObjectsInit=0x30", 32816}, {"C_FindObjects=0x30", 67},
        {"C_FindObjectsInit=0x30@2", 67}, {"C_FindObjectsInit=0xB3@2", 55},  {"C_FindObjects=0x30@2", 67},
        {"C_GetAttributeValue=0x30", 32816}, {"C_GetAttributeValue=0x30@2", 32816},
        {"C_GetAttributeValue=0x30@3", 32816},
    };
    for (const auto& [fault, code] : table) {
        EXPECT_EQ(code, With(fault, [&] { return FindKey(key, true); })) << fault;
        EXPECT_EQ(0, FindKey(key, true)) << "the session searches again after " << fault;
    }
}

TEST_F(FaultTest, SignatureAnswers)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const qomet::test::CardKey key = *cards.At(jan).key;
    ASSERT_EQ(0, Find(key));
    const unsigned char data[] = {'x'};
    for (const char* fault : {"C_Sign=0x30", "C_SignInit=0x30"}) {
        unsigned char* out = nullptr;
        int outLength = -1;
        EXPECT_EQ(32816, With(fault, [&] {
                      return token.PrivateKeyOperation(key.label.c_str(), key.fingerprint.c_str(), "2222", data, 1,
                                                       &out, outLength, KeyOpSign);
                  }));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0, outLength);
    }
}

TEST_F(FaultTest, KeyGenerationFailures)
{
    cards.AddCard(FaultCard("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));

    EXPECT_EQ(32816, With("C_GenerateKeyPair=0x30", [&] { return Generate(); }));
    EXPECT_EQ(0, Objects(CKO_PUBLIC_KEY));
    // Failures while naming or attesting the new pair take it off the card again.
    for (const char* fault : {"C_SetAttributeValue=0x30@1", "C_SetAttributeValue=0x30@2"}) {
        EXPECT_EQ(32816, With(fault, [&] { return Generate(); })) << fault;
        EXPECT_EQ(0, Objects(CKO_PUBLIC_KEY)) << fault;
        EXPECT_EQ(0, Objects(CKO_PRIVATE_KEY)) << fault;
    }
    EXPECT_EQ(601, With("object_SignKey=1", [&] { return Generate(); }));
    EXPECT_EQ(0, Objects(CKO_PUBLIC_KEY));
    EXPECT_EQ(0, Objects(CKO_PRIVATE_KEY));

    // Failures in reading the modulus or building the request take it off as well.
    const std::pair<const char*, int> late[] = {
        {"C_GetAttributeValue=0x30", 32816}, {"C_Sign=0x30", 32816}, {"C_Sign=corrupt", 521}};
    for (const auto& [fault, code] : late) {
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(code, With(fault, [&] { return Generate(); })) << fault;
        EXPECT_EQ(0, Objects(CKO_PUBLIC_KEY)) << fault;
        EXPECT_EQ(0, Objects(CKO_PRIVATE_KEY)) << fault;
    }
    EXPECT_EQ(0, Generate());
    EXPECT_EQ(1, Objects(CKO_PUBLIC_KEY));
    EXPECT_EQ(1, Objects(CKO_PRIVATE_KEY));
}

// A renewal that fails after its new pair was made leaves the card with the
// old pair only.
TEST_F(FaultTest, FailedRenewalsTakeTheNewPairOff)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true, true));
    ASSERT_EQ(0, Find(*cards.At(jan).key));
    ASSERT_EQ(0, token.Login("2222"));
    const std::pair<const char*, int> table[] = {
        {"C_FindObjectsInit=0x30@1", 32816},  // reading the old certificate
        {"C_Sign=0x30@1", 32816},             // the new key signs the request
        {"C_Sign=0x30@2", 32816},             // the old key signs it too
        {"C_Sign=corrupt", 521}};
    for (const auto& [fault, code] : table) {
        char* out[6] = {};
        EXPECT_EQ(code, With(fault, [&] {
                      return token.GenerateRequest(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
                  })) << fault;
        for (char* text : out) {
            EXPECT_EQ(nullptr, text) << fault;
            delete[] text;
        }
        EXPECT_EQ(1, Objects(CKO_PUBLIC_KEY)) << fault;
        EXPECT_EQ(1, Objects(CKO_PRIVATE_KEY)) << fault;
    }
}

// The card pulled out of its reader at a step of a signature: 57 at once,
// and the card, pushed back, holds its key pair and signs again.
TEST_F(FaultTest, CardPulledDuringASignature)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const qomet::test::CardKey key = *cards.At(jan).key;
    ASSERT_TRUE(cardtest::SetFaultHook([&] { cards.Remove(jan); }));
    const unsigned char data[] = {'x'};
    const auto sign = [&](unsigned char*& out, int& outLength) {
        return token.PrivateKeyOperation(key.label.c_str(), key.fingerprint.c_str(), "2222", data, 1, &out,
                                         outLength, KeyOpSign);
    };
    for (const char* fault : {"C_Login=hook", "C_FindObjectsInit=hook", "C_SignInit=hook"}) {
        ASSERT_EQ(0, Find(key)) << fault;
        unsigned char* out = nullptr;
        int outLength = -1;
        EXPECT_EQ(57, With(fault, [&] { return sign(out, outLength); })) << fault;
        EXPECT_EQ(nullptr, out) << fault;
        EXPECT_EQ(57, token.GetSessionInfo()) << fault;
        cards.Insert(jan);
    }
    ASSERT_EQ(0, Find(key));
    ASSERT_EQ(0, token.Login("2222"));
    EXPECT_EQ(1, Objects(CKO_PUBLIC_KEY));
    EXPECT_EQ(1, Objects(CKO_PRIVATE_KEY));
    unsigned char* out = nullptr;
    int outLength = 0;
    EXPECT_EQ(0, sign(out, outLength));
    EXPECT_EQ(128, outLength);
    delete[] out;
}

// The card pulled out during a key generation: 57 at once. Pulled before its
// new key pair is made, nothing is on the card once it is back; pulled after,
// the pair cannot be taken off a card that is out, and stays there unnamed.
TEST_F(FaultTest, CardPulledDuringAKeyGeneration)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222"));
    ASSERT_TRUE(cardtest::SetFaultHook([&] { cards.Remove(jan); }));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    EXPECT_EQ(57, With("C_GenerateKeyPair=hook", [&] { return Generate(); }));
    EXPECT_EQ(57, token.GetSessionInfo());
    cards.Insert(jan);
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    EXPECT_EQ(0, Objects(CKO_PUBLIC_KEY));
    EXPECT_EQ(0, Objects(CKO_PRIVATE_KEY));

    EXPECT_EQ(57, With("C_SetAttributeValue=hook", [&] { return Generate(); }));
    cards.Insert(jan);
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    EXPECT_EQ(1, Objects(CKO_PUBLIC_KEY));
    EXPECT_EQ(1, Objects(CKO_PRIVATE_KEY));
    const std::string noLabel;
    EXPECT_EQ(1, cardtest::CountObjects(token.GetSession(), CKO_PUBLIC_KEY, &noLabel));
}

TEST_F(FaultTest, CertificateAnswers)
{
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true, true));
    const qomet::test::CardKey key = *cards.At(jan).key;
    ASSERT_EQ(0, Find(key));
    ASSERT_EQ(0, token.Login("2222"));
    int count = -1;
    // The count's answer is the module's answer to ending the search.
    EXPECT_EQ(0x30, With("C_FindObjectsFinal=0x30", [&] { return token.GetCertCount(count); }));
    EXPECT_EQ(1, count);
    EXPECT_EQ(67, With("C_FindObjects=0x30", [&] { return token.GetCertCount(count); }));
    EXPECT_EQ(55, With("C_FindObjectsInit=0xB3", [&] { return token.GetCertCount(count); }));
    EXPECT_EQ(32816, With("C_CreateObject=0x30", [&] {
                  return token.UploadCert(key.certificate.data(), key.certificate.size(), nullptr,
                                          key.fingerprint.c_str());
              }));
    EXPECT_EQ(65, With("C_CreateObject=0x101", [&] {
                  return token.UploadCert(key.certificate.data(), key.certificate.size(), nullptr,
                                          key.fingerprint.c_str());
              }));
    unsigned char* der = nullptr;
    unsigned long length = 0;
    unsigned long privateKey = 0;
    EXPECT_EQ(32816, With("C_GetAttributeValue=0x30", [&] { return token.GetCert(&der, length, privateKey); }));
    EXPECT_EQ(nullptr, der);
    EXPECT_EQ(67, With("C_FindObjects=0x30", [&] { return token.DeleteCert(key.fingerprint.c_str(), nullptr); }));
    ASSERT_EQ(0, token.GetCertCount(count));
    EXPECT_EQ(1, count);
}

// Calls of `name` the fault module saw since QOMET_FAULT last changed.
int Calls(const char* name)
{
    // RTLD_NOLOAD yields a handle only if the module is already loaded, so counting does not load
    // it. The handle still adds a reference, which dlclose gives back.
    void* module = dlopen("libpkcs11.dylib", RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return -1;
    auto calls = reinterpret_cast<int (*)(const char*)>(dlsym(module, "qomet_fault_calls"));
    // -1 stands for a missing module or export. It passes neither the `>= 1` nor the `== 0` checks
    // below, so it cannot be mistaken for no calls.
    const int count = calls != nullptr ? calls(name) : -1;
    dlclose(module);
    return count;
}

// A registry with the key of each card named after its holder, signing
// through Init and ProcessOperation as the signing step does.
class Signer {
public:
    explicit Signer(VirtualCard& cards) : m_cards(cards) {}

    void Register(int card, const std::string& name)
    {
        const qomet::test::CardKey& key = *m_cards.At(card).key;
        const std::vector<unsigned char> label(key.label.begin(), key.label.end());
        ASSERT_EQ(0, registry.AddKey(name.c_str(), cardtest::ToHex(label).c_str(), key.fingerprint.c_str(), 10));
        m_keys[name] = card;
    }

    // 0 and a signature that the card's public key verifies, or the code.
    int Sign(const std::string& name, const std::string& pin)
    {
        const std::string order = "1:Kwota:1,00 PLN|";
        const std::vector<unsigned char> data(order.begin(), order.end());
        std::vector<unsigned char> signature;
        int result = registry.Init(name.c_str(), nullptr);
        if (result == 0)
            result = registry.ProcessOperation(KeyOpSign, 0, pin.c_str(), data.data(), static_cast<int>(data.size()),
                                               signature, nullptr, nullptr);
        if (result == 0 && !cardtest::VerifySha1(m_cards.At(m_keys.at(name)).key->modulus, data, signature))
            return -1000;
        return result;
    }

    CKeysStorage registry;

private:
    VirtualCard& m_cards;
    std::map<std::string, int> m_keys;
};

// The signing flow keeps its card session: the second signature binds and
// initialises the module no more and opens no session; it logs in, searches
// the card once, for the private key, as a card's own sequence does, and
// signs. The public key found when the session was opened is neither
// searched for nor read again: the registered fingerprint is checked on the
// private key's modulus, read with its label.
TEST(SigningSession, TheSecondSignatureReusesTheModuleTheSessionAndTheKeyFound)
{
    VirtualCard cards;
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    Signer signer(cards);
    signer.Register(jan, "jan");
    cardtest::SetFault("count the first signature");
    ASSERT_EQ(0, signer.Sign("jan", "2222"));
    EXPECT_GE(Calls("C_Initialize"), 1);
    EXPECT_GE(Calls("C_OpenSession"), 1);
    EXPECT_EQ(2, Calls("C_FindObjectsInit")) << "the card's public key, then after the login its private key";
    for (int round = 0; round < 3; ++round) {
        cardtest::SetFault("count signature " + std::to_string(round + 2));
        ASSERT_EQ(0, signer.Sign("jan", "2222"));
        EXPECT_EQ(0, Calls("C_GetFunctionList"));
        EXPECT_EQ(0, Calls("C_Initialize"));
        EXPECT_EQ(0, Calls("C_OpenSession"));
        EXPECT_EQ(1, Calls("C_Login"));
        EXPECT_EQ(1, Calls("C_FindObjectsInit"));
        EXPECT_EQ(1, Calls("C_GetAttributeValue")) << "the private key's label and modulus, in one call";
        EXPECT_EQ(1, Calls("C_SignInit"));
    }
    cardtest::SetFault("");
}

// A card that does not give its private keys' modulus: the fingerprint is
// checked on the public key found when the session opened, read again.
TEST(SigningSession, APrivateKeyThatHidesItsModulusSignsThroughItsPublicKey)
{
    VirtualCard cards;
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    Signer signer(cards);
    signer.Register(jan, "jan");
    const std::string withheld = "C_GetAttributeValue=withhold-private-modulus";
    cardtest::SetFault(withheld + ",count the first signature");
    ASSERT_EQ(0, signer.Sign("jan", "2222"));
    for (int round = 0; round < 2; ++round) {
        cardtest::SetFault(withheld + ",count signature " + std::to_string(round + 2));
        ASSERT_EQ(0, signer.Sign("jan", "2222"));
        EXPECT_EQ(1, Calls("C_FindObjectsInit"));
        EXPECT_EQ(2, Calls("C_GetAttributeValue")) << "the private key's label, then the public key's label and modulus";
    }
    cardtest::SetFault("");
}

// A session of its own on a card, logged in, that changes its key pairs
// behind the registry's back.
class KeyChanger {
public:
    KeyChanger(CK_SLOT_ID reader, const std::string& pin) : m_module(cardtest::LoadedModule())
    {
        EXPECT_NE(nullptr, m_module);
        if (m_module == nullptr)
            return;
        EXPECT_EQ(CKR_OK, m_module->C_OpenSession(reader, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                                  &m_session));
        EXPECT_EQ(CKR_OK, m_module->C_Login(m_session, CKU_USER,
                                            reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                            pin.size()));
    }
    ~KeyChanger()
    {
        if (m_module != nullptr)
            m_module->C_CloseSession(m_session);
    }

    void Destroy(CK_OBJECT_CLASS objectClass, const std::string& label)
    {
        CK_ATTRIBUTE criteria[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                   {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        ASSERT_EQ(CKR_OK, m_module->C_FindObjectsInit(m_session, criteria, 2));
        ASSERT_EQ(CKR_OK, m_module->C_FindObjects(m_session, found, 4, &count));
        m_module->C_FindObjectsFinal(m_session);
        ASSERT_EQ(1u, count);
        ASSERT_EQ(CKR_OK, m_module->C_DestroyObject(m_session, found[0]));
    }

    // A new RSA-1024 pair, its keys labelled as given.
    void Generate(const std::string& publicLabel, const std::string& privateLabel)
    {
        CK_ULONG bits = 1024;
        unsigned char exponent[] = {0x01, 0x00, 0x01};
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                         {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                                         {CKA_TOKEN, &yes, sizeof yes},
                                         {CKA_LABEL, const_cast<char*>(publicLabel.data()), publicLabel.size()}};
        CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, sizeof yes},
                                          {CKA_PRIVATE, &yes, sizeof yes},
                                          {CKA_SIGN, &yes, sizeof yes},
                                          {CKA_LABEL, const_cast<char*>(privateLabel.data()), privateLabel.size()}};
        CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
        ASSERT_EQ(CKR_OK, m_module->C_GenerateKeyPair(m_session, &mechanism, publicTemplate, 4, privateTemplate, 4,
                                                      &publicKey, &privateKey));
    }

private:
    CK_FUNCTION_LIST* m_module;
    CK_SESSION_HANDLE m_session = 0;
};

// Another key under the registered label, put on the card after the session
// found the key pair, is refused whether the card gives the private key's
// modulus or not: no signature is made with it.
TEST(SigningSession, AnotherKeyUnderTheLabelIsRefused)
{
    struct Case {
        const char* what;
        bool modulusWithheld;
        bool publicKeyToo;
        int answer;
    };
    const Case cases[] = {
        // The key pair is gone from every card: the card is asked for (48), as before the prompt.
        {"another key pair", false, true, 48},
        {"another key pair, the private key's modulus withheld", true, true, 48},
        // The public key is still the registered one: its private key is not.
        {"another private key", false, false, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualCard cards;
        const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
        Signer signer(cards);
        signer.Register(jan, "jan");
        ASSERT_EQ(0, signer.Sign("jan", "2222"));
        const std::string label = cards.At(jan).key->label;
        {
            KeyChanger changer(cards.At(jan).reader, "2222");
            changer.Destroy(CKO_PRIVATE_KEY, label);
            if (c.publicKeyToo)
                changer.Destroy(CKO_PUBLIC_KEY, label);
            changer.Generate(c.publicKeyToo ? label : "spare", label);
        }
        cardtest::SetFault(std::string(c.modulusWithheld ? "C_GetAttributeValue=withhold-private-modulus," : "")
                           + "count " + c.what);
        EXPECT_EQ(c.answer, signer.Sign("jan", "2222"));
        EXPECT_EQ(0, Calls("C_SignInit"));
        cardtest::SetFault("");
    }
}

// What a signature reuses is checked again each time: keys of two cards
// taken in turn each move the session to their card and sign there, and a
// key pair taken off the card meanwhile is looked for afresh, not signed
// with.
TEST(SigningSession, WhatIsReusedIsCheckedEachTime)
{
    VirtualCard cards;
    const int jan = cards.AddCard(FaultCard("Jan", "2222", true));
    const int ola = cards.AddCard(FaultCard("Ola", "3333", true));
    Signer signer(cards);
    signer.Register(jan, "jan");
    signer.Register(ola, "ola");
    for (const char* name : {"jan", "ola", "jan", "jan", "ola"})
        EXPECT_EQ(0, signer.Sign(name, std::string(name) == "jan" ? "2222" : "3333")) << name;

    // Ola's key pair deleted through a session of its own on her card.
    CK_FUNCTION_LIST* module = cardtest::LoadedModule();
    ASSERT_NE(nullptr, module);
    CK_SESSION_HANDLE other = 0;
    ASSERT_EQ(CKR_OK, module->C_OpenSession(cards.At(ola).reader, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                            nullptr, &other));
    const std::string pin = "3333";
    ASSERT_EQ(CKR_OK, module->C_Login(other, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                      pin.size()));
    const std::string label = cards.At(ola).key->label;
    for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        CK_ATTRIBUTE criteria[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                   {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        ASSERT_EQ(CKR_OK, module->C_FindObjectsInit(other, criteria, 2));
        ASSERT_EQ(CKR_OK, module->C_FindObjects(other, found, 4, &count));
        module->C_FindObjectsFinal(other);
        ASSERT_EQ(1u, count);
        ASSERT_EQ(CKR_OK, module->C_DestroyObject(other, found[0]));
    }
    module->C_CloseSession(other);

    EXPECT_EQ(48, signer.Sign("ola", "3333")) << "no card holds her key pair any more";
    EXPECT_EQ(0, signer.Sign("jan", "2222"));
}

}  // namespace
