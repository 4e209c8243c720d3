// A key's security set and judged as a standard user would meet it.
#include "key_access.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <vector>

namespace zvs {

void SetKeySecurity(REGSAM view, const std::string &path, const char *sddl)
{
    PSECURITY_DESCRIPTOR sd = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, NULL)) << sddl;
    SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
    PSID owner = NULL;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner != NULL)
        parts |= OWNER_SECURITY_INFORMATION;
    // Wine reads "D:NO_ACCESS_CONTROL" as an empty list, which shuts everyone out; the
    // NULL list that the words mean is set by hand.
    SECURITY_DESCRIPTOR absolute;
    PSECURITY_DESCRIPTOR applied = sd;
    if (std::string(sddl).find("D:NO_ACCESS_CONTROL") != std::string::npos) {
        ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, NULL, FALSE));
        if (owner != NULL)
            ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, owner, FALSE));
        applied = &absolute;
    }
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, WRITE_DAC | WRITE_OWNER | view, NULL,
                              &key, NULL),
              ERROR_SUCCESS)
        << path;
    EXPECT_EQ(RegSetKeySecurity(key, parts, applied), ERROR_SUCCESS) << path << ": " << sddl;
    RegCloseKey(key);
    LocalFree(sd);
}

static bool ReadSecurity(REGSAM view, const std::string &path, std::vector<char> *sd)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_OPEN_LINK, READ_CONTROL | view, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, NULL,
                      &size);
    sd->assign(size + 16, '\0');
    size = (DWORD)sd->size();
    LONG status = RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                             DACL_SECURITY_INFORMATION,
                                    sd->data(), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::string KeySecurityText(REGSAM view, const std::string &path)
{
    std::vector<char> sd;
    char *text = NULL;
    if (!ReadSecurity(view, path, &sd))
        return "(unreadable)";
    // A program that Wine runs as a 9x one is refused the conversion: its bytes stand in.
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            sd.data(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, NULL)) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string bytes = "bytes ";
        for (char c : sd) {
            bytes += kHex[(unsigned char)c >> 4];
            bytes += kHex[c & 15];
        }
        return bytes;
    }
    std::string shown = text;
    LocalFree(text);
    return shown;
}

// This process's token with Administrators and the primary group deny-only, as a token to
// be checked against (an identification token), or as a primary token to run a program.
static HANDLE RestrictedToken(bool primary)
{
    HANDLE process = NULL, restricted = NULL, identification = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &process)) {
        ADD_FAILURE() << "no process token: " << GetLastError();
        return NULL;
    }
    DWORD size = 0;
    GetTokenInformation(process, TokenPrimaryGroup, NULL, 0, &size);
    std::vector<char> group(size);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = NULL;
    bool made = GetTokenInformation(process, TokenPrimaryGroup, group.data(), size, &size) &&
                AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &admins);
    if (made) {
        SID_AND_ATTRIBUTES denyOnly[2] = {{admins, 0}, {((TOKEN_PRIMARY_GROUP *)group.data())->PrimaryGroup, 0}};
        made = CreateRestrictedToken(process, 0, 2, denyOnly, 0, NULL, 0, NULL, &restricted) &&
               (primary ? DuplicateTokenEx(restricted, MAXIMUM_ALLOWED, NULL, SecurityIdentification, TokenPrimary,
                                           &identification)
                        : DuplicateToken(restricted, SecurityIdentification, &identification));
    }
    EXPECT_TRUE(made) << "no restricted token: " << GetLastError();
    if (admins)
        FreeSid(admins);
    if (restricted)
        CloseHandle(restricted);
    CloseHandle(process);
    return identification;
}

HANDLE StandardUserProcessToken()
{
    return RestrictedToken(true);
}

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

bool StandardUserMayChange(REGSAM view, const std::string &path)
{
    std::vector<char> sd;
    if (!ReadSecurity(view, path, &sd)) {
        ADD_FAILURE() << "cannot read the security of " << path;
        return true;
    }
    HANDLE token = RestrictedToken(false);
    GENERIC_MAPPING mapping = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    PRIVILEGE_SET privileges;
    DWORD privilegesSize = sizeof(privileges), granted = 0;
    BOOL status = FALSE;
    BOOL checked = AccessCheck(sd.data(), token, MAXIMUM_ALLOWED, &mapping, &privileges, &privilegesSize, &granted,
                               &status);
    EXPECT_TRUE(checked) << "AccessCheck: " << GetLastError();
    if (token)
        CloseHandle(token);
    return !checked || (status && (granted & kKeyChangingRights) != 0);
}

}  // namespace zvs
