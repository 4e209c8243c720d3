/* Timing helpers of the benchmarks. */
#include <stdio.h>
#include "bench.h"

double BenchNow(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

double BenchBestNs(BenchBody body, void *context, DWORD iterations, int rounds)
{
    double best = 1e300;
    for (int i = 0; i < rounds; i++) {
        double start = BenchNow();
        body(context, iterations);
        double ns = (BenchNow() - start) * 1e9 / (double)iterations;
        if (ns < best)
            best = ns;
    }
    return best;
}

void BenchHeader(const char *title)
{
    printf("\n%s (%d-bit)\n", title, (int)(sizeof(void *) * 8));
    printf("| %-44s | %12s | %12s | %7s | %-10s |\n", "measure", "value", "comparison", "ratio", "goal");
    printf("|%s|%s|%s|%s|%s|\n", "----------------------------------------------", "--------------",
           "--------------", "---------", "------------");
}

void BenchRow(const char *label, double value, const char *unit, double baseline, const char *goal)
{
    char valueText[32], baseText[32];
    snprintf(valueText, sizeof(valueText), "%.1f %s", value, unit);
    snprintf(baseText, sizeof(baseText), "%.1f %s", baseline, unit);
    printf("| %-44s | %12s | %12s | %6.2fx | %-10s |\n", label, valueText, baseText,
           baseline > 0 ? value / baseline : 0.0, goal ? goal : "");
    fflush(stdout);
}
