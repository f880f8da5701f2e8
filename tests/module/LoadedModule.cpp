#include "tests/module/LoadedModule.h"

#include <dlfcn.h>

#include "tests/support/VirtualCard.h"

namespace qomet::test {

LoadedModule::LoadedModule() { Load(); }
LoadedModule::~LoadedModule() { Unload(); }

void LoadedModule::Load() {
  handle_ = ::dlopen(VirtualCard::ModulePath().c_str(), RTLD_LAZY);
  if (!handle_) return;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
  signKey_ = reinterpret_cast<ObjectSignKey>(::dlsym(handle_, "object_SignKey"));
  if (!getList || getList(&f_) != CKR_OK) {
    f_ = nullptr;
    return;
  }
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
  initRv_ = f_->C_Initialize(&args);
}

void LoadedModule::Unload() {
  if (f_ && initRv_ == CKR_OK) f_->C_Finalize(nullptr);
  f_ = nullptr;
  initRv_ = CKR_GENERAL_ERROR;
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

CK_RV LoadedModule::Reload() {
  Unload();
  Load();
  return initRv_;
}

std::vector<CK_SLOT_ID> LoadedModule::Slots(bool tokenPresent) const {
  CK_ULONG count = 0;
  if (f_->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, nullptr, &count) != CKR_OK) return {};
  std::vector<CK_SLOT_ID> slots(count);
  if (f_->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, slots.data(), &count) != CKR_OK) return {};
  slots.resize(count);
  return slots;
}

CK_FLAGS LoadedModule::TokenFlags(CK_SLOT_ID slot) const {
  CK_TOKEN_INFO info{};
  return f_->C_GetTokenInfo(slot, &info) == CKR_OK ? info.flags : 0;
}

CK_SESSION_HANDLE LoadedModule::Open(CK_SLOT_ID slot) const {
  CK_SESSION_HANDLE session = 0;
  if (f_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) return 0;
  return session;
}

CK_RV LoadedModule::Login(CK_SESSION_HANDLE session, const std::string& pin, CK_USER_TYPE user) const {
  return f_->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size());
}

std::vector<CK_OBJECT_HANDLE> LoadedModule::Find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> filter) const {
  std::vector<CK_OBJECT_HANDLE> found;
  if (f_->C_FindObjectsInit(session, filter.data(), filter.size()) != CKR_OK) return found;
  CK_OBJECT_HANDLE batch[100];
  CK_ULONG count = 0;
  while (f_->C_FindObjects(session, batch, 100, &count) == CKR_OK && count > 0) {
    found.insert(found.end(), batch, batch + count);
  }
  f_->C_FindObjectsFinal(session);
  return found;
}

std::vector<unsigned char> LoadedModule::Attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                                   CK_ATTRIBUTE_TYPE type) const {
  CK_ATTRIBUTE a{type, nullptr, 0};
  if (f_->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) return {};
  std::vector<unsigned char> value(a.ulValueLen);
  a.pValue = value.data();
  if (f_->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) return {};
  value.resize(a.ulValueLen);
  return value;
}

}  // namespace qomet::test
