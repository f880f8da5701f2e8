// The token layer against virtual cards of our module over SoftHSM2.
#include <gtest/gtest.h>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/PKCS11/CPKCS11.h"
#include "codes/Pem.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/VirtualCard.h"

using qomet::test::CardSpec;
using qomet::test::KeySpec;
using qomet::test::VirtualCard;

namespace {

CardSpec Card(const std::string& label, const std::string& pin, const std::string& soPin = "",
              std::optional<KeySpec> key = std::nullopt)
{
    return CardSpec(label, pin, soPin, key);
}

// Tests that give no label read the one in use back through KeyOf.
KeySpec Key(const std::string& label = "", bool certificate = false)
{
    KeySpec key;
    key.label = label;
    key.certificate = certificate;
    return key;
}

// Texts the layer hands out; released with delete[].
struct Out {
    char* text = nullptr;
    // The destructor owns the text, so an Out must not be copied: both copies would delete the
    // same array.
    ~Out() { delete[] text; }
    // Lets `&blob` stand where the layer wants a char** to fill. A text already held is not
    // released first, so use a fresh Out for each call that succeeds.
    char** operator&() { return &text; }
    // Null and empty text look the same here; tests that care about the difference compare `text`
    // itself.
    std::string str() const { return text != nullptr ? std::string(text) : std::string(); }
};

// The cards are declared before the token and so outlive it: when a test ends, the token is
// destroyed while its virtual cards are still there.
class TokenTest : public testing::Test {
protected:
    VirtualCard cards;
    CPKCS11 token;

    // Find mode: the fifth argument is false, and the card is picked by the label and fingerprint
    // of a key it holds.
    int Find(const std::string& label, const std::string& fingerprint)
    {
        int kind = 0;
        return token.OpenSession(kind, label.c_str(), fingerprint.c_str(), false, false, nullptr);
    }
    // Choose mode. No reader choice is set on this token, so the tests call this with one card at
    // most; several would be answered as cancelled.
    int Choose()
    {
        return token.OpenSession(0, nullptr, nullptr, false, true, nullptr);
    }
    // Reports the result code and drops the handles. The 1 after the key pointer turns the
    // fingerprint check on; tests that need a handle or the modulus length call FindKeyPair
    // themselves.
    int FindKey(const std::string& label, const std::string& fingerprint, bool findPrivate = false)
    {
        unsigned long key = 0;
        int modulusLength = 0;
        return token.FindKeyPair(label.c_str(), fingerprint.c_str(), &key, 1, modulusLength, findPrivate, nullptr);
    }
    // The card must have been added with a key, since its `key` is dereferenced here.
    const qomet::test::CardKey& KeyOf(int card) { return *cards.At(card).key; }
    std::string OpenLabel() { return cardtest::TokenLabel(token.GetSlotId()); }
    // A second client beside `token`. It prepares card contents that the layer does not make
    // itself and checks from outside what the layer has written.
    std::string Tool(const std::string& card, const std::string& pin, const std::string& args)
    {
        return cardtest::Pkcs11Tool(card, pin, args);
    }
};

// ---- find mode -----------------------------------------------------------------

TEST_F(TokenTest, FindModeOpensTheCardThatHoldsTheKeyAmongSeveral)
{
    cards.AddCard(Card("Anna", "1111"));
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    const int ola = cards.AddCard(Card("Ola", "3333", "", Key()));

    ASSERT_EQ(0, Find(KeyOf(ola).label, KeyOf(ola).fingerprint));
    EXPECT_EQ("Ola", OpenLabel());
    EXPECT_EQ(0, token.GetSessionInfo());

    // Searches again on the same token object while Ola's card is still open, so the layer has to
    // leave that card before it can settle on Jan's.
    ASSERT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    EXPECT_EQ("Jan", OpenLabel());
    // The cards passed over had their sessions closed: only this one is open.
    CK_SESSION_INFO info = {};
    EXPECT_EQ(CKR_OK, cardtest::LoadedModule()->C_GetSessionInfo(token.GetSession(), &info));
    EXPECT_EQ(token.GetSlotId(), info.slotID);
    // The session must be read/write: PKCS#11 refuses PIN changes and the creation of token
    // objects on a read-only one.
    EXPECT_TRUE(info.flags & CKF_RW_SESSION);
}

TEST_F(TokenTest, FindModeAnswers48WhenNoCardHoldsTheKey)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    const int ola = cards.AddCard(Card("Ola", "3333", "", Key()));
    // Label of one card's key with the other's fingerprint: 38 on that card, passed over.
    EXPECT_EQ(48, Find(KeyOf(jan).label, KeyOf(ola).fingerprint));
    EXPECT_EQ(0u, token.GetSession());
    // A search without a result closes its sessions but keeps the module initialized, and the next
    // Find works on the same object.
    EXPECT_TRUE(token.IsInitialized());
    EXPECT_EQ(48, Find("no such key", KeyOf(ola).fingerprint));
}

TEST_F(TokenTest, FindModeWithNoCardsAtAll)
{
    EXPECT_EQ(48, Find("label", "fingerprint"));
    // Without a card both modes give the same 48, although choose mode looks for no key.
    EXPECT_EQ(48, Choose());
}

