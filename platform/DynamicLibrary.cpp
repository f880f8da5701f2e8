/*
 * Owns one dlopen handle and closes it exactly once, on Unload, reload, assignment or destruction.
 * Addresses from Symbol are valid only while the library stays loaded.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

DynamicLibrary::~DynamicLibrary()
{
    Unload();
}

// Emptying the source keeps its destructor from closing the handle taken over here.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool DynamicLibrary::Load(const char* name)
{
    Unload();
    if (name == nullptr)
        return false;
    handle_ = dlopen(name, RTLD_LAZY);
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
