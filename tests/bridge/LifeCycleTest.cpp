// The key life cycle as a page drives it, on one blank virtual card: first
// PIN and first key with its request, the bank's certificate, a signature,
// a renewal request and the renewal certificate. Every output is checked
// with OpenSSL. Runs in a process of its own (its own card set).

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <sstream>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "tests/keys/DialogScript.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace {

using keystest::Hex;
using keystest::Unhex;
using Script = DialogScript;

constexpr int kOk = 1;
constexpr int kFirstPin = 205, kFirstPinRepeat = 204;

std::vector<std::string> Fields(const std::string& answer)
{
    std::vector<std::string> fields;
    std::stringstream in(answer);
    std::string field;
    while (std::getline(in, field, '|')) {
        fields.push_back(field);
    }
    return fields;
}

bool IsFingerprint(const std::string& text)
{
    return text.size() == 40 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

using LifeCycle = PageFixture;

TEST_F(LifeCycle, FromBlankCardToRenewedKey)
{
    qomet::test::VirtualCard cards;
    cards.AddBlankCard();
    ASSERT_EQ(Call("TestComponent").text, "OK|1,3,0,65");

    // First PIN, then the card PIN for the new key. The name parts as the
    // page sends them: hex of ISO-8859-2 bytes ("Jan", "Żółć").
    std::string answer;
    {
        Script script;
        script.On("CPinPukDlg", {Script::Click(kFirstPin), Script::Type("2468"), Script::Click(kFirstPinRepeat),
                                 Script::Type("2468"), Script::Click(kOk)})
            .On("CPasswordDialog", Script::Prompt("2468"));
        answer = Call("GenerateNewRequest", {V::Str("4A616E"), V::Str(Hex(std::string("\xAF\xF3\xB3\xE6")))}).text;
        EXPECT_TRUE(script.Finished());
    }
    std::vector<std::string> fields = Fields(answer);
    ASSERT_EQ(fields.size(), 5u) << answer;
    EXPECT_EQ(fields[0], "0");
    const std::string fingerprint = fields[1];
    EXPECT_TRUE(IsFingerprint(fingerprint)) << fingerprint;
    EXPECT_EQ(fields[2], fingerprint);
    EXPECT_EQ(fields[4].size(), 256u);
    const auto request = keystest::ParseRequest(fields[3]);
    ASSERT_TRUE(request) << fields[3];
    EXPECT_EQ(X509_REQ_verify(request.get(), X509_REQ_get0_pubkey(request.get())), 1);
    const auto subject = keystest::SubjectEntries(X509_REQ_get_subject_name(request.get()));
    bool nameFound = false;
    for (const std::string& entry : subject) {
        nameFound |= entry.rfind("CN=Jan \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87", 0) == 0;
    }
    EXPECT_TRUE(nameFound) << ::testing::PrintToString(subject);

    // The bank's certificate onto the card; the third argument is not used.
    keystest::TestCa ca;
    const std::string certificate = ca.Issue(request.get());
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("2468"));
        EXPECT_EQ(Call("InsertNewCertificate", {V::Str(certificate), V::Str(fingerprint), V::Str("x")}).text, "0");
    }

    // A signature with the new key verifies with the certificate.
    ASSERT_EQ(Call("SetKey", {V::Str("new"), V::Str(Hex(fingerprint)), V::Str(fingerprint), V::Int(10)}).text,
              "0");
    const std::string order = "Kwota|12,50 PLN\n";
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("2468"));
        answer = Call("Sign2", {V::Str(Hex(order)), V::Str("new")}).text;
        EXPECT_TRUE(script.Finished());
    }
    ASSERT_EQ(answer.compare(0, 2, "0|"), 0) << answer;
    const auto issued = keystest::TestCa::ParsePem(certificate);
    ASSERT_TRUE(issued);
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(issued.get()),
                                     std::vector<unsigned char>(order.begin(), order.end()), Unhex(answer.substr(2))));

    // Renewal: the old subject, signed also with the old key; the last field
    // gives back the first name part as the page sent it.
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("2468"));
        answer = Call("GenerateRequest").text;
    }
    fields = Fields(answer);
    ASSERT_EQ(fields.size(), 7u) << answer;
    EXPECT_EQ(fields[0], "0");
    const std::string renewed = fields[2];
    EXPECT_EQ(fields[1], renewed);
    EXPECT_TRUE(IsFingerprint(renewed));
    EXPECT_NE(renewed, fingerprint);
    EXPECT_EQ(fields[6], "4A616E");
    const auto renewal = keystest::ParseRequest(fields[3]);
    ASSERT_TRUE(renewal);
    EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(renewal.get()), X509_get_subject_name(issued.get())), 0);
    EXPECT_TRUE(keystest::VerifySha1(X509_get0_pubkey(issued.get()), keystest::RequestDer(renewal.get()),
                                     Unhex(fields[5])));

    const std::string renewalCertificate = ca.Issue(renewal.get());
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("2468"));
        EXPECT_EQ(Call("InsertCertificate", {V::Str(renewalCertificate), V::Str(fingerprint), V::Str(fingerprint),
                                             V::Str(""), V::Str(renewed), V::Str("")})
                      .text,
                  "0");
    }
    // The old key is gone: a renewal now finds the one new certificate.
    {
        Script script;
        script.On("CPasswordDialog", Script::Prompt("2468"));
        answer = Call("GenerateRequest").text;
    }
    fields = Fields(answer);
    ASSERT_EQ(fields.size(), 7u) << answer;
    EXPECT_EQ(fields[6], "4A616E");
}

}  // namespace
