// `qomet-native doctor` reports the PC/SC readers it sees and whether each
// holds a card, with a pcscd of the test's own and an emulated card.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/PcscStack.h"

namespace {

using qomet::test::PcscStack;

std::string Doctor(const std::vector<std::pair<std::string, std::string>>& env)
{
    int status = 0;
    return PcscStack::Run({QOMET_NATIVE_PATH, "doctor"}, &status, env);
}

TEST(DoctorReaders, NamesEachReaderAndWhetherItHoldsACard)
{
    PcscStack stack;
    const int jan = stack.AddCard("Jan Kowalski", "1234");
    const std::vector<std::pair<std::string, std::string>> env{{"HOME", stack.Folder()}};

    const std::string with = Doctor(env);
    EXPECT_NE(with.find("card readers (PC/SC):\n  [ok] Virtual PCD 00 00: a card\n  [ok] Virtual PCD 00 01: no card\n"),
              std::string::npos)
        << with;

    stack.Remove(jan);
    const std::string without = Doctor(env);
    EXPECT_NE(without.find("  [ok] Virtual PCD 00 00: no card\n  [ok] Virtual PCD 00 01: no card\n"),
              std::string::npos)
        << without;

    // No pcscd at all: said, but no fault, as the virtual card needs none.
    const std::string none = Doctor({{"HOME", stack.Folder()}, {"PCSCLITE_CSOCK_NAME", stack.Folder() + "/none"}});
    EXPECT_NE(none.find("card readers (PC/SC):\n  [--] pcscd does not answer"), std::string::npos) << none;
}

}  // namespace
