// zvsctl's configuration commands from the outside, as a second program sharing the
// store with this one.
#include "fixture.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "peers/peer.h"

namespace zvs {
namespace {

class ZvsctlConfig : public ConfigStore {
protected:
    int Run(const std::string &args, std::string *output)
    {
        output->clear();
        return RunProgram("zvsctl.exe", args, 30000, output);
    }
};

TEST_F(ZvsctlConfig, CommandsWorkOnTheSharedStore)
{
    OwnIni("Public", "ZvsTest.Ctl");
    OwnIni("Public", "ZvsTest.Del");
    OwnIni("Public", "ZvsTest.None");
    const struct {
        const char *label;
        std::string args;
        int status;
        std::string output;  // a piece the output must contain
    } kCases[] = {
        {"set", "profile set Device Interval \"a b c\"", 0, ""},
        {"get", "profile get Device Interval", 0, "a b c\r\n"},
        {"get missing", "profile get Device Nothing fallback", 0, "fallback"},
        {"get missing without a default", "profile get Device Nothing", 1, ""},
        {"get an empty text", "profile set Device Empty \"\"", 0, ""},
        {"get the empty text, not the default", "profile get Device Empty fallback", 0, "\r\n"},
        {"exists entry", "profile exists Device Interval", 0, "present"},
        {"exists section", "profile exists Device", 0, "present"},
        {"exists missing", "profile exists Device Nothing", 1, "absent"},
        {"del", "profile del Device Interval", 0, ""},
        {"del again", "profile del Device Interval", 1, "cannot delete"},
        {"ini set", "profile set Public ZvsTest.Ctl 12", 0, ""},
        {"ini get", "profile get Public ZvsTest.Ctl", 0, "12"},
        {"ini get missing", "profile get Public ZvsTest.None", 1, ""},
        {"ini set to delete", "profile set Public ZvsTest.Del x", 0, ""},
        {"ini del", "profile del Public ZvsTest.Del", 0, ""},
        {"ini del again", "profile del Public ZvsTest.Del", 1, "there is no such entry"},
        {"base-path", "base-path", 0, base_ + "\r\n"},
        {"is-nt", "is-nt", 0, "1 (NT family)"},
        {"fix-keys", "fix-keys", 0, "repaired 4 keys, skipped 0"},
        {"where listed", "profile where \"window placement/Main\"", 0,
         "root:     HKEY_CURRENT_USER\r\nkey path: Software\\" + base_ + "\\Shared\r\n"},
        {"where server", "profile where SETUP", 0, "row:      2 (setup)"},
        {"where ini", "profile where PUBLIC/Extra", 0, "zvorn4.ini, section [PUBLIC/Extra]"},
        {"where unlisted", "profile where Devices", 0, "row:      none"},
        {"local get", "local get Sect Key dflt", 0, "dflt"},
        {"bad verb", "profile frob", 2, "zvsctl: profile: verb 'frob' is not one of get, set, del, exists, where"},
        {"get without key", "profile get Device", 2, "usage"},
        {"set without text", "profile set Device K", 2, "usage"},
        {"exists with extra", "profile exists A B C", 2, "usage"},
        {"local without get", "local Sect Key", 2, "usage"},
        {"base-path with extra", "base-path x", 2, "usage"},
    };
    std::string output;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Run(c.args, &output), c.status) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
        if (c.status == 1 && c.output.empty()) {
            EXPECT_EQ(output, "");
        }
    }
    EXPECT_EQ(IniRead("Public", "ZvsTest.Ctl"), "12");
    // Asking where a section lives records nothing; using it does.
    EXPECT_FALSE(Recorded("Devices"));
    EXPECT_EQ(Run("profile get Devices k", &output), 1);  // absent, and no default
    EXPECT_TRUE(Recorded("Devices"));
    // The repair ran over this test's base tree.
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Branch("Shared")), StoreDacl());
}

