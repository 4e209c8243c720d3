// A key's security as the tests set it and judge it: what a standard user of Windows may
// do with a key, asked of the system's own AccessCheck with a token in which the
// Administrators group (and the primary group, which Wine makes the owner of a key whose
// list alone is set) only denies. Wine runs every program as an administrator, so this is
// how a test sees a key as an ordinary account would.
#pragma once

#include <windows.h>
#include <string>

namespace zvs {

// The rights that change a key or what it holds.
const DWORD kKeyChangingRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                 WRITE_OWNER;

// Gives the machine-wide key `path` of registry view `view` the owner and the access list
// that `sddl` holds (each part it names), creating the key when it is missing. Both are
// set in one call: under Wine, a list set alone makes the caller's primary group the
// key's owner.
void SetKeySecurity(REGSAM view, const std::string &path, const char *sddl);
// The key's owner and list as SDDL, for failure messages.
std::string KeySecurityText(REGSAM view, const std::string &path);
// A primary token for running a program as a standard user would (zvs::RunProgram's
// `token`); the caller closes it.
HANDLE StandardUserProcessToken();
// Whether this program runs under Wine, whose AccessCheck differs from Windows' in one
// way the tests meet: it applies a deny entry wherever it stands in the list, where
// Windows stops at the first entry that decides a right.
bool UnderWine();
// Whether a standard user may change the key: any of kKeyChangingRights granted to the
// restricted token by AccessCheck against the key's descriptor.
bool StandardUserMayChange(REGSAM view, const std::string &path);

}  // namespace zvs
