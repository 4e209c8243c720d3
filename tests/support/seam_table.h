// One table of the library's platform calls that a test stands between the library and
// the platform, in the manner of a system-call table. Each row names one import of
// zvsutil.dll; while the table lives, the row counts the calls that reach it, fails the
// ones its fault chooses (with the row's failure result and a last error), and hands the
// others to the row's stand-in, or to the platform when it has none. The library keeps
// calling the platform directly: every row is an import-table patch (import_patch.h).
//
//     zvs::SeamTable seam{
//         zvs::SeamRow("KERNEL32.dll", "GlobalAlloc", &GlobalAlloc).Fail(zvs::Fault::Nth(2, ERROR_NOT_ENOUGH_MEMORY)),
//         zvs::SeamRow("ADVAPI32.dll", "RegCreateKeyExA", &RegCreateKeyExA).Returning(ERROR_ACCESS_DENIED),
//         zvs::SeamRow("USER32.dll", "FindWindowA", &FindWindowA).StandIn([&](LPCSTR c, LPCSTR t) { ... }),
//     };
//     ASSERT_TRUE(seam.ok());
//     ... seam.calls("GlobalAlloc") ... seam.Fail("RegCreateKeyExA", zvs::Fault::Every()); ...
//
// The function pointer of a row is this program's own import of the same function, so it
// is both the row's signature and the platform that calls are passed on to; ok() checks
// that the library's import table held that very function. This program's own calls are
// never patched, so a stand-in reaches the platform by calling the function by its name.
// One table patches an import at a time; rows of one table name different functions.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "import_patch.h"

namespace zvs {

// Which calls of a row fail, counted from the moment the fault is given to the row, and
// the last error that a failed call leaves.
class Fault {
public:
    static Fault None() { return Fault(Choice::kNone, 0, false, 0); }
    // The `nth` call (1 is the next one); every other call passes.
    static Fault Nth(long nth) { return Fault(Choice::kNth, nth, false, 0); }
    static Fault Nth(long nth, DWORD error) { return Fault(Choice::kNth, nth, true, error); }
    static Fault Every() { return Fault(Choice::kEvery, 0, false, 0); }
    static Fault Every(DWORD error) { return Fault(Choice::kEvery, 0, true, error); }

private:
    friend class SeamSlot;
    enum class Choice { kNone, kNth, kEvery };
    Fault(Choice choice, long nth, bool setsError, DWORD error)
        : choice_(choice), nth_(nth), setsError_(setsError), error_(error)
    {
    }
    Choice choice_;
    long nth_;
    bool setsError_;  // false: the failed call leaves the last error as it was
    DWORD error_;
};

// The part of a patched row that does not depend on its function's type: the count and
// the fault. The library may call from any of its threads.
class SeamSlot {
public:
    SeamSlot(const char *dll, const char *function, void *platform)
        : dll_(dll), function_(function), platform_(platform)
    {
    }
    virtual ~SeamSlot() = default;
    SeamSlot(const SeamSlot &) = delete;
    SeamSlot &operator=(const SeamSlot &) = delete;

    const char *dll() const { return dll_; }
    const char *function() const { return function_; }
    void *platform() const { return platform_; }
    long calls() const { return calls_.load(); }
    void ResetCalls();
    void SetFault(const Fault &fault);

