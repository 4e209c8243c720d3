// Debug tracing against the real registry, files, mailslots and processes of the test
// prefix: the settings, the log file, the viewer and its marker mutex, the line format,
// and the allocator's failure lines that go through it.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "debug_keys.h"
#include "handle_ledger.h"
#include "key_access.h"
#include "seam_table.h"
#include "peers/peer.h"
#include "testutil.h"
#include "zvsutil.h"

namespace {

using zvs::kCommonKey;
using zvs::kDebugKey;
using zvs::kViewerMailslots;
const char kStampPattern[] = "\\[[ 12][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}\\]: ";

struct Switch {
    const char *name;
    DWORD value;
};

// A number setting that is not written at all.
const std::optional<DWORD> kAbsent;

// Writes the debug settings: the program folder (empty for none), the master switch
// and level (each a number, or kAbsent) and the module switches.
void WriteSettings(const std::string &folder, std::optional<DWORD> master, std::optional<DWORD> level,
                   const std::vector<Switch> &modules = {})
{
    zvs::RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, kCommonKey);
    if (!folder.empty())
        zvs::RegSetString(HKEY_LOCAL_MACHINE, kCommonKey, "ProgramFolder", folder);
    if (master)
        zvs::RegSetDword(HKEY_LOCAL_MACHINE, kDebugKey, "Zvdbwin", *master);
    if (level)
        zvs::RegSetDword(HKEY_LOCAL_MACHINE, kDebugKey, "level", *level);
    for (const Switch &s : modules)
        zvs::RegSetDword(HKEY_LOCAL_MACHINE, kDebugKey, s.name, s.value);
}

// Every test starts and ends with no settings and tracing switched off in this process.
class Trace : public testing::Test {
protected:
    void SetUp() override { Off(); }
    void TearDown() override { Off(); }
    static void Off()
    {
        zvs::RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, zvs::kSuiteKey);
        ZvsUtilDebugInitialize(UTIL_DBG_ALL, "TraceOff");
    }
};

std::string LogOf(const std::string &folder, const std::string &module)
{
    return folder + "\\" + module + ".log";
}

// Strips and checks the time stamp of every line; returns the messages.
std::vector<std::string> Messages(const std::string &text)
{
    std::vector<std::string> out;
    const std::regex stamp(kStampPattern);
    for (const std::string &line : zvs::SplitLines(text)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, stamp) && m.position(0) == 0) << "bad line: " << line;
        out.push_back(line.size() >= 16 ? line.substr(16) : line);
    }
    return out;
}

struct TraceCall {
    WORD bits;
    WORD level;
};

// How a row stores the master switch "Zvdbwin".
enum class Master {
    kNoDebugKey,  // no Debug key at all, so no switch either
    kOne,         // the number 1: on
    kTwo,         // the number 2
    kTextOne,     // the text "1" instead of a number
};

// Where a row's traces land.
enum class Output { kNowhere, kOwnLog, kEarlierLog };

struct MatrixRow {
    const char *label;
    Master master;
    std::optional<DWORD> level;  // kAbsent: no "level" value
    std::vector<Switch> modules;
    WORD initBit;
    Output output;
    std::vector<TraceCall> calls;
    std::vector<int> written;  // indexes into calls
};

// Each row first opens a log in an "earlier" folder with everything switched on, then
// initialises with its own settings. A row whose initialisation opens nothing keeps
// writing to the earlier log, as a client's later traces do.
TEST_F(Trace, SettingsMatrix)
{
    const std::vector<Switch> kAllOn = {{"ZvTrans", 1}, {"PortMon", 1}, {"ZvsMgr", 1}, {"Netsrv", 1}};
    const std::vector<Switch> kPortMon = {{"PortMon", 1}};
    const MatrixRow kRows[] = {
        {.label = "no debug key",
         .master = Master::kNoDebugKey,
         .level = kAbsent,
         .modules = {},
         .initBit = 0x0100,
         .output = Output::kNowhere,
         .calls = {{0xFFFF, 9}},
         .written = {}},
        {.label = "master 2 with modules on",
         .master = Master::kTwo,
         .level = kAbsent,
         .modules = kAllOn,
         .initBit = 0x0100,
         .output = Output::kNowhere,
         .calls = {{0xFFFF, 9}},
         .written = {}},
        {.label = "master as text counts as off",
         .master = Master::kTextOne,
         .level = kAbsent,
         .modules = kPortMon,
         .initBit = 0x0100,
         .output = Output::kNowhere,
         .calls = {{0x0100, 9}},
         .written = {}},
        {.label = "PortMon alone",
         .master = Master::kOne,
         .level = kAbsent,
         .modules = kPortMon,
         .initBit = 0x0100,
         .output = Output::kOwnLog,
         .calls = {{0x0008, 0}, {0x0108, 0}, {0xFFFF, 0}, {0x0100, 0}},
         .written = {1, 2, 3}},
        {.label = "level 3",
         .master = Master::kOne,
         .level = 3,
         .modules = kPortMon,
         .initBit = 0x0100,
         .output = Output::kOwnLog,
         .calls = {{0x0100, 2}, {0x0100, 3}, {0x0100, 4}},
         .written = {1, 2}},
        {.label = "level absent passes level 0",
         .master = Master::kOne,
         .level = kAbsent,
         .modules = kPortMon,
         .initBit = 0x0100,
         .output = Output::kOwnLog,
         .calls = {{0x0100, 0}},
         .written = {0}},
        {.label = "level with high bits",
         .master = Master::kOne,
         .level = 0x00010003,
         .modules = kPortMon,
         .initBit = 0x0100,
         .output = Output::kOwnLog,
         .calls = {{0x0100, 2}, {0x0100, 3}, {0x0100, 0xFFFF}},
         .written = {1, 2}},
        {.label = "level 0x10000 acts as 0",
         .master = Master::kOne,
         .level = 0x10000,
         .modules = kPortMon,
         .initBit = 0x0100,
         .output = Output::kOwnLog,
         .calls = {{0x0100, 0}},
         .written = {0}},
        {.label = "two module switches",
         .master = Master::kOne,
         .level = kAbsent,
         .modules = {{"ZvTrans", 1}, {"Netsrv", 1}},
         .initBit = 0x0001,
         .output = Output::kOwnLog,
         .calls = {{0x0001, 0}, {0x2000, 0}, {0x0002, 0}, {0x4000, 0}, {0xC000, 0}},
         .written = {0, 1}},
        {.label = "module value 2 is off",
         .master = Master::kOne,
         .level = kAbsent,
         .modules = {{"ZvTrans", 2}, {"PortMon", 1}},
         .initBit = 0x0001,
         .output = Output::kEarlierLog,
         .calls = {{0x0001, 0}, {0x0100, 0}},
         .written = {1}},
        {.label = "init bit not switched on",
         .master = Master::kOne,
         .level = kAbsent,
         .modules = kPortMon,
         .initBit = 0x0008,
         .output = Output::kEarlierLog,
         .calls = {{0x0008, 0}, {0x0100, 0}},
         .written = {1}},
    };
    int index = 0;
    for (const MatrixRow &row : kRows) {
        SCOPED_TRACE(row.label);
        std::string dir = zvs::FreshDir("matrix" + std::to_string(index));
        std::string earlier = dir + "\\earlier";
        CreateDirectoryA(earlier.c_str(), NULL);
        std::string module = "Matrix" + std::to_string(index++);

        WriteSettings(earlier, 1, kAbsent, {{"ZvTrans", 1}, {"PortMon", 1}, {"ZvsMgr", 1}});
        ZvsUtilDebugInitialize(0x0001, module.c_str());
        ASSERT_TRUE(zvs::FileExists(LogOf(earlier, module)));

        switch (row.master) {
        case Master::kNoDebugKey:
            WriteSettings(dir, kAbsent, kAbsent);
            break;
        case Master::kOne:
            WriteSettings(dir, 1, row.level, row.modules);
            break;
        case Master::kTwo:
            WriteSettings(dir, 2, row.level, row.modules);
            break;
        case Master::kTextOne:
            WriteSettings(dir, kAbsent, row.level, row.modules);
            zvs::RegSetString(HKEY_LOCAL_MACHINE, kDebugKey, "Zvdbwin", "1");
            break;
        }
        ZvsUtilDebugInitialize(row.initBit, module.c_str());
        EXPECT_EQ(zvs::FileExists(LogOf(dir, module)), row.output == Output::kOwnLog);
        for (size_t i = 0; i < row.calls.size(); i++)
            ZvsUtilDebugTrace(row.calls[i].bits, row.calls[i].level, "call %d\n", (int)i);

        std::vector<std::string> expected;
        for (int i : row.written)
            expected.push_back("call " + std::to_string(i));
        std::vector<std::string> own = Messages(zvs::ReadFileText(LogOf(dir, module)));
        std::vector<std::string> early = Messages(zvs::ReadFileText(LogOf(earlier, module)));
        EXPECT_EQ(own, row.output == Output::kOwnLog ? expected : std::vector<std::string>{});
        EXPECT_EQ(early, row.output == Output::kEarlierLog ? expected : std::vector<std::string>{});
    }
}

TEST_F(Trace, EachModuleValueSetsItsBit)
{
    const Switch kSwitches[] = {{"ZvTrans", 0x0001}, {"ZvActCmd", 0x0002}, {"MfdActif", 0x0004},
                            {"ZvsMgr", 0x0008},  {"ZvRpSys", 0x0010},  {"Zvornif", 0x0020},
                            {"Monitor", 0x0040}, {"ZvEnum", 0x0080},   {"PortMon", 0x0100},
                            {"ZvPrint", 0x0200}, {"ZvornMon", 0x0400}, {"ZvAdtlws", 0x0800},
                            {"Netos32", 0x1000}, {"Netsrv", 0x2000}};
    std::string dir = zvs::FreshDir("modules");
    for (const Switch &s : kSwitches) {
        SCOPED_TRACE(s.name);
        std::string module = std::string("Mod") + s.name;
        WriteSettings(dir, 1, kAbsent, {{s.name, 1}});
        ZvsUtilDebugInitialize((WORD)s.value, module.c_str());
        ZvsUtilDebugTrace((WORD)(~s.value & 0xFFFF), 0, "other\n");
        ZvsUtilDebugTrace((WORD)s.value, 0, "mine\n");
        EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, module))), std::vector<std::string>{"mine"});
    }
}

TEST_F(Trace, FilteredLinesTouchNeitherClockNorFormatter)
{
    // Counts the calls that the trace path makes to the clock and the formatter.
    zvs::SeamTable seam{
        zvs::SeamRow("KERNEL32.dll", "GetLocalTime", &GetLocalTime),
        zvs::SeamRow("USER32.dll", "wvsprintfA", &wvsprintfA),
    };
    ASSERT_TRUE(seam.ok());

    ZvsUtilDebugTrace(UTIL_DBG_ALL, 5, "tracing is off %d\n", 1);  // switched off in SetUp
    std::string dir = zvs::FreshDir("filtered");
    WriteSettings(dir, 1, 3, {{"ZvsMgr", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVSMGR, "Filtered");
    ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 5, "other module %d\n", 2);
    ZvsUtilDebugTrace(UTIL_DBG_ZVSMGR, 2, "level too low %d\n", 3);
    EXPECT_EQ(seam.calls("GetLocalTime"), 0);
    EXPECT_EQ(seam.calls("wvsprintfA"), 0);

    ZvsUtilDebugTrace(UTIL_DBG_ZVSMGR, 3, "passes %d\n", 4);
    EXPECT_EQ(seam.calls("GetLocalTime"), 1);
    EXPECT_EQ(seam.calls("wvsprintfA"), 1);
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "Filtered"))), std::vector<std::string>{"passes 4"});
}

