// Every key and handle that the store's operations open is closed again: on the paths
// that succeed, on every path where one of the registry's opens or creates fails, where a
// link on the path is refused and where a name is refused. A key left open by a walk one
// key name at a time is seen by nothing else: the next call works all the same.
#include "fixture.h"

#include <functional>

#include "handle_ledger.h"

namespace zvs {
namespace {

class StoreHandles : public ConfigStore {
protected:
    struct Operation {
        const char *label;
        std::function<void()> call;
    };

    // The entries and keys the operations find: a text, a number, a recorded section.
    void Prepare()
    {
        if (iniEntries_.empty())
            OwnIni("Public", "ZvsHandlesKey");
        Clean();
        SetBasePath(base_.c_str());
        RegSetString(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "Name"), "", "kept");
        RegSetString(HKEY_LOCAL_MACHINE, Entry("Shared", "Device", "Interval"), "", "12");
        RegSetString(HKEY_CURRENT_USER, Entry("User", "Monitor Position", "X"), "", "3");
    }

    static std::vector<Operation> Operations()
    {
        return {
            {"a text read", [] {
                 char out[64];
                 ZvsUtilReadProfileStr("Device", "Name", out, sizeof(out), "default");
             }},
            {"a per-user text read", [] {
                 char out[64];
                 ZvsUtilReadProfileStr("Monitor Position", "X", out, sizeof(out), "default");
             }},
            {"a number read", [] { ZvsUtilReadProfileInt("Device", "Interval", 7); }},
            {"a text write", [] { ZvsUtilWrtProfileString("Device", "Name", "written"); }},
            {"a write of a new entry", [] { ZvsUtilWrtProfileString("Device", "Fresh", "written"); }},
            {"a number write", [] { ZvsUtilWrtProfileInt("Device", "Interval", 42); }},
            {"a delete", [] { ZvsUtilDeleteProfileKey("Device", "Name"); }},
            {"a delete of a section", [] { ZvsUtilDeleteProfileKey("Device", NULL); }},
            {"an existence test of an entry", [] { ZvsUtilProfileKeyExist("Device", "Name"); }},
            {"an existence test of a section", [] { ZvsUtilProfileKeyExist("Device", NULL); }},
            {"a read of an unlisted section, which records it", [] {
                 char out[64];
                 ZvsUtilReadProfileStr("Unlisted Section", "Name", out, sizeof(out), "default");
             }},
            {"a write of an unlisted section", [] { ZvsUtilWrtProfileString("Unlisted Other", "Name", "x"); }},
            {"the repair", [] { ZvsUtilZvFixAllRegKeys(); }},
            {"a local profile read", [] {
                 char out[64];
                 ZvsUtilReadLocalProfileString("Section", "Key", out, sizeof(out), "default");
                 ZvsUtilReadLocalProfileInt("Section", "Key", 3);
             }},
            {"an ini-routed read and write", [] {
                 char out[64];
                 ZvsUtilWrtProfileString("Public", "ZvsHandlesKey", "written");
                 ZvsUtilReadProfileStr("Public", "ZvsHandlesKey", out, sizeof(out), "default");
             }},
            {"the base path", [] {
                 char out[256];
                 ZvsUtilGetRegBasePath(out);
             }},
        };
    }
};

TEST_F(StoreHandles, EveryOperationClosesWhatItOpened)
{
    for (const Operation &op : Operations()) {
        SCOPED_TRACE(op.label);
        Prepare();
        HandleLedger ledger;
        ASSERT_TRUE(ledger.ok());
        op.call();
        EXPECT_TRUE(ledger.Balanced());
    }
}

// Each open and each create that an operation makes fails in turn, the first, the second
// and so on, as a key that another program removed, or locked, at that moment would
// make it fail: every key opened before the failure is closed all the same.
TEST_F(StoreHandles, AnOpenOrCreateThatFailsPartWayClosesTheKeysBeforeIt)
{
    for (const Operation &op : Operations()) {
        for (const char *function : {"RegOpenKeyExA", "RegOpenKeyExW", "RegCreateKeyExA"}) {
            Prepare();
            long made;
            {
                HandleLedger counting;
                ASSERT_TRUE(counting.ok());
                op.call();
                made = counting.seam().calls(function);
            }
            for (long nth = 1; nth <= made; nth++) {
                SCOPED_TRACE(std::string(op.label) + ": " + function + " call " + std::to_string(nth) + " of " +
                             std::to_string(made) + " fails");
                Prepare();
                HandleLedger ledger;
                ASSERT_TRUE(ledger.ok());
                ledger.seam().Fail(function, Fault::Nth(nth));
                op.call();
                EXPECT_TRUE(ledger.Balanced());
            }
        }
    }
}

// A link on the path is refused, and so is a name that the store will not take; the keys
// opened up to the refusal are closed.
TEST_F(StoreHandles, ARefusedLinkOrNameClosesTheKeysBeforeIt)
{
    const struct {
        const char *label;
        const char *linkBelowBase;  // made a link to a key beside the base, or null
        std::function<void()> call;
    } kCases[] = {
        {"a section key that is a link, read", "Shared\\Device", [] {
             char out[64];
             ZvsUtilReadProfileStr("Device", "Name", out, sizeof(out), "default");
         }},
        {"a section key that is a link, written", "Shared\\Device",
         [] { ZvsUtilWrtProfileString("Device", "Name", "x"); }},
        {"a section key that is a link, deleted", "Shared\\Device", [] { ZvsUtilDeleteProfileKey("Device", "Name"); }},
        {"a section key that is a link, tested", "Shared\\Device", [] { ZvsUtilProfileKeyExist("Device", "Name"); }},
        {"an entry key that is a link, written", "Shared\\Device\\Name",
         [] { ZvsUtilWrtProfileString("Device", "Name", "x"); }},
        {"a branch key that is a link, written", "Shared", [] { ZvsUtilWrtProfileInt("Device", "Interval", 1); }},
        {"a branch key that is a link, repaired", "Shared", [] { ZvsUtilZvFixAllRegKeys(); }},
        {"the record of an unlisted section through a link", "Shared\\Missing Section",
         [] { ZvsUtilWrtProfileString("Unlisted Section", "Name", "x"); }},
        {"an entry name of two key names, written", nullptr, [] { ZvsUtilWrtProfileString("Device", "A\\B", "x"); }},
        {"an entry name of two key names, read", nullptr, [] {
             char out[64];
             ZvsUtilReadProfileStr("Device", "A\\B", out, sizeof(out), "default");
         }},
        {"an entry name of no key, deleted", nullptr, [] { ZvsUtilDeleteProfileKey("Device", "\\"); }},
        {"a section name of no key, written", nullptr, [] { ZvsUtilWrtProfileString("\\\\", "Name", "x"); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        Prepare();
        if (c.linkBelowBase) {
            std::string link = Base() + "\\" + c.linkBelowBase;
            RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, link);
            RegSetString(HKEY_LOCAL_MACHINE, Base() + "-Elsewhere", "", "target");
            ASSERT_TRUE(MakeMachineLink(link, Base() + "-Elsewhere"));
        }
        {
            HandleLedger ledger;
            ASSERT_TRUE(ledger.ok());
            c.call();
            EXPECT_TRUE(ledger.Balanced());
        }
        RemoveMachineLinks(Base());
        RegDeleteTreeIfAny(HKEY_LOCAL_MACHINE, Base() + "-Elsewhere");
    }
}

// The process's own count of handles, for what the platform opens inside the library's
// calls where no import of the library is seen.
TEST_F(StoreHandles, AFewHundredCallsLeaveTheProcessHandleCountAsItWas)
{
    Prepare();
    for (const Operation &op : Operations()) {
        if (strcmp(op.label, "the repair") == 0)
            continue;  // walks the whole tree each time; the ledger covers it
        ExpectNoHandleGrowth(op.label, op.call, 200);
    }
    ExpectNoHandleGrowth("the repair", [] { ZvsUtilZvFixAllRegKeys(); }, 50);
}

}  // namespace
}  // namespace zvs
