/* Exported phone-number normalisation: a thin entry point over phone_core.c. */
#include "zvsutil.h"
#include "text_core.h"

/*
 * ZvsUtilNormPhone
 *   [I]   prefix  dial prefix of at most 16 characters, or NULL (same as empty)
 *   [I/O] number  the number as typed, at most 120 characters, in a buffer of at least
 *                 121 bytes, which receives the dial string
 *   [I]   type    line type: decides double-byte handling, '.', and 'R' and 'T'
 * RETURNS
 *   1 when the number buffer holds the dial string.
 *   0 when the prefix or number is too long, the number is NULL, or the dial string
 *   would be empty or longer than 120 characters; the buffer is then left untouched.
 */
BOOL WINAPI ZvsUtilNormPhone(const char *prefix, char *number, DWORD type)
{
    return NormalisePhone(prefix, number, type);
}