TEST_F(Trace, TimeStampAndMessageFormat)
{
    // The clock the library reads is set by each row.
    SYSTEMTIME fixedTime = {};
    zvs::SeamTable seam{
        zvs::SeamRow("KERNEL32.dll", "GetLocalTime", &GetLocalTime).StandIn([&](SYSTEMTIME *out) { *out = fixedTime; }),
    };
    ASSERT_TRUE(seam.ok());

    const struct Row {
        WORD h, m, s, ms;
        const char *stamp;
    } kRows[] = {
        {13, 2, 9, 5, "[13:02:09.005]: "},
        {0, 0, 0, 0, "[ 0:00:00.000]: "},
        {9, 5, 7, 42, "[ 9:05:07.042]: "},
        {23, 59, 59, 999, "[23:59:59.999]: "},
    };
    std::string dir = zvs::FreshDir("stamp");
    WriteSettings(dir, 1, kAbsent, {{"Monitor", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_MONITOR, "Stamp");
    std::string expected;
    for (const Row &row : kRows) {
        fixedTime = SYSTEMTIME{};
        fixedTime.wHour = row.h;
        fixedTime.wMinute = row.m;
        fixedTime.wSecond = row.s;
        fixedTime.wMilliseconds = row.ms;
        ZvsUtilDebugTrace(UTIL_DBG_MONITOR, 0, "%s=%d 0x%x %c\n", "args", -12, 0xBEEF, 'z');
        expected += std::string(row.stamp) + "args=-12 0xbeef z\n";
    }
    // Nothing is added after the message: a format without a line feed runs on.
    ZvsUtilDebugTrace(UTIL_DBG_MONITOR, 0, "no line feed");
    expected += std::string("[23:59:59.999]: ") + "no line feed";
    EXPECT_EQ(zvs::ReadFileText(LogOf(dir, "Stamp")), expected);
}

TEST_F(Trace, LongMessagesAreCutAt1023Characters)
{
    std::string dir = zvs::FreshDir("cut");
    WriteSettings(dir, 1, kAbsent, {{"ZvPrint", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVPRINT, "Cut");
    for (size_t length : {1022u, 1023u, 1024u, 1500u, 4000u}) {
        std::string body(length, 'a' + (char)(length % 26));
        ZvsUtilDebugTrace(UTIL_DBG_ZVPRINT, 0, "%s", body.c_str());
    }
    std::string text = zvs::ReadFileText(LogOf(dir, "Cut"));
    // No line feeds: split on the stamps instead.
    std::regex stamp(kStampPattern);
    std::vector<size_t> lengths;
    for (std::sregex_token_iterator it(text.begin(), text.end(), stamp, -1), end; it != end; ++it) {
        if (it->length() > 0)
            lengths.push_back((size_t)it->length());
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{1022, 1023, 1023, 1023, 1023}));
    EXPECT_EQ(text.size(), 5 * 16 + 1022 + 4 * 1023u);
}

TEST_F(Trace, NullNameKeepsTheEarlierInitialisation)
{
    std::string dir = zvs::FreshDir("nullname");
    WriteSettings(dir, 1, kAbsent, {{"ZvEnum", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, "Kept");
    zvs::RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, kCommonKey);
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, NULL);
    ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "still here\n");
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "Kept"))), std::vector<std::string>{"still here"});
}

TEST_F(Trace, LongModuleNamesAreCutTo31Characters)
{
    std::string dir = zvs::FreshDir("longname");
    WriteSettings(dir, 1, kAbsent, {{"ZvEnum", 1}});
    std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh";
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, name.c_str());
    ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "cut\n");
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, name.substr(0, 31)))), std::vector<std::string>{"cut"});
    EXPECT_FALSE(zvs::FileExists(LogOf(dir, name)));
}

TEST_F(Trace, PathsThatDoNotFitAreNotBuilt)
{
    // A folder of 250 characters leaves no room for "\Zvdbwin.exe" or "\<module>.log".
    std::string folder = "C:\\" + std::string(247, 'f');
    WriteSettings(folder, 1, kAbsent, {{"ZvEnum", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, "Overlong");
    ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "dropped\n");  // no log: must not crash
    // A folder that fits only the viewer path still gets no log file built.
    std::string dir = zvs::FreshDir("fitting");
    std::string padded = dir + "\\" + std::string(240 - dir.size(), 'p');
    ASSERT_TRUE(CreateDirectoryA(padded.c_str(), NULL));
    WriteSettings(padded, 1, kAbsent, {{"ZvEnum", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, "ModuleNameTooLongForPath");
    ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "dropped\n");
    EXPECT_FALSE(zvs::FileExists(LogOf(padded, "ModuleNameTooLongForPath")));
}

// The temporary folder of a service can be one where every local user creates files, and
// another account could create the log there first and read it; so without a program
// folder no log is opened anywhere, and an earlier log gets no more lines either.
TEST_F(Trace, WithoutProgramFolderNoLogIsOpened)
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof(temp), temp);
    std::string log = std::string(temp, length) + "NoFolder.log";
    DeleteFileA(log.c_str());
    std::string dir = zvs::FreshDir("nofolder");
    WriteSettings(dir, 1, kAbsent, {{"ZvAdtlws", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVADTLWS, "NoFolder");
    WriteSettings("", 1, kAbsent, {{"ZvAdtlws", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVADTLWS, "NoFolder");
    ZvsUtilDebugTrace(UTIL_DBG_ZVADTLWS, 0, "nowhere\n");
    EXPECT_FALSE(zvs::FileExists(log));
    EXPECT_EQ(zvs::ReadFileText(LogOf(dir, "NoFolder")), "");
}

// The allocator's failure lines, through a real failing GlobalAlloc where the platform
// has one (32-bit: no 4 GiB block) and through the import seam where it has not.
TEST_F(Trace, AllocatorFailuresAreTracedAtLevelOne)
{
    static char notABlock[64];
    const DWORD kHugeSize = 0xFFFFFFF0u;
    const bool kRealFailure = sizeof(void *) == 4;
    const std::regex allocLine("\\*{10} MEMORY ERROR! GlobalAlloc\\(\\)\\. GetLastErr\\(([0-9]+)\\) \\*{9}");
    const std::regex freeLine("\\*{10} MEMORY ERROR! GlobalFree\\(([0-9a-f]+)\\)\\. GetLastErr\\(([0-9]+)\\) \\*{9}");

    for (DWORD level : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::string dir = zvs::FreshDir("alloc" + std::to_string(level));
        WriteSettings(dir, 1, level, {{"ZvRpSys", 1}});
        ZvsUtilDebugInitialize(UTIL_DBG_ZVRPSYS, "AllocFail");

        DWORD allocError;
        {
            std::optional<zvs::SeamTable> seam;
            if (!kRealFailure) {
                seam.emplace(zvs::SeamRow("KERNEL32.dll", "GlobalAlloc", &GlobalAlloc)
                                 .Fail(zvs::Fault::Every(ERROR_NOT_ENOUGH_MEMORY)));
                ASSERT_TRUE(seam->ok());
            }
            EXPECT_EQ(ZvsUtilMemAlloc(1, kHugeSize), nullptr);
            if (kRealFailure) {
                SetLastError(0);
                EXPECT_EQ(GlobalAlloc(GPTR, kHugeSize), nullptr);
            }
            allocError = kRealFailure ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        }
        SetLastError(0);
        EXPECT_EQ(GlobalFree(notABlock), (HGLOBAL)notABlock);
        DWORD freeError = GetLastError();
        EXPECT_EQ(ZvsUtilMemFree(notABlock), 0);

        std::vector<std::string> lines = Messages(zvs::ReadFileText(LogOf(dir, "AllocFail")));
        if (level >= 2) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[0], m, allocLine)) << lines[0];
        EXPECT_EQ(std::stoul(m[1]), allocError);
        ASSERT_TRUE(std::regex_match(lines[1], m, freeLine)) << lines[1];
        EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), (unsigned long)(DWORD)(UINT_PTR)notABlock);
        EXPECT_EQ(std::stoul(m[2]), freeError);
    }
}

TEST_F(Trace, LogFileIsCreatedThenAppendedToByTheNextRun)
{
    std::string dir = zvs::FreshDir("tworuns");
    WriteSettings(dir, 1, kAbsent, {{"Netos32", 1}});
    ASSERT_FALSE(zvs::FileExists(LogOf(dir, "TwoRuns")));
    EXPECT_EQ(zvs::RunProgram("trace_peer.exe", "0x1000 TwoRuns 1 1 first"), (int)PEER_COMPLETED);
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "TwoRuns"))), std::vector<std::string>{"first t0 n0"});
    EXPECT_EQ(zvs::RunProgram("trace_peer.exe", "0x1000 TwoRuns 1 1 second"), (int)PEER_COMPLETED);
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "TwoRuns"))),
              (std::vector<std::string>{"first t0 n0", "second t0 n0"}));
}

TEST_F(Trace, ConcurrentWritersLoseNoLine)
{
    const int kProcesses = 2, kThreads = 4, kLines = 400;
    std::string dir = zvs::FreshDir("concurrent");
    WriteSettings(dir, 1, kAbsent, {{"Netsrv", 1}});
    std::vector<HANDLE> children;
    for (int p = 0; p < kProcesses; p++) {
        std::string args = "0x2000 Shared " + std::to_string(kLines) + " " + std::to_string(kThreads) + " p" +
                           std::to_string(p);
        HANDLE child = zvs::StartProgram("trace_peer.exe", args);
        ASSERT_NE(child, nullptr);
        children.push_back(child);
    }
    // This process writes into the same log at the same time.
    ZvsUtilDebugInitialize(UTIL_DBG_NETSRV, "Shared");
    for (int i = 0; i < kLines; i++)
        ZvsUtilDebugTrace(UTIL_DBG_NETSRV, 1, "self t0 n%d\n", i);
    for (HANDLE child : children) {
        EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(child, &code);
        EXPECT_EQ(code, PEER_COMPLETED);
        CloseHandle(child);
    }
    std::vector<std::string> got = Messages(zvs::ReadFileText(LogOf(dir, "Shared")));
    std::set<std::string> unique(got.begin(), got.end());
    EXPECT_EQ(got.size(), (size_t)(kProcesses * kThreads * kLines + kLines));
    EXPECT_EQ(unique.size(), got.size());
    for (int p = 0; p < kProcesses; p++)
        for (int t = 0; t < kThreads; t++)
            for (int i = 0; i < kLines; i += 97)
                EXPECT_TRUE(unique.count("p" + std::to_string(p) + " t" + std::to_string(t) + " n" +
                                         std::to_string(i)));
    printf("[ figures  ] %zu lines from %d processes and %d threads, none lost or mixed\n", got.size(),
           kProcesses + 1, kProcesses * kThreads + 1);
}

