// Profile reads and writes on both storages: texts and their bounds, deletes, numbers,
// the existence test and the platform test.
#include "fixture.h"

#include <cstring>

#include "export_list.h"
#include "seam_table.h"

namespace zvs {
namespace {

class Profile : public ConfigStore {
protected:
    // A text stored straight into the registry, as another program of the suite might.
    void StoreRaw(const std::string &section, const std::string &key, const std::string &text)
    {
        RegSetString(HKEY_LOCAL_MACHINE, Entry("Shared", section, key), "", text);
    }
};

TEST_F(Profile, MissingEntriesGiveTheDefaultAndItsLength)
{
    OwnIni("Public", "ZvsTest.Missing");
    char out[512];
    for (const char *section : {"Device", "Window Placement/Main", "setup", "Public"}) {
        SCOPED_TRACE(section);
        memset(out, '#', sizeof(out));
        EXPECT_EQ(ZvsUtilReadProfileStr(section, "ZvsTest.Missing", out, 10, "the default"), 11u);
        EXPECT_STREQ(out, "the default");
        EXPECT_EQ(ZvsUtilReadProfileStr(section, "ZvsTest.Missing", out, 10, ""), 0u);
        EXPECT_STREQ(out, "");
    }
}

TEST_F(Profile, RegistryTextIsCopiedWithinLen)
{
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "abc"), UTIL_OK);
    EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "Interval")), std::string("abc"));
    char out[700];
    memset(out, '#', sizeof(out));
    EXPECT_EQ(ZvsUtilReadProfileStr("Device", "Interval", out, 10, "dflt"), 3u);
    EXPECT_STREQ(out, "abc");
    for (int i = 3; i < 10; i++)
        EXPECT_EQ(out[i], '\0') << i;
    EXPECT_EQ(out[10], '#');

    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Six", "abcdef"), UTIL_OK);
    const struct {
        WORD len;
        const char *text;
        DWORD result;
    } kCases[] = {
        {0, nullptr, 0},  // nothing is written at all
        {1, "", 0},       {2, "a", 1},         {5, "abcd", 4},
        {6, "abcde", 5},  {7, "abcdef", 6},    {600, "abcdef", 6},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.len);
        memset(out, '#', sizeof(out));
        EXPECT_EQ(ZvsUtilReadProfileStr("Device", "Six", out, c.len, "dflt"), c.result);
        if (c.text)
            EXPECT_STREQ(out, c.text);
        else
            EXPECT_EQ(out[0], '#');
        for (size_t i = strlen(out); c.text && i < c.len; i++)
            ASSERT_EQ(out[i], '\0') << i;
        EXPECT_EQ(out[c.len], '#') << "byte past len";
    }
}

TEST_F(Profile, RegistryTextsUpTo511CharactersAreRead)
{
    char out[700];
    for (size_t length : {255u, 256u, 511u, 512u, 600u}) {
        SCOPED_TRACE(length);
        std::string text(length, 't');
        ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Long", text.c_str()), UTIL_OK);
        EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "Long")), text);
        memset(out, '#', sizeof(out));
        DWORD got = ZvsUtilReadProfileStr("Device", "Long", out, sizeof(out), "dflt");
        if (length <= 511) {
            EXPECT_EQ(got, length);
            EXPECT_EQ(out, text);
        } else {
            EXPECT_EQ(got, 4u);
            EXPECT_STREQ(out, "dflt");
        }
    }
}

TEST_F(Profile, IniTextsKeepTheir256ByteBound)
{
    OwnIni("Public", "ZvsTest.Hundred");
    OwnIni("Public", "ZvsTest.Long");
    std::string hundred(100, 'h');
    ASSERT_EQ(ZvsUtilWrtProfileString("Public", "ZvsTest.Hundred", hundred.c_str()), UTIL_OK);
    EXPECT_EQ(IniRead("Public", "ZvsTest.Hundred"), hundred);
    char out[400];
    memset(out, '#', sizeof(out));
    // `len` does not bound the ini path: the caller's buffer holds 256 bytes.
    EXPECT_EQ(ZvsUtilReadProfileStr("Public", "ZvsTest.Hundred", out, 10, "dflt"), 100u);
    EXPECT_EQ(out, hundred);

    ASSERT_TRUE(WritePrivateProfileStringA("Public", "ZvsTest.Long", std::string(300, 'l').c_str(), kIni));
    memset(out, '#', sizeof(out));
    EXPECT_EQ(ZvsUtilReadProfileStr("Public", "ZvsTest.Long", out, 10, "dflt"), 255u);
    EXPECT_EQ(out, std::string(255, 'l'));
    EXPECT_EQ(out[256], '#');
}

