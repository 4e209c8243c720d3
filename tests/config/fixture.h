// Shared fixture of the configuration store tests. Each test points "Base_Path" of the
// suite's ini file at a registry base of its own and removes that tree, and the ini
// entries it uses, before and after; every test program touching them shares the
// CTest lock "profile-store".
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testutil.h"
#include "zvsutil.h"

namespace zvs {

inline const char *kIni = "zvorn4.ini";

// True when this program runs as an NT-family program (the *_9x.exe build of the same
// sources runs as a Windows 98 program).
bool NtFamily();

// The default value of a key, or nothing when the key or value is missing.
std::optional<std::string> RegDefault(HKEY root, const std::string &path);
bool RegKeyExists(HKEY root, const std::string &path);
std::string IniRead(const std::string &section, const std::string &key, const char *dflt = "<none>");
void SetBasePath(const char *base);  // NULL removes the entry

// One entry of a key's access list, as read back with RegGetKeySecurity.
struct Ace {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::string sid;
    bool operator==(const Ace &o) const
    {
        return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
    }
};
std::ostream &operator<<(std::ostream &os, const Ace &ace);
// The access list of a key; empty with `ok` false when it cannot be read.
std::vector<Ace> ReadDacl(HKEY root, const std::string &path, bool *ok = nullptr);
// The same for an open key (opened with READ_CONTROL at least).
std::vector<Ace> KeyDacl(HKEY key, bool *ok = nullptr);
// The access list that the store gives keys on the NT family.
std::vector<Ace> StoreDacl();
// Replaces a key's access list with one granting only `mask` to Everyone.
bool LockKey(HKEY root, const std::string &path, DWORD mask);
// The same for an open key (opened with WRITE_DAC at least).
bool LockOpenKey(HKEY key, DWORD mask);
// Gives a locked key full access for the administrators again, so it can be removed.
void UnlockKey(HKEY root, const std::string &path);

// Makes `path` below `root` a registry link to the key `target` of the same root (as this
// program sees it, so below WoW64's view for a 32-bit program).
bool MakeLink(HKEY root, const std::string &path, const std::string &target);
bool MakeMachineLink(const std::string &path, const std::string &target);
// True when `path` below `root` is itself a registry link.
bool IsLink(HKEY root, const std::string &path);
// The string form of this program's user's SID.
std::string UserSid();
// The access list of a link key itself, read without following it.
std::vector<Ace> ReadLinkDacl(const std::string &path, bool *ok = nullptr);
// Deletes every link below `path` (the links, never what they point to), so that a
// tree with links, loops included, can then be removed like any other.
void RemoveMachineLinks(const std::string &path);
void RemoveLinks(HKEY root, const std::string &path);
// Every key below `path` with its default value (or "<none>") and its access list, keyed
// by `name` and the key names below it.
using TreeShot = std::map<std::string, std::pair<std::string, std::vector<Ace>>>;
void ShootTree(HKEY root, const std::string &path, const std::string &name, TreeShot *shot);
// A second process (churn_peer.exe, which the test program must depend on) that turns the
// machine-wide key `path` into no key, a plain key and a registry link made without a
// target and given `target` at once, in a tight loop from Start() until Stop(), as an
// attacker racing a privileged program would.
class LevelFlipper {
public:
    LevelFlipper(const std::string &path, const std::string &target);
    ~LevelFlipper();
    // True when the peer runs and has begun its loop.
    bool Start();
    // Ends the loop; the rounds the peer made, or -1 when it did not end as it should.
    long Stop();
    // The rounds the peer has made so far.
    long Flips() const { return rounds_ ? *rounds_ : 0; }

private:
    std::string path_, target_, readyName_, stopName_;
    HANDLE ready_ = NULL, stop_ = NULL, mapping_ = NULL, peer_ = NULL;
    volatile LONG *rounds_ = nullptr;
};
// The bytes of the suite's ini file as they are on disk.
std::string IniFileText();
// Replaces the suite's ini file with `text`, as an editor would.
void WriteIniFile(const std::string &text);

class ConfigStore : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Clean();

    // Paths below the test's own base: "Software\ZvsTest\<test>\<branch>[\section[\key]]".
    std::string Base() const { return "Software\\" + base_; }
    std::string Branch(const char *branch) const { return Base() + "\\" + branch; }
    std::string Entry(const char *branch, const std::string &section, const std::string &key) const
    {
        return Branch(branch) + "\\" + section + "\\" + key;
    }
    // True when the "Missing Section" record of `name` is there.
    bool Recorded(const std::string &name) const
    {
        return RegDefault(HKEY_LOCAL_MACHINE, Entry("Shared", "Missing Section", name)) == std::string("1");
    }
    // An ini entry this test owns (a null key: the whole section); removed before and after.
    void OwnIni(const std::string &section, const char *key = nullptr)
    {
        iniEntries_.push_back({section, key ? std::optional<std::string>(key) : std::nullopt});
        WritePrivateProfileStringA(section.c_str(), key, NULL, kIni);
    }

    std::string base_;
    std::vector<std::pair<std::string, std::optional<std::string>>> iniEntries_;
};

}  // namespace zvs