// Processes whose image is `path`, with handles that can be waited on.
std::vector<HANDLE> ProcessesRunning(const std::string &path)
{
    std::vector<HANDLE> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                                     FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        char image[MAX_PATH];
        DWORD size = sizeof(image);
        if (QueryFullProcessImageNameA(process, 0, image, &size) && lstrcmpiA(image, path.c_str()) == 0 &&
            WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            found.push_back(process);
        else
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

size_t CountAndClose(std::vector<HANDLE> processes)
{
    for (HANDLE p : processes)
        CloseHandle(p);
    return processes.size();
}

// Ends whatever a viewer test started, also when the test fails half-way: a process left
// waiting would hold the marker mutex and the runner's output pipe for minutes.
struct ViewerTestCleanup {
    std::string viewer;
    std::vector<HANDLE> events;  // set on the way out: holds and the viewers' quit
    std::vector<HANDLE> children;
    ~ViewerTestCleanup()
    {
        for (HANDLE e : events)
            SetEvent(e);
        for (HANDLE c : children) {
            if (WaitForSingleObject(c, 10000) != WAIT_OBJECT_0)
                TerminateProcess(c, 1);
            CloseHandle(c);
        }
        for (HANDLE p : ProcessesRunning(viewer)) {
            if (WaitForSingleObject(p, 10000) != WAIT_OBJECT_0)
                TerminateProcess(p, 1);
            CloseHandle(p);
        }
        for (HANDLE e : events)
            CloseHandle(e);
    }
};

HANDLE NewEvent(const char *name)
{
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, name);
    ResetEvent(event);
    return event;
}

TEST_F(Trace, ViewerStartsOncePerMarkerMutex)
{
    std::string dir = zvs::FreshDir("viewer");
    ViewerTestCleanup cleanup;
    cleanup.viewer = dir + "\\Zvdbwin.exe";
    ASSERT_TRUE(CopyFileA((zvs::ProgramDir() + "\\viewer_peer.exe").c_str(), cleanup.viewer.c_str(), FALSE));
    WriteSettings(dir, 1, kAbsent, {{"ZvActCmd", 1}});
    HANDLE quit = NewEvent("ZvsViewerPeerQuit");
    HANDLE ready = NewEvent("ZvsTracePeerReady"), hold = NewEvent("ZvsTracePeerHold");
    HANDLE readyAgain = NewEvent("ZvsTracePeerReadyAgain"), holdAgain = NewEvent("ZvsTracePeerHoldAgain");
    cleanup.events = {hold, holdAgain, quit, ready, readyAgain};
    const std::string kModule = "ViewerOnce";
    auto startsLines = [&] { return zvs::SplitLines(zvs::ReadFileText(dir + "\\starts.txt")); };
    auto viewers = [&] { return CountAndClose(ProcessesRunning(cleanup.viewer)); };

    // First process: initialises, starts the viewer, and stays alive holding the mutex.
    HANDLE first =
        zvs::StartProgram("trace_peer.exe", "0x0002 " + kModule + " 0 1 a ZvsTracePeerReady ZvsTracePeerHold");
    ASSERT_NE(first, nullptr);
    cleanup.children.push_back(first);
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(viewers(), 1u);
    ASSERT_TRUE(zvs::WaitUntil([&] { return startsLines().size() == 1; }));
    EXPECT_EQ(startsLines(), std::vector<std::string>{kModule});  // the command line is the name alone

    // Second process, while the first still runs: finds the mutex and starts nothing.
    EXPECT_EQ(zvs::RunProgram("trace_peer.exe", "0x0002 " + kModule + " 0 1 b"), (int)PEER_COMPLETED);
    EXPECT_EQ(viewers(), 1u);

    // Once nobody holds the mutex, the next traced initialisation starts it again.
    SetEvent(hold);
    EXPECT_EQ(WaitForSingleObject(first, 30000), WAIT_OBJECT_0);
    HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, zvs::MarkerOf(kModule).c_str());
    EXPECT_EQ(marker, nullptr) << "the marker mutex outlived every process that initialised";
    if (marker)
        CloseHandle(marker);
    HANDLE third = zvs::StartProgram("trace_peer.exe",
                                     "0x0002 " + kModule + " 0 1 c ZvsTracePeerReadyAgain ZvsTracePeerHoldAgain");
    ASSERT_NE(third, nullptr);
    cleanup.children.push_back(third);
    ASSERT_EQ(WaitForSingleObject(readyAgain, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(viewers(), 2u) << "starts so far: " << zvs::ReadFileText(dir + "\\starts.txt");
    EXPECT_TRUE(zvs::WaitUntil([&] { return startsLines().size() == 2; }))
        << "starts: " << zvs::ReadFileText(dir + "\\starts.txt");
}

// What a program wrote for its debugger, seen by a debugger loop on this thread.
struct DebuggedRun {
    bool ended = false;  // its exit was seen
    DWORD exitCode = 0;
    std::vector<std::string> strings;  // its debug strings, in order
};

// Runs a program of the bin folder as the debuggee of this thread and collects its debug
// strings. A program still running after `timeoutMs` fails the test and is ended.
DebuggedRun RunUnderDebugger(const std::string &exe, const std::string &args, DWORD timeoutMs = 30000)
{
    DebuggedRun run;
    std::string text = "\"" + zvs::ProgramDir() + "\\" + exe + "\" " + args;
    std::vector<char> commandLine(text.begin(), text.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, commandLine.data(), NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot debug " << exe << ": error " << GetLastError();
        return run;
    }
    const DWORD start = GetTickCount();
    bool ended = false;
    while (!run.ended) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 250)) {
            DWORD elapsed = GetTickCount() - start;
            if (!ended && elapsed > timeoutMs) {
                ADD_FAILURE() << exe << " " << args << " ran past " << timeoutMs << " ms under the debugger";
                TerminateProcess(process.hProcess, 1);
                ended = true;
            }
            if (elapsed > timeoutMs + 10000)
                break;  // not even its end was reported: give it up
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO &info = event.u.DebugString;
            std::vector<char> bytes(info.nDebugStringLength * (info.fUnicode ? 2 : 1) + 2, '\0');
            SIZE_T read = 0;
            ReadProcessMemory(process.hProcess, info.lpDebugStringData, bytes.data(), bytes.size() - 2, &read);
            if (info.fUnicode) {
                std::string narrow;
                for (SIZE_T i = 0; i + 1 < read && (bytes[i] || bytes[i + 1]); i += 2)
                    narrow += bytes[i + 1] ? '?' : bytes[i];
                run.strings.push_back(narrow);
            } else {
                run.strings.push_back(std::string(bytes.data()));
            }
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The first breakpoint is the loader's; every other exception is the program's.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.ended = true;
            run.exitCode = event.u.ExitProcess.dwExitCode;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// The note the library leaves for a debugger when it starts the viewer. Peers and people
// who debug a program of the suite watch for it, so its words are pinned.
const char kViewerStartNote[] = "GetLastError() != ERROR_ALREADY_EXISTS";

// The initialisation that starts the viewer tells the program's debugger so, once; one
// that starts none (its marker mutex exists, or the module is switched off) says nothing.
TEST_F(Trace, StartingTheViewerIsNotedForADebugger)
{
    const struct {
        const char *label;
        const char *module;
        const char *bit;
        bool holdMarker;  // this process holds the module's marker mutex during the run
        size_t notes;     // the note's count, and the viewers started
    } kRows[] = {
        {"the viewer is started", "NotedStart", "0x0002", false, 1},
        {"the marker mutex exists", "NotedMarker", "0x0002", true, 0},
        {"the module is switched off", "NotedOff", "0x0004", false, 0},
    };
    std::string dir = zvs::FreshDir("debugnote");
    ViewerTestCleanup cleanup;
    cleanup.viewer = dir + "\\Zvdbwin.exe";
    ASSERT_TRUE(CopyFileA((zvs::ProgramDir() + "\\viewer_peer.exe").c_str(), cleanup.viewer.c_str(), FALSE));
    WriteSettings(dir, 1, kAbsent, {{"ZvActCmd", 1}});
    HANDLE quit = NewEvent("ZvsViewerPeerQuit");
    cleanup.events = {quit};
    auto starts = [&] { return zvs::SplitLines(zvs::ReadFileText(dir + "\\starts.txt")); };
    size_t startsBefore = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        struct HeldMarker {
            HANDLE mutex = NULL;
            ~HeldMarker()
            {
                if (mutex)
                    CloseHandle(mutex);
            }
        } marker;
        if (row.holdMarker) {
            marker.mutex = CreateMutexA(NULL, FALSE, zvs::MarkerOf(row.module).c_str());
            ASSERT_NE(marker.mutex, nullptr);
        }
        DebuggedRun run = RunUnderDebugger("trace_peer.exe", std::string(row.bit) + " " + row.module + " 0 1 d");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, (DWORD)PEER_COMPLETED);
        EXPECT_EQ((size_t)std::count(run.strings.begin(), run.strings.end(), kViewerStartNote), row.notes);
        if (row.notes > 0) {
            EXPECT_TRUE(zvs::WaitUntil([&] { return starts().size() == startsBefore + row.notes; }));
        }
        EXPECT_EQ(starts().size(), startsBefore + row.notes) << zvs::ReadFileText(dir + "\\starts.txt");
        startsBefore = starts().size();
    }
}

const char kMailslots[] = "\\\\.\\mailslot\\";

// Serves a module's mailslot in this process, as the viewer would, or any other
// mailslot of the machine given its folder.
struct Mailslot {
    HANDLE slot;
    explicit Mailslot(const std::string &module, const char *folder = kViewerMailslots)
    {
        slot = CreateMailslotA((folder + module).c_str(), 0, 2000, NULL);
    }
    ~Mailslot() { CloseHandle(slot); }
    std::vector<std::string> Read()
    {
        std::vector<std::string> messages;
        DWORD next = 0, count = 0;
        while (GetMailslotInfo(slot, NULL, &next, &count, NULL) && next != MAILSLOT_NO_MESSAGE) {
            std::string message(next, '\0');
            DWORD got = 0;
            if (!ReadFile(slot, &message[0], next, &got, NULL))
                break;
            message.resize(got);
            messages.push_back(message);
        }
        return messages;
    }
};

TEST_F(Trace, WithTheViewerInstalledLinesGoToTheMailslotOnly)
{
    // Any file or folder of the viewer's name counts as installed; a folder cannot be
    // started, so no viewer process competes with this test for the mailslot.
    std::string dir = zvs::FreshDir("mailslot");
    ASSERT_TRUE(CreateDirectoryA((dir + "\\Zvdbwin.exe").c_str(), NULL));
    WriteSettings(dir, 1, kAbsent, {{"PortMon", 1}});
    const std::string kModule = "SlotModule";
    Mailslot slot(kModule);
    ASSERT_NE(slot.slot, INVALID_HANDLE_VALUE);

    // Initialised with a bit that is not switched on: nothing opened or started, yet
    // lines of the switched-on module still reach the viewer.
    ZvsUtilDebugInitialize(UTIL_DBG_ZVSMGR, kModule.c_str());
    ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "one %d\n", 1);
    ZvsUtilDebugTrace(UTIL_DBG_ZVSMGR, 0, "dropped\n");
    ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "%s", std::string(3000, 'q').c_str());
    std::vector<std::string> got = slot.Read();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Messages(got[0]), std::vector<std::string>{"one 1"});
    EXPECT_EQ(got[0].back(), '\n');
    EXPECT_EQ(got[1].size(), 16 + 1023u);  // sent without its terminator
    EXPECT_FALSE(zvs::FileExists(LogOf(dir, kModule)));

    ZvsUtilDebugInitialize(UTIL_DBG_PORTMON, kModule.c_str());
    ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "two\n");
    EXPECT_EQ(slot.Read().size(), 1u);
    EXPECT_FALSE(zvs::FileExists(LogOf(dir, kModule)));
}