TEST_F(Profile, DeletingTwiceFailsTheSecondTimeOnTheRegistry)
{
    char out[64];
    ASSERT_EQ(ZvsUtilWrtProfileString("Session", "Token", "t"), UTIL_OK);
    EXPECT_EQ(ZvsUtilDeleteProfileKey("Session", "Token"), UTIL_OK);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, Entry("Shared", "Session", "Token")));
    EXPECT_EQ(ZvsUtilReadProfileStr("Session", "Token", out, sizeof(out), "gone"), 4u);
    EXPECT_STREQ(out, "gone");
    EXPECT_EQ(ZvsUtilDeleteProfileKey("Session", "Token"), UTIL_ERR_SYSTEM);
    EXPECT_EQ(ZvsUtilWrtProfileString("Session", "Token", NULL), UTIL_ERR_SYSTEM);

    // A delete in a section never written fails but leaves the empty section key.
    EXPECT_EQ(ZvsUtilDeleteProfileKey("Object API", "Never"), UTIL_ERR_SYSTEM);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, Branch("Server") + "\\Object API"));
    EXPECT_EQ(ZvsUtilProfileKeyExist("Object API", NULL), 1);
    EXPECT_EQ(ZvsUtilProfileKeyExist("Object API", "Never"), 0);
}

TEST_F(Profile, DeletingOnTheIniPathSucceedsAsTheProfileServiceDoes)
{
    OwnIni("Public", "ZvsTest.Del");
    ASSERT_EQ(ZvsUtilWrtProfileString("Public", "ZvsTest.Del", "x"), UTIL_OK);
    EXPECT_EQ(ZvsUtilDeleteProfileKey("Public", "ZvsTest.Del"), UTIL_OK);
    EXPECT_EQ(IniRead("Public", "ZvsTest.Del"), "<none>");
    EXPECT_EQ(ZvsUtilDeleteProfileKey("Public", "ZvsTest.Del"), UTIL_OK);
}

TEST_F(Profile, NumbersRoundTripAndParseLikeDecimalText)
{
    OwnIni("Public", "ZvsTest.Number");
    for (const char *section : {"Timeouts", "Public"}) {
        SCOPED_TRACE(section);
        ASSERT_EQ(ZvsUtilWrtProfileInt(section, "ZvsTest.Number", 0xFFFF), UTIL_OK);
        char out[64];
        ZvsUtilReadProfileStr(section, "ZvsTest.Number", out, sizeof(out), "");
        EXPECT_STREQ(out, "65535");
        EXPECT_EQ(ZvsUtilReadProfileInt(section, "ZvsTest.Number", 1), 65535);
        ASSERT_EQ(ZvsUtilWrtProfileInt(section, "ZvsTest.Number", 0), UTIL_OK);
        EXPECT_EQ(ZvsUtilReadProfileInt(section, "ZvsTest.Number", 1), 0);
        // A missing entry gives the default as an unsigned 16-bit number, never -1.
        EXPECT_EQ(ZvsUtilReadProfileInt(section, "ZvsTest.Missing", 0xFFFF), 65535);
        EXPECT_EQ(ZvsUtilReadProfileInt(section, "ZvsTest.Missing", 0), 0);

        const struct {
            const char *text;
            LONG value;
        } kTexts[] = {
            {"-12abc", -12},
            {"abc", 0},
            {"", 0},
            {"-", 0},
            {"+42", 42},
            {" \t\v\f7x", 7},
            {"  7x", 7},
            {"1 2", 1},
            {"--5", 0},
            {"2147483647", 2147483647},
            {"2147483648", (LONG)0x80000000u},
            {"4294967295", -1},
            {"4294967296", 0},
            {"4294967297", 1},
            {"-4294967297", -1},
            {"0000000000000000000000000000012", 12},
        };
        for (const auto &t : kTexts) {
            SCOPED_TRACE(t.text);
            if (strcmp(section, "Public") == 0 && strpbrk(t.text, "\t\v\f") != NULL) {
                // The ini file takes no control character.
                EXPECT_EQ(ZvsUtilWrtProfileString(section, "ZvsTest.Number", t.text), UTIL_ERR_SYSTEM);
                continue;
            }
            ASSERT_EQ(ZvsUtilWrtProfileString(section, "ZvsTest.Number", t.text), UTIL_OK);
            EXPECT_EQ(ZvsUtilReadProfileInt(section, "ZvsTest.Number", 77), t.value);
        }
    }
}

