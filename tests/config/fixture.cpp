// Shared fixture of the configuration store tests.
#include "fixture.h"

#include "peers/peer.h"

#include <sddl.h>

#include <cstdlib>
#include <ostream>

namespace zvs {

// A run that names the ANSI code page it needs in ZVS_TEST_CODE_PAGE (CTest's run in code
// page 932 does) fails before its first case when the process got another page: the cases
// meant for that page would otherwise be left out, or pass in the wrong one.
class CodePageCheck : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *wanted = std::getenv("ZVS_TEST_CODE_PAGE");
        if (wanted == nullptr)
            return;
        ASSERT_EQ(GetACP(), std::strtoul(wanted, nullptr, 10))
            << "the ANSI code page of this process; Wine takes it from the Unix locale (LC_ALL), which must "
               "have been generated on this machine (scripts/bootstrap does that)";
    }
};
::testing::Environment *const kCodePageCheck = ::testing::AddGlobalTestEnvironment(new CodePageCheck);

bool NtFamily()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The ANSI registry calls convert a subkey path in a buffer of MAX_PATH characters, so
// the tests open the store's longer paths through the wide calls.
static LONG OpenKey(HKEY root, const std::string &path, REGSAM access, HKEY *key)
{
    std::wstring wide(path.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), (int)path.size() + 1, &wide[0], (int)wide.size());
    if (length == 0)
        return ERROR_INVALID_PARAMETER;
    return RegOpenKeyExW(root, wide.c_str(), 0, access, key);
}

std::optional<std::string> RegDefault(HKEY root, const std::string &path)
{
    HKEY key;
    if (OpenKey(root, path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<char> data(4096);
    DWORD size = (DWORD)data.size(), type = 0;
    LONG status = RegQueryValueExA(key, NULL, NULL, &type, (BYTE *)data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(data.data());
}

bool RegKeyExists(HKEY root, const std::string &path)
{
    HKEY key;
    if (OpenKey(root, path, READ_CONTROL, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string IniRead(const std::string &section, const std::string &key, const char *dflt)
{
    char text[1024];
    GetPrivateProfileStringA(section.c_str(), key.c_str(), dflt, text, sizeof(text), kIni);
    return text;
}

void SetBasePath(const char *base)
{
    WritePrivateProfileStringA("Registry", "Base_Path", base, kIni);
}

std::ostream &operator<<(std::ostream &os, const Ace &ace)
{
    return os << "{type " << (int)ace.type << ", flags 0x" << std::hex << (int)ace.flags << ", mask 0x" << ace.mask
              << std::dec << ", " << ace.sid << "}";
}

std::vector<Ace> KeyDacl(HKEY key, bool *ok)
{
    std::vector<Ace> aces;
    if (ok)
        *ok = false;
    std::vector<BYTE> buffer(8192);
    DWORD size = (DWORD)buffer.size();
    LONG status = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, buffer.data(), &size);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = NULL;
    if (status != ERROR_SUCCESS || !GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted) ||
        !present || dacl == NULL)
        return aces;
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE *ace;
        if (!GetAce(dacl, i, (void **)&ace))
            return aces;
        char *text = NULL;
        ConvertSidToStringSidA((PSID)&ace->SidStart, &text);
        aces.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, text ? text : "?"});
        LocalFree(text);
    }
    if (ok)
        *ok = true;
    return aces;
}

std::vector<Ace> ReadDacl(HKEY root, const std::string &path, bool *ok)
{
    HKEY key;
    if (ok)
        *ok = false;
    if (OpenKey(root, path, READ_CONTROL, &key) != ERROR_SUCCESS)
        return {};
    std::vector<Ace> aces = KeyDacl(key, ok);
    RegCloseKey(key);
    return aces;
}

std::vector<Ace> StoreDacl()
{
    return {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, "S-1-5-18"},
            {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, "S-1-5-32-544"},
            {ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ | KEY_WRITE | DELETE, "S-1-5-11"}};
}

// Builds the access list from plain SIDs and ACEs: the string-form conversions of the
// platform are not there for a 9x-family program.
struct Grant {
    SID_IDENTIFIER_AUTHORITY authority;
    BYTE count;
    DWORD rids[2];
    DWORD mask;
};

static std::vector<Grant> EveryoneOnly(DWORD mask)
{
    return {{SECURITY_WORLD_SID_AUTHORITY, 1, {SECURITY_WORLD_RID, 0}, mask}};
}

