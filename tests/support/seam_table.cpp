// The table of platform calls of seam_table.h.
#include "seam_table.h"

#include <cstring>

#include "high_memory.h"

namespace zvs {

void SeamSlot::ResetCalls()
{
    long made = calls_.exchange(0);
    long at = failAt_.load();
    failAt_.store(at > made ? at - made : 0);
}

void SeamSlot::SetFault(const Fault &fault)
{
    // The error is in place before the choice that makes a call read it.
    setsError_.store(fault.setsError_);
    error_.store(fault.error_);
    failEvery_.store(fault.choice_ == Fault::Choice::kEvery);
    failAt_.store(fault.choice_ == Fault::Choice::kNth && fault.nth_ > 0 ? calls_.load() + fault.nth_ : 0);
}

bool SeamSlot::Enter()
{
    long call = ++calls_;
    if (!failEvery_.load() && call != failAt_.load())
        return false;
    if (setsError_.load())
        SetLastError(error_.load());
    return true;
}

void SeamTable::Patch(std::unique_ptr<SeamSlot> slot)
{
    auto entry = std::make_unique<Entry>();
    entry->slot = std::move(slot);
    SeamSlot &row = *entry->slot;
    std::string name = std::string(row.dll()) + "!" + row.function();
    if (Find(row.function()))
        problems_ += " " + name + " is a second row of its function;";
    void *thunk = row.Claim();
    entry->claimed = thunk != nullptr;
    if (!thunk) {
        problems_ += " " + name + " finds every thunk of its signature taken;";
    } else {
        entry->patch = std::make_unique<ImportPatch>(row.dll(), row.function(), thunk);
        if (!entry->patch->ok()) {
            problems_ += " " + name + " is not imported by zvsutil.dll;";
        } else if (entry->patch->original() != row.platform()) {
            // Another function, or another patch, was there: calls still go where they
            // went. The layer that a whole run puts below every table is the platform.
            row.PassTo(entry->patch->original());
            if (entry->patch->original() != LayerBelowSeams(row.function()))
                problems_ += " " + name + " did not hold the row's function;";
        }
    }
    entries_.push_back(std::move(entry));
}

SeamTable::~SeamTable()
{
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        (*it)->patch.reset();
        if ((*it)->claimed)
            (*it)->slot->Release();
    }
}

testing::AssertionResult SeamTable::ok() const
{
    if (problems_.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "seam rows that did not take:" << problems_;
}

SeamSlot *SeamTable::Find(const char *function) const
{
    for (const auto &entry : entries_)
        if (strcmp(entry->slot->function(), function) == 0)
            return entry->slot.get();
    return nullptr;
}

SeamSlot *SeamTable::Row(const char *function) const
{
    SeamSlot *row = Find(function);
    if (!row)
        ADD_FAILURE() << "the seam table has no row for " << function;
    return row;
}

long SeamTable::calls(const char *function) const
{
    SeamSlot *row = Row(function);
    return row ? row->calls() : -1;
}

void SeamTable::ResetCalls(const char *function)
{
    if (SeamSlot *row = Row(function))
        row->ResetCalls();
}

void SeamTable::Fail(const char *function, const Fault &fault)
{
    if (SeamSlot *row = Row(function))
        row->SetFault(fault);
}

}  // namespace zvs