TEST_F(Profile, LongDigitRunsWrapModulo2To32)
{
    // 10^20 = 0x56BC75E2D63100000, of which the low 32 bits are 0x63100000.
    ASSERT_EQ(ZvsUtilWrtProfileString("Timeouts", "Wrap", "100000000000000000000"), UTIL_OK);
    EXPECT_EQ(ZvsUtilReadProfileInt("Timeouts", "Wrap", 0), (LONG)0x63100000);
    // 255 digits fill the whole text buffer of the number read.
    std::string nines(255, '9');
    ASSERT_EQ(ZvsUtilWrtProfileString("Timeouts", "Wrap", nines.c_str()), UTIL_OK);
    uint32_t expected = 0;
    for (size_t i = 0; i < nines.size(); i++)
        expected = expected * 10u + 9u;
    EXPECT_EQ(ZvsUtilReadProfileInt("Timeouts", "Wrap", 0), (LONG)expected);
    // Line ends count as white space too; the ini file could not hold them.
    ASSERT_EQ(ZvsUtilWrtProfileString("Timeouts", "Wrap", "\r\n -8"), UTIL_OK);
    EXPECT_EQ(ZvsUtilReadProfileInt("Timeouts", "Wrap", 0), -8);
}

TEST_F(Profile, ExistenceOnTheIniPathTreatsMinusOneAsAbsent)
{
    OwnIni("Public", "ZvsTest.Exists");
    OwnIni("Public/ZvsTest");
    OwnIni("Public/ZvsTestEmpty");
    const struct {
        const char *text;  // nullptr: no entry
        WORD present;
    } kCases[] = {{nullptr, 0}, {"-1", 0}, {"x", 1}, {"-10", 1}, {"", 1},
                  {"-1 ", 0}};  // the profile service trims the blank
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(no entry)");
        WritePrivateProfileStringA("Public", "ZvsTest.Exists", c.text, kIni);
        EXPECT_EQ(ZvsUtilProfileKeyExist("Public", "ZvsTest.Exists"), c.present);
    }
    // A null key lists the section's entries: present when it holds at least one.
    EXPECT_EQ(ZvsUtilProfileKeyExist("Public/ZvsTest", NULL), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("Public/ZvsTest", "One", "1", kIni));
    EXPECT_EQ(ZvsUtilProfileKeyExist("Public/ZvsTest", NULL), 1);
    // A section left without entries: the profile service gives the default then, so
    // it counts as absent like a missing one.
    WritePrivateProfileStringA("Public/ZvsTestEmpty", "Gone", "x", kIni);
    WritePrivateProfileStringA("Public/ZvsTestEmpty", "Gone", NULL, kIni);
    EXPECT_EQ(ZvsUtilProfileKeyExist("Public/ZvsTestEmpty", NULL), 0);
}

