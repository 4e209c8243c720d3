// The rule that turns the bytes a registry read stored into a text. Needs no platform,
// so it builds natively too, where the address sanitizer watches its last byte.
#ifndef ZVS_FRAME_REGISTRY_TEXT_H
#define ZVS_FRAME_REGISTRY_TEXT_H

#include <stddef.h>

// Makes the `stored` bytes that a read of a text value left in `text`, a buffer of
// `size` bytes, a terminated text of at most `size` - 1 characters. The registry keeps
// whatever bytes a program wrote, with or without a terminator: a value that ends in
// one is taken as it is, one without gets a terminator behind it when there is room,
// and one that fills the whole buffer without a terminator is refused (false), since
// its terminator would fall past the buffer. `stored` is at most `size`.
bool TerminateRegistryText(char *text, size_t stored, size_t size);

#endif
