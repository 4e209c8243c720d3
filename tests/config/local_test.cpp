// The local ini file: its path from the routed "Root Directory" setting, the bounded
// reads, and no routing for its section names.
#include "fixture.h"

#include "seam_table.h"

#include <algorithm>
#include <optional>

namespace zvs {
namespace {

class LocalProfile : public ConfigStore {
protected:
    void SetRootDirectory(const std::string &dir)
    {
        ASSERT_EQ(ZvsUtilWrtProfileString("Common", "Root Directory", dir.c_str()), UTIL_OK);
    }
    // Rows that record in `files` the files the library names to the profile service,
    // other than the suite's own ini file, and then read them.
    static auto StringReadRow(std::vector<std::string> *files)
    {
        return SeamRow("KERNEL32.dll", "GetPrivateProfileStringA", &GetPrivateProfileStringA)
            .StandIn([files](LPCSTR section, LPCSTR key, LPCSTR dflt, LPSTR out, DWORD size, LPCSTR file) {
                if (lstrcmpiA(file, kIni) != 0)
                    files->push_back(file);
                return GetPrivateProfileStringA(section, key, dflt, out, size, file);
            });
    }
    static auto IntReadRow(std::vector<std::string> *files)
    {
        return SeamRow("KERNEL32.dll", "GetPrivateProfileIntA", &GetPrivateProfileIntA)
            .StandIn([files](LPCSTR section, LPCSTR key, INT dflt, LPCSTR file) {
                files->push_back(file);
                return GetPrivateProfileIntA(section, key, dflt, file);
            });
    }
    // A folder with a zvlocal.ini of the given text.
    std::string LocalFolder(const std::string &text)
    {
        std::string dir = FreshDir(std::string("local-") + base_.substr(base_.find('\\') + 1));
        WriteFileText(dir + "\\zvlocal.ini", text);
        return dir;
    }
};

TEST_F(LocalProfile, ThePathIsTheRootDirectoryAndZvlocalIni)
{
    // The file names the library hands to the profile service, other than the suite's own.
    std::vector<std::string> files;
    SeamTable seam{StringReadRow(&files), IntReadRow(&files)};
    ASSERT_TRUE(seam.ok());
    const struct {
        const char *directory;  // nullptr: no "Root Directory" entry
        const char *path;
    } kCases[] = {
        {nullptr, "\\zvorn4\\zvlocal.ini"},
        {"C:\\Suite", "C:\\Suite\\zvlocal.ini"},
        {"C:\\Suite\\", "C:\\Suite\\\\zvlocal.ini"},
        {"", "\\zvlocal.ini"},
    };
    char out[64];
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.directory ? c.directory : "(no entry)");
        if (c.directory)
            SetRootDirectory(c.directory);
        else
            ZvsUtilDeleteProfileKey("Common", "Root Directory");
        files.clear();
        ZvsUtilReadLocalProfileString("Sect", "Key", out, sizeof(out), "d");
        ZvsUtilReadLocalProfileInt("Sect", "Key", 1);
        EXPECT_EQ(files, std::vector<std::string>({c.path, c.path}));
    }
}

