// Owners of the platform's keys and handles and of holds on the library's own mutexes.
// Each releases what it holds when it goes out of scope, so that no early return can
// leak a key, a handle or a lock. What a release returns is not examined: by then the
// caller's result is settled, and a key or handle that would not close leaves it nothing
// to do.
#ifndef ZVS_FRAME_OWNERS_H
#define ZVS_FRAME_OWNERS_H

#include <windows.h>

#include "zvsutil.h"

namespace zvs {

// One owned value of a kind that Traits describes: the value that holds nothing, whether
// a value holds something, and how it is released. Move-only.
template <typename Traits> class Unique {
public:
    using Type = typename Traits::Type;

    Unique() = default;
    explicit Unique(Type value) : value_(value) {}
    Unique(Unique &&other) noexcept : value_(other.release()) {}
    Unique &operator=(Unique &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Unique(const Unique &) = delete;
    Unique &operator=(const Unique &) = delete;
    ~Unique() { reset(); }

    Type get() const { return value_; }
    // Where a platform call writes a new value; whatever was held is released first.
    Type *put()
    {
        reset();
        return &value_;
    }
    Type release()
    {
        Type value = value_;
        value_ = Traits::Empty();
        return value;
    }
    void reset(Type value = Traits::Empty())
    {
        if (Traits::Holds(value_))
            Traits::Release(value_);
        value_ = value;
    }
    explicit operator bool() const { return Traits::Holds(value_); }

private:
    Type value_ = Traits::Empty();
};

struct KeyTraits {
    using Type = HKEY;
    static HKEY Empty() { return nullptr; }
    static bool Holds(HKEY key) { return key != nullptr; }
    static void Release(HKEY key) { RegCloseKey(key); }
};

// Kernel handles: files give INVALID_HANDLE_VALUE for none, other objects a null handle;
// neither is ever closed.
struct HandleTraits {
    using Type = HANDLE;
    static HANDLE Empty() { return nullptr; }
    static bool Holds(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Release(HANDLE handle) { CloseHandle(handle); }
};

// A registry key, closed by its owner. The predefined roots are never given to one.
using UniqueKey = Unique<KeyTraits>;
// A kernel handle, closed by its owner.
using UniqueHandle = Unique<HandleTraits>;

// A hold of one of the library's own mutexes, taken without limit as every lock of the
// library is, and given back when the hold goes. ok() tells whether the take worked; a
// hold that did not take gives nothing back.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex), status_(ZvsUtilMutexTake(mutex, UTIL_WAIT_FOREVER)) {}
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;
    ~MutexHold()
    {
        if (status_ == UTIL_OK)
            ZvsUtilMutexRelease(mutex_);
    }
    bool ok() const { return status_ == UTIL_OK; }
    WORD status() const { return status_; }

private:
    HANDLE mutex_;
    WORD status_;
};

}  // namespace zvs

#endif
