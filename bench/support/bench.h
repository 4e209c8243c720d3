/* Timing helpers of the benchmarks: a high-resolution clock, a best-of-runs measure and
 * the table printer, so that every benchmark prints its figures the same way. */
#ifndef ZVS_BENCH_H
#define ZVS_BENCH_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllimport) void WINAPIV BenchEmptyVariadic(WORD a, WORD b, const char *format, ...);
__declspec(dllimport) DWORD WINAPI BenchEmptyOne(DWORD value);

/* Seconds since an arbitrary start, from the performance counter. */
double BenchNow(void);

/* Runs `body(context, iterations)` `rounds` times and returns the best time per
 * iteration in nanoseconds. */
typedef void (*BenchBody)(void *context, DWORD iterations);
double BenchBestNs(BenchBody body, void *context, DWORD iterations, int rounds);

/* Prints the table header and one row: a label, a figure with its unit, the comparison's
 * figure, their ratio and the goal it is held to (goal text may be empty). */
/* Times `body` and `comparison` in small batches taken in turn, `batches` of each of
 * `iterations` calls a round, for `rounds` rounds: both sides meet the same moments of a
 * machine whose speed drifts (under Wine, every registry call is a round trip to the wine
 * server, whose time moves by several times between seconds). Gives the median of the
 * rounds' ratios, and the two sides' times per call in that round. */
double BenchPairedRatio(BenchBody body, BenchBody comparison, void *context, DWORD iterations, int batches,
                        int rounds, double *bodyNs, double *comparisonNs);
void BenchHeader(const char *title);
void BenchRow(const char *label, double value, const char *unit, double baseline, const char *goal);

#ifdef __cplusplus
}
#endif

#endif
