// Key security: the access list that registry writes give the keys they touch on the NT
// family, the repair of the machine-wide base tree, and the 9x family touching none.
#include "config_fixture.h"

#include "import_patch.h"

namespace zvs {
namespace {

LONG g_setSecurityCalls;
LONG WINAPI CountingRegSetKeySecurity(HKEY key, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor)
{
    InterlockedIncrement(&g_setSecurityCalls);
    return RegSetKeySecurity(key, info, descriptor);
}

BOOL WINAPI FailingInitializeAcl(PACL, DWORD, DWORD)
{
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
}

// An access list the store never gives: full access for Everyone.
const std::vector<Ace> kOther = {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_ALL_ACCESS, "S-1-1-0"}};

class KeySecurity : public ConfigStore {
protected:
    void SetUp() override
    {
        ConfigStore::SetUp();
        g_setSecurityCalls = 0;
        counter_ = std::make_unique<ImportPatch>("ADVAPI32.dll", "RegSetKeySecurity",
                                                 (void *)CountingRegSetKeySecurity);
        ASSERT_TRUE(counter_->ok());
    }
    void TearDown() override
    {
        counter_.reset();
        ConfigStore::TearDown();
    }
    // Creates a key with the access list kOther, which tells whether the store touched it.
    void MakeKey(HKEY root, const std::string &path)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(root, path.c_str(), &key), ERROR_SUCCESS) << path;
        RegCloseKey(key);
        ASSERT_TRUE(LockKey(root, path, KEY_ALL_ACCESS)) << path;
    }
    std::unique_ptr<ImportPatch> counter_;
};

TEST_F(KeySecurity, WritesGiveTheKeysTheyTouchTheStoreAccessList)
{
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "abc"), UTIL_OK);
    ASSERT_EQ(ZvsUtilWrtProfileString("Window Placement/Main", "Left", "10"), UTIL_OK);
    const struct {
        HKEY root;
        std::string path;
    } kKeys[] = {
        {HKEY_LOCAL_MACHINE, Branch("Shared")},
        {HKEY_LOCAL_MACHINE, Branch("Shared") + "\\Device"},
        {HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "Interval")},
        {HKEY_CURRENT_USER, Branch("Shared")},
        {HKEY_CURRENT_USER, Branch("Shared") + "\\Window Placement/Main"},
        {HKEY_CURRENT_USER, Entry("Shared", "Window Placement/Main", "Left")},
    };
    for (const auto &k : kKeys) {
        SCOPED_TRACE(k.path);
        bool ok;
        std::vector<Ace> dacl = ReadDacl(k.root, k.path, &ok);
        ASSERT_TRUE(ok);
        if (NtFamily())
            EXPECT_EQ(dacl, StoreDacl());
        else
            EXPECT_NE(dacl, StoreDacl());
    }
    // The levels above the key path are not the store's to change.
    EXPECT_NE(ReadDacl(HKEY_LOCAL_MACHINE, Base()), StoreDacl());
    EXPECT_EQ(g_setSecurityCalls, NtFamily() ? 6 : 0);
}

TEST_F(KeySecurity, EveryWriteAndDeleteAppliesItAgain)
{
    MakeKey(HKEY_LOCAL_MACHINE, Branch("Server"));
    MakeKey(HKEY_LOCAL_MACHINE, Branch("Server") + "\\PC-NED");
    MakeKey(HKEY_LOCAL_MACHINE, Entry("Server", "PC-NED", "Line"));
    MakeKey(HKEY_LOCAL_MACHINE, Entry("Server", "PC-NED", "Other"));
    ASSERT_EQ(ZvsUtilWrtProfileInt("PC-NED", "Line", 3), UTIL_OK);
    const std::vector<Ace> &expected = NtFamily() ? StoreDacl() : kOther;
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Branch("Server")), expected);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Branch("Server") + "\\PC-NED"), expected);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Entry("Server", "PC-NED", "Line")), expected);
    // Only the keys on the write's own path.
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Entry("Server", "PC-NED", "Other")), kOther);
    // A delete applies it to the key path's key and the section key.
    ASSERT_EQ(ZvsUtilDeleteProfileKey("PC-NED", "Other"), UTIL_OK);
    EXPECT_EQ(g_setSecurityCalls, NtFamily() ? 5 : 0);
    // The ini path has no key security.
    OwnIni("Public", "ZvsTest.Sec");
    g_setSecurityCalls = 0;
    ASSERT_EQ(ZvsUtilWrtProfileString("Public", "ZvsTest.Sec", "x"), UTIL_OK);
    EXPECT_EQ(g_setSecurityCalls, 0);
}

