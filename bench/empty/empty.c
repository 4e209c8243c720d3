/* A DLL of the benchmarks' own with empty exports: the cost of a bare call into a DLL,
 * against which the library's cheapest paths are measured. */
#include <windows.h>

void WINAPIV BenchEmptyVariadic(WORD a, WORD b, const char *format, ...)
{
    (void)a;
    (void)b;
    (void)format;
}

DWORD WINAPI BenchEmptyOne(DWORD value)
{
    return value;
}
