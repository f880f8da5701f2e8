#include "module/Backend.h"

#include <dlfcn.h>

namespace qmodule {

CK_RV Backend::Load(const std::string& path) {
  if (handle_ && path == path_) return CKR_OK;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CKR_GENERAL_ERROR;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle, "C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  if (!getList || getList(&functions) != CKR_OK || !functions) {
    ::dlclose(handle);
    return CKR_GENERAL_ERROR;
  }
  handle_ = handle;
  path_ = path;
  functions_ = functions;
  return CKR_OK;
}

}  // namespace qmodule
