// module_card_change: makes one change of a card through our module and
// ends, so that the crash tests can kill it at any step of that change.
//
//   module_card_change CHANGE READER PIN [NEW]
//
// CHANGE is login, wrong-login, set-pin (PIN to NEW), init-pin (as SO with
// PIN, the user PIN to NEW), init-token (the blank card, PIN), generate (a
// key pair), create (a certificate), destroy (a key pair), set-label (of the
// private key), relogin (logs in with PIN, says "ready" on its standard
// output, waits for a line on its standard input and logs in again with NEW:
// a process that keeps what it knows of the card between two PIN checks).
// Exit status 0 when the module answered as expected.
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tests/module/Helpers.h"
#include "tests/module/LoadedModule.h"

using qomet::test::LoadedModule;

namespace {

CK_OBJECT_HANDLE First(const LoadedModule& m, CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass) {
  const auto found = m.Find(session, {{CKA_CLASS, &objectClass, sizeof objectClass}});
  return found.empty() ? CK_INVALID_HANDLE : found.front();
}

CK_RV Change(const LoadedModule& m, const std::string& change, CK_SLOT_ID reader, const std::string& pin,
             const std::string& newPin) {
  if (change == "init-token") {
    return m->C_InitToken(reader, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size(),
                          qomet::test::kBlankLabel);
  }
  const CK_SESSION_HANDLE session = m.Open(reader);
  if (!session) return CKR_SESSION_HANDLE_INVALID;
  if (change == "wrong-login") return m.Login(session, pin) == CKR_PIN_INCORRECT ? CKR_OK : CKR_GENERAL_ERROR;
  if (change == "init-pin") {
    const CK_RV rv = m.Login(session, pin, CKU_SO);
    return rv != CKR_OK ? rv
                        : m->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.data())),
                                       newPin.size());
  }
  if (const CK_RV rv = m.Login(session, pin); rv != CKR_OK || change == "login") return rv;
  if (change == "relogin") {
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return m.Login(session, newPin);
  }
  if (change == "set-pin") {
    return m->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size(),
                       reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.data())), newPin.size());
  }
  if (change == "generate") {
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    return qomet::test::GenerateKeyPair(m, session, &publicKey, &privateKey);
  }
  if (change == "create") {
    const auto der = qomet::test::SelfSignedCertificate("Jan Kowalski");
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    char label[] = "certificate";
    CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                 {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                                 {CKA_TOKEN, &yes, sizeof yes},
                                 {CKA_LABEL, label, sizeof label - 1},
                                 {CKA_VALUE, const_cast<unsigned char*>(der.data()), der.size()}};
    CK_OBJECT_HANDLE object = 0;
    return m->C_CreateObject(session, attributes, 5, &object);
  }
  if (change == "destroy") {
    const CK_RV rv = m->C_DestroyObject(session, First(m, session, CKO_PRIVATE_KEY));
    return rv != CKR_OK ? rv : m->C_DestroyObject(session, First(m, session, CKO_PUBLIC_KEY));
  }
  if (change == "set-label") {
    char label[] = "renamed";
    CK_ATTRIBUTE attribute{CKA_LABEL, label, sizeof label - 1};
    return m->C_SetAttributeValue(session, First(m, session, CKO_PRIVATE_KEY), &attribute, 1);
  }
  return CKR_ARGUMENTS_BAD;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: module_card_change CHANGE READER PIN [NEW]\n");
    return 2;
  }
  LoadedModule m;
  if (!m.Ok()) return 3;
  const CK_RV rv = Change(m, argv[1], std::strtoul(argv[2], nullptr, 10), argv[3], argc > 4 ? argv[4] : "");
  if (rv != CKR_OK) std::fprintf(stderr, "module_card_change %s: CKR 0x%lX\n", argv[1], static_cast<unsigned long>(rv));
  return rv == CKR_OK ? 0 : 1;
}