TEST_F(KeySecurity, ADescriptorThatCannotBePreparedFailsTheWriteBeforeAnyKey)
{
    ImportPatch failing("ADVAPI32.dll", "InitializeAcl", (void *)FailingInitializeAcl);
    ASSERT_TRUE(failing.ok());
    WORD expected = NtFamily() ? UTIL_ERR_SYSTEM : UTIL_OK;
    EXPECT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "abc"), expected);
    EXPECT_EQ(RegKeyExists(HKEY_LOCAL_MACHINE, Base()), !NtFamily());
    EXPECT_EQ(ZvsUtilDeleteProfileKey("Device", "Interval"), expected);
    // The ini path needs no descriptor.
    OwnIni("Public", "ZvsTest.Prep");
    EXPECT_EQ(ZvsUtilWrtProfileString("Public", "ZvsTest.Prep", "x"), UTIL_OK);
    // The repair cannot start without it either, even on an existing base key.
    MakeKey(HKEY_LOCAL_MACHINE, Branch("Shared"));
    EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), NtFamily() ? 0xFFFF : 0);
    EXPECT_EQ(g_setSecurityCalls, 0);
}

TEST_F(KeySecurity, RepairWithoutABaseKeyCreatesNothing)
{
    EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), NtFamily() ? 0xFFFF : 0);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, Base()));
}

TEST_F(KeySecurity, RepairGivesTheWholeMachineWideTreeTheAccessList)
{
    const std::string machine[] = {
        Base(),
        Branch("Shared"),
        Branch("Server"),
        Branch("Shared") + "\\Device",
        Entry("Shared", "Device", "Interval"),
        Entry("Shared", "Device", "Name"),
        Branch("Server") + "\\setup",
        Entry("Server", "setup", "Deep") + "\\Deeper\\Deepest",
        Entry("Server", "setup", "Deep") + "\\Deeper",
        Entry("Server", "setup", "Deep"),
    };
    for (const std::string &path : machine)
        MakeKey(HKEY_LOCAL_MACHINE, path);
    MakeKey(HKEY_CURRENT_USER, Entry("Shared", "Monitor Position", "X"));

    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run);
        EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), 0);
        for (const std::string &path : machine) {
            SCOPED_TRACE(path);
            EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, path), NtFamily() ? StoreDacl() : kOther);
        }
        // Keys below the per-user root are never repaired.
        EXPECT_EQ(ReadDacl(HKEY_CURRENT_USER, Entry("Shared", "Monitor Position", "X")), kOther);
    }
    EXPECT_EQ(g_setSecurityCalls, NtFamily() ? 20 : 0);
}

TEST_F(KeySecurity, RepairSkipsAKeyItCannotOpenWithItsSubtree)
{
    const std::string locked = Branch("Shared") + "\\A-Locked";
    MakeKey(HKEY_LOCAL_MACHINE, Branch("Shared"));
    MakeKey(HKEY_LOCAL_MACHINE, locked + "\\Child");
    MakeKey(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\B-After");
    MakeKey(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\B-After\\Child");
    // Everyone may read the key, and nobody may open it with all access rights: the
    // platform refuses that open even to the administrators who run the tests. (A 9x
    // program's opens ignore the access asked for; the repair does not run there.)
    ASSERT_TRUE(LockKey(HKEY_LOCAL_MACHINE, locked, KEY_READ));
    HKEY probe;
    if (NtFamily()) {
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, locked.c_str(), 0, KEY_ALL_ACCESS, &probe), ERROR_ACCESS_DENIED);
    }
    const std::vector<Ace> readOnly = {{ACCESS_ALLOWED_ACE_TYPE, 0, KEY_READ, "S-1-1-0"}};

    EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), 0);
    const std::vector<Ace> &repaired = NtFamily() ? StoreDacl() : kOther;
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, locked), readOnly);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, locked + "\\Child"), kOther);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Branch("Shared")), repaired);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\B-After"), repaired);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\B-After\\Child"), repaired);
    UnlockKey(HKEY_LOCAL_MACHINE, locked);
}

TEST_F(KeySecurity, RepairRefusesBasePathsItCannotHold)
{
    // "Software\" and the base path in 255 characters: 246 fit, 247 do not.
    std::string fits = base_ + "\\" + std::string(246 - base_.size() - 1, 'f');
    std::string tooLong = base_ + "\\" + std::string(247 - base_.size() - 1, 't');
    MakeKey(HKEY_LOCAL_MACHINE, "Software\\" + fits);
    MakeKey(HKEY_LOCAL_MACHINE, "Software\\" + tooLong);
    SetBasePath(fits.c_str());
    EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), 0);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, "Software\\" + fits), NtFamily() ? StoreDacl() : kOther);
    SetBasePath(tooLong.c_str());
    EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), NtFamily() ? 0xFFFF : 0);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, "Software\\" + tooLong), kOther);
    // An empty base path would name the whole machine-wide "Software" tree.
    std::vector<Ace> software = ReadDacl(HKEY_LOCAL_MACHINE, "Software");
    g_setSecurityCalls = 0;
    SetBasePath("");
    EXPECT_EQ(ZvsUtilZvFixAllRegKeys(), NtFamily() ? 0xFFFF : 0);
    EXPECT_EQ(g_setSecurityCalls, 0);
    EXPECT_EQ(ReadDacl(HKEY_LOCAL_MACHINE, "Software"), software);
}

}  // namespace
}  // namespace zvs