static bool SetKeyDacl(HKEY key, const std::vector<Grant> &grants)
{
    DWORD aclBuffer[256];
    PACL acl = (PACL)aclBuffer;
    if (!InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION))
        return false;
    for (Grant grant : grants) {
        PSID sid = NULL;
        if (!AllocateAndInitializeSid(&grant.authority, grant.count, grant.rids[0], grant.rids[1], 0, 0, 0, 0, 0, 0,
                                      &sid))
            return false;
        BOOL added = AddAccessAllowedAce(acl, ACL_REVISION, grant.mask, sid);
        FreeSid(sid);
        if (!added)
            return false;
    }
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE))
        return false;
    return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
}

static bool SetDacl(HKEY root, const std::string &path, const std::vector<Grant> &grants)
{
    HKEY key;
    bool done = false;
    // The owner may always change the access list, even of a key it locked itself out of.
    if (RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        done = SetKeyDacl(key, grants);
        RegCloseKey(key);
    }
    return done;
}

bool LockOpenKey(HKEY key, DWORD mask)
{
    return SetKeyDacl(key, EveryoneOnly(mask));
}

bool LockKey(HKEY root, const std::string &path, DWORD mask)
{
    return SetDacl(root, path, EveryoneOnly(mask));
}

void UnlockKey(HKEY root, const std::string &path)
{
    SetDacl(root, path,
            {{SECURITY_NT_AUTHORITY, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}, KEY_ALL_ACCESS},
             {SECURITY_NT_AUTHORITY, 1, {SECURITY_LOCAL_SYSTEM_RID, 0}, KEY_ALL_ACCESS}});
}

// The kernel's own name of the root's key `path`, as this program's registry view
// resolves it: a 32-bit program on 64-bit Windows sees the machine-wide "Software"
// through Wow6432Node; the per-user root is the hive of this program's user.
static std::wstring KernelKeyName(HKEY root, const std::string &path)
{
    std::string full;
    if (root == HKEY_CURRENT_USER) {
        full = "\\Registry\\User\\" + UserSid() + "\\" + path;
    } else {
        full = "\\Registry\\Machine\\";
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        if (wow64 && _strnicmp(path.c_str(), "Software\\", 9) == 0)
            full += "Software\\Wow6432Node\\" + path.substr(9);
        else
            full += path;
    }
    std::wstring wide(full.size(), L'\0');
    MultiByteToWideChar(CP_ACP, 0, full.data(), (int)full.size(), &wide[0], (int)wide.size());
    return wide;
}

std::string UserSid()
{
    HANDLE token;
    std::string text;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return text;
    BYTE buffer[256];
    DWORD size = sizeof(buffer);
    char *sid = NULL;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) &&
        ConvertSidToStringSidA(((TOKEN_USER *)buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

bool MakeLink(HKEY root, const std::string &path, const std::string &target)
{
    HKEY link;
    if (RegCreateKeyExA(root, path.c_str(), 0, NULL, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK, NULL,
                        &link, NULL) != ERROR_SUCCESS)
        return false;
    // The link's target is the kernel's name of the key, without a terminator.
    std::wstring name = KernelKeyName(root, target);
    LONG status = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE *)name.data(),
                                 (DWORD)(name.size() * sizeof(WCHAR)));
    RegCloseKey(link);
    return status == ERROR_SUCCESS;
}

bool MakeMachineLink(const std::string &path, const std::string &target)
{
    return MakeLink(HKEY_LOCAL_MACHINE, path, target);
}

bool IsLink(HKEY root, const std::string &path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    LONG status = RegQueryValueExA(key, "SymbolicLinkValue", NULL, &type, NULL, NULL);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_LINK;
}

std::vector<Ace> ReadLinkDacl(const std::string &path, bool *ok)
{
    HKEY key;
    if (ok)
        *ok = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_OPEN_LINK, READ_CONTROL, &key) != ERROR_SUCCESS)
        return {};
    std::vector<Ace> aces = KeyDacl(key, ok);
    RegCloseKey(key);
    return aces;
}

typedef LONG(WINAPI *NtDeleteKeyFn)(HANDLE);