TEST_F(TokenTest, KeyPairSearchCodes)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key("Jan key")));
    const int ola = cards.AddCard(Card("Ola", "3333", "", Key()));
    ASSERT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    // The codes tell how far the search came: 53 when no key has the label, 38 when the label fits
    // but the fingerprint does not, 0 when both fit. The next test adds 33 for a label that is not
    // unique.
    EXPECT_EQ(0, FindKey("Jan key", KeyOf(jan).fingerprint));
    EXPECT_EQ(38, FindKey("Jan key", KeyOf(ola).fingerprint));
    EXPECT_EQ(53, FindKey("Jan", KeyOf(jan).fingerprint));          // a prefix of the label is another label
    EXPECT_EQ(53, FindKey("Jan key2", KeyOf(jan).fingerprint));
    // Starts at 7 so that the 0 checked below must have been written by the failing call.
    unsigned long key = 7;
    int modulusLength = 0;
    EXPECT_EQ(1, token.FindKeyPair(nullptr, "x", &key, 1, modulusLength, false, nullptr));
    EXPECT_EQ(0u, key);

    // Without the fingerprint check any fingerprint passes; the modulus length is reported.
    EXPECT_EQ(0, token.FindKeyPair("Jan key", "anything", &key, 0, modulusLength, false, nullptr));
    EXPECT_NE(0u, key);
    EXPECT_EQ(static_cast<int>(KeyOf(jan).modulus.size()), modulusLength);
    // Checks the test data rather than the layer: the fingerprint kept for the card is the one
    // computed from its modulus.
    EXPECT_EQ(VirtualCard::Fingerprint(KeyOf(jan).modulus), KeyOf(jan).fingerprint);

    // The private key is found only after login (it is a private object).
    EXPECT_EQ(53, FindKey("Jan key", KeyOf(jan).fingerprint, true));
    ASSERT_EQ(0, token.Login("2222"));
    unsigned long publicKey = 0;
    unsigned long privateKey = 0;
    // With a place for the private key given, one call returns both halves of the pair: the public
    // handle in the first pointer and the private one in the last.
    EXPECT_EQ(0, token.FindKeyPair("Jan key", KeyOf(jan).fingerprint.c_str(), &publicKey, 1, modulusLength, true,
                                   &privateKey));
    EXPECT_NE(0u, publicKey);
    EXPECT_NE(0u, privateKey);
    EXPECT_NE(publicKey, privateKey);
}

TEST_F(TokenTest, TwoPublicKeysWithTheSameLabelGive33)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key("twin")));
    // The other client adds a second pair with the label "twin" but an ID of its own, so the label
    // alone no longer picks one key.
    const std::string made = Tool("Jan", "2222", "--keypairgen --key-type rsa:1024 --label twin --id 0102");
    ASSERT_NE(std::string::npos, made.find("Key pair generated")) << made;
    EXPECT_EQ(48, Find("twin", KeyOf(jan).fingerprint));  // the only card is passed over
    // Find mode turns the reason for passing a card over into 48. Choose mode opens the card
    // without looking for a key, so the direct search below can show the 33 itself.
    ASSERT_EQ(0, Choose());
    EXPECT_EQ(33, FindKey("twin", KeyOf(jan).fingerprint));
}

TEST_F(TokenTest, PrivateKeyWithoutItsPublicKeyGives53)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    // Deletes the public half alone, through the other client. The private key stays on the card,
    // as the count at the end of the test confirms.
    const std::string removed
        = Tool("Jan", "2222", "--delete-object --type pubkey --label " + cardtest::Quote(KeyOf(jan).label));
    EXPECT_EQ(48, Find(KeyOf(jan).label, KeyOf(jan).fingerprint)) << removed;
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    // The fingerprint is checked against the public key, so a private key on its own counts as not
    // found even after the login.
    EXPECT_EQ(53, FindKey(KeyOf(jan).label, KeyOf(jan).fingerprint, true));
    EXPECT_EQ(1, cardtest::CountObjects(token.GetSession(), CKO_PRIVATE_KEY, &KeyOf(jan).label));
}

// ---- choose mode, sessions -------------------------------------------------------

TEST_F(TokenTest, ChooseModeWithOneCardOpensItWithoutAsking)
{
    cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    EXPECT_EQ("Jan", OpenLabel());
    EXPECT_EQ(0, token.Login("2222"));
}

TEST_F(TokenTest, SessionOpenCloseAndSlotErrors)
{
    cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    // Kept from the first session, because the direct form of OpenSession takes a module name and
    // a slot number instead of searching.
    const int slot = static_cast<int>(token.GetSlotId());
    EXPECT_EQ(0, token.CloseSession());
    EXPECT_EQ(0u, token.GetSession());
    EXPECT_EQ(55, token.CloseSession());
    EXPECT_EQ(55, token.GetSessionInfo());

    ASSERT_EQ(0, token.OpenSession("libpkcs11.dylib", slot));
    EXPECT_EQ(0, token.GetSessionInfo());
    // The name is refused although the right module is loaded at this point, and the refusal
    // unloads that module, which ends the session opened above.
    EXPECT_EQ(51, token.OpenSession("other.dylib", slot));
    EXPECT_FALSE(token.IsLoaded());
    // No slot has this number, so the module itself accepts the name and the open fails at the
    // slot, with 52 instead of 51.
    EXPECT_EQ(52, token.OpenSession("libpkcs11.dylib", 987654));
    EXPECT_FALSE(token.IsLoaded());  // a failed open leaves the module unloaded
    EXPECT_EQ(55, token.GetSessionInfo());
}

TEST_F(TokenTest, RemovedCardAnswers57)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    ASSERT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    cards.Remove(jan);
    // 57 is the code to which ProcessError maps both a removed device and a missing token.
    EXPECT_EQ(57, token.GetSessionInfo());
    EXPECT_EQ(57, token.GetTokenInfo());
    // A search does not report the removal: the card is simply not among those looked at, hence
    // 48. Once it is inserted again, the same token object finds it without being set up anew.
    EXPECT_EQ(48, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    cards.Insert(jan);
    EXPECT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
}

// ---- PINs ------------------------------------------------------------------------

