#pragma once
#include <p11-kit/pkcs11.h>

#include <string>

#include "platform/DynamicLibrary.h"

namespace qmodule {

// The PKCS#11 module every call is forwarded to. Once loaded it stays in the
// process (it loads to stay): our module may be loaded and unloaded many times
// by its caller, the backend keeps its own state across that.
class Backend {
public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // CKR_OK, or CKR_GENERAL_ERROR when the file or its function list cannot be had.
  CK_RV Load(const std::string& path);
  CK_FUNCTION_LIST* operator->() const { return functions_; }
  CK_FUNCTION_LIST* Functions() const { return functions_; }
  bool Loaded() const { return functions_ != nullptr; }

private:
  DynamicLibrary library_;
  std::string path_;
  CK_FUNCTION_LIST* functions_ = nullptr;
};

}  // namespace qmodule
