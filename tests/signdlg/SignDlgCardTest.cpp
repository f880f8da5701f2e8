// The signing step of the dialog against a virtual card behind our PKCS#11
// module: the PIN typed into the window, wrong PINs, a locked card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "keys/CKeysStorage.h"
#include "tests/support/VirtualCard.h"
#include "text/CConvert.h"
#include "text/CMyString.h"
#include "ui/CSignDlg.h"
#include "ui/sample.h"

namespace {

const std::string kOrder =
    "1:Kwota:100,00 PLN|2:Tytu\xB3:Faktura 7\nmarzec|_IDENTYFIKACJA|9:Ukryte:podpisane|";

std::string Hex(const std::string& bytes)
{
    CConvert::Text text;
    CConvert::Bin2Hex(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()), text);
    return text.get();
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// PKCS#1 v1.5 sha1WithRSAEncryption, checked by OpenSSL against the card's key.
bool Verifies(const std::vector<unsigned char>& modulus, const std::string& data,
              const std::vector<unsigned char>& signature)
{
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &raw, EVP_PKEY_PUBLIC_KEY, params);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    if (!key)
        return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(md, signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

template <typename T>
T& Control(wxWindow& dialog, int id)
{
    T* control = wxDynamicCast(dialog.FindWindow(id), T);
    EXPECT_NE(control, nullptr) << "control " << id;
    return *control;
}

sample* MessageBox()
{
    return static_cast<sample*>(CUiScript::ShownDialog(CLASSINFO(sample)));
}

class CardSigning : public testing::Test {
protected:
    void SetUp() override
    {
        CMyString::m_iType = 1;
        card = cards.AddCard({"Jan", "1234", "", qomet::test::KeySpec{}});
        registry = std::make_unique<CKeysStorage>();
        registry->signDialogMode = 1;
        const qomet::test::CardKey& key = *cards.At(card).key;
        ASSERT_EQ(registry->AddKey("k", Hex(key.label).c_str(), key.fingerprint.c_str(), 10), 0);
    }
    // The module is unloaded before the cards go.
    void TearDown() override { registry.reset(); }

    const std::vector<unsigned char>& Modulus() const { return cards.At(card).key->modulus; }

    // Types `pin` into the entry and presses "&Sign".
    void TypeAndSign(CUiScript& script, CSignDlg& dlg, const std::string& pin)
    {
        auto& entry = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_PASSWORD);
        script.Then([&] { input.ClickCentre(entry); })
            .Then([this, pin] { input.Type(pin); })
            .WaitUntil([&entry, pin] { return entry.GetValue() == pin; }, "PIN in the entry")
            .Then([&] { input.ClickCentre(Control<wxWindow>(dlg, CSignDlg::ID_SIGN)); });
    }

    // Waits for the registry's message, records it and presses its button.
    void Acknowledge(CUiScript& script, std::vector<wxString>& messages)
    {
        script.WaitUntil([] { return MessageBox() != nullptr && MessageBox()->IsShownOnScreen(); },
                         "message box")
            .Then([] {})
            .Then([&] {
                messages.push_back(MessageBox()->GetText()->GetLabel());
                input.ClickCentre(Control<wxWindow>(*MessageBox(), sample::ID_OK));
            })
            .WaitUntil([] { return MessageBox() == nullptr; }, "message box closed");
    }

    qomet::test::VirtualCard cards;
    int card = -1;
    std::unique_ptr<CKeysStorage> registry;
    CRealInput input;
};

TEST_F(CardSigning, WrongPinKeepsTheWindowThenTheRightPinSigns)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(registry.get(), Hex(kOrder), "|k|", "k"), 0);
    auto& entry = Control<wxTextCtrl>(dlg, CSignDlg::ID_TEXT_PASSWORD);
    std::vector<wxString> messages;

    CUiScript script(30000);
    script.WaitShown(dlg);
    TypeAndSign(script, dlg, "1111");
    Acknowledge(script, messages);
    script.Then([&] {
        EXPECT_TRUE(dlg.IsShown());
        EXPECT_TRUE(entry.GetValue().empty());
    });
    TypeAndSign(script, dlg, "1234");
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(messages, std::vector<wxString>{"Incorrect password"});
    EXPECT_EQ(dlg.result, 0);
    EXPECT_EQ(dlg.chosenKeyName, "k");
    // The whole order is signed, the part after "_IDENTYFIKACJA" included.
    EXPECT_TRUE(Verifies(Modulus(), kOrder, dlg.signature));
}

TEST_F(CardSigning, ThirdWrongPinLocksTheCardAndClosesTheWindow)
{
    CSignDlg dlg(nullptr);
    dlg.loginMode = false;
    ASSERT_EQ(dlg.SetKeys(registry.get(), Hex(kOrder), "|k|", "k"), 0);
    std::vector<wxString> messages;

    CUiScript script(30000);
    script.WaitShown(dlg);
    TypeAndSign(script, dlg, "1111");
    Acknowledge(script, messages);
    TypeAndSign(script, dlg, "2222");
    Acknowledge(script, messages);
    TypeAndSign(script, dlg, "3333");
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(dlg.result, 64);
    EXPECT_TRUE(dlg.signature.empty());
}

// The re-login window shows its password row, so the PIN can be typed there.
TEST_F(CardSigning, ReLoginSignsTheChallengeTypedIntoTheVisibleEntry)
{
    CSignDlg dlg(nullptr);
    ASSERT_EQ(dlg.SetKeys(registry.get(), "", "|k|", "k"), 0);
    dlg.randomChallenge = true;
    dlg.loginText = "KDL_LOGIN";
    dlg.nameText = "NAME";
    dlg.dateText = "DATE";
    dlg.loginDetails = true;
    dlg.loginLayout = 1;
    std::string challenge(32, '\0');
    for (size_t i = 0; i < challenge.size(); ++i)
        challenge[i] = static_cast<char>(i * 7 + 1);
    dlg.SetText2Sign(reinterpret_cast<unsigned char*>(&challenge[0]), 32);

    CUiScript script(30000);
    script.WaitShown(dlg);
    TypeAndSign(script, dlg, "1234");
    script.Start();
    EXPECT_EQ(dlg.ShowModal(), 1);
    EXPECT_TRUE(script.Succeeded()) << script.Failure();
    dlg.SetText2Sign(nullptr, 0);
    EXPECT_EQ(dlg.result, 0);
    EXPECT_TRUE(Verifies(Modulus(), challenge, dlg.signature));
}

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    // The token layer loads the module by its bare name.
    if (!std::getenv("QOMET_SIGNDLG_TEST_CHILD")) {
        std::string path = qomet::test::VirtualCard::ModuleFolder();
        if (const char* old = std::getenv("LD_LIBRARY_PATH"))
            path += std::string(":") + old;
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        setenv("QOMET_SIGNDLG_TEST_CHILD", "1", 1);
        execv("/proc/self/exe", argv);
        return 127;
    }
    testing::InitGoogleTest(&argc, argv);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
