/* Benchmarks of object bookkeeping and phone normalisation: turning a handle into its
 * param against an empty call into a DLL, issuing and deleting a handle against the
 * two mutex take-and-release pairs that those calls make, and normalising the longest
 * work string there can be. */
#include <string.h>
#include "bench.h"
#include "zvsutil.h"

/* Results go here so that the compiler keeps every call. */
static volatile DWORD sink;

static void EmptyCalls(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++)
        sink = BenchEmptyOne(i);
}

static void CheckCalls(void *context, DWORD n)
{
    DWORD handle = *(const DWORD *)context;
    for (DWORD i = 0; i < n; i++)
        sink = ZvsUtilCheckHandle(handle);
}

static HANDLE bareMutex;

/* What one issue and one deletion cost in locking alone: two bare take-and-release
 * pairs on a system mutex. */
static void BareMutexPairs(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++) {
        WaitForSingleObject(bareMutex, INFINITE);
        ReleaseMutex(bareMutex);
        WaitForSingleObject(bareMutex, INFINITE);
        ReleaseMutex(bareMutex);
    }
}

static void NewDeleteCalls(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++)
        sink = ZvsUtilDeleteHandle(ZvsUtilNewHandle(i));
}

/* A 16-character prefix and a 120-character number give the longest work string, 137
 * bytes, every one of which survives the scan; the result is then too long, so the
 * number buffer is never changed and every call does the same work. */
static const char LONG_PREFIX[] = "0123456789012345";
static char longNumber[121];

static void PhoneCalls(void *context, DWORD n)
{
    (void)context;
    for (DWORD i = 0; i < n; i++)
        sink = (DWORD)ZvsUtilNormPhone(LONG_PREFIX, longNumber, 3);
}

/* Best time per iteration of two bodies, measured in alternating rounds so that a
 * busy spell of the machine weighs on both alike. */
static void BestOfBoth(BenchBody a, void *contextA, BenchBody b, void *contextB, DWORD n, double *bestA,
                       double *bestB)
{
    const int rounds = 7;
    *bestA = *bestB = 1e300;
    for (int i = 0; i < rounds; i++) {
        double timeA = BenchBestNs(a, contextA, n, 1);
        double timeB = BenchBestNs(b, contextB, n, 1);
        if (timeA < *bestA)
            *bestA = timeA;
        if (timeB < *bestB)
            *bestB = timeB;
    }
}

int main(void)
{
    const DWORD lookups = 20000000, issues = 3000, phones = 1000000;

    ZvsUtilInitializeHandleFuncs(0);
    for (DWORD i = 0; i < 100; i++)
        ZvsUtilNewHandle(1000 + i);
    DWORD handle = ZvsUtilNewHandle(77);

    BenchHeader("handle table and phone normalisation");
    double empty, check;
    BestOfBoth(EmptyCalls, NULL, CheckCalls, &handle, lookups, &empty, &check);
    BenchRow("CheckHandle (vs empty DLL call)", check, "ns", empty, "<= 1.5x");

    bareMutex = CreateMutexA(NULL, FALSE, NULL);
    double pairs, newDelete;
    BestOfBoth(BareMutexPairs, NULL, NewDeleteCalls, NULL, issues, &pairs, &newDelete);
    BenchRow("NewHandle + DeleteHandle (vs 2 mutex pairs)", newDelete, "ns", pairs, "<= 1.2x");
    CloseHandle(bareMutex);
    ZvsUtilShutdownHandleFuncs();

    for (size_t i = 0; i < 120; i++)
        longNumber[i] = (char)('0' + i % 10);
    longNumber[120] = '\0';
    double phone;
    BestOfBoth(EmptyCalls, NULL, PhoneCalls, NULL, phones, &empty, &phone);
    BenchRow("NormPhone, 137-byte worst case (vs empty)", phone, "ns", empty, "ns/call");
    return 0;
}
