#pragma once
// Our module loaded as the plug-in loads it (dlopen, C_GetFunctionList,
// object_SignKey), initialised with the plug-in's arguments.
#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

namespace qomet::test {

using ObjectSignKey = CK_RV (*)(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, unsigned char*);

class LoadedModule {
public:
  LoadedModule();   // loads and initialises; check Ok()
  ~LoadedModule();  // finalises and unloads
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Ok() const { return f_ != nullptr && initRv_ == CKR_OK; }
  CK_RV InitResult() const { return initRv_; }
  CK_FUNCTION_LIST* operator->() const { return f_; }
  ObjectSignKey SignKey() const { return signKey_; }

  // C_Finalize, unload, load and C_Initialize again, as the plug-in does
  // before every session it opens.
  CK_RV Reload();

  std::vector<CK_SLOT_ID> Slots(bool tokenPresent) const;
  CK_FLAGS TokenFlags(CK_SLOT_ID slot) const;
  CK_SESSION_HANDLE Open(CK_SLOT_ID slot) const;  // read-write, 0 on failure
  CK_RV Login(CK_SESSION_HANDLE session, const std::string& pin, CK_USER_TYPE user = CKU_USER) const;
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> filter) const;
  std::vector<unsigned char> Attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                       CK_ATTRIBUTE_TYPE type) const;

private:
  void* handle_ = nullptr;
  CK_FUNCTION_LIST* f_ = nullptr;
  ObjectSignKey signKey_ = nullptr;
  CK_RV initRv_ = CKR_GENERAL_ERROR;
  void Load();
  void Unload();
};

}  // namespace qomet::test
