// The PC/SC stack for a test script: starts pcscd with one emulated card
// (label and PIN from the arguments), prints the settings a program needs to
// reach it (NAME=value lines, then "ready"), and ends it all when its
// standard input closes. Usage: pcsc_stack LABEL PIN
#include <iostream>
#include <string>

#include "tests/support/PcscStack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pcsc_stack LABEL PIN\n";
    return 2;
  }
  try {
    qomet::test::PcscStack stack;
    const int card = stack.AddCard(argv[1], argv[2]);
    std::cout << "PCSCLITE_CSOCK_NAME=" << stack.Socket() << "\n"
              << "QOMET_PKCS11_BACKEND=" << qomet::test::PcscStack::kOpenScModule << "\n"
              << "QOMET_PKCS11_STATE=" << stack.Folder() << "/state\n"
              << "fingerprint=" << stack.At(card).fingerprint << "\n"
              << "certificate=" << stack.At(card).certificatePem << "\n"
              << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
  } catch (const std::exception& failure) {
    std::cerr << "pcsc_stack: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