TEST_F(Profile, ExistenceOnTheRegistryPathTestsTheKeyAlone)
{
    EXPECT_EQ(ZvsUtilProfileKeyExist("Storage Manager", NULL), 0);
    EXPECT_EQ(ZvsUtilProfileKeyExist("Storage Manager", "Volume"), 0);
    // An empty section key counts as present.
    RegSetString(HKEY_LOCAL_MACHINE, Branch("Server") + "\\Storage Manager", "Other", "v");
    EXPECT_EQ(ZvsUtilProfileKeyExist("Storage Manager", NULL), 1);
    EXPECT_EQ(ZvsUtilProfileKeyExist("Storage Manager", "Volume"), 0);
    // An entry key without a value counts as present too.
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (Branch("Server") + "\\Storage Manager\\Volume").c_str(), &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ZvsUtilProfileKeyExist("Storage Manager", "Volume"), 1);
    // The platform reads a key without a default value as an empty text, so it is found.
    char out[64];
    EXPECT_EQ(ZvsUtilReadProfileStr("Storage Manager", "Volume", out, sizeof(out), "none"), 0u);
    EXPECT_STREQ(out, "");
    // The per-user root for the per-user rows.
    ASSERT_EQ(ZvsUtilWrtProfileString("Monitor Position", "X", "1"), UTIL_OK);
    EXPECT_EQ(ZvsUtilProfileKeyExist("Monitor Position", "X"), 1);
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, Entry("Shared", "Monitor Position", "X")));
}

TEST_F(Profile, ATextStoredByAnotherProgramIsRead)
{
    StoreRaw("Common", "Root Directory", "C:\\Suite");
    char out[64];
    EXPECT_EQ(ZvsUtilReadProfileStr("Common", "Root Directory", out, sizeof(out), "x"), 8u);
    EXPECT_STREQ(out, "C:\\Suite");
}

std::string ProgramPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof(path));
    return std::string(path, length);
}

// The suite's ini file as a hostile write would like to find it: the section written to
// stands before [Registry], so that a section header smuggled into it is the first
// "[Registry]" a reader meets and hides the administrator's base path, even empty. Each
// case starts from this file; the file as it was is put back afterwards.
class ProfileIni : public Profile {
protected:
    void SetUp() override
    {
        Profile::SetUp();
        saved_ = IniFileText();
        layout_ = "[Public]\r\nZvsTest.Ini=kept\r\n[Registry]\r\nBase_Path=" + base_ + "\r\n";
        WriteIniFile(layout_);
    }
    void TearDown() override
    {
        WriteIniFile(saved_);
        Profile::TearDown();
    }

    // The base path as the next program of the suite reads it, from the file on disk.
    static std::string BasePathOfNextProgram()
    {
        std::string output;
        EXPECT_EQ(RunProgram("zvsctl.exe", "base-path", 30000, &output), 0);
        return output;
    }

    std::string saved_, layout_;
};

