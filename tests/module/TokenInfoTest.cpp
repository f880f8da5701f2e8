// The module answers C_GetTokenInfo from what SoftHSM2 answered last while no
// card has changed; every change, in this process or another, is seen by the
// very next call.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"
#include "tests/support/VirtualCard.h"

namespace qomet::test {
namespace {

const char kUserPin[] = "1111";
const char kSoPin[] = "87654321";

constexpr CK_FLAGS kPinFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED |
                               CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;

CK_TOKEN_INFO TokenInfo(const LoadedModule& m, CK_SLOT_ID reader) {
  CK_TOKEN_INFO info{};
  EXPECT_EQ(CKR_OK, m->C_GetTokenInfo(reader, &info));
  return info;
}

std::string Label(const CK_TOKEN_INFO& info) {
  std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

// pkcs11-tool through our module in a process of its own; its output.
std::string Elsewhere(CK_SLOT_ID reader, const std::string& arguments) {
  int status = 0;
  return RunCommand(VirtualCard::ExternalCommandPrefix() + "pkcs11-tool --module " + VirtualCard::ModulePath() +
                        " --slot " + std::to_string(reader) + " " + arguments + " 2>&1",
                    &status);
}

TEST(TokenInfo, AskedAgainWithNothingChangedItIsTheSameButForTheClock) {
  VirtualCard cards({{"Alpha", kUserPin, kSoPin}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  const CK_TOKEN_INFO first = TokenInfo(m, reader);
  // A right PIN changes nothing a card tells of itself.
  ASSERT_EQ(CKR_OK, m.Login(m.Open(reader), kUserPin));
  for (int look = 0; look < 3; ++look) {
    CK_TOKEN_INFO again = TokenInfo(m, reader);
    for (unsigned char c : again.utcTime) EXPECT_TRUE(std::isdigit(c)) << again.utcTime;
    std::memcpy(again.utcTime, first.utcTime, sizeof again.utcTime);
    EXPECT_EQ(0, std::memcmp(&first, &again, sizeof first)) << "look " << look;
  }
  EXPECT_EQ("Alpha", Label(first));
  EXPECT_EQ(0u, first.flags & kPinFlags);
}

// Another process's wrong PINs, the card's initialisation with a new label
// and its PIN set anew, each seen at once by a process that keeps asking.
TEST(TokenInfo, ChangesInAnotherProcessAreSeenByTheNextCall) {
  VirtualCard cards({{"Alpha", kUserPin, kSoPin}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  ASSERT_EQ("Alpha", Label(TokenInfo(m, reader)));

  EXPECT_NE(std::string::npos, Elsewhere(reader, "--login --pin 0000 --list-objects").find("CKR_PIN_INCORRECT"));
  EXPECT_EQ(CKF_USER_PIN_COUNT_LOW, TokenInfo(m, reader).flags & kPinFlags);
  EXPECT_NE(std::string::npos,
            Elsewhere(reader, "--init-token --label Beta --so-pin 00000000").find("CKR_PIN_INCORRECT"));
  EXPECT_EQ(CKF_USER_PIN_COUNT_LOW | CKF_SO_PIN_COUNT_LOW, TokenInfo(m, reader).flags & kPinFlags);
  EXPECT_EQ("Alpha", Label(TokenInfo(m, reader)));

  // The initialisation sets the user PIN to the SO PIN and starts the counts afresh.
  const std::string initialised = Elsewhere(reader, std::string("--init-token --label Beta --so-pin ") + kSoPin);
  CK_TOKEN_INFO info = TokenInfo(m, reader);
  EXPECT_EQ("Beta", Label(info)) << initialised;
  EXPECT_EQ(0u, info.flags & kPinFlags);
  EXPECT_TRUE(info.flags & CKF_USER_PIN_INITIALIZED);

  EXPECT_NE(std::string::npos,
            Elsewhere(reader, std::string("--login --pin ") + kSoPin + " --change-pin --new-pin 2468").find("changed"));
  EXPECT_EQ(0u, TokenInfo(m, reader).flags & kPinFlags);
  for (int i = 0; i < 3; ++i) Elsewhere(reader, "--login --pin 0000 --list-objects");
  EXPECT_EQ(CKF_USER_PIN_LOCKED, TokenInfo(m, reader).flags & CKF_USER_PIN_LOCKED);
}

// The same in this process: its own changes go through the module too.
TEST(TokenInfo, ChangesInThisProcessAreSeenByTheNextCall) {
  VirtualCard cards({{"Alpha", kUserPin, kSoPin}});
  LoadedModule m;
  ASSERT_TRUE(m.Ok());
  const CK_SLOT_ID reader = cards.At(0).reader;
  ASSERT_EQ("Alpha", Label(TokenInfo(m, reader)));
  std::string label = "Gamma";
  label.resize(32, ' ');
  const std::string pin = kSoPin;
  ASSERT_EQ(CKR_OK, m->C_InitToken(reader, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                   pin.size(), reinterpret_cast<CK_UTF8CHAR_PTR>(label.data())));
  EXPECT_EQ("Gamma", Label(TokenInfo(m, reader)));
  const CK_SESSION_HANDLE session = m.Open(reader);
  EXPECT_EQ(CKR_PIN_INCORRECT, m.Login(session, "0000"));
  EXPECT_EQ(CKF_USER_PIN_COUNT_LOW, TokenInfo(m, reader).flags & kPinFlags);
  EXPECT_EQ(CKR_OK, m.Login(session, kSoPin));
  EXPECT_EQ(0u, TokenInfo(m, reader).flags & kPinFlags);
}

}  // namespace
}  // namespace qomet::test