TEST_F(TokenTest, LoginLengthsAndAnswers)
{
    cards.AddCard(Card("Max", "0123456789abcdef"));
    EXPECT_EQ(55, token.Login("0123456789abcdef"));
    ASSERT_EQ(0, Choose());
    struct Case {
        const char* pin;
        int result;
    };
    // The order matters, as the cases share one session and the card's count of wrong PINs. "0123"
    // is the one wrong PIN that reaches the card, and the right PIN after it clears the count
    // before the loop below.
    const Case cases[] = {
        {nullptr, 54},
        {"", 54},
        {"012", 54},                  // three bytes: the card is not asked
        {"0123456789abcdef0", 56},    // seventeen bytes: wrong without asking the card
        {"0123456789abcdef", 0},      // sixteen bytes: asked, and right
        {"0123456789abcdef", 0},      // again on the logged-in session: the card checks it again
        {"0123", 56},                 // four bytes: asked, and wrong
        {"0123456789abcdef", 0},      // a right PIN resets the count
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, token.Login(c.pin)) << (c.pin ? c.pin : "null");
    // The refusals that never reached the card did not count toward the lock.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(56, token.Login("0123456789abcdef0"));
    // Five refusals would be more than the three that lock a PIN, so an unlocked card here proves
    // that they were decided by length alone.
    EXPECT_EQ(0, token.GetTokenInfo());
    EXPECT_FALSE(token.userPinLocked);
    EXPECT_EQ(0, token.Login("0123456789abcdef"));
}

TEST_F(TokenTest, ThreeWrongPinsLockThePin)
{
    cards.AddCard(Card("Jan", "2222", "87654321"));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.GetTokenInfo());
    EXPECT_TRUE(token.tokenInitialized);
    EXPECT_TRUE(token.userPinInitialized);
    EXPECT_FALSE(token.userPinLocked);
    EXPECT_FALSE(token.soPinLocked);
    for (int i = 0; i < 3; ++i) {
        const int result = token.Login("9999");
        // The first two wrong PINs must answer 56. The third is the one that locks, and it may
        // answer 56 or already 64.
        EXPECT_TRUE(result == 56 || (i == 2 && result == 64)) << i << ": " << result;
    }
    // This is the right PIN: once locked, the card refuses it as well, and with 64 rather than 56.
    EXPECT_EQ(64, token.Login("2222"));
    // Asks the card again before the flags are read, since the values above date from before the
    // lock.
    ASSERT_EQ(0, token.GetTokenInfo());
    EXPECT_TRUE(token.userPinLocked);
    EXPECT_FALSE(token.soPinLocked);
    // The lock holds for another client too.
    const std::string other = Tool("Jan", "2222", "--test");
    EXPECT_NE(std::string::npos, other.find("CKR_PIN_LOCKED")) << other;
    // And a locked PIN cannot be changed: 64 with the PIN flag, 131 without.
    EXPECT_EQ(64, token.ChangePin("2222", "3333", true));
    EXPECT_EQ(131, token.ChangePin("2222", "3333", false));
}

TEST_F(TokenTest, ChangePin)
{
    cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    struct Case {
        const char* oldPin;
        const char* newPin;
        // Picks between the two codes for a wrong or locked PIN, as in ProcessError: 56 with the
        // flag, 130 without it for a wrong old PIN.
        bool flag;
        int result;
    };
    // Both PINs must have 4 to 16 bytes, and a null counts as a bad length. The cases share one
    // card and run in order: the two wrong old PINs stay below the three that lock, and the last
    // case needs the sixteen-byte PIN set by the one before it.
    const Case cases[] = {
        {"2222", "333", true, 54},
        {"222", "3333", true, 54},
        {"2222", "0123456789abcdef0", true, 54},
        {nullptr, "3333", true, 54},
        {"2222", nullptr, true, 54},
        {"9999", "3333", true, 56},
        {"9999", "3333", false, 130},
        {"2222", "0123456789abcdef", true, 0},
        {"0123456789abcdef", "3333", true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, token.ChangePin(c.oldPin, c.newPin, c.flag))
            << (c.oldPin ? c.oldPin : "null") << " -> " << (c.newPin ? c.newPin : "null");
    EXPECT_EQ(56, token.Login("2222"));
    EXPECT_EQ(0, token.Login("3333"));
}

TEST_F(TokenTest, InitTokenGivesABlankCardItsPin)
{
    cards.AddBlankCard();
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.GetTokenInfo());
    // These flags are true in a fresh object, so the false values show that GetTokenInfo has read
    // the card.
    EXPECT_FALSE(token.tokenInitialized);
    EXPECT_FALSE(token.userPinInitialized);
    EXPECT_FALSE(token.soPinLocked);
    EXPECT_EQ(54, token.InitToken("123"));
    // A new PIN that is too long gives 54, as in ChangePin. Login answers 56 to the same seventeen
    // bytes, because there it is a wrong PIN and not a bad new one.
    EXPECT_EQ(54, token.InitToken("0123456789abcdef0"));
    EXPECT_EQ(54, token.InitToken(nullptr));
    // With the session of the card still open, as the key generation does.
    ASSERT_EQ(0, token.InitToken("4321"));
    ASSERT_EQ(0, token.GetTokenInfo());
    EXPECT_TRUE(token.tokenInitialized);
    EXPECT_TRUE(token.userPinInitialized);
    EXPECT_EQ(0, token.Login("4321"));
    EXPECT_EQ(0, token.CloseSession());
    EXPECT_EQ(0, token.DeInit());

    // Opens the card anew after DeInit, to show that the PIN is kept on the card and does not
    // depend on the session that set it.
    ASSERT_EQ(0, Choose());
    EXPECT_EQ(56, token.Login("1234"));
    EXPECT_EQ(0, token.Login("4321"));
}

// ---- signatures --------------------------------------------------------------------