// Any account may set the root directory. One on another machine's share, on a drive
// the system calls remote, or in the device namespace names no local ini file: the reads
// name no file at all to the profile service (so no connection is made) and give the
// caller's default, as for an absent entry. So does the default root while the current
// folder is on a share, since "\zvorn4" is then found there. A local drive's folder, in
// the long form too, is read as before.
TEST_F(LocalProfile, ARootOnAnotherMachineIsNoFile)
{
    const std::string kIniText = "[S]\r\nK=theirs\r\nN=7\r\n";
    std::string share = FreshShareDir("local-" + base_.substr(base_.find('\\') + 1));
    ASSERT_FALSE(share.empty()) << "no test share";
    WriteFileText(share + "\\zvlocal.ini", kIniText);
    ASSERT_TRUE(CreateDirectoryA((share + "\\zvorn4").c_str(), NULL));
    WriteFileText(share + "\\zvorn4\\zvlocal.ini", kIniText);
    std::string local = LocalFolder(kIniText);
    std::string bare = share.substr(2);
    std::string slashed = bare;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');

    const struct {
        const char *label;
        std::optional<std::string> directory;  // nothing: no "Root Directory" entry
        bool remoteDrive;                      // the system reports every drive as remote
        std::string current;                   // the current folder during the reads, or "" to keep it
        bool read;
    } kRows[] = {
        {"a share", "\\\\" + bare, false, "", false},
        {"a share with slashes", "//" + slashed, false, "", false},
        {"a share with mixed separators", "/\\" + slashed, false, "", false},
        {"a share in the long form", "\\\\?\\UNC\\" + bare, false, "", false},
        {"a share through the object manager's prefix", "\\??\\UNC\\" + bare, false, "", false},
        {"a drive's folder through the device namespace", "\\\\.\\" + local, false, "", false},
        {"the global root", "\\\\?\\GLOBALROOT\\??\\" + local, false, "", false},
        // The file's name joined to these roots makes "\\zvlocal.ini", a server's name,
        // and "\??\zvlocal.ini", a name in the object manager's namespace.
        {"the root of the current drive, which the name makes a server's", std::string("\\"), false, "", false},
        {"the object manager's prefix alone", std::string("\\??"), false, "", false},
        {"a drive the system reports as remote", local, true, "", false},
        {"the default root on a share's current folder", std::nullopt, false, share, false},
        {"a relative root on a share's current folder", std::string("."), false, share, false},
        {"a local drive's folder", local, false, "", true},
        {"a local drive's folder in the long form", "\\\\?\\" + local, false, "", true},
        {"a relative root on a local current folder", std::string("."), false, local, true},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label + (": " + row.directory.value_or("(no entry)")));
        if (row.directory)
            SetRootDirectory(*row.directory);
        else
            ZvsUtilDeleteProfileKey("Common", "Root Directory");
        std::vector<std::string> files;
        SeamTable seam{
            SeamRow("KERNEL32.dll", "GetDriveTypeA", &GetDriveTypeA).StandIn([&](LPCSTR root) {
                return row.remoteDrive ? (UINT)DRIVE_REMOTE : GetDriveTypeA(root);
            }),
            StringReadRow(&files),
            IntReadRow(&files),
        };
        ASSERT_TRUE(seam.ok());
        char saved[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof(saved), saved);
        if (!row.current.empty())
            ASSERT_TRUE(SetCurrentDirectoryA(row.current.c_str())) << "error " << GetLastError();
        char out[64];
        memset(out, '#', sizeof(out));
        DWORD length = ZvsUtilReadLocalProfileString("S", "K", out, sizeof(out), "mine");
        DWORD number = ZvsUtilReadLocalProfileInt("S", "N", 3);
        SetCurrentDirectoryA(saved);
        if (row.read) {
            EXPECT_EQ(length, 6u);
            EXPECT_STREQ(out, "theirs");
            EXPECT_EQ(number, 7u);
            EXPECT_EQ(files.size(), 2u);
        } else {
            EXPECT_EQ(length, 4u);
            EXPECT_STREQ(out, "mine");
            EXPECT_EQ(number, 3u);
            EXPECT_EQ(files, std::vector<std::string>{}) << "a file was named to the profile service";
        }
    }
}

TEST_F(LocalProfile, ReadsHonourTheCallersSize)
{
    SetRootDirectory(LocalFolder("[Device]\r\nName=abcdef\r\nCount=42\r\n[Other]\r\nName=x\r\n"));
    char out[16];
    const struct {
        WORD size;
        const char *text;
        DWORD result;
    } kCases[] = {{4, "abc", 3}, {7, "abcdef", 6}, {16, "abcdef", 6}, {1, "", 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.size);
        memset(out, '#', sizeof(out));
        EXPECT_EQ(ZvsUtilReadLocalProfileString("Device", "Name", out, c.size, "dflt"), c.result);
        EXPECT_STREQ(out, c.text);
        if (c.size < sizeof(out)) {
            EXPECT_EQ(out[c.size], '#');
        }
    }
    memset(out, '#', sizeof(out));
    EXPECT_EQ(ZvsUtilReadLocalProfileString("Device", "Missing", out, sizeof(out), "dflt"), 4u);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(ZvsUtilReadLocalProfileInt("Device", "Count", 0), 42u);
    EXPECT_EQ(ZvsUtilReadLocalProfileInt("Device", "Missing", 0xFFFF), 65535u);
    EXPECT_EQ(ZvsUtilReadLocalProfileInt("Nowhere", "Count", 7), 7u);
}

TEST_F(LocalProfile, SectionNamesAreNotRouted)
{
    SetRootDirectory(LocalFolder("[Device]\r\nName=local\r\n[Devices]\r\nName=unlisted\r\n"));
    // The routed store holds another text under the same names.
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Name", "routed"), UTIL_OK);
    char out[64];
    EXPECT_EQ(ZvsUtilReadLocalProfileString("Device", "Name", out, sizeof(out), "d"), 5u);
    EXPECT_STREQ(out, "local");
    EXPECT_EQ(ZvsUtilReadLocalProfileString("Devices", "Name", out, sizeof(out), "d"), 8u);
    EXPECT_STREQ(out, "unlisted");
    EXPECT_EQ(ZvsUtilReadLocalProfileInt("Devices", "Name", 3), 0u);
    // No "Missing Section" record for any name: the key was never even created.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\Missing Section"));
}

