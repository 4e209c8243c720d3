/* The exported text utilities: number formatting, blank handling and phone-number
 * normalisation, each a thin entry point over the platform-free routines of
 * number_core.c and phone_core.c. */
#include "zvsutil.h"
#include "text_core.h"

/*
 * ZvsUtilInt2Str
 *   [I] value  the number, taken as unsigned 32-bit
 *   [O] out    at least 11 bytes; receives the decimal text and a terminator
 * RETURNS
 *   Nothing. The text has no leading zeros; 0 gives "0". A null `out` is ignored.
 */
void WINAPI ZvsUtilInt2Str(DWORD value, char *out)
{
    FormatNumber(value, out, 0, &NUMBER_FORM_DEC);
}

/*
 * ZvsUtilInt2StrPad
 *   [I] value  the number, taken as unsigned 32-bit
 *   [O] out    at least 11 bytes; receives the decimal text and a terminator
 *   [I] width  minimum digit count; leading zeros fill up to it, at most 10 digits
 * RETURNS
 *   Nothing. A width below the number's own digit count never shortens it.
 */
void WINAPI ZvsUtilInt2StrPad(DWORD value, char *out, WORD width)
{
    FormatNumber(value, out, width, &NUMBER_FORM_DEC);
}

/*
 * ZvsUtilInt2Hex
 *   [I] value  the number, taken as unsigned 32-bit
 *   [O] out    at least 9 bytes; receives upper-case hexadecimal and a terminator
 *   [I] width  minimum digit count; leading zeros fill up to it, at most 8 digits
 * RETURNS
 *   Nothing. There is no prefix and no suffix.
 */
void WINAPI ZvsUtilInt2Hex(DWORD value, char *out, WORD width)
{
    FormatNumber(value, out, width, &NUMBER_FORM_HEX);
}

/*
 * ZvsUtilStripStr
 *   [I/O] text  a terminated string
 * RETURNS
 *   Nothing. Tab, line feed, vertical tab, form feed, carriage return and space are
 *   removed from both ends in place; nothing past the terminator is written.
 */
void WINAPI ZvsUtilStripStr(char *text)
{
    StripBlanks(text);
}

/*
 * ZvsUtilRmBlanks
 *   [I/O] text  a terminated string
 * RETURNS
 *   Nothing. Every whitespace byte, inner ones included, is removed in place; the
 *   other bytes keep their order.
 */
void WINAPI ZvsUtilRmBlanks(char *text)
{
    RemoveBlanks(text);
}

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