TEST_F(TokenTest, PrivateKeyOperationSignsTheSha1OfTheData)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    ASSERT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    const std::string order = "Przelew|1000,00 PLN|";
    const std::vector<unsigned char> data(order.begin(), order.end());
    for (int round = 0; round < 2; ++round) {  // the second signature of the same session
        unsigned char* out = nullptr;
        int outLength = 0;
        // There was no Login before: the call takes the PIN, logs in, finds the private key by
        // label and fingerprint, and hashes and signs the data. In the second round it has to cope
        // with a session that is logged in already.
        ASSERT_EQ(0, token.PrivateKeyOperation(KeyOf(jan).label.c_str(), KeyOf(jan).fingerprint.c_str(), "2222",
                                               data.data(), static_cast<int>(data.size()), &out, outLength,
                                               KeyOpSign));
        // The signature is a new[] array that belongs to the caller; the owner releases it even
        // when an assertion leaves the test early.
        std::unique_ptr<unsigned char[]> owner(out);
        ASSERT_EQ(static_cast<int>(KeyOf(jan).modulus.size()), outLength);
        const std::vector<unsigned char> signature(out, out + outLength);
        EXPECT_TRUE(cardtest::VerifySha1(KeyOf(jan).modulus, data, signature));
        // PKCS#1 v1.5 is deterministic: an independent client signs the same bytes.
        if (round == 0) {
            const std::string input = cards.Folder() + "/order.bin";
            const std::string output = cards.Folder() + "/order.sig";
            cardtest::WriteFile(input, order);
            const std::string log = Tool("Jan", "2222", "--sign --mechanism SHA1-RSA-PKCS --id "
                                                            + cardtest::ToHex(KeyOf(jan).id) + " -i "
                                                            + cardtest::Quote(input) + " -o " + cardtest::Quote(output));
            const std::string theirs = cardtest::ReadFile(output);
            EXPECT_EQ(std::string(signature.begin(), signature.end()), theirs) << log;
        }
    }
}

TEST_F(TokenTest, PrivateKeyOperationFailures)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    const int ola = cards.AddCard(Card("Ola", "3333", "", Key()));
    ASSERT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    const unsigned char data[] = {1, 2, 3};
    struct Case {
        std::string label, fingerprint;
        const char* pin;
        EKeyOperation op;
        int result;
    };
    // Jan's card is the open one. Ola's fingerprint under Jan's label therefore gives 38, while
    // Ola's own label is not on this card at all and gives 53. The operation 4 is none that the
    // call accepts, so it answers 1 despite the right PIN.
    const Case cases[] = {
        {KeyOf(jan).label, KeyOf(jan).fingerprint, "9999", KeyOpSign, 56},
        {KeyOf(jan).label, KeyOf(jan).fingerprint, "22", KeyOpSign, 54},
        {KeyOf(jan).label, KeyOf(ola).fingerprint, "2222", KeyOpSign, 38},
        {KeyOf(ola).label, KeyOf(ola).fingerprint, "2222", KeyOpSign, 53},
        {KeyOf(jan).label, KeyOf(jan).fingerprint, "2222", static_cast<EKeyOperation>(4), 1},
    };
    for (const Case& c : cases) {
        // Nonsense start values that must not survive: a failing call has to set the pointer to
        // null and the length to 0, so that a caller can delete the pointer without knowing why
        // the call failed.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        int outLength = 5;
        EXPECT_EQ(c.result, token.PrivateKeyOperation(c.label.c_str(), c.fingerprint.c_str(), c.pin, data, 3, &out,
                                                      outLength, c.op));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0, outLength);
    }
}

TEST_F(TokenTest, SignADigestWithAKeyObject)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key()));
    ASSERT_EQ(0, Find(KeyOf(jan).label, KeyOf(jan).fingerprint));
    const std::vector<unsigned char> data = {'a', 'b', 'c'};
    // This form of Sign takes a finished SHA-1 digest and does not hash again, so the digest is
    // computed here and the signature is later verified against the data itself.
    const std::vector<unsigned char> digest = cardtest::FromHex(cardtest::Sha1Hex(data));
    unsigned char* out = nullptr;
    unsigned int outLength = 0;
    unsigned long key = 0;
    int modulusLength = 0;
    // Not logged in: the private key is not even visible; signing with the public key object fails.
    EXPECT_EQ(0, token.FindKeyPair(KeyOf(jan).label.c_str(), KeyOf(jan).fingerprint.c_str(), &key, 1, modulusLength,
                                   false, nullptr));
    EXPECT_NE(0, token.Sign(key, 1024, digest.data(), &out, outLength));
    EXPECT_EQ(nullptr, out);

    ASSERT_EQ(0, token.Login("2222"));
    // With findPrivate set and no separate place for the private key, `key` receives the handle
    // that can sign, replacing the public one found above.
    ASSERT_EQ(0, token.FindKeyPair(KeyOf(jan).label.c_str(), KeyOf(jan).fingerprint.c_str(), &key, 1, modulusLength,
                                   true, nullptr));
    ASSERT_EQ(0, token.Sign(key, 1024, digest.data(), &out, outLength));
    std::unique_ptr<unsigned char[]> owner(out);
    EXPECT_EQ(KeyOf(jan).modulus.size(), outLength);
    EXPECT_TRUE(cardtest::VerifySha1(KeyOf(jan).modulus, data, std::vector<unsigned char>(out, out + outLength)));
}

// ---- key generation and requests ---------------------------------------------------

struct Request {
    std::vector<unsigned char> der;
    // Null when the DER does not parse, so tests assert it before use. X509_REQ_free releases the
    // request.
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> parsed{nullptr, X509_REQ_free};
};