TEST_F(Trace, WithTheViewerInstalledButNotRunningLinesAreLost)
{
    std::string dir = zvs::FreshDir("noviewer");
    ASSERT_TRUE(CreateDirectoryA((dir + "\\Zvdbwin.exe").c_str(), NULL));
    WriteSettings(dir, 1, kAbsent, {{"PortMon", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_PORTMON, "Unserved");
    ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "lost\n");
    EXPECT_FALSE(zvs::FileExists(LogOf(dir, "Unserved")));
    // The next line tries the mailslot again and reaches a viewer that came up since.
    Mailslot slot("Unserved");
    ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "found\n");
    EXPECT_EQ(slot.Read().size(), 1u);
}

bool MailslotServed(const std::string &module)
{
    HANDLE h = CreateFileA((kViewerMailslots + module).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

TEST_F(Trace, TheRealViewerShowsAndStoresLines)
{
    std::string dir = zvs::FreshDir("realviewer");
    std::string out = dir + "\\seen.txt";
    HANDLE viewer = zvs::StartProgram("Zvdbwin.exe", "--out " + out + " RealView");
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(zvs::WaitUntil([] { return MailslotServed("RealView"); }));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\Zvdbwin.exe").c_str(), NULL));
    WriteSettings(dir, 1, kAbsent, {{"ZvornMon", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVORNMON, "RealView");
    for (int i = 0; i < 3; i++)
        ZvsUtilDebugTrace(UTIL_DBG_ZVORNMON, 0, "viewed %d\n", i);
    EXPECT_TRUE(zvs::WaitUntil([&] { return zvs::SplitLines(zvs::ReadFileText(out)).size() == 3; }));
    EXPECT_EQ(Messages(zvs::ReadFileText(out)), (std::vector<std::string>{"viewed 0", "viewed 1", "viewed 2"}));
    TerminateProcess(viewer, 0);
    WaitForSingleObject(viewer, 10000);
    CloseHandle(viewer);
}

TEST_F(Trace, TheRealViewerStartedByTheLibraryServesItsModule)
{
    std::string dir = zvs::FreshDir("startedviewer");
    std::string viewer = dir + "\\Zvdbwin.exe";
    ASSERT_TRUE(CopyFileA((zvs::ProgramDir() + "\\Zvdbwin.exe").c_str(), viewer.c_str(), FALSE));
    WriteSettings(dir, 1, kAbsent, {{"ZvornMon", 1}});
    // A child initialises, so that this process holds no marker mutex of that name.
    EXPECT_EQ(zvs::RunProgram("trace_peer.exe", "0x0400 LibStarted 0 1 x"), (int)PEER_COMPLETED);
    EXPECT_TRUE(zvs::WaitUntil([] { return MailslotServed("LibStarted"); }));
    for (HANDLE p : ProcessesRunning(viewer)) {
        TerminateProcess(p, 0);
        WaitForSingleObject(p, 10000);
        CloseHandle(p);
    }
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const std::string &root, const std::string &prefix = "")
{
    std::set<std::string> found;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((root + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        found.insert(prefix + name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            for (const std::string &inner : FilesBelow(root + "\\" + name, prefix + name + "\\"))
                found.insert(inner);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

// A program folder with the viewer installed as a folder of its name, which the system
// reports as present but cannot start, and the library's process starts counted: none
// of them starts anything.
struct CountedViewerFolder {
    std::string dir;
    zvs::SeamTable starts{
        zvs::SeamRow("KERNEL32.dll", "CreateProcessA", &CreateProcessA).Fail(zvs::Fault::Every(ERROR_FILE_NOT_FOUND)),
    };
    explicit CountedViewerFolder(const std::string &tag) : dir(zvs::FreshDir(tag))
    {
        CreateDirectoryA((dir + "\\Zvdbwin.exe").c_str(), NULL);
    }
    long viewerStarts() const { return starts.calls("CreateProcessA"); }
};

// The handles this process holds (handle_ledger.h).
DWORD HandleCount()
{
    DWORD count = zvs::ProcessHandleCount();
    EXPECT_GT(count, 0u);
    return count;
}

// Module names that would name a file, mailslot or mutex other than the module's own.
// Each initialisation with one leaves tracing off: no file appears anywhere, no viewer
// is asked for, no mutex is made, and no line reaches any mailslot or an earlier log.
TEST_F(Trace, HostileModuleNamesLeaveTracingOff)
{
    const struct {
        const char *label;
        std::string name;
    } kRows[] = {
        {"parent folder", "..\\escaped"},
        {"another program's mailslot", "..\\victim"},
        {"backslash into a subfolder", "sub\\inner"},
        {"slash into a subfolder", "sub/inner"},
        {"colon", "x:stream"},
        {"drive", "C:\\evil"},
        {"tab", "tab\there"},
        {"line feed", "line\nfeed"},
        {"escape sequence", "esc\x1b[2J"},
        {"delete", "del\x7f"},
        {"dot", "."},
        {"dot dot", ".."},
        {"empty", ""},
        {"backslash as the second byte of a double-byte character", "Hyou\x95\\"},
        {"serial port", "COM1"},
        {"null device, lower case", "nul"},
        {"console with a blank", "CON "},
        {"printer with a dot", "PRN.x"},
        {"console output", "CONOUT$"},
        {"port with a superscript digit", "LPT\xb9"},
        {"a dot at the end: the mailslot of ZvEnum", "ZvEnum."},
        {"a blank at the end", "ZvEnum "},
        {"dots and blanks at the end", "ZvEnum. ."},
        {"a dot at the end once cut", std::string(30, 'x') + ".tail"},
    };
    int index = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        // Log mode: the program folder sits one level below a folder of the test's own,
        // so that a log escaping upwards is still seen.
        std::string root = zvs::FreshDir("hostile" + std::to_string(index));
        std::string program = root + "\\program";
        ASSERT_TRUE(CreateDirectoryA(program.c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA((program + "\\sub").c_str(), NULL));
        WriteSettings(program, 1, kAbsent, {{"ZvEnum", 1}});
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, "Earlier");
        std::set<std::string> before = FilesBelow(root);
        DWORD handles = HandleCount();
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, row.name.c_str());
        EXPECT_LE(HandleCount(), handles) << "a log or a device was opened";
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "after\n");
        EXPECT_EQ(FilesBelow(root), before);
        EXPECT_EQ(zvs::ReadFileText(LogOf(program, "Earlier")), "");

        // Viewer mode: every mailslot the name could reach is served here.
        CountedViewerFolder viewer("hostileviewer" + std::to_string(index++));
        ASSERT_TRUE(viewer.starts.ok());
        WriteSettings(viewer.dir, 1, kAbsent, {{"ZvEnum", 1}});
        // The mailslot the system makes of the name: cut, and without dots and blanks at
        // its end.
        std::string reached = row.name.substr(0, 31);
        while (!reached.empty() && (reached.back() == '.' || reached.back() == ' '))
            reached.pop_back();
        Mailslot victim("victim", kMailslots), folder("Zvdbwin", kMailslots), own(row.name),
            stripped(reached.empty() ? "Zvdbwin" : reached);
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, row.name.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "after\n");
        EXPECT_EQ(viewer.viewerStarts(), 0);
        for (Mailslot *slot : {&victim, &folder, &own, &stripped}) {
            if (slot->slot != INVALID_HANDLE_VALUE) {
                EXPECT_EQ(slot->Read(), std::vector<std::string>{});
            }
        }
        for (const std::string &markerName : {row.name, zvs::MarkerOf(row.name)}) {
            if (markerName.empty())
                continue;
            HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, markerName.c_str());
            EXPECT_EQ(marker, nullptr) << "a marker mutex was made: " << markerName;
            if (marker)
                CloseHandle(marker);
        }
    }
}

// The cut to 31 bytes keeps whole characters: a double-byte character of code page 932
// whose first byte is the 31st is dropped whole, where a kept lead byte would join the
// "." of ".log" (or the terminator of the mailslot name) into one character.
TEST_F(Trace, TheCutNeverSplitsADoubleByteCharacter)
{
    const std::string pair = "\x82\xa0", kanji = "\x88\x9f";  // 0x9f is a lead byte, but here a trail
    const struct {
        const char *label;
        std::string name, kept;
    } kRows[] = {
        {"lead byte at the 31st byte", std::string(30, 'a') + pair + "tail", std::string(30, 'a')},
        {"pair ending at the 31st byte", std::string(29, 'b') + pair + "tail", std::string(29, 'b') + pair},
        {"single-byte katakana at the 31st byte", std::string(30, 'c') + "\xb1tail", std::string(30, 'c') + "\xb1"},
        {"pairs all the way", [&] { std::string s; for (int i = 0; i < 16; i++) s += pair; return s; }(),
         [&] { std::string s; for (int i = 0; i < 15; i++) s += pair; return s; }()},
        {"trail byte that is also a lead byte", std::string(29, 'd') + kanji + pair, std::string(29, 'd') + kanji},
        {"short name ending in a lone lead byte", "short\x82", "short"},
    };
    int index = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        std::string dir = zvs::FreshDir("dbcscut" + std::to_string(index++));
        WriteSettings(dir, 1, kAbsent, {{"ZvEnum", 1}});
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, row.name.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "kept whole\n");
        EXPECT_EQ(FilesBelow(dir), std::set<std::string>{row.kept + ".log"});
        EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, row.kept))), std::vector<std::string>{"kept whole"});
    }
}

// Another kind of object holding the module's name makes the marker mutex fail to be
// made. Nobody can then tell whether a viewer runs, so none is started; the lines still
// go to the mailslot, for a viewer that serves it.
TEST_F(Trace, AnotherObjectHoldingTheMarkerNameStartsNoViewer)
{
    const struct {
        const char *label;
        std::string name;
        HANDLE (*make)(const char *name);
    } kRows[] = {
        {"event", "MarkerIsEvent", [](const char *n) { return CreateEventA(NULL, TRUE, FALSE, n); }},
        {"semaphore", "MarkerIsSemaphore", [](const char *n) { return CreateSemaphoreA(NULL, 0, 1, n); }},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        CountedViewerFolder viewer(std::string("othermarker") + row.label);
        ASSERT_TRUE(viewer.starts.ok());
        WriteSettings(viewer.dir, 1, kAbsent, {{"Zvornif", 1}});
        HANDLE squatter = row.make(zvs::MarkerOf(row.name).c_str());
        ASSERT_NE(squatter, nullptr);
        Mailslot slot(row.name);
        ZvsUtilDebugInitialize(UTIL_DBG_ZVORNIF, row.name.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVORNIF, 0, "served\n");
        EXPECT_EQ(viewer.viewerStarts(), 0);
        EXPECT_EQ(slot.Read().size(), 1u);
        CloseHandle(squatter);
    }
}

