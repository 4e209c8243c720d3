/* A word of named bits, typed by the kind of word it is, so that the routing word of a
 * section cannot be passed where the way of opening a key is asked for, nor either taken
 * for a plain number. Needs no platform. */
#ifndef ZVS_CONFIG_FLAGS_H
#define ZVS_CONFIG_FLAGS_H

#include <stdint.h>

namespace zvs {

template <typename Kind> class Flags {
public:
    constexpr Flags() = default;
    constexpr explicit Flags(uint32_t bits) : bits_(bits) {}

    constexpr uint32_t bits() const { return bits_; }
    /* True when any bit is set, so that `if (word & BIT)` reads as it does in C. */
    constexpr explicit operator bool() const { return bits_ != 0; }

    friend constexpr Flags operator|(Flags a, Flags b) { return Flags(a.bits_ | b.bits_); }
    friend constexpr Flags operator&(Flags a, Flags b) { return Flags(a.bits_ & b.bits_); }
    friend constexpr bool operator==(Flags a, Flags b) { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(Flags a, Flags b) { return a.bits_ != b.bits_; }

private:
    uint32_t bits_ = 0;
};

}  // namespace zvs

#endif