Request ParseRequest(const std::string& armoured)
{
    Request request;
    std::vector<unsigned char> der(8096);
    // Goes in as the room in the buffer and comes back as the decoded size, to which the vector is
    // then cut. The closing 1 in the call is used for requests; certificates are decoded with 2.
    int length = static_cast<int>(der.size());
    EXPECT_EQ(0, pem_decod(armoured.c_str(), static_cast<unsigned int>(armoured.size()), der.data(), length, 1));
    der.resize(static_cast<size_t>(length));
    // d2i_X509_REQ moves the pointer it is given past the bytes it has read, so it gets a copy and
    // `der` stays untouched.
    const unsigned char* p = der.data();
    request.parsed.reset(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    request.der = der;
    return request;
}

// The subject entries as (short name, UTF-8 value, ASN.1 string type).
struct Entry {
    std::string field, value;
    int type;
};
std::vector<Entry> Entries(const X509_NAME* name)
{
    std::vector<Entry> entries;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        unsigned char* utf8 = nullptr;
        // OpenSSL allocates the UTF-8 text, which is freed once push_back has copied it. A
        // negative length reports a failed conversion and becomes an empty value.
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        entries.push_back({OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))),
                           std::string(reinterpret_cast<char*>(utf8), length > 0 ? length : 0),
                           ASN1_STRING_type(data)});
        OPENSSL_free(utf8);
    }
    // The entries keep the order of the name, and the tests rely on that when they compare by
    // index.
    return entries;
}

bool OpenSslVerifies(const std::string& folder, const std::string& armoured)
{
    cardtest::WriteFile(folder + "/verify.pem", armoured);
    // Starts as a failure, so a run that sets no status cannot pass. Success needs both exit
    // status 0 and the text "verify OK".
    int status = -1;
    const std::string output = cardtest::Run("openssl req -verify -noout -in " + cardtest::Quote(folder + "/verify.pem"),
                                             &status);
    return status == 0 && output.find("verify OK") != std::string::npos;
}

