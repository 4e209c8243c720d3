// Intrusive lists through the DLL's exports: order of both link modes, the unlink
// cases, and the membership test with and without unlinking.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "zvsutil.h"

namespace {

// A caller's record: the link fields first, then data the library must never touch.
struct Record {
    UTIL_LINK link;
    int id;
    unsigned guard;
};

const unsigned kGuard = 0x5A5A5A5Au;

struct Fixture {
    UTIL_LINK head{nullptr, nullptr};
    Record records[5];
    Fixture()
    {
        for (int i = 0; i < 5; i++)
            records[i] = Record{{nullptr, nullptr}, i, kGuard};
    }
    UTIL_LINK *R(int i) { return &records[i].link; }
};

// Walks the list from its head, checking every back link, and returns the ids in order.
std::vector<int> Order(const UTIL_LINK *head)
{
    std::vector<int> ids;
    const UTIL_LINK *prev = head;
    for (const UTIL_LINK *node = head->next; node != nullptr; node = node->next) {
        EXPECT_EQ(node->prev, prev) << "back link of record " << ((const Record *)node)->id;
        ids.push_back(((const Record *)node)->id);
        prev = node;
        if (ids.size() > 10)
            break;
    }
    return ids;
}

TEST(Lists, LinkOrderForBothModes)
{
    struct Case {
        const char *label;
        WORD mode;
        std::vector<int> expected;
    } cases[] = {
        {"front", 0, {2, 1, 0}},
        {"back, mode 1", 1, {0, 1, 2}},
        {"back, mode 2", 2, {0, 1, 2}},
        {"back, mode 0xFFFF", 0xFFFF, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        ZvsUtilLinkToList(&f.head, f.R(0), c.mode);
        // Into an empty list both modes give the same single member.
        EXPECT_EQ(f.head.next, f.R(0));
        EXPECT_EQ(f.R(0)->prev, &f.head);
        EXPECT_EQ(f.R(0)->next, nullptr);
        ZvsUtilLinkToList(&f.head, f.R(1), c.mode);
        ZvsUtilLinkToList(&f.head, f.R(2), c.mode);
        EXPECT_EQ(Order(&f.head), c.expected);
        EXPECT_EQ(f.head.prev, nullptr) << "the head's prev is never written";
        for (const Record &r : f.records)
            EXPECT_EQ(r.guard, kGuard);
    }
}

TEST(Lists, MixedModesAndAHeadThatIsARecord)
{
    Fixture f;
    // The head can be a whole record of the caller's kind; its own data stays.
    UTIL_LINK *head = f.R(4);
    ZvsUtilLinkToList(head, f.R(0), 1);
    ZvsUtilLinkToList(head, f.R(1), 0);
    ZvsUtilLinkToList(head, f.R(2), 1);
    ZvsUtilLinkToList(head, f.R(3), 0);
    EXPECT_EQ(Order(head), (std::vector<int>{3, 1, 0, 2}));
    EXPECT_EQ(f.records[4].id, 4);
    EXPECT_EQ(f.records[4].guard, kGuard);
}

TEST(Lists, Unlink)
{
    struct Case {
        const char *label;
        int members;
        int unlinked;
        std::vector<int> expected;
    } cases[] = {
        {"only member", 1, 0, {}},
        {"first of three", 3, 0, {1, 2}},
        {"middle of three", 3, 1, {0, 2}},
        {"last of three", 3, 2, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        for (int i = 0; i < c.members; i++)
            ZvsUtilLinkToList(&f.head, f.R(i), 1);
        ZvsUtilUnlinkFromList(f.R(c.unlinked));
        EXPECT_EQ(Order(&f.head), c.expected);
        EXPECT_EQ(f.R(c.unlinked)->next, nullptr);
        EXPECT_EQ(f.R(c.unlinked)->prev, nullptr);
        // An unlinked record can be linked again at once.
        ZvsUtilLinkToList(&f.head, f.R(c.unlinked), 1);
        EXPECT_EQ(Order(&f.head).back(), c.unlinked);
    }
}

TEST(Lists, UnlinkingARecordInNoListChangesNothing)
{
    Fixture f;
    ZvsUtilUnlinkFromList(f.R(0));
    EXPECT_EQ(f.R(0)->next, nullptr);
    EXPECT_EQ(f.R(0)->prev, nullptr);
    EXPECT_EQ(f.records[0].guard, kGuard);
}

TEST(Lists, IsEntryInList)
{
    struct Case {
        const char *label;
        int sought;  // -1: the head itself
        WORD option;
        WORD result;
        std::vector<int> after;
    } cases[] = {
        {"member, option 1 unlinks", 1, 1, 1, {0, 2}},
        {"member, option 2 only tests", 1, 2, 1, {0, 1, 2}},
        {"member, option 0 only tests", 2, 0, 1, {0, 1, 2}},
        {"last member unlinked", 2, 1, 1, {0, 1}},
        {"not a member, option 1", 3, 1, 0, {0, 1, 2}},
        {"not a member, option 0", 3, 0, 0, {0, 1, 2}},
        {"the head itself", -1, 0, 1, {0, 1, 2}},
        {"the head itself, option 1 cuts the members off", -1, 1, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        for (int i = 0; i < 3; i++)
            ZvsUtilLinkToList(&f.head, f.R(i), 1);
        UTIL_LINK *sought = c.sought < 0 ? &f.head : f.R(c.sought);
        EXPECT_EQ(ZvsUtilIsEntryInList(&f.head, sought, c.option), c.result);
        EXPECT_EQ(Order(&f.head), c.after);
        if (c.option == 1 && c.result == 1) {
            EXPECT_EQ(sought->next, nullptr);
            EXPECT_EQ(sought->prev, nullptr);
        }
    }
}

TEST(Lists, UnlinkingTheHeadLeavesTheMembersPointingPastIt)
{
    // With a head that is itself a member of an outer chain, the former first member
    // takes over the head's prev.
    Fixture f;
    UTIL_LINK outer{nullptr, nullptr};
    ZvsUtilLinkToList(&outer, &f.head, 1);
    ZvsUtilLinkToList(&f.head, f.R(0), 1);
    ZvsUtilLinkToList(&f.head, f.R(1), 1);
    EXPECT_EQ(ZvsUtilIsEntryInList(&f.head, &f.head, 1), 1);
    EXPECT_EQ(f.head.next, nullptr);
    EXPECT_EQ(f.R(0)->prev, &outer);
    EXPECT_EQ(outer.next, f.R(0));
    EXPECT_EQ(Order(&outer), (std::vector<int>{0, 1}));
}

TEST(Lists, NullArguments)
{
    Fixture f;
    EXPECT_EQ(ZvsUtilIsEntryInList(nullptr, f.R(0), 0), 0);
    EXPECT_EQ(ZvsUtilIsEntryInList(nullptr, f.R(0), 1), 0);
    // Not part of the contract, but a null must not bring the caller's process down.
    ZvsUtilLinkToList(nullptr, f.R(0), 0);
    ZvsUtilLinkToList(&f.head, nullptr, 1);
    ZvsUtilUnlinkFromList(nullptr);
    EXPECT_EQ(f.head.next, nullptr);
    EXPECT_EQ(f.R(0)->next, nullptr);
}

}  // namespace
