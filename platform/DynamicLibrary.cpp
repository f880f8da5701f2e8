/*
 * Owns one dlopen handle, null while nothing is loaded. Load, move assignment and the destructor
 * all release the old handle through Unload, and a move leaves its source empty, so no handle is
 * closed twice.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

DynamicLibrary::~DynamicLibrary()
{
    Unload();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    // Without this test a self-move would unload the library it is meant to keep.
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::Load(const char* name, Binding binding)
{
    // Unloading first means that a failed load leaves the object empty, not holding the former
    // library.
    Unload();
    error_.clear();
    if (name == nullptr) {
        error_ = "no name";
        return false;
    }
    int flags = RTLD_LAZY;
    if (binding == Binding::Now)
        flags = RTLD_NOW;
    else if (binding == Binding::NowForever)
        flags = RTLD_NOW | RTLD_NODELETE;
    handle_ = dlopen(name, flags | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason ? reason : "cannot load";
    }
    return handle_ != nullptr;
}

void DynamicLibrary::Unload()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle_, name);
}
