// Certificates stored with the plug-in's six-attribute template, and
// creations that fail without leaving anything behind.
#include <gtest/gtest.h>

#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

// Tests here begin with a logged-in session on a card that has a key but no certificate. The last
// three members are storage for templates: a CK_ATTRIBUTE holds only a pointer to its value, so
// the value has to outlive the call.
class Certificates : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m.Ok());
    session = m.Open(cards.At(0).reader);
    ASSERT_EQ(CKR_OK, m.Login(session, "1111"));
  }
  // The class is taken by value to give the template an address it can point to.
  size_t Count(CK_OBJECT_CLASS objectClass) const {
    return m.Find(session, {{CKA_CLASS, &objectClass, sizeof objectClass}}).size();
  }
  // An empty template matches every object the session may see.
  size_t CountAll() const { return m.Find(session, {}).size(); }

  VirtualCard cards{{"Alpha", "1111", "", KeySpec{}}};
  LoadedModule m;
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  CK_BBOOL yes = CK_TRUE;
  CK_CERTIFICATE_TYPE x509 = CKC_X_509;
};

// The template names no subject, issuer or serial number, so the module has to take them from the
// DER value. The test compares each with the same part cut out of the certificate independently.
TEST_F(Certificates, ThePlugInsSixAttributeTemplateIsAcceptedWithSubjectIssuerAndSerial) {
  std::vector<unsigned char> der = SelfSignedCertificate("Jan Kowalski");
  // ID and label come from the card's own key, which is how the certificate is tied to that key.
  std::vector<unsigned char> id = cards.At(0).key->id;
  std::string label = cards.At(0).key->fingerprint;
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                               {CKA_TOKEN, &yes, sizeof yes},
                               {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                               {CKA_ID, id.data(), id.size()},
                               {CKA_LABEL, label.data(), label.size()},
                               {CKA_VALUE, der.data(), der.size()}};
  CK_OBJECT_HANDLE object = 0;
  ASSERT_EQ(CKR_OK, m->C_CreateObject(session, attributes, 6, &object));
  EXPECT_EQ(der, m.Attribute(session, object, CKA_VALUE));
  EXPECT_EQ(CertificatePart(der, CKA_SUBJECT), m.Attribute(session, object, CKA_SUBJECT));
  EXPECT_EQ(CertificatePart(der, CKA_ISSUER), m.Attribute(session, object, CKA_ISSUER));
  EXPECT_EQ(CertificatePart(der, CKA_SERIAL_NUMBER), m.Attribute(session, object, CKA_SERIAL_NUMBER));
  EXPECT_EQ(id, m.Attribute(session, object, CKA_ID));
  EXPECT_EQ(1u, Count(CKO_CERTIFICATE));

  // Found again by class and ID, as the plug-in deletes it.
  CK_ATTRIBUTE byId[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass}, {CKA_ID, id.data(), id.size()}};
  // Comparing whole lists demands that the search finds this object and nothing else.
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{object}, m.Find(session, {byId[0], byId[1]}));
}

TEST_F(Certificates, ASubjectGivenByTheCallerIsKept) {
  std::vector<unsigned char> der = SelfSignedCertificate("Jan Kowalski");
  // The subject comes from a second certificate, so it contradicts the one inside the DER value.
  // Only then does the test show which of the two the module keeps.
  std::vector<unsigned char> subject = CertificatePart(SelfSignedCertificate("Someone Else"), CKA_SUBJECT);
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                               {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                               {CKA_SUBJECT, subject.data(), subject.size()},
                               {CKA_VALUE, der.data(), der.size()}};
  CK_OBJECT_HANDLE object = 0;
  ASSERT_EQ(CKR_OK, m->C_CreateObject(session, attributes, 4, &object));
  EXPECT_EQ(subject, m.Attribute(session, object, CKA_SUBJECT));
}

// One creation that must be refused, with the exact error expected for it.
struct FailedCreate {
  const char* name;
  CK_OBJECT_CLASS objectClass;
  std::vector<unsigned char> value;  // empty: no CKA_VALUE at all
  bool extraModulus;                 // an attribute the object cannot have
  CK_RV expected;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailedCreate& c, std::ostream* out) { *out << c.name; }

class FailedCreates : public Certificates, public ::testing::WithParamInterface<FailedCreate> {};

// Objects are counted before the attempt, right after it and again after a reload. The second
// count catches an object left in the running module, the third one that only shows up once the
// card's stored content is read again.
TEST_P(FailedCreates, LeaveNothingOnTheCard) {
  const FailedCreate& c = GetParam();
  const size_t before = CountAll();
  // The parameter is const, while a template takes non-const pointers, so the values are copied
  // first.
  CK_OBJECT_CLASS objectClass = c.objectClass;
  std::vector<unsigned char> value = c.value;
  std::vector<unsigned char> modulus(128, 0xC5);
  std::string label = "stray";
  std::vector<CK_ATTRIBUTE> attributes = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                          {CKA_TOKEN, &yes, sizeof yes},
                                          {CKA_LABEL, label.data(), label.size()}};
  // A data object gets no certificate type, so that in its case the modulus is the only attribute
  // that does not belong.
  if (objectClass == CKO_CERTIFICATE) attributes.push_back({CKA_CERTIFICATE_TYPE, &x509, sizeof x509});
  if (!value.empty()) attributes.push_back({CKA_VALUE, value.data(), value.size()});
  if (c.extraModulus) attributes.push_back({CKA_MODULUS, modulus.data(), modulus.size()});
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(c.expected, m->C_CreateObject(session, attributes.data(), attributes.size(), &object));
  EXPECT_EQ(before, CountAll());
  ASSERT_EQ(CKR_OK, m.Reload());
  // Session and login do not outlast the reload. Without a new login private objects would stay
  // hidden, and the count could not be compared with the first one.
  session = m.Open(cards.At(0).reader);
  ASSERT_EQ(CKR_OK, m.Login(session, "1111"));
  EXPECT_EQ(before, CountAll());
}

// A complete certificate with one byte too many. A parser that stops at the end of the outer
// structure and ignores the rest would accept it, so the module has to compare lengths.
std::vector<unsigned char> WithTrailingByte() {
  auto der = SelfSignedCertificate("Trailing");
  der.push_back(0);
  return der;
}

// The name of each case becomes part of the test's name, so it has to be unique and made of
// letters and digits only. The first two cases carry a value that is refused for its content, the
// third has no value, and the fourth has a value but also an attribute of another object class.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCreates,
    ::testing::Values(FailedCreate{"ValueIsNoCertificate", CKO_CERTIFICATE, {0x30, 0x03, 0x02, 0x01, 0x00}, false,
                                   CKR_ATTRIBUTE_VALUE_INVALID},
                      FailedCreate{"ValueHasTrailingBytes", CKO_CERTIFICATE, WithTrailingByte(), false,
                                   CKR_ATTRIBUTE_VALUE_INVALID},
                      FailedCreate{"CertificateWithoutValue", CKO_CERTIFICATE, {}, false, CKR_TEMPLATE_INCOMPLETE},
                      FailedCreate{"DataWithAKeyAttribute", CKO_DATA, {1, 2, 3}, true, CKR_ATTRIBUTE_TYPE_INVALID}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qomet::test
