#pragma once
// Jan's and Ola's cards (PINs "1234" and "5678") in one PcscStack for all
// the tests of a fixture: libpcsclite reads its socket name once a process,
// and the plug-in keeps its card session for the process.
//
//   class ModuleOverOpenSc : public qomet::test::TwoCardSuite<> { ... };
//   class PluginOverPcsc : public qomet::test::TwoCardSuite<e2e::Page> { ... };
#include <gtest/gtest.h>

#include "tests/support/PcscStack.h"

namespace qomet::test {

template <typename Fixture = ::testing::Test>
class TwoCardSuite : public Fixture {
protected:
  static void SetUpTestSuite() {
    stack = new PcscStack;
    jan = stack->AddCard("Jan Kowalski", "1234");
    ola = stack->AddCard("Ola Nowak", "5678");
  }
  static void TearDownTestSuite() {
    delete stack;
    stack = nullptr;
  }

  inline static PcscStack* stack = nullptr;
  inline static int jan = -1;
  inline static int ola = -1;
};

}  // namespace qomet::test
