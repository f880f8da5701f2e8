#pragma once

// One loaded shared library (dlopen with lazy binding); unloaded when the
// object goes away. Move-only.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads `name` through the loader's search rules (a bare name searches
    // the run path, LD_LIBRARY_PATH and the system folders). A library held
    // before is unloaded first. False when it cannot be loaded.
    bool Load(const char* name);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }

    // Address of an exported symbol, null when the library has none.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};
