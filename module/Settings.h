#pragma once
#include <string>

namespace qmodule {

// The module's own settings. Read afresh at each C_Initialize, so a process
// can point the module at another card set between sessions.
//   QOMET_PKCS11_BACKEND  backend module file (default: Debian's SoftHSM2)
//   QOMET_PKCS11_STATE    state folder (default: beside SoftHSM2's token folder,
//                         else under $HOME; empty when neither is known)
//   QOMET_PKCS11_CONF     a file of "backend = ..." / "state = ..." lines,
//                         used for what the environment leaves unset
struct Settings {
  std::string backend;
  std::string stateFolder;
  std::string tokenFolder;  // SoftHSM2's, whose files a card change rewrites; empty if none

  static Settings Load();
  static constexpr const char* kDefaultBackend = "/usr/lib/softhsm/libsofthsm2.so";
  static constexpr const char* kDefaultConfig = "/etc/qomet/pkcs11.conf";

  // The token folder named by SOFTHSM2_CONF (or SoftHSM2's default config); empty if none.
  static std::string SoftHsmTokenFolder();
};

}  // namespace qmodule
