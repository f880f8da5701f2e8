#pragma once

#include <string>

// One loaded shared library; unloaded when the object goes away (a library
// loaded to stay is only released: it stays in the process). Move-only.
class DynamicLibrary {
public:
    // When the library's own references to other libraries are bound.
    enum class Binding {
        Lazy,        // at their first call
        Now,         // while it loads, so that a missing one fails the load
        NowForever,  // likewise, and the library stays in the process
    };

    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads `name` through the loader's search rules (a bare name searches
    // the run path, LD_LIBRARY_PATH and the system folders), its symbols
    // kept to itself. A library held before is unloaded first. False when it
    // cannot be loaded; Error() then tells why.
    bool Load(const char* name, Binding binding = Binding::Lazy);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    // The loader's reason for the last failed Load.
    const std::string& Error() const { return error_; }

    // Address of an exported symbol, null when the library has none.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};