TEST_F(TokenTest, GenKeyPairMakesTheKeyAndAVerifiedRequest)
{
    const int jan = cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    // The literal is split before the "d" because a hex escape takes as many hex digits as follow
    // it: joined, \xF3d would be read as one oversized character.
    const std::string iso = "Jan Kowalski \xA3\xF3" "d\xBC";  // ISO-8859-2 "Łódź"
    Out blob, fingerprintCopy, fingerprint, keySignature, request, oldSignature, oldSubject;
    ASSERT_EQ(0, token.GenKeyPair(nullptr, 1024, reinterpret_cast<const unsigned char*>(iso.c_str()), 0, &blob,
                                  &fingerprintCopy, &fingerprint, &keySignature, &request, &oldSignature,
                                  &oldSubject));
    // The last two outputs belong to a renewal. A first key pair has no old key to sign with and
    // no old subject, so they stay null.
    EXPECT_EQ(nullptr, oldSignature.text);
    EXPECT_EQ(nullptr, oldSubject.text);

    // Public-key blob: length (LE), modulus, 3 (LE), 01 00 01.
    const std::vector<unsigned char> bytes = cardtest::FromHex(blob.str());
    // 4 + 128 + 4 + 3 makes 139 bytes. 128 bytes are a modulus of 1024 bits, written as 0x80 in
    // the first length field; the 3 is the length of the public exponent 65537, which is 01 00 01.
    ASSERT_EQ(4u + 128 + 4 + 3, bytes.size());
    EXPECT_EQ((std::vector<unsigned char>{0x80, 0, 0, 0}), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4));
    const std::vector<unsigned char> modulus(bytes.begin() + 4, bytes.begin() + 132);
    EXPECT_EQ((std::vector<unsigned char>{3, 0, 0, 0, 1, 0, 1}), std::vector<unsigned char>(bytes.begin() + 132, bytes.end()));
    EXPECT_EQ(blob.str(), cardtest::ToHex(bytes));  // upper case

    EXPECT_EQ(VirtualCard::Fingerprint(modulus), fingerprint.str());
    EXPECT_EQ(fingerprint.str(), fingerprintCopy.str());
    ASSERT_EQ(40u, fingerprint.str().size());

    // The card's attestation of the new key.
    ASSERT_EQ(256u, keySignature.str().size());
    // The attested bytes are the modulus followed directly by the exponent, without the two length
    // fields of the blob. The signature of 256 hex digits, or 128 bytes, is checked with the
    // card's attestation key and not with the new key.
    std::vector<unsigned char> attested(modulus);
    attested.insert(attested.end(), {1, 0, 1});
    EXPECT_TRUE(cardtest::VerifySha1Pem(cards.AttestationPublicKeyPem(jan), attested,
                                        cardtest::FromHex(keySignature.str())));

    // Both key objects carry the fingerprint as label and its digest as ID.
    EXPECT_EQ(0, FindKey(fingerprint.str(), fingerprint.str(), true));
    const std::string listed = Tool("Jan", "2222", "-O");
    EXPECT_NE(std::string::npos, listed.find("label:      " + fingerprint.str())) << listed;
    std::string idText = fingerprint.str();
    // The tool lists IDs in lower case, so the fingerprint is lowered before it is compared.
    for (char& c : idText)
        c = static_cast<char>(std::tolower(c));
    EXPECT_NE(std::string::npos, listed.find("ID:         " + idText)) << listed;

    // The request: armoured, verified by OpenSSL, subject as the bank wants it.
    EXPECT_EQ(0u, request.str().find("-----BEGIN NEW CERTIFICATE REQUEST-----\n"));
    EXPECT_TRUE(OpenSslVerifies(cards.Folder(), request.str()));
    Request parsed = ParseRequest(request.str());
    ASSERT_TRUE(parsed.parsed);
    // PKCS#10 writes its version 1 as the number 0.
    EXPECT_EQ(0, X509_REQ_get_version(parsed.parsed.get()));
    const std::vector<Entry> entries = Entries(X509_REQ_get_subject_name(parsed.parsed.get()));
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("CN", entries[0].field);
    // The ISO-8859-2 bytes must arrive as the same letters in UTF-8: A3 becomes C5 81, F3 becomes
    // C3 B3 and BC becomes C5 BA.
    EXPECT_EQ("Jan Kowalski \xC5\x81\xC3\xB3" "d\xC5\xBA", entries[0].value);
    EXPECT_EQ("O", entries[1].field);
    EXPECT_EQ("Brenvik Bank", entries[1].value);
    EXPECT_EQ("OU", entries[2].field);
    EXPECT_EQ("Brenvik Corvelink", entries[2].value);
    EXPECT_EQ("C", entries[3].field);
    EXPECT_EQ("PL", entries[3].value);
    // The country code is the exception among the entries: it is a PrintableString, while the
    // three before it are BMPStrings.
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, entries[3].type);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(V_ASN1_BMPSTRING, entries[i].type) << entries[i].field;

    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(parsed.parsed.get(), nullptr, &algorithm);
    const ASN1_OBJECT* oid = nullptr;
    // Starts at a value other than V_ASN1_NULL, so a match below must come from the request.
    int parameterType = -2;
    X509_ALGOR_get0(&oid, &parameterType, nullptr, algorithm);
    EXPECT_EQ(NID_sha1WithRSAEncryption, OBJ_obj2nid(oid));
    EXPECT_EQ(V_ASN1_NULL, parameterType);
    EVP_PKEY* key = X509_REQ_get0_pubkey(parsed.parsed.get());
    EXPECT_EQ(1024, EVP_PKEY_get_bits(key));

    // Done: a further request without a new key pair is refused.
    Out again;
    EXPECT_EQ(1, token.Sign("Jan", 0, &again, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(nullptr, again.text);
}

TEST_F(TokenTest, GenKeyPairRefusals)
{
    cards.AddCard(Card("Jan", "2222"));
    const unsigned char* name = reinterpret_cast<const unsigned char*>("Jan");
    // One set of outputs serves the refused calls, which hand out no text. The accepted calls
    // further down get a fresh set in each round.
    Out a, b, c, d, e, f, g;
    EXPECT_EQ(55, token.GenKeyPair(nullptr, 1024, name, 0, &a, &b, &c, &d, &e, &f, &g));
    ASSERT_EQ(0, Choose());
    EXPECT_EQ(65, token.GenKeyPair(nullptr, 1024, name, 0, &a, &b, &c, &d, &e, &f, &g));  // not logged in
    ASSERT_EQ(0, token.Login("2222"));
    // Key lengths outside the accepted ones give 66. The count after the loop shows that they were
    // turned down before the card made a key.
    for (int bits : {4096, 0, 1023})
        EXPECT_EQ(66, token.GenKeyPair(nullptr, bits, name, 0, &a, &b, &c, &d, &e, &f, &g)) << bits;
    EXPECT_EQ(0, cardtest::CountObjects(token.GetSession(), CKO_PUBLIC_KEY));
    for (int bits : {512, 2048}) {  // accepted, and the key is 1024 bits all the same
        Out blob, copy, fingerprint, signature, request, oldSignature, oldSubject;
        ASSERT_EQ(0, token.GenKeyPair(nullptr, bits, name, 0, &blob, &copy, &fingerprint, &signature, &request,
                                      &oldSignature, &oldSubject));
        // The blob is 139 bytes in hex, 278 digits. A 2048-bit modulus would need 256 bytes
        // instead of 128, so this size proves the 1024 bits.
        EXPECT_EQ(2u * (4 + 128 + 4 + 3), blob.str().size());
    }
    // The request builder without a key pair generated before.
    Out request;
    EXPECT_EQ(1, token.Sign("Jan", 0, &request, nullptr, 0, 0, nullptr, nullptr));
}

// The longest name whose armoured request fits: one byte more is refused
// before a key pair is made, as often as it is asked for.
TEST_F(TokenTest, GenKeyPairRefusesANameThatCannotFitBeforeGenerating)
{
    size_t fits = 1;
    size_t fails = 8096;
    ASSERT_TRUE(CPKCS11::RequestFits("n"));
    ASSERT_FALSE(CPKCS11::RequestFits(std::string(fails, 'n').c_str()));
    // A binary search that keeps `fits` at a length that fits and `fails` at one that does not.
    // From 1 and 8096 the first middle is 4048. It stops when the two are neighbours, so `fails`
    // is then `fits` + 1, the shortest name that is refused.
    while (fails - fits > 1) {
        const size_t middle = (fits + fails) / 2;
        (CPKCS11::RequestFits(std::string(middle, 'n').c_str()) ? fits : fails) = middle;
    }
    EXPECT_GT(fits, 1000u);
    EXPECT_FALSE(CPKCS11::RequestFits(nullptr));
    EXPECT_FALSE(CPKCS11::RequestFits(""));  // the library takes no empty name

    cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    // Covers the shortest name that fails, the one after it, a middling one and a name of 1048576
    // bytes, so that neither the edge nor a very large size gets past the check.
    for (const size_t length : {fails, fails + 1, size_t{5000}, size_t{1} << 20}) {
        const std::string name(length, 'n');
        Out a, b, c, d, e, f, g;
        EXPECT_EQ(1, token.GenKeyPair(nullptr, 1024, reinterpret_cast<const unsigned char*>(name.c_str()), 0, &a,
                                      &b, &c, &d, &e, &f, &g))
            << length;
        EXPECT_EQ(nullptr, e.text);
    }
    // A check made after the generation would also answer 1, but it would leave a key pair behind
    // for each refused name. Counting both kinds of key object rules that out.
    EXPECT_EQ(0, cardtest::CountObjects(token.GetSession(), CKO_PUBLIC_KEY));
    EXPECT_EQ(0, cardtest::CountObjects(token.GetSession(), CKO_PRIVATE_KEY));

    const std::string longest(fits, 'n');
    Out blob, copy, fingerprint, signature, request, oldSignature, oldSubject;
    ASSERT_EQ(0, token.GenKeyPair(nullptr, 1024, reinterpret_cast<const unsigned char*>(longest.c_str()), 0, &blob,
                                  &copy, &fingerprint, &signature, &request, &oldSignature, &oldSubject));
    EXPECT_LT(request.str().size(), 8096u);
    std::vector<unsigned char> der(8096);
    int derLength = static_cast<int>(der.size());
    ASSERT_EQ(0, pem_decod(request.text, static_cast<unsigned>(request.str().size()), der.data(), derLength, 1));
    const unsigned char* p = der.data();
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> parsed(d2i_X509_REQ(nullptr, &p, derLength), X509_REQ_free);
    ASSERT_TRUE(parsed);
    // X509_REQ_verify answers 1 for a good signature, 0 for a bad one and a negative number for an
    // error, so the result is compared with 1 and not merely tested for being nonzero.
    EXPECT_EQ(1, X509_REQ_verify(parsed.get(), X509_REQ_get0_pubkey(parsed.get())));
}

// ---- certificates ------------------------------------------------------------------

TEST_F(TokenTest, NewKeyCertificateIsStoredUnderTheKeysIdAndLabel)
{
    cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    Out blob, copy, fingerprint, signature, request, oldSignature, oldSubject;
    ASSERT_EQ(0, token.GenKeyPair(nullptr, 1024, reinterpret_cast<const unsigned char*>("Jan Nowak"), 0, &blob, &copy,
                                  &fingerprint, &signature, &request, &oldSignature, &oldSubject));
    // Starts at -1, so the 0 checked below must have been written by the call.
    int count = -1;
    EXPECT_EQ(0, token.GetCertCount(count));
    EXPECT_EQ(0, count);

    // The request goes to a test issuer whose certificate carries the new public key. Without that
    // match the certificate could not belong to the key on the card.
    const std::string certificate = cardtest::IssueCertificate(cards.Folder(), request.str());
    ASSERT_NE(std::string::npos, certificate.find("-----BEGIN CERTIFICATE-----")) << certificate;
    std::vector<unsigned char> der(8096);
    int derLength = 8096;
    ASSERT_EQ(0, pem_decod(certificate.c_str(), static_cast<unsigned int>(certificate.size()), der.data(), derLength, 2));
    der.resize(static_cast<size_t>(derLength));
    // UploadCert takes DER, so the armour is removed first. The last argument is the ID in hex;
    // giving the fingerprint ties the certificate to the key pair that GenKeyPair stored under the
    // same ID.
    ASSERT_EQ(0, token.UploadCert(der.data(), der.size(), nullptr, fingerprint.str().c_str()));

    EXPECT_EQ(0, token.GetCertCount(count));
    EXPECT_EQ(1, count);
    unsigned char* read = nullptr;
    unsigned long length = 0;
    unsigned long privateKey = 0;
    // Hands out a new[] copy of the certificate together with the handle of its private key, so a
    // nonzero handle shows that the two were matched on the card.
    ASSERT_EQ(0, token.GetCert(&read, length, privateKey));
    std::unique_ptr<unsigned char[]> owner(read);
    EXPECT_EQ(der, std::vector<unsigned char>(read, read + length));
    EXPECT_NE(0u, privateKey);

    // An independent client sees it with the key's ID and label.
    const std::string listed = Tool("Jan", "2222", "-O");
    // The searches below start at this position, because the key objects carry the same label and
    // ID and an entry listed earlier would satisfy them.
    const size_t at = listed.find("Certificate Object");
    ASSERT_NE(std::string::npos, at) << listed;
    std::string id = fingerprint.str();
    for (char& c : id)
        c = static_cast<char>(std::tolower(c));
    EXPECT_NE(std::string::npos, listed.find("label:      " + fingerprint.str(), at)) << listed;
    EXPECT_NE(std::string::npos, listed.find("ID:         " + id, at)) << listed;
    EXPECT_NE(std::string::npos, listed.find("subject:    DN: CN=", at)) << listed;
}

TEST_F(TokenTest, RenewalRequestAndCertificateReplaceTheOldKeyPair)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key("", true)));
    // A copy, not a reference, so the checks after the replacement do not depend on the record
    // kept for the card.
    const qomet::test::CardKey old = KeyOf(jan);
    ASSERT_FALSE(old.certificate.empty());
    ASSERT_EQ(0, Find(old.label, old.fingerprint));
    ASSERT_EQ(0, token.Login("2222"));
    int count = -1;
    ASSERT_EQ(0, token.GetCertCount(count));
    ASSERT_EQ(1, count);

    Out copy, fingerprint, request, keySignature, oldSignature, oldSubject;
    // Takes no key name: it works from the certificate and key pair on the open card. It makes a
    // new pair, builds a request with the old subject and has the old key sign that request.
    ASSERT_EQ(0, token.GenerateRequest(&copy, &fingerprint, &request, &keySignature, &oldSignature, &oldSubject));
    EXPECT_NE(old.fingerprint, fingerprint.str());
    EXPECT_TRUE(OpenSslVerifies(cards.Folder(), request.str()));

    // The request names the old certificate's subject; the old key signed the whole request.
    Request parsed = ParseRequest(request.str());
    ASSERT_TRUE(parsed.parsed);
    const unsigned char* p = old.certificate.data();
    std::unique_ptr<X509, decltype(&X509_free)> oldCertificate(
        d2i_X509(nullptr, &p, static_cast<long>(old.certificate.size())), X509_free);
    ASSERT_TRUE(oldCertificate);
    // X509_NAME_cmp compares the names in a normalised form, so 0 means the same subject even if
    // the string types were to differ.
    EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(oldCertificate.get()), X509_REQ_get_subject_name(parsed.parsed.get())));
    char line[1024];
    X509_NAME_oneline(X509_get_subject_name(oldCertificate.get()), line, sizeof line);
    EXPECT_EQ(std::string(line), oldSubject.str());  // plain ASCII names come through unchanged
    // The old key's signature covers the decoded DER and not the armoured text, so it is verified
    // over `der`, with the old modulus.
    EXPECT_TRUE(cardtest::VerifySha1(old.modulus, parsed.der, cardtest::FromHex(oldSignature.str())));

    // The bank's certificate for the new key replaces the old key pair and certificate.
    const std::string certificate = cardtest::IssueCertificate(cards.Folder(), request.str());
    // The second argument is the ID by which the old certificate is found, the third the
    // fingerprint of the old key. The last is the ID of the new key, under which the new
    // certificate is stored.
    ASSERT_EQ(0, token.InsertCertificate(certificate.c_str(), old.label.c_str(), old.fingerprint.c_str(), nullptr,
                                         nullptr, fingerprint.str().c_str()));
    ASSERT_EQ(0, token.GetCertCount(count));
    // One certificate came and one went. The two searches below check the same for the keys: the
    // old pair is gone and the new one is complete.
    EXPECT_EQ(1, count);
    EXPECT_EQ(53, FindKey(old.label, old.fingerprint, true));
    EXPECT_EQ(0, FindKey(fingerprint.str(), fingerprint.str(), true));
    unsigned char* read = nullptr;
    unsigned long length = 0;
    unsigned long privateKey = 0;
    EXPECT_EQ(0, token.GetCert(&read, length, privateKey));
    delete[] read;
}

