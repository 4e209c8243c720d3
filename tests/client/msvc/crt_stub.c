/*
 * What Microsoft's C runtime gives a program around its main, for the examples built in
 * MSVC mode where no such runtime is at hand: the entry point of a console program, which
 * calls main and ends the process with its result. The examples call nothing else of a C
 * runtime; code the compiler writes for them may call memset and memcpy, given here with
 * volatile stores so that the compiler cannot turn their loops back into those calls.
 */
#include <stddef.h>
#include <windows.h>

int main(void);

void __cdecl mainCRTStartup(void)
{
    ExitProcess((unsigned int)main());
}

void *__cdecl memset(void *to, int value, size_t count)
{
    volatile unsigned char *bytes = (volatile unsigned char *)to;
    while (count-- != 0)
        *bytes++ = (unsigned char)value;
    return to;
}

void *__cdecl memcpy(void *to, const void *from, size_t count)
{
    volatile unsigned char *bytes = (volatile unsigned char *)to;
    const unsigned char *source = (const unsigned char *)from;
    while (count-- != 0)
        *bytes++ = *source++;
    return to;
}