// Re-initialising keeps the open log and the one marker mutex of each name instead of
// opening them again. A few handles of slack allow for the platform's own.
// Every key and file that an initialisation and its lines open is closed, but for what
// tracing keeps for the process's life on purpose: the log of the module and the marker
// mutex of a module whose viewer was asked for. Lines to the viewer open its mailslot for
// each line and close it again; a failed open of a settings key leaves nothing open.
TEST_F(Trace, InitialisationAndLinesCloseEverythingButWhatTheyKeep)
{
    const zvs::HandleLedger::Kept kLog = {"the module's log", "CreateFileA", 1};
    const zvs::HandleLedger::Kept kMarker = {"the marker mutex", "CreateMutexA", 1};
    const struct {
        const char *label;
        const char *viewer;       // "" for none, "folder" for a viewer that cannot start,
                                  // "peer" for the viewer peer
        const char *failing;      // an import that fails every call, or null
        const char *module;
        std::vector<zvs::HandleLedger::Kept> kept;
    } kCases[] = {
        {"lines to a log", "", nullptr, "LedgerLog", {kLog}},
        {"lines to a viewer's mailslot", "folder", nullptr, "LedgerSlot", {kMarker}},
        {"a viewer that starts", "peer", nullptr, "LedgerViewer", {kMarker}},
        {"a hostile module name", "", nullptr, "..\\Ledger", {}},
        {"settings keys that do not open", "", "RegOpenKeyExW", "LedgerNoKeys", {}},
        {"a log that does not open", "", "CreateFileA", "LedgerNoLog", {}},
        {"a marker that cannot be made", "folder", "CreateMutexA", "LedgerNoMarker", {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        std::string dir = zvs::FreshDir("ledger");
        ViewerTestCleanup cleanup;
        cleanup.viewer = dir + "\\Zvdbwin.exe";
        if (strcmp(c.viewer, "folder") == 0)
            ASSERT_TRUE(CreateDirectoryA(cleanup.viewer.c_str(), NULL));
        if (strcmp(c.viewer, "peer") == 0) {
            ASSERT_TRUE(CopyFileA((zvs::ProgramDir() + "\\viewer_peer.exe").c_str(), cleanup.viewer.c_str(), FALSE));
            cleanup.events.push_back(NewEvent("ZvsViewerPeerQuit"));
        }
        WriteSettings(dir, 1, kAbsent, {{"PortMon", 1}});
        std::optional<Mailslot> slot;
        if (strcmp(c.viewer, "peer") != 0)
            slot.emplace(c.module);
        {
            zvs::HandleLedger ledger;
            ASSERT_TRUE(ledger.ok());
            if (c.failing)
                ledger.seam().Fail(c.failing, zvs::Fault::Every(ERROR_ACCESS_DENIED));
            ZvsUtilDebugInitialize(UTIL_DBG_PORTMON, c.module);
            for (int i = 0; i < 3; i++)
                ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "line %d\n", i);
            if (strcmp(c.viewer, "peer") == 0)
                EXPECT_EQ(ledger.seam().calls("CreateProcessA"), 1) << "the viewer was started";
            switch (c.kept.size()) {
            case 0:
                EXPECT_TRUE(ledger.Balanced());
                break;
            default:
                EXPECT_TRUE(ledger.Balanced({c.kept[0]}));
                break;
            }
        }
        Off();
    }
    // Lines and initialisations of a module that keeps its log add no handle however
    // often they run.
    std::string dir = zvs::FreshDir("ledgerloop");
    WriteSettings(dir, 1, kAbsent, {{"PortMon", 1}});
    zvs::ExpectNoHandleGrowth("initialisations and lines", [] {
        ZvsUtilDebugInitialize(UTIL_DBG_PORTMON, "LedgerLoop");
        ZvsUtilDebugTrace(UTIL_DBG_PORTMON, 0, "line\n");
    });
}

TEST_F(Trace, ReinitialisingPilesUpNoHandles)
{
    const DWORD kSlack = 8;
    std::string dir = zvs::FreshDir("reinit");
    WriteSettings(dir, 1, kAbsent, {{"MfdActif", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "Reinit");
    ZvsUtilDebugTrace(UTIL_DBG_MFDACTIF, 0, "first\n");
    DWORD start = HandleCount();
    for (int i = 0; i < 1000; i++)
        ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "Reinit");
    EXPECT_LE(HandleCount(), start + kSlack) << "log handles";
    ZvsUtilDebugTrace(UTIL_DBG_MFDACTIF, 0, "last\n");
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "Reinit"))), (std::vector<std::string>{"first", "last"}));

    // With the viewer installed: one marker handle per name, however often each name
    // initialises and in whatever order.
    CountedViewerFolder viewer("reinitviewer");
    ASSERT_TRUE(viewer.starts.ok());
    WriteSettings(viewer.dir, 1, kAbsent, {{"MfdActif", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "ReinitMarkerA");
    ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "ReinitMarkerB");
    start = HandleCount();
    for (int i = 0; i < 500; i++) {
        ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "ReinitMarkerA");
        ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "ReinitMarkerB");
    }
    EXPECT_LE(HandleCount(), start + kSlack) << "marker handles";
    EXPECT_EQ(viewer.viewerStarts(), 2);

    // More names than the process remembers: still one handle for each.
    const int kNames = 24;
    viewer.starts.ResetCalls("CreateProcessA");
    start = HandleCount();
    for (int round = 0; round < 20; round++)
        for (int i = 0; i < kNames; i++)
            ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, ("ReinitMany" + std::to_string(i)).c_str());
    EXPECT_LE(HandleCount(), start + kNames + kSlack) << "marker handles of many names";
    EXPECT_EQ(viewer.viewerStarts(), kNames);

    std::vector<std::string> kept = {"ReinitMarkerA", "ReinitMarkerB"};
    for (int i = 0; i < kNames; i++)
        kept.push_back("ReinitMany" + std::to_string(i));
    for (const std::string &name : kept) {
        HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, zvs::MarkerOf(name).c_str());
        EXPECT_NE(marker, nullptr) << name << ": the marker must stay for the life of the process";
        if (marker)
            CloseHandle(marker);
    }
}

// Two traced modules with log files, initialised in turn again and again: the process
// keeps one handle per log, not one per initialisation. A log path of another spelling
// names the same file and gets the same handle.
TEST_F(Trace, AlternatingModulesPileUpNoLogHandles)
{
    const DWORD kSlack = 8;
    std::string dir = zvs::FreshDir("alternate");
    WriteSettings(dir, 1, kAbsent, {{"MfdActif", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "AlternateA");
    ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "AlternateB");
    DWORD start = HandleCount();
    for (int i = 0; i < 200; i++) {
        ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "AlternateA");
        ZvsUtilDebugTrace(UTIL_DBG_MFDACTIF, 0, "a%d\n", i);
        ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, "AlternateB");
        ZvsUtilDebugTrace(UTIL_DBG_MFDACTIF, 0, "b%d\n", i);
    }
    EXPECT_LE(HandleCount(), start + kSlack) << "log handles of two alternating modules";
    std::vector<std::string> a, b;
    for (int i = 0; i < 200; i++) {
        a.push_back("a" + std::to_string(i));
        b.push_back("b" + std::to_string(i));
    }
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "AlternateA"))), a);
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "AlternateB"))), b);

    // The same folder in other spellings, and the module in other cases: one file, one
    // handle, and every line in it. Sixteen spellings would be sixteen handles, each
    // kept for the life of the process, were they taken for sixteen logs.
    std::string upper = dir, slashed = dir;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return (char)toupper(c); });
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string kFolders[] = {dir, upper, slashed, upper};
    start = HandleCount();
    for (int i = 0; i < 100; i++) {
        std::string module = "alternatea";
        for (size_t c = 0; c < 4; c++)
            if (i & (1 << c))
                module[c] = (char)toupper(module[c]);
        WriteSettings(kFolders[(i >> 4) % 4], 1, kAbsent, {{"MfdActif", 1}});
        ZvsUtilDebugInitialize(UTIL_DBG_MFDACTIF, module.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_MFDACTIF, 0, "s%d\n", i);
    }
    EXPECT_LE(HandleCount(), start + kSlack) << "log handles of one file in many spellings";
    std::vector<std::string> lines = Messages(zvs::ReadFileText(LogOf(dir, "AlternateA")));
    EXPECT_EQ(lines.size(), 300u);
}

// The debug settings decide what a traced process starts and where it writes, so they are
// obeyed only when both keys are the administrators' alone. Each row gives one key an
// owner and an access list; a standard user's AccessCheck against it says whether another
// account may change the key, and the row says what that must be, so that the table
// checks the oracle as well. A loose key leaves tracing off: no viewer, no log.
TEST_F(Trace, SettingsAreTakenOnlyFromKeysOnlyAdministratorsCanChange)
{
    // The account this program runs as: an ordinary account as far as the key's owner
    // goes, as a standard user who made the key would be.
    std::string user;
    {
        HANDLE token;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        char buffer[256];
        DWORD size = sizeof(buffer);
        char *text = NULL;
        ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, size, &size));
        ASSERT_TRUE(ConvertSidToStringSidA(((TOKEN_USER *)buffer)->User.Sid, &text));
        user = text;
        LocalFree(text);
        CloseHandle(token);
    }
    const std::string kAdmins = "(A;;KA;;;SY)(A;;KA;;;BA)";
    const std::string kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const struct {
        const char *label;
        std::string sddl;  // empty: the key as the registry made it
        bool loose;
    } kRows[] = {
        {"as the registry makes it", "", false},
        {"the list a key below HKLM\\SOFTWARE inherits on Windows",
         "O:BAD:AI(A;CIID;KR;;;BU)(A;CIID;KA;;;BA)(A;CIID;KA;;;SY)(A;CIIOID;KA;;;CO)(A;CIID;KR;;;S-1-15-2-1)", false},
        {"owned by SYSTEM, administrators write, users read", "O:SYD:" + kAdmins + "(A;;KR;;;BU)", false},
        {"owned by TrustedInstaller, which may write it",
         "O:" + kTrustedInstaller + "D:" + kAdmins + "(A;;KA;;;" + kTrustedInstaller + ")(A;;KR;;;BU)", false},
        {"Authenticated Users may set values", "O:BAD:" + kAdmins + "(A;;0x2;;;AU)", true},
        {"Authenticated Users hold GENERIC_WRITE", "O:BAD:" + kAdmins + "(A;;GW;;;AU)", true},
        {"Authenticated Users may rewrite the list", "O:BAD:" + kAdmins + "(A;;WD;;;AU)", true},
        {"Users may create subkeys", "O:BAD:" + kAdmins + "(A;;0x4;;;BU)", true},
        {"Everyone has full control", "O:BAD:" + kAdmins + "(A;;KA;;;WD)", true},
        {"the store's list", "O:BAD:" + kAdmins + "(A;;0x3001f;;;AU)", true},
        {"a NULL access list", "O:BAD:NO_ACCESS_CONTROL", true},
        {"an inherit-only grant, which does not apply to the key", "O:BAD:" + kAdmins + "(A;CIIO;KA;;;AU)", false},
        {"a deny in front of the grant", "O:BAD:(D;;0x2;;;AU)" + kAdmins + "(A;;0x2;;;AU)", false},
        {"a deny behind the grant", "O:BAD:" + kAdmins + "(A;;0x2;;;AU)(D;;0x2;;;AU)", true},
        {"an ordinary account owns it", "O:" + user + "D:" + kAdmins + "(A;;KR;;;BU)", true},
    };
    const struct {
        const char *name;
        const char *path;
    } kKeys[] = {{"Common", kCommonKey}, {"Debug", kDebugKey}};
    int index = 0;
    for (const auto &key : kKeys) {
        for (const auto &row : kRows) {
            SCOPED_TRACE(std::string(key.name) + ": " + row.label);
            for (bool viewerInstalled : {true, false}) {
                std::string module = "KeyTrust" + std::to_string(index++);
                CountedViewerFolder viewer("keytrust" + std::to_string(index));
                ASSERT_TRUE(viewer.starts.ok());
                std::string dir = viewerInstalled ? viewer.dir : zvs::FreshDir("keytrustlog" + std::to_string(index));
                WriteSettings(dir, 1, kAbsent, {{"ZvEnum", 1}});
                if (!row.sddl.empty())
                    zvs::SetKeySecurity(0, key.path, row.sddl.c_str());
                // Wine's AccessCheck applies the deny behind the grant as well.
                bool oracle = row.loose && !(zvs::UnderWine() && row.sddl.find(")(D;") != std::string::npos);
                EXPECT_EQ(zvs::StandardUserMayChange(0, key.path), oracle)
                    << "the oracle disagrees: " << zvs::KeySecurityText(0, key.path);
                ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, module.c_str());
                ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "line\n");
                if (viewerInstalled)
                    EXPECT_EQ(viewer.viewerStarts(), row.loose ? 0 : 1) << "viewer started";
                else
                    EXPECT_EQ(zvs::FileExists(LogOf(dir, module)), !row.loose) << "log opened";
            }
        }
    }
}

