/* The exported text utilities: number formatting, blank handling and phone-number
 * normalisation, each a thin entry point over the platform-free routines of
 * number_core.cpp and phone_core.cpp. */
#include "zvsutil.h"
#include "text_core.h"

/***********************************************************************
 *      ZvsUtilInt2Str
 *
 * Decimal text of a number, without leading zeros.
 *
 * PARAMS
 *  value [I] The number.
 *  out   [O] At least 11 bytes; NULL is ignored.
 *
 * RETURNS
 *  Nothing.
 */
void WINAPI ZvsUtilInt2Str(DWORD value, char *out)
{
    FormatNumber(value, out, 0, &NUMBER_FORM_DEC);
}

/***********************************************************************
 *      ZvsUtilInt2StrPad
 *
 * Decimal text of a number, with leading zeros up to a width.
 *
 * PARAMS
 *  value [I] The number.
 *  out   [O] At least 11 bytes; NULL is ignored.
 *  width [I] Minimum digit count, at most 10.
 *
 * RETURNS
 *  Nothing.
 */
void WINAPI ZvsUtilInt2StrPad(DWORD value, char *out, WORD width)
{
    FormatNumber(value, out, width, &NUMBER_FORM_DEC);
}

/***********************************************************************
 *      ZvsUtilInt2Hex
 *
 * Upper-case hexadecimal text of a number, with leading zeros up to a width.
 *
 * PARAMS
 *  value [I] The number.
 *  out   [O] At least 9 bytes; NULL is ignored.
 *  width [I] Minimum digit count, at most 8.
 *
 * RETURNS
 *  Nothing.
 */
void WINAPI ZvsUtilInt2Hex(DWORD value, char *out, WORD width)
{
    FormatNumber(value, out, width, &NUMBER_FORM_HEX);
}

/***********************************************************************
 *      ZvsUtilStripStr
 *
 * Removes white space from both ends, in place.
 *
 * PARAMS
 *  text [I/O] A terminated string; NULL is ignored.
 *
 * RETURNS
 *  Nothing. Nothing past the terminator is written.
 */
void WINAPI ZvsUtilStripStr(char *text)
{
    StripBlanks(text);
}

/***********************************************************************
 *      ZvsUtilRmBlanks
 *
 * Removes every white-space byte, in place.
 *
 * PARAMS
 *  text [I/O] A terminated string; NULL is ignored.
 *
 * RETURNS
 *  Nothing. Nothing past the terminator is written.
 */
void WINAPI ZvsUtilRmBlanks(char *text)
{
    RemoveBlanks(text);
}

/***********************************************************************
 *      ZvsUtilNormPhone
 *
 * Turns a typed phone number into a dial string, in the number's own buffer.
 *
 * PARAMS
 *  prefix [I]   Dial prefix of at most 16 characters, or NULL (same as empty).
 *  number [I/O] At most 120 characters in a buffer of at least 121 bytes, which
 *               receives the dial string.
 *  type   [I]   Line type: decides double-byte handling, '.', and 'R' and 'T'.
 *
 * RETURNS
 *  Success: 1, with the dial string in `number`.
 *  Failure: 0, and the buffer is left untouched.
 */
BOOL WINAPI ZvsUtilNormPhone(const char *prefix, char *number, DWORD type)
{
    return NormalisePhone(prefix, number, type);
}