TEST_F(ZvsctlConfig, AnEntryWhoseTextIsAReadDefaultIsThere)
{
    // "profile get" tells an absent entry by reading with a default that no entry is
    // expected to hold, and a second time with another. An entry that holds either text
    // is there all the same, on both paths of the store.
    OwnIni("Public", "ZvsTest.Odd");
    const struct {
        const char *label;
        const char *section;
        const char *key;
        const char *text;
    } kCases[] = {
        {"registry, the first default's text", "Device", "Odd", "\001absent"},
        {"registry, the second default's text", "Device", "Odd", "\002absent"},
        {"ini file, the first default's text", "Public", "ZvsTest.Odd", "\001absent"},
        {"ini file, the second default's text", "Public", "ZvsTest.Odd", "\002absent"},
    };
    std::string output;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // The library refuses control characters in what it writes to the ini file, but
        // an administrator's editor may still put them there.
        if (strcmp(c.section, "Public") == 0)
            ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.text, kIni));
        else
            ASSERT_EQ(ZvsUtilWrtProfileString(c.section, c.key, c.text), UTIL_OK);
        const std::string get = std::string("profile get \"") + c.section + "\" " + c.key;
        EXPECT_EQ(Run(get, &output), 0) << output;
        EXPECT_EQ(output, std::string(c.text) + "\r\n");
        EXPECT_EQ(Run(get + " fallback", &output), 0) << output;
        EXPECT_EQ(output, std::string(c.text) + "\r\n");
        // The ini file's delete looks for the entry first.
        EXPECT_EQ(Run(std::string("profile del \"") + c.section + "\" " + c.key, &output), 0) << output;
        EXPECT_EQ(Run(get, &output), 1) << output;
    }
}

TEST_F(ZvsctlConfig, AnEditedBasePathReachesTheNextProgram)
{
    std::string output;
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Where", "first"), UTIL_OK);
    ASSERT_EQ(Run("profile get Device Where", &output), 0);
    EXPECT_NE(output.find("first"), std::string::npos) << output;
    std::string other = base_ + "\\Other";
    SetBasePath(other.c_str());
    ASSERT_EQ(Run("profile where Device", &output), 0);
    EXPECT_NE(output.find("key path: Software\\" + other + "\\Shared"), std::string::npos) << output;
    ASSERT_EQ(Run("profile get Device Where none", &output), 0);
    EXPECT_NE(output.find("none"), std::string::npos) << output;
    ASSERT_EQ(Run("profile set Device Where second", &output), 0);
    EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, "Software\\" + other + "\\Shared\\Device\\Where"), std::string("second"));
}

TEST_F(ZvsctlConfig, FixKeysSaysWhatItRepairedAndSkipped)
{
    const std::string locked = Branch("Shared") + "\\Locked";
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "x"), UTIL_OK);
    ASSERT_EQ(ZvsUtilWrtProfileString("Locked", "Child", "x"), UTIL_OK);
    ASSERT_TRUE(MakeMachineLink(Branch("Shared") + "\\Loop", Base()));
    // Nobody may open it with all access rights (see the library's repair tests).
    ASSERT_TRUE(LockKey(HKEY_LOCAL_MACHINE, locked, KEY_READ));
    const struct {
        const char *label;
        const char *base;  // NULL: this test's own
        int status;
        const char *output;
    } kRuns[] = {
        // Base, Shared, Device, Interval, Missing Section and its "Locked" record.
        {"own tree", NULL, 0, "repaired 6 keys, skipped 2\r\n"},
        {"no key of its own", "\\", 1, "cannot repair"},
        {"no base key", "ZvsTest\\NoSuchBase", 1, "cannot repair"},
    };
    std::string output;
    for (const auto &c : kRuns) {
        SCOPED_TRACE(c.label);
        SetBasePath(c.base ? c.base : base_.c_str());
        EXPECT_EQ(Run("fix-keys", &output), c.status) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
    }
    UnlockKey(HKEY_LOCAL_MACHINE, locked);
}