// The keys are read one key name at a time, through no link: a Common key that is a
// link to a key of the administrators' own is not followed, whatever that key holds.
TEST_F(Trace, TheDebugKeysAreNotReadThroughALink)
{
    const char kTarget[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\LinkTarget";
    CountedViewerFolder viewer("linkedkeys");
    ASSERT_TRUE(viewer.starts.ok());
    zvs::RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, kCommonKey);
    zvs::RegSetString(HKEY_LOCAL_MACHINE, kTarget, "ProgramFolder", viewer.dir);
    zvs::RegSetDword(HKEY_LOCAL_MACHINE, std::string(kTarget) + "\\Debug", "Zvdbwin", 1);
    zvs::RegSetDword(HKEY_LOCAL_MACHINE, std::string(kTarget) + "\\Debug", "ZvEnum", 1);
    HKEY link;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCommonKey, 0, NULL, REG_OPTION_CREATE_LINK,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, NULL, &link, NULL),
              ERROR_SUCCESS);
    std::string target = std::string("\\Registry\\Machine\\") + kTarget;
    std::wstring wide(target.begin(), target.end());
    EXPECT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE *)wide.data(),
                             (DWORD)(wide.size() * sizeof(WCHAR))),
              ERROR_SUCCESS);
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, "LinkedKeys");
    EXPECT_EQ(viewer.viewerStarts(), 0);
    // The link itself goes by its own handle: removing the tree would follow it.
    typedef LONG(WINAPI * NtDeleteKeyFn)(HANDLE);
    auto deleteKey = (NtDeleteKeyFn)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey");
    EXPECT_EQ(deleteKey(link), 0);
    RegCloseKey(link);
}

// A second process that may only read a log, holding the lock byte that the log's
// writers take for each line, and everything above it, from construction until Release
// or destruction, also when the test fails half-way.
class LogLockHolder {
public:
    LogLockHolder(const std::string &log, const std::string &tag)
        : readyName_("ZvsTraceLockReady" + tag), holdName_("ZvsTraceLockHold" + tag)
    {
        ready_ = NewEvent(readyName_.c_str());
        hold_ = NewEvent(holdName_.c_str());
        process_ = zvs::StartProgram("trace_peer.exe", "--lock " + log + " " + readyName_ + " " + holdName_);
        HANDLE either[] = {ready_, process_};
        held_ = process_ && WaitForMultipleObjects(2, either, FALSE, zvs::kHandshakeMs) == WAIT_OBJECT_0;
    }
    ~LogLockHolder()
    {
        if (process_) {
            SetEvent(hold_);
            if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0)
                TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
        CloseHandle(ready_);
        CloseHandle(hold_);
    }
    LogLockHolder(const LogLockHolder &) = delete;
    LogLockHolder &operator=(const LogLockHolder &) = delete;

    // The peer took the lock and holds it.
    bool held() const { return held_; }
    // Lets go of the lock; true when the peer then ended as a completed run.
    bool Release()
    {
        SetEvent(hold_);
        DWORD code = 99;
        bool ended = process_ && WaitForSingleObject(process_, zvs::kHandshakeMs) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process_, &code);
        return ended && code == PEER_COMPLETED;
    }

private:
    std::string readyName_, holdName_;
    HANDLE ready_ = NULL, hold_ = NULL, process_ = NULL;
    bool held_ = false;
};

// Threads that each trace `lines` lines "<tag> t<thread> n<line>" of ZvTrans at once.
class TracingThreads {
public:
    TracingThreads(int threads, int lines, const std::string &tag) : lines_(lines), tag_(tag)
    {
        for (int t = 0; t < threads; t++) {
            args_.push_back({this, t});
            handles_.push_back(NULL);
        }
        for (int t = 0; t < threads; t++)
            handles_[t] = CreateThread(NULL, 0, Run, &args_[t], 0, NULL);
    }
    ~TracingThreads()
    {
        bool ended = EndWithin(zvs::kHandshakeMs);
        EXPECT_TRUE(ended) << "a tracing thread never ended";
        for (HANDLE h : handles_) {
            if (h && !ended)
                TerminateThread(h, 1);
            if (h)
                CloseHandle(h);
        }
    }
    TracingThreads(const TracingThreads &) = delete;
    TracingThreads &operator=(const TracingThreads &) = delete;

    bool started() const { return std::find(handles_.begin(), handles_.end(), nullptr) == handles_.end(); }
    bool EndWithin(DWORD timeoutMs) const
    {
        return started() && WaitForMultipleObjects((DWORD)handles_.size(), handles_.data(), TRUE, timeoutMs) ==
                                WAIT_OBJECT_0;
    }
    // Every message the threads trace, sorted.
    std::vector<std::string> Expected() const
    {
        std::vector<std::string> all;
        for (size_t t = 0; t < handles_.size(); t++)
            for (int i = 0; i < lines_; i++)
                all.push_back(tag_ + " t" + std::to_string(t) + " n" + std::to_string(i));
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    struct Arg {
        TracingThreads *self;
        int thread;
    };
    static DWORD WINAPI Run(void *param)
    {
        const Arg *arg = (const Arg *)param;
        for (int i = 0; i < arg->self->lines_; i++)
            ZvsUtilDebugTrace(UTIL_DBG_ZVTRANS, 0, "%s t%d n%d\n", arg->self->tag_.c_str(), arg->thread, i);
        return 0;
    }
    int lines_;
    std::string tag_;
    std::vector<Arg> args_;
    std::vector<HANDLE> handles_;
};

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A process that may only read the log holds the lock that writers take for each line.
// The trace calls still return, well within a bound far beyond any wait of theirs, and
// their lines are written all the same.
TEST_F(Trace, ALockHeldByAnotherProcessDoesNotStopTracing)
{
    std::string dir = zvs::FreshDir("locked");
    WriteSettings(dir, 1, kAbsent, {{"ZvTrans", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVTRANS, "Locked");
    ZvsUtilDebugTrace(UTIL_DBG_ZVTRANS, 0, "before\n");
    LogLockHolder holder(LogOf(dir, "Locked"), "Stop");
    ASSERT_TRUE(holder.held()) << "the peer took no lock";

    {
        TracingThreads tracer(1, 3, "during");
        ASSERT_TRUE(tracer.started());
        EXPECT_TRUE(tracer.EndWithin(20000)) << "tracing stopped behind the lock";
        EXPECT_TRUE(holder.Release());
    }
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "Locked"))),
              (std::vector<std::string>{"before", "during t0 n0", "during t0 n1", "during t0 n2"}));
}

// While a reader keeps the lock, tracing waits for it once and then goes on without it
// for a while: a run of lines costs about one wait in all, not one each. The threads of
// one process still take turns at the log, so none of their lines is torn or lost.
TEST_F(Trace, AReaderKeepingTheLockCostsOneWaitNotOnePerLine)
{
    const DWORD kWellUnderTwoSeconds = 1000;
    const struct {
        const char *label;
        int threads, lines;
    } kRows[] = {
        {"one thread, 100 lines", 1, 100},
        {"four threads, 50 lines each", 4, 50},
    };
    int index = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        std::string tag = std::to_string(index++);
        std::string dir = zvs::FreshDir("keptlock" + tag), module = "KeptLock" + tag;
        WriteSettings(dir, 1, kAbsent, {{"ZvTrans", 1}});
        ZvsUtilDebugInitialize(UTIL_DBG_ZVTRANS, module.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVTRANS, 0, "before\n");
        LogLockHolder holder(LogOf(dir, module), "Kept" + tag);
        ASSERT_TRUE(holder.held()) << "the peer took no lock";

        std::vector<std::string> expected;
        {
            DWORD start = GetTickCount();
            TracingThreads tracers(row.threads, row.lines, "kept");
            ASSERT_TRUE(tracers.started());
            bool ended = tracers.EndWithin(5000);
            DWORD elapsed = GetTickCount() - start;
            EXPECT_TRUE(ended) << "the lines waited for the lock one after another";
            EXPECT_LT(elapsed, kWellUnderTwoSeconds);
            EXPECT_TRUE(holder.Release());
            expected = tracers.Expected();
        }
        expected.push_back("before");
        EXPECT_EQ(Sorted(Messages(zvs::ReadFileText(LogOf(dir, module)))), Sorted(expected))
            << "lines were torn or lost";
    }
}

// How long a line waits for a kept lock is pinned: a line that meets it waits 100 ms,
// within a factor of about two; the lines of the next 5 s try the lock once, so that a
// lock let go is taken again at once, and do not wait; the first line after them waits
// again. The test moves the library's clock on instead of spending those seconds; the
// waits themselves are real.
TEST_F(Trace, TheLockWaitAndTheWindowWithoutItArePinned)
{
    std::atomic<DWORD> ahead{0};
    zvs::SeamTable clock{
        zvs::SeamRow("KERNEL32.dll", "GetTickCount", &GetTickCount).StandIn([&] { return GetTickCount() + ahead.load(); }),
        zvs::SeamRow("KERNEL32.dll", "LockFileEx", &LockFileEx),
    };
    ASSERT_TRUE(clock.ok());
    std::string dir = zvs::FreshDir("pinnedlock");
    WriteSettings(dir, 1, kAbsent, {{"ZvTrans", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVTRANS, "PinnedLock");
    ZvsUtilDebugTrace(UTIL_DBG_ZVTRANS, 0, "before\n");
    LogLockHolder holder(LogOf(dir, "PinnedLock"), "Pinned");
    ASSERT_TRUE(holder.held()) << "the peer took no lock";

    const double kWaitMs = 100;
    const struct {
        const char *label;
        DWORD advanceMs;  // how far the library's clock moves on before the line
        bool waits;
    } kSteps[] = {
        {"the first line meets the lock", 0, true},
        {"the next line", 0, false},
        {"4 s after the wait", 4000, false},
        {"6 s after the wait", 2000, true},
        {"the line after that wait", 0, false},
        {"6 s after the second wait", 6000, true},
    };
    std::vector<double> waits;
    std::vector<std::string> expected = {"before"};
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.label);
        ahead += step.advanceMs;
        clock.ResetCalls("LockFileEx");
        double ms = -1;
        {
            zvs::CallOnThread line([&] {
                LARGE_INTEGER frequency, before, after;
                QueryPerformanceFrequency(&frequency);
                QueryPerformanceCounter(&before);
                ZvsUtilDebugTrace(UTIL_DBG_ZVTRANS, 0, "%s\n", step.label);
                QueryPerformanceCounter(&after);
                ms = 1000.0 * (double)(after.QuadPart - before.QuadPart) / (double)frequency.QuadPart;
            });
            ASSERT_TRUE(line.started());
            ASSERT_TRUE(line.EndsWithin(5000)) << "the line waited far past any bound";
        }
        expected.push_back(step.label);
        if (step.waits) {
            EXPECT_GE(ms, kWaitMs - zvs::kTickSlackMs) << "the line gave up early";
            waits.push_back(ms);
        } else {
            EXPECT_LT(ms, kWaitMs / 2) << "a line of the window waited";
            EXPECT_EQ(clock.calls("LockFileEx"), 1) << "a line of the window did not try the lock once";
        }
    }
    ASSERT_FALSE(waits.empty());
    EXPECT_LT(*std::min_element(waits.begin(), waits.end()), 2 * kWaitMs) << "every wait took over twice 100 ms";
    EXPECT_TRUE(holder.Release());
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, "PinnedLock"))), expected);
}

