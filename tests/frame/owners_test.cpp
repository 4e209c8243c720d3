// The owners that the library and its tools share: a reset closes what the owner holds
// and leaves the last error as it was, so that a caller that lets its owners go between
// a failed call and the message about it still prints the failed call's cause.
#include <gtest/gtest.h>

#include "import_patch.h"
#include "internal.h"

namespace {

constexpr DWORD ERROR_MARKER = 0x2A2A2A2A;

// This program's own closes are sent here: each closes for real, counts, and then sets
// the last error as a close that fails would.
void *originalClose;
int closeCalls;

template <typename Result, typename Type> Result WINAPI CloseOverwriting(Type value)
{
    closeCalls++;
    Result result = reinterpret_cast<Result(WINAPI *)(Type)>(originalClose)(value);
    SetLastError(ERROR_INVALID_HANDLE);
    return result;
}

// Opens a real object into its owner, sets the marker, and resets the owner; false when
// the object could not be opened.
template <typename Owner, typename Open> bool ResetWithMarker(Open open)
{
    Owner owner;
    if (!open(&owner) || !owner)
        return false;
    SetLastError(ERROR_MARKER);
    owner.reset();
    return !owner;
}

TEST(Owners, ResetKeepsTheLastError)
{
    const struct {
        const char *label;
        const char *dll;
        const char *close;
        void *replacement;
        bool (*run)();
    } kRows[] = {
        {"key", "ADVAPI32.dll", "RegCloseKey", reinterpret_cast<void *>(CloseOverwriting<LONG, HKEY>),
         [] {
             return ResetWithMarker<zvs::UniqueKey>([](zvs::UniqueKey *key) {
                 return RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, key->put()) == ERROR_SUCCESS;
             });
         }},
        {"handle", "KERNEL32.dll", "CloseHandle", reinterpret_cast<void *>(CloseOverwriting<BOOL, HANDLE>),
         [] {
             return ResetWithMarker<zvs::UniqueHandle>([](zvs::UniqueHandle *event) {
                 event->reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
                 return true;
             });
         }},
        {"file", "KERNEL32.dll", "CloseHandle", reinterpret_cast<void *>(CloseOverwriting<BOOL, HANDLE>),
         [] {
             return ResetWithMarker<zvs::UniqueFile>([](zvs::UniqueFile *file) {
                 char self[MAX_PATH];
                 DWORD length = GetModuleFileNameA(nullptr, self, sizeof(self));
                 if (length == 0 || length >= sizeof(self))
                     return false;
                 file->reset(CreateFileA(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
                 return true;
             });
         }},
        {"service handle", "ADVAPI32.dll", "CloseServiceHandle",
         reinterpret_cast<void *>(CloseOverwriting<BOOL, SC_HANDLE>),
         [] {
             return ResetWithMarker<zvs::UniqueServiceHandle>([](zvs::UniqueServiceHandle *manager) {
                 manager->reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
                 return true;
             });
         }},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        zvs::ImportPatch patch(row.dll, row.close, row.replacement, nullptr);
        ASSERT_TRUE(patch.ok()) << "this program imports no " << row.close << " from " << row.dll;
        originalClose = patch.original();
        closeCalls = 0;
        ASSERT_TRUE(row.run()) << "the object could not be opened";
        DWORD error = GetLastError();
        EXPECT_EQ(closeCalls, 1) << "the reset did not close what the owner held";
        EXPECT_EQ(error, ERROR_MARKER) << "the close replaced the last error with " << error;
    }
}

}  // namespace