TEST_F(TokenTest, InsertCertificateFailures)
{
    const int jan = cards.AddCard(Card("Jan", "2222", "", Key("", true)));
    const qomet::test::CardKey old = KeyOf(jan);
    ASSERT_EQ(0, Find(old.label, old.fingerprint));
    ASSERT_EQ(0, token.Login("2222"));
    // Has the length of a real ID, though no key on the card carries it.
    const std::string newId(40, 'A');

    // No begin line: 41, nothing written.
    EXPECT_EQ(41, token.InsertCertificate("MIIB...\n-----END CERTIFICATE-----\n", old.label.c_str(),
                                          old.fingerprint.c_str(), nullptr, nullptr, newId.c_str()));
    EXPECT_EQ(41, token.InsertCertificate(nullptr, old.label.c_str(), old.fingerprint.c_str(), nullptr, nullptr,
                                          newId.c_str()));
    int count = -1;
    ASSERT_EQ(0, token.GetCertCount(count));
    EXPECT_EQ(1, count);

    // The replaced certificate is not found (wrong ID): the new one stays, -1, no key destroyed.
    std::string armoured(8096, '\0');
    // Goes in as the room in the text and comes back as the size written, to which the string is
    // cut afterwards.
    int length = static_cast<int>(armoured.size());
    ASSERT_EQ(0, pem_encod(old.certificate.data(), static_cast<unsigned int>(old.certificate.size()), &armoured[0],
                           length, 2));
    armoured.resize(static_cast<size_t>(length));
    const std::string otherId(40, 'B');
    // The new certificate is written before the old one is looked up, so a failure in the second
    // step leaves both on the card. That order keeps the user from ending up with no certificate
    // at all.
    EXPECT_EQ(-1, token.InsertCertificate(armoured.c_str(), otherId.c_str(), old.fingerprint.c_str(), nullptr, nullptr,
                                          newId.c_str()));
    ASSERT_EQ(0, token.GetCertCount(count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0, FindKey(old.label, old.fingerprint, true));

    // Two certificates with the old key's ID: -1 and the key pair stays.
    ASSERT_EQ(0, token.UploadCert(old.certificate.data(), old.certificate.size(), nullptr, old.label.c_str()));
    // Two matches are treated like none: the call gives up before it touches the keys, so the pair
    // can still be found afterwards.
    EXPECT_EQ(-1, token.DeleteKeysAndCert(old.label.c_str(), old.fingerprint.c_str()));
    EXPECT_EQ(0, FindKey(old.label, old.fingerprint, true));
    // Three hex digits are no usable ID, so the certificate is refused.
    EXPECT_EQ(1, token.UploadCert(old.certificate.data(), old.certificate.size(), nullptr, "ABC"));
}

TEST_F(TokenTest, RenewalOfAKeyMadeHereGivesTheOldSubjectInIso88592)
{
    cards.AddCard(Card("Jan", "2222"));
    ASSERT_EQ(0, Choose());
    ASSERT_EQ(0, token.Login("2222"));
    // Split before the "d" for the same reason as the name in the key generation test: the escape
    // would swallow the letter.
    const std::string iso = "\xA1\xB1 \xA3\xF3" "d\xBC \xAF\xBF \xA6\xB6 \xC6\xE6 \xCA\xEA \xD1\xF1 \xD3 \xAC";
    Out blob, copy, fingerprint, signature, request, none1, none2;
    ASSERT_EQ(0, token.GenKeyPair(nullptr, 1024, reinterpret_cast<const unsigned char*>(iso.c_str()), 0, &blob, &copy,
                                  &fingerprint, &signature, &request, &none1, &none2));
    const std::string certificate = cardtest::IssueCertificate(cards.Folder(), request.str());
    std::vector<unsigned char> der(8096);
    int derLength = 8096;
    ASSERT_EQ(0, pem_decod(certificate.c_str(), static_cast<unsigned int>(certificate.size()), der.data(), derLength, 2));
    // The certificate has to be on the card before the renewal, because the old subject is read
    // from it.
    ASSERT_EQ(0, token.UploadCert(der.data(), static_cast<unsigned long>(derLength), nullptr, fingerprint.str().c_str()));

    Out newCopy, newFingerprint, newRequest, keySignature, oldSignature, oldSubject;
    ASSERT_EQ(0, token.GenerateRequest(&newCopy, &newFingerprint, &newRequest, &keySignature, &oldSignature,
                                       &oldSubject));
    // The request holds the name as BMPStrings, so the layer must convert it back to single bytes.
    // X509_NAME_oneline would write the non-ASCII characters as escapes; here the very bytes of
    // `iso` are expected.
    EXPECT_EQ("/CN=" + iso + "/O=Brenvik Bank/OU=Brenvik Corvelink/C=PL", oldSubject.str());
    EXPECT_TRUE(OpenSslVerifies(cards.Folder(), newRequest.str()));
}

}  // namespace