TEST_F(ZvsctlConfig, FixKeysDryRunNamesTheKeysItWouldRepairAndChangesNothing)
{
    const std::string locked = Branch("Shared") + "\\Device";
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "x"), UTIL_OK);
    ASSERT_EQ(ZvsUtilWrtProfileString("Common", "Root", "x"), UTIL_OK);
    // A link to a tree whose keys lack the access list: the look must not follow it.
    const std::string victim = "Software\\ZvsTest\\DryRunVictim";
    RegSetString(HKEY_LOCAL_MACHINE, victim + "\\Inner", "", "x");
    ASSERT_TRUE(MakeMachineLink(Branch("Shared") + "\\Elsewhere", victim));
    // Readable by everyone, but not the suite's list.
    ASSERT_TRUE(LockKey(HKEY_LOCAL_MACHINE, locked, KEY_READ));
    std::string output;
    EXPECT_EQ(Run("fix-keys --dry-run", &output), 0) << output;
    // The base key is made by the store, which secures the branch and below it.
    EXPECT_NE(output.find("lacks the access list: HKLM\\" + Base() + "\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("lacks the access list: HKLM\\" + locked + "\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("dry run: 2 keys lack the access list, 1 would be skipped; nothing was changed"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Victim"), std::string::npos) << output;
    EXPECT_EQ(output.find("Elsewhere"), std::string::npos) << output;
    // Nothing changed: the key still has its own list.
    const std::vector<Ace> kLocked = {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, "S-1-1-0"}};
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, locked), kLocked);
    EXPECT_EQ(Run("fix-keys --dry-run now", &output), 2);
    EXPECT_NE(output.find("usage: zvsctl fix-keys [--dry-run]"), std::string::npos) << output;

    // Once repaired, the look finds nothing.
    UnlockKey(HKEY_LOCAL_MACHINE, locked);
    ASSERT_EQ(Run("fix-keys", &output), 0) << output;
    EXPECT_EQ(Run("fix-keys --dry-run", &output), 0) << output;
    EXPECT_NE(output.find("dry run: 0 keys lack the access list"), std::string::npos) << output;
    RemoveMachineLinks(Base());
    RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, victim);
}

// The store's base key in the registry view that the other architecture's programs read.
const REGSAM kOtherView = sizeof(void *) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
const char *const kOtherViewName = sizeof(void *) == 8 ? "32-bit" : "64-bit";

bool TwoViews()
{
    BOOL wow64 = FALSE;
    return sizeof(void *) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

void MakeOtherViewKey(const std::string &path)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS | kOtherView, NULL, &key,
                              NULL),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void RemoveOtherViewTree(const std::string &path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ZvsTest", 0, KEY_ALL_ACCESS | kOtherView, &key) != ERROR_SUCCESS)
        return;
    RegDeleteTreeA(key, path.substr(strlen("Software\\ZvsTest\\")).c_str());
    RegCloseKey(key);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\ZvsTest", kOtherView, 0);
}

int Problems(const std::string &output)
{
    int count = 0;
    for (const std::string &line : SplitLines(output))
        count += line.rfind("problem:", 0) == 0;
    return count;
}

