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

#define BENCH_MAX_ROUNDS 63

double BenchPairedRatio(BenchBody body, BenchBody comparison, void *context, DWORD iterations, int batches,
                        int rounds, double *bodyNs, double *comparisonNs)
{
    double ratios[BENCH_MAX_ROUNDS], bodies[BENCH_MAX_ROUNDS], comparisons[BENCH_MAX_ROUNDS];
    if (rounds > BENCH_MAX_ROUNDS)
        rounds = BENCH_MAX_ROUNDS;
    for (int r = 0; r < rounds; r++) {
        double spentBody = 0, spentComparison = 0;
        for (int b = 0; b < batches; b++) {
            /* Which side goes first changes from batch to batch, so that neither always
             * meets what the other left behind. */
            for (int side = 0; side < 2; side++) {
                int first = (b + side) % 2 == 0;
                double start = BenchNow();
                (first ? body : comparison)(context, iterations);
                double spent = BenchNow() - start;
                if (first)
                    spentBody += spent;
                else
                    spentComparison += spent;
            }
        }
        bodies[r] = spentBody * 1e9 / ((double)iterations * batches);
        comparisons[r] = spentComparison * 1e9 / ((double)iterations * batches);
        ratios[r] = spentBody / spentComparison;
    }
    /* The median round, by its ratio: a few rounds disturbed by other work on the
     * machine move it little. */
    int order[BENCH_MAX_ROUNDS];
    for (int r = 0; r < rounds; r++)
        order[r] = r;
    for (int i = 1; i < rounds; i++) {
        for (int j = i; j > 0 && ratios[order[j]] < ratios[order[j - 1]]; j--) {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    }
    int median = order[rounds / 2];
    *bodyNs = bodies[median];
    *comparisonNs = comparisons[median];
    return ratios[median];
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
