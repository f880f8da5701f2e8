// qomet-pcsc-card in pcscd's virtual reader, seen by programs that know
// nothing of ours: opensc-tool over PC/SC and pkcs11-tool over OpenSC's
// PKCS#11 module; signatures checked by OpenSSL against the card's certificate.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/PcscStack.h"
#include "tests/support/TwoCardSuite.h"

namespace {

using qomet::test::PcscStack;

// The tools are run by these fixed paths and not looked up in PATH, so they must be installed just
// there.
const std::string kPkcs11Tool = "/usr/bin/pkcs11-tool";
const std::string kOpenScTool = "/usr/bin/opensc-tool";
const std::string kOpenSsl = "/usr/bin/openssl";

class PcscCard : public qomet::test::TwoCardSuite<> {
protected:
  // The list is taken by value because the program and its module option are put in front of the
  // caller's arguments. Callers that judge by the output alone leave `status` out.
  static std::string Tool(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), {kPkcs11Tool, "--module", PcscStack::kOpenScModule});
    return PcscStack::Run(args, status);
  }
  // The part of the reader's line up to the end of its name, which holds the Yes or No for a card;
  // empty when the reader is not listed. In "ab\n0 Yes X" with the name "X", `at` is 9 and `start`
  // 2, so 7 characters from 3 on give "0 Yes X". For a name on the first line rfind gives npos,
  // and adding 1 wraps to 0, the start of the text.
  static std::string ReaderLine(const std::string& readers, const std::string& name) {
    const auto at = readers.find(name);
    if (at == std::string::npos) return std::string();
    const auto start = readers.rfind('\n', at);
    return readers.substr(start + 1, at - start - 1 + name.size());
  }
  // pkcs11-tool's login with `pin` on the card's token; its C_Login result.
  static std::string LoginResult(int card, const std::string& pin) {
    int status = 0;
    // A shell is needed for 2>&1, to get the tool's error message into the text searched below.
    // The PIN goes in unquoted, so it must be plain digits.
    const std::string out = PcscStack::Run({"/bin/sh", "-c",
                                            kPkcs11Tool + " --module " + PcscStack::kOpenScModule +
                                                " --slot-index " + std::to_string(stack->At(card).slot) +
                                                " --login --pin " + pin + " --list-objects --type privkey 2>&1"},
                                           &status);
    if (status == 0) return "CKR_OK";
    // From "rv = CKR_PIN_INCORRECT (0xa0)" this takes what lies between "rv = ", 5 characters
    // long, and the next space. Without that mark the whole output is returned, so a failed
    // comparison shows what went wrong.
    const auto at = out.find("rv = ");
    return at == std::string::npos ? out : out.substr(at + 5, out.find(' ', at + 5) - at - 5);
  }
};

TEST_F(PcscCard, TheReaderShowsTheCardWhileTheEmulatorRuns) {
  const std::string readers = PcscStack::Run({kOpenScTool, "--list-readers"});
  // Only this reader's line is searched, as the other reader holds a card and says Yes too.
  EXPECT_NE(ReaderLine(readers, stack->ReaderName(jan)).find("Yes"), std::string::npos) << readers;
  EXPECT_NE(PcscStack::Run({kOpenScTool, "--reader", "0", "--name"}).find("Common Access Card"), std::string::npos);

  const std::string slots = Tool({"--list-slots"});
  EXPECT_NE(slots.find("token label        : Jan Kowalski"), std::string::npos) << slots;
  EXPECT_NE(slots.find("token label        : Ola Nowak"), std::string::npos) << slots;

  stack->Remove(jan);
  const std::string without = PcscStack::Run({kOpenScTool, "--list-readers"});
  // The reader must still be listed when its card is gone: for a missing one the line would be
  // empty and hold no "No".
  EXPECT_NE(ReaderLine(without, stack->ReaderName(jan)).find("No"), std::string::npos) << without;
  EXPECT_EQ(Tool({"--list-slots"}).find("Jan Kowalski"), std::string::npos);

  stack->Insert(jan);
  EXPECT_NE(Tool({"--list-slots"}).find("token label        : Jan Kowalski"), std::string::npos);
}

TEST_F(PcscCard, SignsWithItsOwnKeyAfterTheRightPin) {
  const std::string folder = stack->Folder();
  std::ofstream(folder + "/order.txt") << "1:Kwota:5,00 PLN|";
  // The result of the signing is not looked at here; if it fails, the check by OpenSSL below has
  // no good signature and fails in its place.
  Tool({"--slot-index", "0", "--login", "--pin", "1234", "--sign", "--mechanism", "SHA1-RSA-PKCS", "--input-file",
        folder + "/order.txt", "--output-file", folder + "/order.sig"});
  // The public key is taken from the card's certificate, so a good signature also shows that the
  // card's private key belongs to that certificate.
  std::ofstream(folder + "/jan.pub") << PcscStack::Run(
      {kOpenSsl, "x509", "-in", stack->At(jan).certificatePem, "-pubkey", "-noout"});
  EXPECT_EQ(PcscStack::Run({kOpenSsl, "dgst", "-sha1", "-verify", folder + "/jan.pub", "-signature",
                            folder + "/order.sig", folder + "/order.txt"}),
            "Verified OK\n");

  // PKCS#11 shows private objects only after a login, hence the PIN for a mere listing.
  const std::string objects = Tool({"--slot-index", "0", "--login", "--pin", "1234", "--list-objects"});
  EXPECT_NE(objects.find("Private Key Object; RSA"), std::string::npos) << objects;
  EXPECT_NE(objects.find("Certificate Object; type = X.509 cert"), std::string::npos) << objects;
  EXPECT_NE(objects.find("subject:    DN: CN=Jan Kowalski"), std::string::npos) << objects;
}

// The card counts its own wrong tries, keeps the count when it leaves the
// reader, and locks itself on the third.
TEST_F(PcscCard, CountsWrongPinsItselfAndLocksOnTheThird) {
  EXPECT_EQ(LoginResult(ola, "0000"), "CKR_PIN_INCORRECT");
  EXPECT_EQ(stack->PinFailures(ola), 1);
  EXPECT_EQ(LoginResult(ola, "5678"), "CKR_OK");
  EXPECT_EQ(stack->PinFailures(ola), 0);

  // Each login is a new process, so the count cannot come from the tool's memory. This try makes
  // it 1, it is still 1 after the card was out, and the two tries below bring it to 3.
  EXPECT_EQ(LoginResult(ola, "0000"), "CKR_PIN_INCORRECT");
  stack->Remove(ola);
  stack->Insert(ola);
  EXPECT_EQ(stack->PinFailures(ola), 1);
  EXPECT_EQ(LoginResult(ola, "0001"), "CKR_PIN_INCORRECT");
  EXPECT_EQ(LoginResult(ola, "0002"), "CKR_PIN_INCORRECT");
  EXPECT_EQ(stack->PinFailures(ola), 3);
  // The PIN is the right one, accepted above; a locked card refuses it all the same.
  EXPECT_EQ(LoginResult(ola, "5678"), "CKR_PIN_LOCKED");
  EXPECT_NE(Tool({"--list-slots"}).find("user PIN locked"), std::string::npos);
  // ISO 7816: the verification method is blocked.
  const std::string answer = PcscStack::Run(
      {"/bin/sh", "-c", kOpenScTool + " --reader 1 --send-apdu 00:20:00:00 2>&1"});
  // The command is VERIFY without a PIN, so it asks for the state and uses up no try.
  EXPECT_NE(answer.find("SW1=0x69, SW2=0x83"), std::string::npos) << answer;
}

}  // namespace