// zvsctl doctor's checks of the store and of the keys' access lists: a clean fixture, then
// fixtures that each break one check.
TEST_F(ZvsctlConfig, DoctorNamesEachStoreProblemAndItsFix)
{
    if (!TwoViews())
        GTEST_SKIP() << "this system has one registry view";
    auto clean = [&] {
        // The links below the tests' own tree, the base key among them when it is one.
        RemoveMachineLinks("Software\\ZvsTest");
        RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, Base());
        RemoveOtherViewTree(Base());
        SetBasePath(base_.c_str());
        ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "x"), UTIL_OK);
        MakeOtherViewKey(Base());
    };
    clean();
    std::string output;
    EXPECT_EQ(Run("doctor store", &output), 0) << output;
    EXPECT_NE(output.find("ok:      the base key HKLM\\" + Base() + " exists in the " + kOtherViewName +
                          " registry view"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("no problem found"), std::string::npos) << output;

    const std::string ini = [] {
        char windows[MAX_PATH];
        UINT length = GetWindowsDirectoryA(windows, sizeof(windows));
        return std::string(windows, length) + "\\zvorn4.ini";
    }();
    const std::string kIniFix = "; fix: set Base_Path in [Registry] of " + ini + " to the suite's key below Software";
    const std::string victim = "Software\\ZvsTest\\StoreVictim";
    const struct {
        const char *label;
        std::function<void()> breakIt;
        std::string problem;
    } kCases[] = {
        {"an unlisted section was used",
         [&] {
             char out[16];
             ZvsUtilReadProfileStr("Devcie", "Interval", out, sizeof(out), "");
         },
         "problem: section 'Devcie' is not in the routing table, so it is kept in \\Shared and recorded in \"Missing "
         "Section\" in the " + std::string(sizeof(void *) == 8 ? "64-bit" : "32-bit") +
             " registry view (nearest listed section: 'Device'); fix: use the listed name in the program that uses "
             "it, then zvsctl profile del \"Missing Section\" \"Devcie\"\r\n"},
        {"a base path of no key", [&] { SetBasePath("\\\\"); },
         "problem: the base path names no key: the settings would lie in Software itself, and fix-keys refuses to "
         "start" + kIniFix},
        {"a base path too long", [&] { SetBasePath(std::string(250, 'b').c_str()); },
         "problem: the base path is too long for the store's key paths: every read gives its default and every "
         "write fails" + kIniFix},
        {"no base key in the other view", [&] { RemoveOtherViewTree(Base()); },
         "problem: the base key HKLM\\" + Base() + " does not exist in the " + kOtherViewName +
             " registry view: programs that read it find none of the suite's settings" + kIniFix},
        {"a base key that is a link",
         [&] {
             RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, Base());
             RegSetString(HKEY_LOCAL_MACHINE, victim + "\\Shared\\Device\\Interval", "", "x");
             ASSERT_TRUE(MakeMachineLink(Base(), victim));
         },
         "problem: the base key HKLM\\" + Base() + " in the " + std::string(sizeof(void *) == 8 ? "64-bit" : "32-bit") +
             " registry view is a registry link or lies below one: the store reads nothing through it and fix-keys "
             "refuses it" + kIniFix},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        clean();
        c.breakIt();
        EXPECT_EQ(Run("doctor store", &output), 1) << output;
        EXPECT_NE(output.find(c.problem), std::string::npos) << output;
        EXPECT_EQ(Problems(output), 1) << output;
    }
    // The fix it gives for the record works.
    clean();
    char out[16];
    ZvsUtilReadProfileStr("Devcie", "Interval", out, sizeof(out), "");
    ASSERT_EQ(Run("profile del \"Missing Section\" \"Devcie\"", &output), 0) << output;
    EXPECT_EQ(Run("doctor store", &output), 0) << output;
    RemoveMachineLinks(Base());
    RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, victim);
    RemoveOtherViewTree(Base());
}

TEST_F(ZvsctlConfig, DoctorNamesEachKeyThatLacksTheAccessList)
{
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "x"), UTIL_OK);
    std::string output;
    ASSERT_EQ(Run("fix-keys", &output), 0) << output;
    EXPECT_EQ(Run("doctor keys", &output), 0) << output;
    EXPECT_NE(output.find("no problem found"), std::string::npos) << output;

    const std::string locked = Branch("Shared") + "\\Device\\Interval";
    ASSERT_TRUE(LockKey(HKEY_LOCAL_MACHINE, locked, KEY_READ));
    EXPECT_EQ(Run("doctor keys", &output), 1) << output;
    EXPECT_NE(output.find("problem: HKLM\\" + locked + std::string(TwoViews() ? " in the " : "") +
                          (TwoViews() ? std::string(sizeof(void *) == 8 ? "64-bit" : "32-bit") + " registry view" : "") +
                          " lacks the suite's access list; fix: zvsctl fix-keys\r\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(Problems(output), 1) << output;
    UnlockKey(HKEY_LOCAL_MACHINE, locked);
    ASSERT_EQ(Run("fix-keys", &output), 0) << output;
    EXPECT_EQ(Run("doctor keys", &output), 0) << output;
}

// Another program adds and removes keys beside the ones the repair must reach. Enumerating
// a level by index shifts under every such change; the repair must still reach every key
// that exists for the whole walk, and end when the level never settles.
class ZvsctlChurn : public ZvsctlConfig {
protected:
    void SetUp() override
    {
        ZvsctlConfig::SetUp();
        level_ = Branch("Shared") + "\\Device";
        std::string tag = std::to_string(GetCurrentProcessId());
        readyName_ = "ZvsTestChurnReady-" + tag;
        stopName_ = "ZvsTestChurnStop-" + tag;
        ready_ = CreateEventA(NULL, TRUE, FALSE, readyName_.c_str());
        stop_ = CreateEventA(NULL, TRUE, FALSE, stopName_.c_str());
        ASSERT_TRUE(ready_ != NULL && stop_ != NULL);
    }
    void TearDown() override
    {
        if (peer_ != NULL) {
            SetEvent(stop_);
            if (WaitForSingleObject(peer_, 20000) != WAIT_OBJECT_0)
                TerminateProcess(peer_, 1);
            CloseHandle(peer_);
        }
        CloseHandle(ready_);
        CloseHandle(stop_);
        ZvsctlConfig::TearDown();
    }
    void MakeStableKeys(int count)
    {
        HKEY level;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, level_.c_str(), &level), ERROR_SUCCESS);
        for (int i = 0; i < count; i++) {
            HKEY key;
            ASSERT_EQ(RegCreateKeyA(level, StableName(i).c_str(), &key), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        RegCloseKey(level);
    }
    static std::string StableName(int i)
    {
        char name[16];
        snprintf(name, sizeof(name), "k%05d", i);
        return name;
    }
    void StartChurn(const std::string &mode)
    {
        peer_ = StartProgram("churn_peer.exe", "\"" + level_ + "\" " + readyName_ + " " + mode);
        ASSERT_TRUE(peer_ != NULL);
        HANDLE both[] = {ready_, peer_};
        ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, 20000), WAIT_OBJECT_0) << "the churn did not begin";
    }
    void ExpectChurnCompleted()
    {
        SetEvent(stop_);
        ASSERT_EQ(WaitForSingleObject(peer_, 20000), WAIT_OBJECT_0) << "the churn did not end";
        DWORD code = 0;
        GetExitCodeProcess(peer_, &code);
        EXPECT_EQ(code, (DWORD)PEER_COMPLETED);
        CloseHandle(peer_);
        peer_ = NULL;
    }
    // The two counts of "repaired N keys, skipped M", or false when the output has none.
    static bool RepairCounts(const std::string &output, unsigned long *repaired, unsigned long *skipped)
    {
        return sscanf(output.c_str(), "repaired %lu keys, skipped %lu", repaired, skipped) == 2;
    }
    std::string level_, readyName_, stopName_;
    HANDLE ready_ = NULL, stop_ = NULL, peer_ = NULL;
};