    // A thunk of the row's signature that leads to this slot, or nullptr when every
    // thunk of that signature is taken; Release gives it back.
    virtual void *Claim() = 0;
    virtual void Release() = 0;
    // Where calls that neither fail nor have a stand-in go.
    virtual void PassTo(void *original) = 0;

protected:
    // Counts one call and tells whether it is to fail; a failing call's last error is set here.
    bool Enter();

private:
    const char *dll_;
    const char *function_;
    void *platform_;
    std::atomic<long> calls_{0};
    std::atomic<long> failAt_{0};  // the call number that fails; 0 for none
    std::atomic<bool> failEvery_{false};
    std::atomic<bool> setsError_{false};
    std::atomic<DWORD> error_{0};
};

namespace seam_detail {

// What a failed call returns; nothing for a function without a result.
template <class R> struct Failure {
    R value{};
};
template <> struct Failure<void> {
};

template <class R, class... A> class TypedSlot;

// A fixed set of thunks per signature, each leading to whichever slot holds it: the
// import table needs a plain function of the platform's calling convention, and a row
// holds state, so each row of a table borrows one thunk for its life.
template <class R, class... A> struct Thunks {
    static constexpr size_t kCount = 8;
    static inline std::atomic<TypedSlot<R, A...> *> holders[kCount];

    template <size_t I> static R WINAPI Thunk(A... args) { return holders[I].load()->Call(args...); }

    template <size_t... I> static std::array<void *, kCount> All(std::index_sequence<I...>)
    {
        return {(void *)&Thunk<I>...};
    }

    static void *Claim(TypedSlot<R, A...> *slot)
    {
        static const std::array<void *, kCount> thunks = All(std::make_index_sequence<kCount>());
        for (size_t i = 0; i < kCount; i++) {
            TypedSlot<R, A...> *none = nullptr;
            if (holders[i].compare_exchange_strong(none, slot))
                return thunks[i];
        }
        return nullptr;
    }

    static void Release(TypedSlot<R, A...> *slot)
    {
        for (size_t i = 0; i < kCount; i++) {
            TypedSlot<R, A...> *held = slot;
            holders[i].compare_exchange_strong(held, nullptr);
        }
    }
};

template <class R, class... A> class TypedSlot : public SeamSlot {
public:
    using Function = R(WINAPI *)(A...);
    TypedSlot(const char *dll, const char *function, Function platform, std::function<R(A...)> standIn,
              Failure<R> failure)
        : SeamSlot(dll, function, (void *)platform), original_(platform), standIn_(std::move(standIn)),
          failure_(failure)
    {
    }
    void *Claim() override { return Thunks<R, A...>::Claim(this); }
    void Release() override { Thunks<R, A...>::Release(this); }
    void PassTo(void *original) override { original_ = (Function)original; }

    R Call(A... args)
    {
        if (Enter()) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return failure_.value;
        }
        if (standIn_)
            return standIn_(args...);
        return original_.load()(args...);
    }

private:
    std::atomic<Function> original_;
    std::function<R(A...)> standIn_;
    Failure<R> failure_;
};

}  // namespace seam_detail

// One row of a table: the import (the library's imported DLL and function name, and this
// program's pointer to the same function), what stands in for it, what a failed call
// returns and which calls fail. A description only; a SeamTable patches it.
template <class R, class... A> class SeamRow {
public:
    using Function = R(WINAPI *)(A...);
    SeamRow(const char *dll, const char *function, R(WINAPI *platform)(A...))
        : dll_(dll), function_(function), platform_(platform)
    {
    }

    // Calls that do not fail go to `standIn` instead of the platform.
    SeamRow StandIn(std::function<R(A...)> standIn) const
    {
        SeamRow row = *this;
        row.standIn_ = std::move(standIn);
        return row;
    }
    // What a failed call returns (without this, a zero of the result's type: NULL, FALSE, 0).
    template <class V> SeamRow Returning(V value) const
    {
        SeamRow row = *this;
        row.failure_.value = (R)value;
        return row;
    }
    SeamRow Fail(const Fault &fault) const
    {
        SeamRow row = *this;
        row.fault_ = fault;
        return row;
    }

    std::unique_ptr<SeamSlot> MakeSlot() const
    {
        auto slot = std::make_unique<seam_detail::TypedSlot<R, A...>>(dll_, function_, platform_, standIn_, failure_);
        slot->SetFault(fault_);
        return slot;
    }

private:
    const char *dll_;
    const char *function_;
    Function platform_;
    std::function<R(A...)> standIn_;
    seam_detail::Failure<R> failure_;
    Fault fault_ = Fault::None();
};

// The rows of one table, patched into zvsutil.dll's import table for the life of the
// object and given back in the reverse order.
class SeamTable {
public:
    template <class... Rows> explicit SeamTable(const Rows &...rows)
    {
        (Patch(rows.MakeSlot()), ...);
    }
    ~SeamTable();
    SeamTable(const SeamTable &) = delete;
    SeamTable &operator=(const SeamTable &) = delete;

    // Whether every row took: its import was found, held the row's function, and a
    // thunk of its signature was free. The failure names the rows that did not.
    testing::AssertionResult ok() const;

    // Calls of `function`'s row since the table was made or its count was reset, the
    // failed ones included.
    long calls(const char *function) const;
    void ResetCalls(const char *function);
    // Gives `function`'s row a new fault, counted from now.
    void Fail(const char *function, const Fault &fault);

private:
    struct Entry {
        std::unique_ptr<SeamSlot> slot;
        std::unique_ptr<ImportPatch> patch;
        bool claimed = false;
    };
    void Patch(std::unique_ptr<SeamSlot> slot);
    SeamSlot *Find(const char *function) const;
    // The row of `function`; a missing one fails the test.
    SeamSlot *Row(const char *function) const;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::string problems_;
};

}  // namespace zvs
