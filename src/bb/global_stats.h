// Rule counters and stage timers of the global optimiser and its statistics
// report; each global solve starts them at 0.
#pragma once

class GlobalNodeEngine;

// Counters in the order the report walks them: the rule line, the scaling
// line, then the final counters.
enum GlobalStatId {
    // rule line
    gsPdH, gsSgF1, gsFixAbs, gsSgp1, gsSgp2, gsRgpz0, gsSgpz, gsGredP, gsEsf0, gsEsf1, gsEs2,
    gsHsum, gsHs1, gsHabs, gsHF0, gsHF1, gsHpd0, gsHspd0, gsHexp1, gsHacsc, gsHasec, gsHsin,
    gsHtan, gsCmpPowPI, gsCmpPowPD, gsCmpPowExp, gsCmpPowSin, gsCmpPowAbs, gsCmpPrd,
    gsBoundTri, gsDivLog, gsCmpLogExp, gsVfix, gsFfixRule, gsFsub, gsFunb, gsGred, gsMkP2byS1,
    gsMkP2byF1, gsSkipHsum, gsRmv1Skip, gsSkipRmv1PPS, gsSkipFinvF1, gsSkipFinvSP, gsNPGVskip,
    gsSPDF, gsCancelRule,
    // scaling line
    gsScFx, gsScExp, gsSc, gsPow, gsF1, gsS1, gsSP, gsPP, gsJP, gsDV,
    // final counters
    gsRediv, gsUndiv0, gsUndiv1, gsDivFail, gsBoundVar, gsBoundRule, gsInfeGBO, gsQ2L,
    gsCutsolLSI, gsCutsolInit, gsCutsolPi, gsCutsolFx, gsDivF1mida, gsDivF1midf, gsDivF1sng,
    // division ratio (divided, not divided), local-solve results by kind
    // (7, 8, other), node-LP simplex iterations
    gsDivRatioA, gsDivRatioB, gsLocalOk7, gsLocalOk8, gsLocalOkOther, gsLocalRej7, gsLocalRej8,
    gsLocalRejOther, gsNodeLpIters,
    kGlobalStatCount
};

// Stage timers (count, CPU seconds).
enum GlobalTimerId {
    gtLB, gtLG1, gtLG2, gtLQ, gtLL, gtLG3, gtRG1, gtRG2, gtRG3, gtRG4, gtRG5, gtRG6, gtSC, gtBI,
    gtHS, gtBT, gtBR, gtLpLinear, gtLpQuadratic,
    kGlobalTimerCount
};

void global_stat_add(GlobalStatId id, long long n = 1);
long long global_stat(GlobalStatId id);
const char* global_stat_label(GlobalStatId id);
// Counts the stage once and adds the seconds when they are positive.
void global_timer_add(GlobalTimerId id, double seconds);
void global_timer(GlobalTimerId id, int& count, double& seconds);
// Local solve of method kind `method` accepted (ok != 0) or rejected.
void global_local_result(int method, int ok);

// CPU seconds of the report and the timers; tests may replace the clock
// (null: back to the process clock).
double global_clock();
void set_global_clock_for_test(double (*clock)());
// Start of a global solve: every counter and timer of the solve (the
// engine counters and local-solve times too) back to 0.
void reset_global_solve_context();
// Test hook: every counter and timer back to 0 (also the engine counters).
void reset_global_stats_for_test();

// The statistics report on standard output (k 0: build, 1: after the
// phases, 9: final); nothing unless the settings' print_mode is on.
void GlobalStatisticsReport(const GlobalNodeEngine& eng, int k);