TEST_F(ProfileIni, WritesThatWouldAddOrHideLinesAreRefused)
{
    const std::string evil = base_ + "\\Evil";
    enum Kind { Text, Number, Delete };
    const struct {
        const char *label;
        Kind kind;
        std::string section, key, text;
    } kWrites[] = {
        {"CR LF in the text", Text, "Public", "ZvsTest.Ini", "v\r\n[Registry]\r\nBase_Path=" + evil},
        {"LF in the text", Text, "Public", "ZvsTest.Ini", "v\n[Registry]\nBase_Path=" + evil},
        {"CR in the text", Text, "Public", "ZvsTest.Ini", "v\r[Registry]\rBase_Path=" + evil},
        {"LF in the key", Text, "Public", "ZvsTest.Ini\n[Registry]\nBase_Path", evil},
        {"CR in the key", Number, "Public", "ZvsTest.Ini\r[Registry]\rBase_Path", ""},
        {"CR LF in the section", Text, "Public/\r\n[Registry]\r\n", "Base_Path", evil},
        {"] in the section", Text, "Public/x]\r\n[Registry", "Base_Path", evil},
        {"] alone in the section", Text, "Public/]", "ZvsTest.Ini", "v"},
        {"= in the key", Text, "Public", "Base_Path=" + evil + "\0", "v"},
        {"key [Registry]", Text, "Public", "[Registry]", "v"},
        {"key [Registry] after blanks", Number, "Public", " \t[Registry]", ""},
        {"key [Registry] after a vertical tab", Text, "Public", "\v[Registry]", "v"},
        {"key [Registry] after a form feed", Number, "Public", "\f[Registry]", ""},
        {"key [Registry] after ^Z", Text, "Public", "\x1a[Registry]", "v"},
        {"key [Registry] after blanks, ^Z and a vertical tab", Text, "Public", " \x1a \v[Registry]", "v"},
        {"key that is a comment", Text, "Public", ";ZvsTest.Ini", "v"},
        {"key that is a comment after blanks", Text, "Public", "  ;ZvsTest.Ini", "v"},
        {"key that is a comment after ^Z", Number, "Public", "\x1a;ZvsTest.Ini", ""},
        {"^Z and [ in the section", Text, "Public/\x1a[Registry", "Base_Path", evil},
        {"^Z in the text", Text, "Public", "ZvsTest.Ini", "v\x1a"},
        {"tab in the text", Text, "Public", "ZvsTest.Ini", "a\tb"},
        {"DEL in the key", Text, "Public", "ZvsTest.Ini\x7f", "v"},
        {"delete, LF in the key", Delete, "Public", "ZvsTest.Ini\nx", ""},
        {"delete, key [Registry]", Delete, "Public", "[Registry]", ""},
        {"delete, key [Registry] after ^Z", Delete, "Public", "\x1a[Registry]", ""},
        {"delete, tab before an existing key", Delete, "Public", "\tZvsTest.Ini", ""},
        {"delete, ] in the section", Delete, "Public/]", "ZvsTest.Ini", ""},
    };
    for (const auto &c : kWrites) {
        SCOPED_TRACE(c.label);
        WriteIniFile(layout_);
        const char *key = c.key.c_str();  // a "\0" row ends its key there
        WORD result = c.kind == Text     ? ZvsUtilWrtProfileString(c.section.c_str(), key, c.text.c_str())
                      : c.kind == Number ? ZvsUtilWrtProfileInt(c.section.c_str(), key, 7)
                                         : ZvsUtilDeleteProfileKey(c.section.c_str(), key);
        EXPECT_EQ(result, UTIL_ERR_SYSTEM);
        EXPECT_EQ(IniFileText(), layout_);
        // The next program of the suite still finds the base path where it was.
        EXPECT_EQ(BasePathOfNextProgram(), base_ + "\r\n");
        EXPECT_EQ(IniRead("Public", "ZvsTest.Ini"), "kept");
    }
}

// Each control byte is refused wherever it stands, for writes and deletes alike.
TEST_F(ProfileIni, ControlBytesAreRefusedEverywhere)
{
    std::string controls;
    for (char c = 1; c < 0x20; c++)
        controls += c;
    controls += '\x7f';
    for (char c : controls) {
        const std::string b(1, c);
        const struct {
            const char *where;
            std::string section, key;
            std::optional<std::string> text;
        } kPlaces[] = {
            {"in the section", "Public/a" + b + "b", "ZvsTest.Ini", "v"},
            {"last in the section", "Public/x" + b, "ZvsTest.Ini", "v"},
            {"first in the key", "Public", b + "ZvsTest.Ini", "v"},
            {"inside the key", "Public", "ZvsTest" + b + "Ini", "v"},
            {"last in the key", "Public", "ZvsTest.Ini" + b, "v"},
            {"first in the text", "Public", "ZvsTest.Ini", b + "v"},
            {"inside the text", "Public", "ZvsTest.Ini", "v" + b + "w"},
            {"the whole text", "Public", "ZvsTest.Ini", b},
            {"delete, first in the key", "Public", b + "ZvsTest.Ini", std::nullopt},
            {"delete, last in the section", "Public/x" + b, "ZvsTest.Ini", std::nullopt},
        };
        for (const auto &p : kPlaces) {
            char label[64];
            wsprintfA(label, "byte 0x%02X %s", (unsigned char)c, p.where);
            SCOPED_TRACE(label);
            EXPECT_EQ(ZvsUtilWrtProfileString(p.section.c_str(), p.key.c_str(), p.text ? p.text->c_str() : NULL),
                      UTIL_ERR_SYSTEM);
            if (IniFileText() != layout_) {
                ADD_FAILURE() << "the file changed";
                WriteIniFile(layout_);
            }
        }
    }
}

