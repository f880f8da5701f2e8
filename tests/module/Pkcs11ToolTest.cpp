// OpenSC's pkcs11-tool as an independent client of our module, and OpenSSL
// to check what it gets.
#include <gtest/gtest.h>

#include "codes/Hex.h"
#include "tests/module/Helpers.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

// Runs OpenSC's pkcs11-tool against the module and hands what it writes to openssl or cmp for
// checking. Each test starts with two fresh cards, Alpha with PIN 1111 and Bravo with PIN 2222.
// Slot() turns a card's index into the option that picks its reader, Tool() puts the command line
// together and runs it, and files pass from one command to the next through the cards' folder.
// Every run loads the module anew, so what a later run sees has to have outlived the earlier one.
class Pkcs11Tool : public ::testing::Test {
protected:
  std::string Tool(const std::string& arguments, int* status) const {
    return RunCommand(VirtualCard::ExternalCommandPrefix() + "pkcs11-tool --module " + VirtualCard::ModulePath() + " " +
                          arguments,
                      status);
  }
  // Takes the index in cards, not the reader number, and ends in a space so that the next option
  // can follow directly.
  std::string Slot(int card) const { return "--slot " + std::to_string(cards.At(card).reader) + " "; }

  VirtualCard cards{{"Alpha", "1111", "", KeySpec{"", {}, true}}, {"Bravo", "2222", "", KeySpec{}}};
};

TEST_F(Pkcs11Tool, ListsEveryReaderWithItsCard) {
  int status = 0;
  const std::string out = Tool("--list-slots", &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("Qomet Virtual Reader 01")) << out;
  EXPECT_NE(std::string::npos, out.find("token label        : Alpha")) << out;
  EXPECT_NE(std::string::npos, out.find("token label        : Bravo")) << out;
  EXPECT_NE(std::string::npos, out.find("(empty)")) << out;  // the spare reader
  EXPECT_NE(std::string::npos, out.find("serial num         : " + cards.At(0).serial)) << out;
}

TEST_F(Pkcs11Tool, LogsInReadsObjectsAndSignsWhatOpenSslVerifies) {
  int status = 0;
  std::string out = Tool(Slot(0) + "--login --pin 1111 --list-objects", &status);
  ASSERT_EQ(0, status) << out;
  const auto& key = *cards.At(0).key;
  EXPECT_NE(std::string::npos, out.find("label:      " + key.fingerprint)) << out;
  EXPECT_NE(std::string::npos, out.find("Certificate Object")) << out;

  const std::string dir = cards.Folder();
  WriteFile(dir + "/order.txt", {'p', 'a', 'y', ' ', '1', '0', '0'});
  // The mechanism does the hashing itself, so the whole file goes in and not a digest. This has to
  // match the -sha1 given to openssl below, which hashes the same seven bytes again.
  out = Tool(Slot(0) + "--login --pin 1111 --sign --mechanism SHA1-RSA-PKCS --id " + Hex::Encode(key.id) + " -i " + dir +
                 "/order.txt -o " + dir + "/order.sig",
             &status);
  ASSERT_EQ(0, status) << out;
  // No login here: the public key has to be readable without the PIN.
  out = Tool(Slot(0) + "--read-object --type pubkey --id " + Hex::Encode(key.id) + " -o " + dir + "/key.der", &status);
  ASSERT_EQ(0, status) << out;
  out = RunCommand("openssl dgst -sha1 -verify " + dir + "/key.der -keyform DER -signature " + dir + "/order.sig " +
                       dir + "/order.txt",
                   &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("Verified OK")) << out;
}

TEST_F(Pkcs11Tool, SeesThePinLockAcrossItsRuns) {
  int status = 0;
  // Three wrong PINs in three processes: the first two answer CKR_PIN_INCORRECT, the third
  // CKR_PIN_LOCKED. A count kept only in a process's memory would start afresh each time and never
  // lock.
  std::string out = Tool(Slot(1) + "--login --pin 0000 --list-objects", &status);
  EXPECT_NE(std::string::npos, out.find("CKR_PIN_INCORRECT")) << out;
  out = Tool(Slot(1) + "--login --pin 0000 --list-objects", &status);
  EXPECT_NE(std::string::npos, out.find("CKR_PIN_INCORRECT")) << out;
  // Listing sends no PIN, so it uses up no try: two are spent and one is left.
  out = Tool(Slot(1) + "--list-token-slots", &status);
  EXPECT_NE(std::string::npos, out.find("final user PIN try")) << out;
  out = Tool(Slot(1) + "--login --pin 0000 --list-objects", &status);
  EXPECT_NE(std::string::npos, out.find("CKR_PIN_LOCKED")) << out;
  // Even the right PIN is refused once the card is locked.
  out = Tool(Slot(1) + "--login --pin 2222 --list-objects", &status);
  EXPECT_NE(0, status);
  EXPECT_NE(std::string::npos, out.find("CKR_PIN_LOCKED")) << out;
  out = Tool(Slot(1) + "--list-token-slots", &status);
  EXPECT_NE(std::string::npos, out.find("user PIN locked")) << out;
  // The other card is not touched.
  out = Tool(Slot(0) + "--login --pin 1111 --list-objects", &status);
  EXPECT_EQ(0, status) << out;
}

TEST_F(Pkcs11Tool, WritesACertificateThatReadsBack) {
  const std::string dir = cards.Folder();
  const auto der = SelfSignedCertificate("Bravo Customer");
  WriteFile(dir + "/bravo.der", der);
  const auto& key = *cards.At(1).key;
  int status = 0;
  // The certificate goes under the key's own id, which is how PKCS #11 clients pair the two.
  std::string out = Tool(Slot(1) + "--login --pin 2222 --write-object " + dir + "/bravo.der --type cert --id " +
                             Hex::Encode(key.id) + " --label " + key.fingerprint,
                         &status);
  ASSERT_EQ(0, status) << out;
  out = Tool(Slot(1) + "--read-object --type cert --id " + Hex::Encode(key.id) + " -o " + dir + "/back.der", &status);
  ASSERT_EQ(0, status) << out;
  out = RunCommand("cmp " + dir + "/bravo.der " + dir + "/back.der", &status);
  EXPECT_EQ(0, status) << out;
  // The label given was the fingerprint, so this name can only come from the certificate itself.
  out = Tool(Slot(1) + "--list-objects --type cert", &status);
  EXPECT_NE(std::string::npos, out.find("CN=Bravo Customer")) << out;
}

}  // namespace
}  // namespace qomet::test