TEST_F(Trace, ViewerPathAtItsLongestAndOneCharacterOver)
{
    // A folder of 243 characters and "\Zvdbwin.exe" make 255, all that the 256-byte path
    // buffer holds: the viewer is found there and gets the lines. One character more counts
    // as having no viewer, and the lines go to the log in the folder, which still fits.
    const struct {
        size_t folderLength;
        bool viewer;
    } kRows[] = {{243, true}, {244, false}};
    for (const auto &row : kRows) {
        SCOPED_TRACE(testing::Message() << "folder of " << row.folderLength << " characters");
        std::string folder = zvs::FreshDir("viewerpath" + std::to_string(row.folderLength));
        while (folder.size() < row.folderLength) {
            size_t left = row.folderLength - folder.size();
            ASSERT_GE(left, 2u);
            folder += "\\" + std::string(left > 150 ? 100 : left - 1, 'v');
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder << " error " << GetLastError();
        }
        ASSERT_EQ(folder.size(), row.folderLength);
        // A folder of the viewer's name counts as installed and cannot be started.
        std::string viewer = folder + "\\Zvdbwin.exe";
        ASSERT_TRUE(CreateDirectoryA(viewer.c_str(), NULL)) << "error " << GetLastError();
        WriteSettings(folder, 1, kAbsent, {{"Monitor", 1}});
        Mailslot slot("Bound");
        ASSERT_NE(slot.slot, INVALID_HANDLE_VALUE);
        // The paths the library asks the file system about.
        std::vector<std::string> askedPaths;
        {
            zvs::SeamTable attributes{
                zvs::SeamRow("KERNEL32.dll", "GetFileAttributesA", &GetFileAttributesA).StandIn([&](LPCSTR path) {
                    askedPaths.push_back(path);
                    return GetFileAttributesA(path);
                }),
            };
            ASSERT_TRUE(attributes.ok());
            ZvsUtilDebugInitialize(UTIL_DBG_MONITOR, "Bound");
        }
        ZvsUtilDebugTrace(UTIL_DBG_MONITOR, 0, "bound %d\n", (int)row.folderLength);

        const std::vector<std::string> line = {"bound " + std::to_string(row.folderLength)}, none;
        std::vector<std::string> viewed;
        for (const std::string &message : slot.Read())
            for (const std::string &text : Messages(message))
                viewed.push_back(text);
        EXPECT_EQ(viewed, row.viewer ? line : none);
        EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(folder, "Bound"))), row.viewer ? none : line);
        EXPECT_EQ(std::count(askedPaths.begin(), askedPaths.end(), viewer), row.viewer ? 1 : 0);
        for (const std::string &path : askedPaths)
            EXPECT_LE(path.size(), 255u) << "a path longer than the buffer: " << path;
    }
}

// Makes `dir` the process's current folder for a test, and the old one again afterwards,
// whatever happened.
struct CurrentFolder {
    char saved[MAX_PATH];
    explicit CurrentFolder(const std::string &dir)
    {
        GetCurrentDirectoryA(sizeof(saved), saved);
        EXPECT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    }
    ~CurrentFolder() { SetCurrentDirectoryA(saved); }
};

// A program folder that is not an absolute path would be found from each program's
// current folder, wherever that is. It counts as unreadable: no viewer is looked for or
// started and no log is opened, though the current folder holds a viewer and a folder
// of the name. An absolute folder, in any of its forms, is the program folder.
// "ProgramFolder" as any program may write it: bytes with or without a terminator, of
// sizes one below, at and one above the 256-byte buffer it is read into. A short folder
// without a terminator is the folder; one that fills the buffer without a terminator
// is unreadable, since its terminator would fall past the buffer, and so is a longer
// one; none of them writes past the buffer (which the guarded build's canaries watch).
TEST_F(Trace, AProgramFolderIsReadIntoItsBufferWhateverItsBytes)
{
    std::string dir = zvs::FreshDir("folderbytes");
    const struct {
        const char *label;
        size_t length;    // of the folder's text
        bool terminator;  // whether the value's bytes end in one
        bool logged;
    } kCases[] = {
        {"a short folder without a terminator", dir.size(), false, true},
        {"a short folder with a terminator", dir.size(), true, true},
        {"254 characters and a terminator", 254, true, false},
        {"255 characters and a terminator, the whole buffer", 255, true, false},
        {"255 bytes without a terminator", 255, false, false},
        {"256 bytes without a terminator, the whole buffer", 256, false, false},
        {"257 bytes without a terminator", 257, false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        std::string folder = dir;
        while (folder.size() + 2 <= c.length)
            folder += "\\.";
        if (folder.size() < c.length)
            folder.insert(dir.size(), "\\");
        ASSERT_EQ(folder.size(), c.length);
        WriteSettings("", 1, kAbsent, {{"ZvEnum", 1}});
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kCommonKey, &key), ERROR_SUCCESS);
        // The registry counts in a terminator that follows the bytes given (NT does so,
        // and Wine with it), so an unterminated value is written from bytes followed by
        // another one.
        const std::string bytes = folder + (c.terminator ? std::string(1, '\0') : std::string("x"));
        EXPECT_EQ(RegSetValueExA(key, "ProgramFolder", 0, REG_SZ, (const BYTE *)bytes.data(),
                                 (DWORD)(folder.size() + (c.terminator ? 1 : 0))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // A module of its own for each row: the log of an earlier row stays open.
        const std::string module = "FolderBytes" + std::to_string(&c - kCases);
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, module.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "line\n");
        EXPECT_EQ(zvs::FileExists(LogOf(dir, module)), c.logged);
        Off();
    }
}

TEST_F(Trace, ARelativeProgramFolderCountsAsNone)
{
    const std::string kModule = "RelativeFolder";
    std::string root = zvs::FreshDir("relative"), work = root + "\\work";
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((work + "\\logs").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((work + "\\Zvdbwin.exe").c_str(), NULL));
    CurrentFolder current(work);
    // The root of the current drive, where an empty folder or "\" would lead.
    const std::string driveLog = "\\" + kModule + ".log";
    DeleteFileA(driveLog.c_str());

    const struct {
        const char *label;
        std::string folder;
    } kRelative[] = {
        {"the current folder", "."},
        {"the folder above", ".."},
        {"a folder below the current one", "logs"},
        {"a drive without a backslash", "C:logs"},
        {"the root of the current drive", "\\logs"},
        {"a server without a share", "\\\\server"},
        {"the pipe namespace", "\\\\.\\pipe\\"},
        {"empty", ""},
    };
    for (const auto &row : kRelative) {
        SCOPED_TRACE(row.label);
        zvs::RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, kCommonKey);
        WriteSettings("", 1, kAbsent, {{"ZvEnum", 1}});
        zvs::RegSetString(HKEY_LOCAL_MACHINE, kCommonKey, "ProgramFolder", row.folder);
        std::vector<std::string> asked;
        zvs::SeamTable seam{
            zvs::SeamRow("KERNEL32.dll", "GetFileAttributesA", &GetFileAttributesA).StandIn([&](LPCSTR path) {
                asked.push_back(path);
                return GetFileAttributesA(path);
            }),
            zvs::SeamRow("KERNEL32.dll", "CreateProcessA", &CreateProcessA).Fail(zvs::Fault::Every(ERROR_FILE_NOT_FOUND)),
        };
        ASSERT_TRUE(seam.ok());
        std::set<std::string> before = FilesBelow(root);
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, kModule.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "nowhere\n");
        EXPECT_EQ(asked, std::vector<std::string>{}) << "the folder was looked into";
        EXPECT_EQ(seam.calls("CreateProcessA"), 0) << "a viewer was started";
        EXPECT_EQ(FilesBelow(root), before) << "a log was opened";
        EXPECT_FALSE(zvs::FileExists(driveLog));
        DeleteFileA(driveLog.c_str());
    }

    std::string dir = zvs::FreshDir("absolute");
    std::string slashed = dir;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const struct {
        const char *label;
        std::string folder;
    } kAbsolute[] = {
        {"a drive and a backslash", dir},
        {"a drive and a slash", slashed},
        {"a long path", "\\\\?\\" + dir},
    };
    int index = 0;
    for (const auto &row : kAbsolute) {
        SCOPED_TRACE(row.label);
        std::string module = "AbsoluteFolder" + std::to_string(index++);
        WriteSettings(row.folder, 1, kAbsent, {{"ZvEnum", 1}});
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, module.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "here\n");
        EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(dir, module))), std::vector<std::string>{"here"});
    }
}

// A viewer on another machine's share, on a drive the system calls remote, or named
// through the device namespace would run that machine's program with this program's
// rights: the library starts none from there, in any spelling of the folder. The lines
// still go to the mailslot (a viewer started by hand serves them), and a share without
// a viewer takes the log. A folder of a local disk starts the viewer as before.
TEST_F(Trace, NoViewerIsStartedFromAnotherMachine)
{
    std::string share = zvs::FreshShareDir("remoteviewer");
    ASSERT_FALSE(share.empty()) << "no test share";
    ASSERT_TRUE(CreateDirectoryA((share + "\\Zvdbwin.exe").c_str(), NULL));
    std::string bare = share.substr(2);  // "zvsserver\share\remoteviewer"
    std::string slashed = bare;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string local = zvs::FreshDir("localviewer");
    ASSERT_TRUE(CreateDirectoryA((local + "\\Zvdbwin.exe").c_str(), NULL));

    const struct {
        const char *label;
        std::string folder;
        bool remoteDrive;  // the system reports the folder's drive as remote
        bool starts;
    } kRows[] = {
        {"a share", "\\\\" + bare, false, false},
        {"a share with slashes", "//" + slashed, false, false},
        {"a share with mixed separators", "\\/" + slashed, false, false},
        {"a share in the long form", "\\\\?\\UNC\\" + bare, false, false},
        {"a drive's folder through the device namespace", "\\\\.\\" + local, false, false},
        {"a drive the system reports as remote", local, true, false},
        {"a folder of a local disk", local, false, true},
        {"a local disk's folder in the long form", "\\\\?\\" + local, false, true},
    };
    int index = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label + (": " + row.folder));
        std::string module = "RemoteViewer" + std::to_string(index++);
        WriteSettings(row.folder, 1, kAbsent, {{"ZvEnum", 1}});
        Mailslot slot(module.c_str());
        ASSERT_NE(slot.slot, INVALID_HANDLE_VALUE);
        std::vector<std::string> started;
        zvs::SeamTable seam{
            zvs::SeamRow("KERNEL32.dll", "GetDriveTypeA", &GetDriveTypeA).StandIn([&](LPCSTR root) {
                return row.remoteDrive ? (UINT)DRIVE_REMOTE : GetDriveTypeA(root);
            }),
            zvs::SeamRow("KERNEL32.dll", "CreateProcessA", &CreateProcessA)
                .StandIn([&](LPCSTR application, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                             LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
                    started.push_back(application ? application : "(none)");
                    SetLastError(ERROR_FILE_NOT_FOUND);
                    return FALSE;
                }),
        };
        ASSERT_TRUE(seam.ok());
        ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, module.c_str());
        ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "to the mailslot\n");
        EXPECT_EQ(started.size(), row.starts ? 1u : 0u) << (started.empty() ? "" : started[0]);
        std::vector<std::string> viewed;
        for (const std::string &message : slot.Read())
            for (const std::string &text : Messages(message))
                viewed.push_back(text);
        EXPECT_EQ(viewed, std::vector<std::string>{"to the mailslot"});
    }

    // Without a viewer on the share, the log is written there.
    ASSERT_TRUE(RemoveDirectoryA((share + "\\Zvdbwin.exe").c_str()));
    WriteSettings(share, 1, kAbsent, {{"ZvEnum", 1}});
    ZvsUtilDebugInitialize(UTIL_DBG_ZVENUM, "RemoteLog");
    ZvsUtilDebugTrace(UTIL_DBG_ZVENUM, 0, "on the share\n");
    ZvsUtilDebugInitialize(UTIL_DBG_ALL, "TraceOff");
    EXPECT_EQ(Messages(zvs::ReadFileText(LogOf(share, "RemoteLog"))), std::vector<std::string>{"on the share"});
}