// Ordinary names and texts go through as they are: blanks inside them, brackets, "=" and
// ";" where they start nothing, and the bytes 0x80-0xFF, here mostly those of code page
// 932 text, whose trail bytes include the values of "[", "]" and "\".
TEST_F(ProfileIni, OrdinaryEntriesAreWrittenReadAndDeleted)
{
    const struct {
        const char *label;
        const char *section, *key, *text;
    } kEntries[] = {
        {"blanks inside", "Public", "ZvsTest Inner Blank", "a b  c"},
        {"brackets, = and ; in the text", "Public", "ZvsTest.Odd", "t=u;[v]"},
        {"brackets and ; inside names", "Public/a[b", "k]x;y", "z"},
        {"[ past the first character of the key", "Public", "ZvsTest[Registry]", "v"},
        {"double-byte key and text", "Public", "ZvsTest.\x83\x65\x83\x58\x83\x67", "\x93\xfa\x96\x7b\x8c\xea"},
        {"trail bytes [, ] and \\ in the key", "Public", "\x81\x5bZvsTest\x83\x5d\x83\x5c", "\x83\x5c"},
        {"double-byte section", "Public/\x83\x65\x83\x58\x83\x67", "ZvsTest.Ini", "v"},
        {"bytes 0x80 and 0xFF", "Public", "ZvsTest.\x80", "\xff\x80"},
    };
    char out[512];
    for (const auto &c : kEntries) {
        SCOPED_TRACE(c.label);
        WriteIniFile(layout_);
        ASSERT_EQ(ZvsUtilWrtProfileString(c.section, c.key, c.text), UTIL_OK);
        EXPECT_NE(IniFileText().find(std::string(c.key) + "=" + c.text + "\r\n"), std::string::npos);
        memset(out, '#', sizeof(out));
        EXPECT_EQ(ZvsUtilReadProfileStr(c.section, c.key, out, sizeof(out), "dflt"), strlen(c.text));
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(ZvsUtilProfileKeyExist(c.section, c.key), 1);
        EXPECT_EQ(BasePathOfNextProgram(), base_ + "\r\n");
        EXPECT_EQ(ZvsUtilDeleteProfileKey(c.section, c.key), UTIL_OK);
        EXPECT_EQ(ZvsUtilReadProfileStr(c.section, c.key, out, sizeof(out), "dflt"), 4u);
        EXPECT_EQ(IniFileText().find(std::string(c.key) + "=" + c.text), std::string::npos);
    }
}

TEST_F(Profile, EmptyNamesDoNotNameTheParent)
{
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "Interval", "keep"), UTIL_OK);
    ASSERT_EQ(ZvsUtilWrtProfileString("Session", "Name", "keep"), UTIL_OK);
    ASSERT_EQ(ZvsUtilWrtProfileString("Window Placement/Main", "Left", "keep"), UTIL_OK);
    const struct {
        const char *label;
        const char *section;
        const char *key;
    } kNames[] = {
        {"empty key", "Device", ""},
        {"key of one backslash", "Device", "\\"},
        {"key of backslashes", "Device", "\\\\\\"},
        {"empty section", "", "Session"},
        {"section of one backslash", "\\", "Session"},
        {"section of backslashes", "\\\\", "Device"},
        {"both empty", "", ""},
        {"per-user section, empty key", "Window Placement/Main", ""},
        {"server branch, empty key", "setup", ""},
    };
    char out[512];
    for (const auto &c : kNames) {
        SCOPED_TRACE(c.label);
        memset(out, '#', sizeof(out));
        EXPECT_EQ(ZvsUtilReadProfileStr(c.section, c.key, out, sizeof(out), "dflt"), 4u);
        EXPECT_STREQ(out, "dflt");
        EXPECT_EQ(ZvsUtilReadProfileInt(c.section, c.key, 0xFFFF), 65535);
        EXPECT_EQ(ZvsUtilProfileKeyExist(c.section, c.key), 0);
        EXPECT_EQ(ZvsUtilWrtProfileString(c.section, c.key, "parent"), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilWrtProfileInt(c.section, c.key, 9), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilDeleteProfileKey(c.section, c.key), UTIL_ERR_SYSTEM);
        // Every entry is still there, and no section or branch key took a value.
        EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "Interval")), std::string("keep"));
        EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Entry("Shared", "Session", "Name")), std::string("keep"));
        EXPECT_EQ(RegDefault(HKEY_CURRENT_USER, Entry("Shared", "Window Placement/Main", "Left")),
                  std::string("keep"));
        for (const char *section : {"Device", "Session", "Missing Section"})
            EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\" + section), std::nullopt) << section;
        EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Branch("Shared")), std::nullopt);
        EXPECT_EQ(RegDefault(HKEY_CURRENT_USER, Branch("Shared") + "\\Window Placement/Main"), std::nullopt);
    }
    // An empty section name is refused before it is routed, so it is never recorded.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\Missing Section"));
    // A null key still tests the section itself.
    EXPECT_EQ(ZvsUtilProfileKeyExist("Device", NULL), 1);
}