// A path that does not fit is refused whole: whatever a cut of it would leave is made to
// name a real ini file here, holding another text, so a read that used the cut path
// would find that text instead of the default. A cut can leave the root directory alone
// (a failed join of the file name let through), the path cut at its 255th character, or
// the first 255 characters of a longer directory.
TEST_F(LocalProfile, WhatACutPathWouldNameIsNeverRead)
{
    const std::string kOther = "[S]\r\nK=cut\r\nN=77\r\n";
    std::string folder = LocalFolder("[S]\r\nK=whole\r\nN=5\r\n");
    // `tail` below `folder`, spelled with "." components (and a doubled backslash) to be
    // exactly `length` characters long.
    auto spelled = [&](size_t length, const std::string &tail) {
        std::string dir = folder;
        while (dir.size() + 2 + tail.size() <= length)
            dir += "\\.";
        if (dir.size() + tail.size() < length)
            dir += "\\";
        return dir + tail;
    };
    const std::string kName = "\\zvlocal.ini";
    const struct {
        const char *label;
        size_t length;   // of the directory as the ini text holds it
        bool directoryIsFile;
        size_t longer;   // characters of the entry past the directory's buffer, or 0
    } kCases[] = {
        {"a directory of 244 characters that is itself an ini file", 244, true, 0},
        {"a directory of 255 characters that is itself an ini file", 255, true, 0},
        {"a directory of 244 characters, cut path ending zvlocal.in", 244, false, 0},
        {"a directory of 248 characters, cut path ending zvloca", 248, false, 0},
        {"a directory of 252 characters, cut path ending zv", 252, false, 0},
        {"a directory of 300 characters whose first 255 name an ini file", 255, true, 45},
    };
    char out[64];
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        std::string dir, cutFile;
        if (c.directoryIsFile) {
            dir = spelled(c.length, "\\cut.ini");
            cutFile = folder + "\\cut.ini";
        } else {
            dir = spelled(c.length, "");
            cutFile = folder + "\\" + kName.substr(1, 255 - c.length - 1);
        }
        ASSERT_EQ(dir.size(), c.length);
        WriteFileText(cutFile, kOther);
        if (c.longer)
            dir += "\\" + std::string(c.longer - 1, 'x');
        SetRootDirectory(dir);
        // What the cut leaves: the directory alone, in at most 255 characters, or the
        // whole path cut there.
        std::string cut = c.directoryIsFile ? dir.substr(0, 255) : (dir + kName).substr(0, 255);
        ASSERT_EQ(GetPrivateProfileIntA("S", "N", 9, cut.c_str()), 77u) << "the cut path names the other file";
        memset(out, '#', sizeof(out));
        EXPECT_EQ(ZvsUtilReadLocalProfileString("S", "K", out, sizeof(out), "dflt"), 4u);
        EXPECT_STREQ(out, "dflt");
        EXPECT_EQ(ZvsUtilReadLocalProfileInt("S", "N", 9), 9u);
        DeleteFileA(cutFile.c_str());
    }
}

TEST_F(LocalProfile, RootDirectoriesTooLongForThePathAreRefused)
{
    // "." components resolve to the folder itself, so a directory of any length names
    // the same file; the path holds the directory and "\zvlocal.ini" in 255 characters.
    std::string folder = LocalFolder("[S]\r\nK=found\r\nN=5\r\n");
    auto padded = [&](size_t length) {
        std::string dir = folder;
        while (dir.size() + 2 <= length)
            dir += "\\.";
        if (dir.size() < length)
            dir.insert(folder.size(), "\\");  // a doubled backslash resolves the same way
        return dir;
    };
    char out[64];
    for (size_t length : {243u, 244u, 300u}) {
        SCOPED_TRACE(length);
        std::string dir = padded(length);
        ASSERT_EQ(dir.size(), length);
        SetRootDirectory(dir);
        memset(out, '#', sizeof(out));
        if (length <= 243) {
            EXPECT_EQ(ZvsUtilReadLocalProfileString("S", "K", out, sizeof(out), "dflt"), 5u);
            EXPECT_STREQ(out, "found");
            EXPECT_EQ(ZvsUtilReadLocalProfileInt("S", "N", 9), 5u);
        } else {
            EXPECT_EQ(ZvsUtilReadLocalProfileString("S", "K", out, sizeof(out), "dflt"), 4u);
            EXPECT_STREQ(out, "dflt");
            EXPECT_EQ(ZvsUtilReadLocalProfileString("S", "K", out, 3, "dflt"), 2u);
            EXPECT_STREQ(out, "df");
            EXPECT_EQ(ZvsUtilReadLocalProfileInt("S", "N", 9), 9u);
        }
    }
    EXPECT_EQ(ZvsUtilReadLocalProfileString(NULL, "K", out, sizeof(out), "dflt"), 4u);
    EXPECT_EQ(ZvsUtilReadLocalProfileInt(NULL, "N", 9), 9u);
}

}  // namespace
}  // namespace zvs
