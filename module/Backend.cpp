#include "module/Backend.h"

#include <utility>

namespace qmodule {

CK_RV Backend::Load(const std::string& path) {
  if (library_.IsLoaded() && path == path_) return CKR_OK;
  DynamicLibrary library;
  if (!library.Load(path.c_str(), DynamicLibrary::Binding::NowForever)) return CKR_GENERAL_ERROR;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(library.Symbol("C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  if (!getList || getList(&functions) != CKR_OK || !functions) return CKR_GENERAL_ERROR;
  library_ = std::move(library);
  path_ = path;
  functions_ = functions;
  return CKR_OK;
}

}  // namespace qmodule