TEST_F(ZvsctlChurn, EveryKeyThatStaysIsRepairedWhileSiblingsComeAndGo)
{
    const int kStable = 2000, kChurned = 300;
    const struct {
        const char *label;
        const char *mode;  // what the churn does to its keys, one at a time
    } kChurns[] = {
        {"siblings removed", "drain"},
        // A rename adds and removes no key, and yet moves every key behind it.
        {"siblings renamed", "rename"},
    };
    for (const auto &c : kChurns) {
        SCOPED_TRACE(c.label);
        Clean();
        SetBasePath(base_.c_str());
        MakeStableKeys(kStable);
        StartChurn(std::string(c.mode) + " " + std::to_string(kChurned));
        std::string output;
        ASSERT_EQ(Run("fix-keys", &output), 0) << output;
        ExpectChurnCompleted();

        unsigned long repaired = 0, skipped = 0;
        ASSERT_TRUE(RepairCounts(output, &repaired, &skipped)) << output;
        // The base key, the branch, the section and the stable keys, and at most the
        // churned keys that a settled pass found still there.
        EXPECT_GE(repaired, (unsigned long)kStable + 3) << output;
        EXPECT_LE(repaired, (unsigned long)(kStable + 3 + kChurned)) << output;
        EXPECT_EQ(skipped, 0ul) << output;
        int missed = 0;
        for (int i = 0; i < kStable; i++) {
            if (ReadDacl(HKEY_LOCAL_MACHINE, level_ + "\\" + StableName(i)) != StoreDacl())
                missed++;
        }
        EXPECT_EQ(missed, 0) << "stable keys that kept their old access list";
    }
}

TEST_F(ZvsctlChurn, ALevelThatNeverSettlesEndsTheWalkAndCountsAsSkipped)
{
    MakeStableKeys(300);
    StartChurn("until " + stopName_);
    std::string output;
    DWORD start = GetTickCount();
    int status = Run("fix-keys", &output);
    DWORD elapsed = GetTickCount() - start;
    ExpectChurnCompleted();
    ASSERT_EQ(status, 0) << "the walk did not end within its bound: " << output;
    unsigned long repaired = 0, skipped = 0;
    ASSERT_TRUE(RepairCounts(output, &repaired, &skipped)) << output;
    // The section key whose subkeys never settled: some key below it may have been missed.
    EXPECT_GE(skipped, 1ul) << output;
    EXPECT_LT(elapsed, 20000u) << output;
}

}  // namespace
}  // namespace zvs