TEST(PlatformTest, TheAnswerMatchesTheFamilyAndNeverChanges)
{
    // The *_9x.exe build must really run as a 9x-family program, or half of these
    // tests would check nothing.
    bool nineX = ProgramPath().find("_9x.exe") != std::string::npos;
    EXPECT_EQ(NtFamily(), !nineX);
    WORD first = ZvsUtilIsNT();
    EXPECT_EQ(first, NtFamily() ? 1 : 0);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(ZvsUtilIsNT(), first);
}

}  // namespace
}  // namespace zvs

namespace zvs {
namespace {

TEST(ConfigExports, TheElevenOperationsAreExportedByNameAndOrdinal)
{
    std::vector<ZvsExportEntry> run = ListedRun("ZvsUtilReadProfileStr", "ZvsUtilZvFixAllRegKeys");
    ASSERT_EQ(run.size(), 11u);
    ExpectExportedByNameAndOrdinal(run);
}

// Platform calls made to fail once they are reached, to see each failure reported.
TEST_F(Profile, FailedPlatformCallsAreReportedAndCreatedKeysStay)
{
    OwnIni("Public", "ZvsTest.Fail");
    {
        SeamTable seam{SeamRow("KERNEL32.dll", "WritePrivateProfileStringA", &WritePrivateProfileStringA)
                           .Fail(Fault::Every())};
        ASSERT_TRUE(seam.ok());
        EXPECT_EQ(ZvsUtilWrtProfileString("Public", "ZvsTest.Fail", "x"), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilDeleteProfileKey("Public", "ZvsTest.Fail"), UTIL_ERR_SYSTEM);
    }
    {
        SeamTable seam{SeamRow("ADVAPI32.dll", "RegCreateKeyExA", &RegCreateKeyExA)
                           .Returning(ERROR_ACCESS_DENIED)
                           .Fail(Fault::Every())};
        ASSERT_TRUE(seam.ok());
        EXPECT_EQ(ZvsUtilWrtProfileString("Device", "K", "x"), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilDeleteProfileKey("Device", "K"), UTIL_ERR_SYSTEM);
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, Base()));
    }
    {
        SeamTable seam{SeamRow("ADVAPI32.dll", "RegSetValueA", &RegSetValueA)
                           .Returning(ERROR_ACCESS_DENIED)
                           .Fail(Fault::Every())};
        ASSERT_TRUE(seam.ok());
        EXPECT_EQ(ZvsUtilWrtProfileString("Device", "K", "x"), UTIL_ERR_SYSTEM);
        EXPECT_EQ(ZvsUtilWrtProfileInt("Device", "K", 5), UTIL_ERR_SYSTEM);
        EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, Branch("Shared") + "\\Device"));
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "K")));
    }
    ASSERT_EQ(ZvsUtilWrtProfileString("Device", "K", "x"), UTIL_OK);
    {
        // A 9x program on the NT family's registry deletes through the UTF-16 call.
        SeamTable seam{SeamRow("ADVAPI32.dll", "RegDeleteKeyA", &RegDeleteKeyA)
                           .Returning(ERROR_ACCESS_DENIED)
                           .Fail(Fault::Every()),
                       SeamRow("ADVAPI32.dll", "RegDeleteKeyW", &RegDeleteKeyW)
                           .Returning(ERROR_ACCESS_DENIED)
                           .Fail(Fault::Every())};
        ASSERT_TRUE(seam.ok());
        EXPECT_EQ(ZvsUtilDeleteProfileKey("Device", "K"), UTIL_ERR_SYSTEM);
    }
    EXPECT_EQ(RegDefault(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "K")), std::string("x"));
}

}  // namespace
}  // namespace zvs
