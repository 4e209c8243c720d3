// Replaces one entry of a DLL's import address table for the life of the object, so a
// test can make one platform call fail (or count its calls) inside the library without
// touching the platform itself.
#pragma once

#include <windows.h>

namespace zvs {

class ImportPatch {
public:
    // Patches the import `function` of `importedDll` (for example "KERNEL32.dll") in the
    // loaded module `module` (by default zvsutil.dll). ok() tells whether it took.
    ImportPatch(const char *importedDll, const char *function, void *replacement,
                const char *module = "zvsutil.dll");
    ~ImportPatch();
    ImportPatch(const ImportPatch &) = delete;
    ImportPatch &operator=(const ImportPatch &) = delete;

    bool ok() const { return slot_ != nullptr; }
    // The original function, for a replacement that wants to pass calls on.
    void *original() const { return original_; }

private:
    void **slot_ = nullptr;
    void *original_ = nullptr;
};

}  // namespace zvs