// The system finds a mailslot whatever the case of its name, so every spelling of a
// module's name is one module: one marker mutex and one viewer. A viewer serving the
// module holds its marker, and a program that spells the name otherwise starts no other.
TEST_F(Trace, EverySpellingOfAModuleHasOneMarker)
{
    std::string dir = zvs::FreshDir("spelling");
    std::string out = dir + "\\seen.txt";
    ViewerTestCleanup cleanup;
    HANDLE viewer = zvs::StartProgram("Zvdbwin.exe", "--out " + out + " CaseMod");
    ASSERT_NE(viewer, nullptr);
    cleanup.children.push_back(viewer);
    ASSERT_TRUE(zvs::WaitUntil([] { return MailslotServed("CaseMod"); }));

    CountedViewerFolder folder("spellingviewer");
    ASSERT_TRUE(folder.starts.ok());
    WriteSettings(folder.dir, 1, kAbsent, {{"Zvornif", 1}});
    const char *const kSpellings[] = {"casemod", "CASEMOD", "cASEmOD", "CaseMod"};
    std::vector<std::string> expected;
    for (const char *spelling : kSpellings) {
        SCOPED_TRACE(spelling);
        ZvsUtilDebugInitialize(UTIL_DBG_ZVORNIF, spelling);
        ZvsUtilDebugTrace(UTIL_DBG_ZVORNIF, 0, "as %s\n", spelling);
        EXPECT_EQ(folder.viewerStarts(), 0) << "a second viewer was started";
        expected.push_back(std::string("as ") + spelling);
    }
    EXPECT_TRUE(zvs::WaitUntil([&] { return zvs::SplitLines(zvs::ReadFileText(out)).size() >= expected.size(); }));
    EXPECT_EQ(Messages(zvs::ReadFileText(out)), expected);
    TerminateProcess(viewer, 0);

    // This process's own initialisations in several spellings make one marker.
    for (const char *spelling : {"SelfCase", "selfcase", "SELFCASE"})
        ZvsUtilDebugInitialize(UTIL_DBG_ZVORNIF, spelling);
    EXPECT_EQ(folder.viewerStarts(), 1);

    // The second byte of a double-byte character (code page 932) may have a lower-case
    // letter's code; it belongs to the character and keeps its value.
    ZvsUtilDebugInitialize(UTIL_DBG_ZVORNIF, "Wide\x82\x61");
    EXPECT_EQ(folder.viewerStarts(), 2);
    for (const auto &marker : {std::make_pair("WIDE\x82\x61", true), std::make_pair("WIDE\x82\x41", false)}) {
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, marker.first);
        EXPECT_EQ(h != NULL, marker.second) << marker.first;
        if (h)
            CloseHandle(h);
    }
}

// Serves a module's mailslot on a thread of its own that reads every message as it
// arrives, as the viewer does: Wine's mailslot holds only about ten waiting messages.
class DrainedMailslot {
public:
    explicit DrainedMailslot(const std::string &module)
    {
        InitializeCriticalSection(&lock_);
        slot_ = CreateMailslotA((kViewerMailslots + module).c_str(), 0, 20, NULL);
        if (slot_ != INVALID_HANDLE_VALUE)
            thread_ = CreateThread(NULL, 0, Drain, this, 0, NULL);
    }
    ~DrainedMailslot()
    {
        stop_ = true;
        if (thread_) {
            if (WaitForSingleObject(thread_, 10000) != WAIT_OBJECT_0)
                TerminateThread(thread_, 1);
            CloseHandle(thread_);
        }
        CloseHandle(slot_);
        DeleteCriticalSection(&lock_);
    }
    DrainedMailslot(const DrainedMailslot &) = delete;
    DrainedMailslot &operator=(const DrainedMailslot &) = delete;

    bool ok() const { return thread_ != NULL; }
    // The messages read so far, once `count` have arrived or `timeoutMs` has passed.
    std::vector<std::string> Messages(size_t count, DWORD timeoutMs)
    {
        zvs::WaitUntil([&] { return Taken().size() >= count; }, timeoutMs);
        return Taken();
    }

private:
    std::vector<std::string> Taken()
    {
        EnterCriticalSection(&lock_);
        std::vector<std::string> copy = messages_;
        LeaveCriticalSection(&lock_);
        return copy;
    }
    static DWORD WINAPI Drain(void *param)
    {
        DrainedMailslot *self = (DrainedMailslot *)param;
        static thread_local char buffer[4096];
        while (!self->stop_) {
            DWORD got = 0;
            if (!ReadFile(self->slot_, buffer, sizeof(buffer), &got, NULL))
                continue;
            EnterCriticalSection(&self->lock_);
            self->messages_.emplace_back(buffer, got);
            LeaveCriticalSection(&self->lock_);
        }
        return 0;
    }
    HANDLE slot_ = INVALID_HANDLE_VALUE;
    HANDLE thread_ = NULL;
    std::atomic<bool> stop_{false};
    CRITICAL_SECTION lock_;
    std::vector<std::string> messages_;
};

// Two programs tracing one module at the same moment each open the viewer's mailslot for
// every line. Writers that share writing never keep each other out, so the viewer gets
// every line of both, also while a third writer of the suite holds the mailslot open.
TEST_F(Trace, TwoWritersToOneViewerLoseNoLine)
{
    const int kLines = 150;
    const struct {
        const char *label;
        bool heldOpen;
    } kRows[] = {
        {"two programs at once", false},
        {"while a writer sharing writing holds it open", true},
    };
    int index = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        std::string module = "TwoWriters" + std::to_string(index);
        std::string dir = zvs::FreshDir("twowriters" + std::to_string(index++));
        ASSERT_TRUE(CreateDirectoryA((dir + "\\Zvdbwin.exe").c_str(), NULL));
        WriteSettings(dir, 1, kAbsent, {{"Zvornif", 1}});
        DrainedMailslot viewer(module);
        ASSERT_TRUE(viewer.ok());
        HANDLE held = INVALID_HANDLE_VALUE;
        if (row.heldOpen) {
            held = CreateFileA((kViewerMailslots + module).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        HANDLE programs[2];
        for (int p = 0; p < 2; p++) {
            programs[p] = zvs::StartProgram("trace_peer.exe", "0x0020 " + module + " " + std::to_string(kLines) +
                                                                  " 1 p" + std::to_string(p));
            ASSERT_NE(programs[p], nullptr);
        }
        EXPECT_EQ(WaitForMultipleObjects(2, programs, TRUE, 60000), WAIT_OBJECT_0);
        std::vector<std::string> expected;
        for (int p = 0; p < 2; p++) {
            DWORD code = 99;
            GetExitCodeProcess(programs[p], &code);
            EXPECT_EQ(code, PEER_COMPLETED);
            CloseHandle(programs[p]);
            for (int i = 0; i < kLines; i++)
                expected.push_back("p" + std::to_string(p) + " t0 n" + std::to_string(i));
        }
        std::vector<std::string> got;
        for (const std::string &message : viewer.Messages(expected.size(), 10000))
            for (const std::string &text : Messages(message))
                got.push_back(text);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(got.size(), expected.size()) << "lines were lost";
        EXPECT_EQ(Sorted(got), Sorted(expected));
    }
}

// A writer that opened the mailslot without sharing writing (a program of an older
// build, or a probe) keeps the others out while it holds it. A line waits a moment for
// it to let go; one that holds on for good costs one wait, not one per line.
TEST_F(Trace, AnUnsharedWriterOfTheMailslotIsWaitedForAMoment)
{
    const struct {
        const char *label;
        long letGoAtOpen;  // the library's open before which it lets go; 0: never
        int lines;
        size_t delivered;
    } kRows[] = {
        {"lets go while the line waits", 2, 1, 1},
        {"holds on", 0, 100, 0},
    };
    int index = 0;
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.label);
        std::string module = "Unshared" + std::to_string(index);
        CountedViewerFolder folder("unshared" + std::to_string(index++));
        ASSERT_TRUE(folder.starts.ok());
        WriteSettings(folder.dir, 1, kAbsent, {{"Zvornif", 1}});
        Mailslot slot(module);
        ASSERT_NE(slot.slot, INVALID_HANDLE_VALUE);
        HANDLE unshared = CreateFileA((kViewerMailslots + module).c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                      OPEN_EXISTING, 0, NULL);
        ASSERT_NE(unshared, INVALID_HANDLE_VALUE);
        ZvsUtilDebugInitialize(UTIL_DBG_ZVORNIF, module.c_str());
        std::atomic<long> opens{0};
        zvs::SeamTable seam{
            zvs::SeamRow("KERNEL32.dll", "CreateFileA", &CreateFileA)
                .StandIn([&](LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                             DWORD flags, HANDLE model) {
                    if (++opens == row.letGoAtOpen && unshared != INVALID_HANDLE_VALUE) {
                        CloseHandle(unshared);
                        unshared = INVALID_HANDLE_VALUE;
                    }
                    return CreateFileA(name, access, share, security, how, flags, model);
                }),
        };
        ASSERT_TRUE(seam.ok());
        {
            DWORD start = GetTickCount();
            zvs::CallOnThread lines([&] {
                for (int i = 0; i < row.lines; i++)
                    ZvsUtilDebugTrace(UTIL_DBG_ZVORNIF, 0, "line %d\n", i);
            });
            ASSERT_TRUE(lines.started());
            EXPECT_TRUE(lines.EndsWithin(5000)) << "the lines waited one after another";
            EXPECT_LT(GetTickCount() - start, 1000u);
        }
        EXPECT_EQ(slot.Read().size(), row.delivered);
        if (unshared != INVALID_HANDLE_VALUE)
            CloseHandle(unshared);
    }
}

}  // namespace