static void RemoveLinksBelow(HKEY key)
{
    static NtDeleteKeyFn deleteKey =
        (NtDeleteKeyFn)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey");
    char name[1024];
    for (DWORD index = 0;;) {
        DWORD size = sizeof(name);
        if (RegEnumKeyExA(key, index, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            return;
        HKEY sub;
        if (RegOpenKeyExA(key, name, REG_OPTION_OPEN_LINK, KEY_READ | DELETE, &sub) != ERROR_SUCCESS) {
            index++;
            continue;
        }
        DWORD type = REG_NONE;
        if (RegQueryValueExA(sub, "SymbolicLinkValue", NULL, &type, NULL, NULL) == ERROR_SUCCESS &&
            type == REG_LINK && deleteKey(sub) == 0) {
            RegCloseKey(sub);
            continue;  // the next subkey now has this index
        }
        RemoveLinksBelow(sub);
        RegCloseKey(sub);
        index++;
    }
}

void RemoveLinks(HKEY root, const std::string &path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    RemoveLinksBelow(key);
    RegCloseKey(key);
}

void RemoveMachineLinks(const std::string &path)
{
    RemoveLinks(HKEY_LOCAL_MACHINE, path);
}

void ShootTree(HKEY root, const std::string &path, const std::string &name, TreeShot *shot)
{
    (*shot)[name] = {RegDefault(root, path).value_or("<none>"), ReadDacl(root, path)};
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    char sub[256];
    for (DWORD i = 0;; i++) {
        DWORD size = sizeof(sub);
        if (RegEnumKeyExA(key, i, sub, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        ShootTree(root, path + "\\" + sub, name + "\\" + sub, shot);
    }
    RegCloseKey(key);
}

LevelFlipper::LevelFlipper(const std::string &path, const std::string &target) : path_(path), target_(target)
{
    static LONG made;
    std::string id = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(InterlockedIncrement(&made));
    readyName_ = "zvs-flip-ready-" + id;
    stopName_ = "zvs-flip-stop-" + id;
    ready_ = CreateEventA(NULL, TRUE, FALSE, readyName_.c_str());
    stop_ = CreateEventA(NULL, TRUE, FALSE, stopName_.c_str());
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096, (stopName_ + "-rounds").c_str());
    if (mapping_ != NULL)
        rounds_ = (volatile LONG *)MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0);
}

LevelFlipper::~LevelFlipper()
{
    if (peer_ != NULL)
        Stop();
    if (rounds_ != nullptr)
        UnmapViewOfFile((void *)rounds_);
    for (HANDLE handle : {ready_, stop_, mapping_}) {
        if (handle != NULL)
            CloseHandle(handle);
    }
}

bool LevelFlipper::Start()
{
    if (ready_ == NULL || stop_ == NULL || rounds_ == nullptr)
        return false;
    peer_ = StartProgram("churn_peer.exe", "\"" + path_ + "\" " + readyName_ + " flip " + stopName_ + " \"" + target_ + "\"");
    if (peer_ == NULL)
        return false;
    HANDLE both[] = {ready_, peer_};
    return WaitForMultipleObjects(2, both, FALSE, kHandshakeMs) == WAIT_OBJECT_0;
}

long LevelFlipper::Stop()
{
    SetEvent(stop_);
    DWORD code = 0;
    bool ended = WaitForSingleObject(peer_, kHandshakeMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(peer_, 1);
    GetExitCodeProcess(peer_, &code);
    CloseHandle(peer_);
    peer_ = NULL;
    return ended && code == PEER_COMPLETED ? (long)*rounds_ : -1;
}

static std::string IniFilePath()
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof(windows));
    return std::string(windows) + "\\" + kIni;
}

std::string IniFileText()
{
    std::string path = IniFilePath();
    return FileExists(path) ? ReadFileText(path) : std::string();
}

void WriteIniFile(const std::string &text)
{
    // The 9x family keeps the file it read last in a cache, which this call writes out
    // and drops; the NT family reads a file that changed on disk again by itself.
    WritePrivateProfileStringA(NULL, NULL, NULL, kIni);
    WriteFileText(IniFilePath(), text);
}

void ConfigStore::SetUp()
{
    base_ = std::string("ZvsTest\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Clean();
    SetBasePath(base_.c_str());
}

void ConfigStore::TearDown()
{
    Clean();
    SetBasePath(NULL);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\ZvsTest");  // only when no other test's tree is left
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZvsTest");
}

void ConfigStore::Clean()
{
    // Removing a tree follows links: they go first.
    RemoveMachineLinks(Base());
    RemoveLinks(HKEY_CURRENT_USER, Base());
    RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, Base());
    RegDeleteTreeIfAny(HKEY_CURRENT_USER, Base());
    for (const auto &entry : iniEntries_)
        WritePrivateProfileStringA(entry.first.c_str(), entry.second ? entry.second->c_str() : NULL, NULL, kIni);
}

}  // namespace zvs
