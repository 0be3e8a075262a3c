// Process-wide counters and stage timers of the global optimiser, and its
// statistics report.
#include "bb/global_stats.h"

#include <cstdio>
#include <initializer_list>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "simplex/mip_dat.h"
#include "platform/platform.h"
#include "simplex/sx_param.h"

namespace {

// The figures of one global solve: rule counters and stage timers, cleared
// when a solve starts so that each solve reports its own.
struct GlobalSolveContext {
    // The zero initialisers here are what a reset relies on, since it assigns a freshly built
    // context.
    long long stat[kGlobalStatCount] = {};
    int timerCount[kGlobalTimerCount] = {};
    double timerTime[kGlobalTimerCount] = {};
};
// The references that follow alias the arrays inside this object. Assigning to the object
// overwrites the elements in place, so they stay valid after a reset.
GlobalSolveContext g_ctx;
long long (&g_stat)[kGlobalStatCount] = g_ctx.stat;
int (&g_timerCount)[kGlobalTimerCount] = g_ctx.timerCount;
double (&g_timerTime)[kGlobalTimerCount] = g_ctx.timerTime;
// Null selects the platform's CPU clock; see global_clock.
double (*g_clock)() = nullptr;

// Indexed by GlobalStatId, so the order must match the enum. A missing entry would compile and
// leave a null pointer at the end. Labels are printed through %s, so their percent signs and
// backslashes come out literally.
const char* const kLabels[kGlobalStatCount] = {
    "pdH", "sgF1", "fixabs", "sgp1", "sgp2", "rgpz0", "sgpz", "gredP", "Esf0", "Esf1", "Es2",
    "Hsum", "Hs1", "Habs", "HF0", "HF1", "Hpd0", "Hspd0", "Hexp1", "Hacsc", "Hasec", "Hsin",
    "Htan", "cmpPowPI", "cmpPowPD", "cmpPowExp", "cmpPowSin", "cmpPowAbs", "cmpPrd",
    "boundTri", "divLog", "cmpLogExp", "vfix", "ffix", "fsub", "funb", "gred", "mkP2byS1",
    "mkP2byF1", "skipHsum", "rmv1_skip", "skipRmv1PPS", "skipFinvF1", "skipFinvSP",
    "nPGVskip_", "SPDF", "cancel",
    "scFx", "scExp", "sc", "Pow", "F1", "S1", "SP", "PP", "JP", "DV",
    "\\rediv", "\\undiv0", "\\undiv1", "\\divFail", "\\boundVar", "\\bound", "\\infe.GBO",
    "%\\nQ2L", "%\\ncutsolLSI", "%\\ncutsolInit", "%\\ncutsolPi", "%\\ncutsolFx",
    "%\\ndivF1mida", "%\\ndivF1midf", "%\\ndivF1.sng",
    "divA", "divB", "ok7", "ok8", "ok", "rej7", "rej8", "rej", "lpIter"};

// In GlobalTimerId order. The last two timers get no row of their own: the final section adds them
// into one.
const char* const kTimerLabels[kGlobalTimerCount] = {
    "%\\nLB",  "%\\nLG1", "%\\nLG2", "%\\nLQ",  "%\\nLL",  "%\\nLG3", "%\\nRG1",
    "%\\nRG2", "%\\nRG3", "%\\nRG4", "%\\nRG5", "%\\nRG6", "%\\nSC",  "%\\nBI",
    "%\\nHS",  "%\\nBT",  "%\\nBR",  "lp1",     "lp2"};

// Counters kept by the engine's own table.
long long counterValue(int id) {
    // These three rules are counted in two tables, and only the sum is the full figure. Reading
    // g_stat directly for them would miss the engine's share.
    if (id == gsFfixRule) return g_stat[id] + engine_counter_value(kCountFix);
    if (id == gsCancelRule) return g_stat[id] + engine_counter_value(kCountCancel);
    if (id == gsBoundRule) return g_stat[id] + engine_counter_value(kCountBoundLimit);
    return g_stat[id];
}

// "label.value" for the non-zero counters first..last, ", " between them.
void printCounterRun(int first, int last, const GlobalNodeEngine& eng) {
    bool any = false;
    for (int id = first; id <= last; ++id) {
        long long v = counterValue(id);
        // The engine's own count is added here only, so the printed figure can exceed what
        // global_stat returns for the same id.
        if (id == gsFunb) v += eng.objFixSums_.count;
        if (v == 0) continue;
        // The separator goes before each item after the first, so skipped zeros leave no stray
        // comma. Counts 3, 0, 1 at the first three labels print as "pdH.3, fixabs.1".
        std::printf("%s%s.%lld", any ? ", " : "", kLabels[id], v);
        any = true;
    }
}

// Width for aligned columns, between 1 and 6: 1234 is divided three times and gives 4. The value
// is widened before negation so that the smallest int does not overflow. Longer numbers still
// print in full, as a printf width is a minimum.
int digitsOf(int v) {
    int d = 1;
    for (long long t = v < 0 ? -static_cast<long long>(v) : v; t >= 10 && d < 6; t /= 10) ++d;
    return d;
}

// Operator totals by code 0..74, with the power operators split further by exponent. Exponents of
// magnitude up to 10 have their own slot and larger ones are kept by parity; piNeg is indexed by
// the magnitude.
struct Census {
    int code[75] = {};
    int pi[11] = {}, piOddBig = 0, piEvenBig = 0;
    int piNeg[11] = {}, piNegOddBig = 0, piNegEvenBig = 0;
    int pdPlus = 0, pdMinus = 0, spdPlus = 0, spdMinus = 0;
};

void takeCensus(const GlobalNodeEngine& e, Census& c) {
    const int objRow = e.rowNode_.count > 0 ? e.rowNode_[0] : -9;
    for (int m = 0; m < e.opcode_.count; ++m) {
        const int code = e.opcode_[m];
        if (code < 0 || code > 74) continue;
        // This mark excludes a node outright, before the tests that could count it, so even the
        // objective node would be left out.
        if (m < e.nodeCol_.count && e.nodeCol_[m] == -8) continue;
        // A node counts if it is the objective, stands for a variable, has users or belongs to a
        // row. The size tests come first because these arrays may be shorter than opcode_.
        bool counted = m == e.objNode_ || (m < e.nodeVar_.count && e.nodeVar_[m] >= 0) ||
                       (m < e.users_.nCols() && e.users_.count[m] > 0);
        if (!counted && e.rowNode_.count > 0)
            counted = m == objRow || (m < e.nodeRow_.count && e.nodeRow_[m] >= 0);
        if (!counted) continue;
        ++c.code[code];
        const int s = e.opSlot_[m];
        // Without a slot there is no exponent to read, so the node stays in the operator total
        // only.
        if (s < 0) continue;
        if (code == 2) {
            // Exponent 3 goes to pi[3], -3 to piNeg[3], 12 to piEvenBig. For -13 the remainder is
            // -1, which is nonzero and so still counts as odd.
            const int n = e.unIntParam_[s];
            if (n >= 0 && n <= 10)
                ++c.pi[n];
            else if (n > 10)
                ++(n % 2 ? c.piOddBig : c.piEvenBig);
            else if (n >= -10)
                ++c.piNeg[-n];
            else
                ++(n % 2 ? c.piNegOddBig : c.piNegEvenBig);
        } else if (code == 3) {
            ++(e.unRealParam_[s] >= 0 ? c.pdPlus : c.pdMinus);
        } else if (code == 70) {
            ++(e.unRealParam_[s] >= 0 ? c.spdPlus : c.spdMinus);
        }
    }
}

// The format must hold exactly one %d. A zero count prints nothing, which keeps the census line
// short.
void item(const char* fmt, int v) {
    if (v != 0) std::printf(fmt, v);
}

void printCensusLine(const GlobalNodeEngine& e, const Census& c, char suffix) {
    std::printf("%%\\NL%c", suffix);
    if (e.convexTerms_.count > 0) {
        // Ten convex terms of which four are bilinear print as " qv.6:4". The second list's size
        // follows in brackets only when it differs from the 6.
        const int qv = e.convexTerms_.count - e.nBilinear_;
        item(" qv.%d", qv);
        item(":%d", e.nBilinear_);
        if (e.convexTerms2_.count != qv) item("(%d)", e.convexTerms2_.count);
    }
    item(" pd+.%d", c.pdPlus);
    item(" pd-.%d", c.pdMinus);
    item(" spd+.%d", c.spdPlus);
    item(" spd-.%d", c.spdMinus);
    // Positive integer exponents.
    const int s2 = e.nBilinear_ - e.convexTerms2_.count + c.pi[2];
    bool shown[11] = {};
    // Large exponents of both parities collapse everything into one total. With one parity only,
    // the small exponents of that parity join it and the others are listed singly: exponents 3, 5,
    // 13 and 4 print as " pio+.3 pi4.1".
    if (c.piOddBig && c.piEvenBig) {
        int sum = c.piOddBig + c.piEvenBig + s2;
        for (int n = 3; n <= 10; ++n) sum += c.pi[n];
        item(" pi+.%d", sum);
    } else {
        if (c.piOddBig) {
            item(" pio+.%d", c.piOddBig + c.pi[3] + c.pi[5] + c.pi[7] + c.pi[9]);
            shown[3] = shown[5] = shown[7] = shown[9] = true;
        } else if (c.piEvenBig) {
            item(" pie+.%d", c.piEvenBig + c.pi[4] + c.pi[6] + c.pi[8] + c.pi[10]);
            shown[4] = shown[6] = shown[8] = shown[10] = true;
        }
        for (int n = 10; n >= 3; --n)
            if (!shown[n] && c.pi[n]) std::printf(" pi%d.%d", n, c.pi[n]);
        item(" pi2.%d", s2);
    }
    // Negative integer exponents.
    bool negShown[11] = {};
    // Same scheme for negative exponents, except that 1 and 2 take part like the rest.
    if (c.piNegOddBig && c.piNegEvenBig) {
        int sum = c.piNegOddBig + c.piNegEvenBig;
        for (int n = 1; n <= 10; ++n) sum += c.piNeg[n];
        item(" pi-.%d", sum);
    } else {
        if (c.piNegOddBig) {
            item(" pio-.%d", c.piNegOddBig + c.piNeg[1] + c.piNeg[3] + c.piNeg[5] + c.piNeg[7] +
                                 c.piNeg[9]);
            negShown[1] = negShown[3] = negShown[5] = negShown[7] = negShown[9] = true;
        } else if (c.piNegEvenBig) {
            item(" pie-.%d", c.piNegEvenBig + c.piNeg[2] + c.piNeg[4] + c.piNeg[6] + c.piNeg[8] +
                                 c.piNeg[10]);
            negShown[2] = negShown[4] = negShown[6] = negShown[8] = negShown[10] = true;
        }
        for (int n = 1; n <= 10; ++n)
            if (!negShown[n] && c.piNeg[n]) std::printf(" pi%d-.%d", n, c.piNeg[n]);
    }
    // The bilinear terms were already shown after qv, so they are taken out of this total.
    item(" pb.%d", c.code[66] - e.nBilinear_);
    item(" div.%d", c.code[6]);
    // The skipped codes are printed elsewhere: in the fields above, in the fixed-order loop below,
    // or, for 65 and 4, on separate lines of the final report. Codes 0 and 1 are not printed.
    for (int code = 0; code <= 74; ++code) {
        switch (code) {
        case 0: case 1: case 2: case 3: case 4: case 6: case 52: case 53: case 59: case 65:
        case 66: case 70: case 71: case 72: continue;
        default: break;
        }
        if (c.code[code]) std::printf(" %s.%d", OperatorNameTable(code), c.code[code]);
    }
    for (int code : {59, 52, 53, 71, 72})
        if (c.code[code]) std::printf(" %s.%d", OperatorNameTable(code), c.code[code]);
}

void printCountLine(const char* label, long long v) {
    if (v != 0) std::printf("%s\t%lld\n", label, v);
}

void printFinalSections(const GlobalNodeEngine& e) {
    const MipDat* mip = e.mip_;
    // globalStart_ must come from the same clock as global_clock, or the total and all shares are
    // meaningless.
    const double total = global_clock() - (mip ? mip->globalStart_ : 0.0);
    if (total != 0.0) printTimingRow("%\\total", 1, total, total);
    // These stages appear only above one percent of the total, so in a 200 second solve a stage of
    // 2 seconds or less is hidden. The next group is shown for any nonzero time.
    for (int t = gtLB; t <= gtBI; ++t)
        if (g_timerCount[t] != 0 && g_timerTime[t] != 0.0 && g_timerTime[t] > 0.01 * total)
            printTimingRow(kTimerLabels[t], g_timerCount[t], g_timerTime[t], total);
    for (int t = gtHS; t <= gtBR; ++t)
        if (g_timerCount[t] != 0 && g_timerTime[t] != 0.0)
            printTimingRow(kTimerLabels[t], g_timerCount[t], g_timerTime[t], total);
    const int nLp = g_timerCount[gtLpLinear] + g_timerCount[gtLpQuadratic];
    const double tLp = g_timerTime[gtLpLinear] + g_timerTime[gtLpQuadratic];
    if (nLp != 0 && tLp != 0.0) printTimingRow("%\\nSX", nLp, tLp, total);
    // Local solves: other methods, then kinds 7 and 8.
    struct Kind {
        int method;
        const char *label, *s, *e;
        GlobalStatId ok, rej;
    };
    const Kind kinds[3] = {{0, "%\\nTIPM", "%\\nTIPM.s\t", "%\\nTIPM.e\t", gsLocalOkOther, gsLocalRejOther},
                           {7, "%\\nTSQP", "%\\nTSQP.s\t", "%\\nTSQP.e\t", gsLocalOk7, gsLocalRej7},
                           {8, "%\\nTSQP", "%\\nTSQP.s\t", "%\\nTSQP.e\t", gsLocalOk8, gsLocalRej8}};
    for (const Kind& k : kinds) {
        int n = 0;
        double secs = 0.0;
        localSolveTime(k.method, n, secs);
        // Besides hiding unused methods, this protects the percentages below from division by
        // zero.
        if (n == 0) continue;
        printTimingRow(k.label, n, secs, total);
        // These counts come from global_local_result while n comes from localSolveTime, so the two
        // shares need not add up to 100 percent.
        const long long ok = g_stat[k.ok], rej = g_stat[k.rej];
        std::printf("%s%lld\t%.2lf%%\n", k.s, ok, 100.0 * ok / n);
        std::printf("%s%lld\t%.2lf%%\n", k.e, rej, 100.0 * rej / n);
    }
    const long long a = g_stat[gsDivRatioA], b = g_stat[gsDivRatioB];
    // Zero passes this test, so the row appears even without data, as "0/0" and no percentage.
    // With 3 and 1 it shows 3/4 and 75.00%.
    if (a >= 0) {
        std::printf("%%\\divR\t%lld/%lld", a, a + b);
        if (a + b != 0) std::printf("\t%.2lf%%", 100.0 * a / (a + b));
        std::printf("\n");
    }
    for (int id = gsRediv; id <= gsCutsolFx; ++id) printCountLine(kLabels[id], counterValue(id));
    if (mip) {
        printCountLine("\\fail", mip->unresolvedCount_);
        // A negative id means no node is recorded, so the bound is printed only together with a
        // node.
        if (mip->unresolvedId_ >= 0)
            std::printf("%%\\fl.fail\t%e @%dn\n", mip->unresolvedBound_, mip->unresolvedId_);
        printCountLine("\\undiv", mip->undividedCount_);
        if (mip->undividedId_ >= 0)
            std::printf("%%\\fl.undiv\t%e @%dn\n", mip->undividedBound_, mip->undividedId_);
    }
    for (int id = gsDivF1mida; id <= gsDivF1sng; ++id) printCountLine(kLabels[id], counterValue(id));
}

}  // namespace

// Writes to the local table only, whereas global_stat also adds the engine's share for the three
// shared rules.
void global_stat_add(GlobalStatId id, long long n) { g_stat[id] += n; }
long long global_stat(GlobalStatId id) { return counterValue(id); }
const char* global_stat_label(GlobalStatId id) { return kLabels[id]; }

void global_timer_add(GlobalTimerId id, double seconds) {
    // The call is counted even when no time passed. Zero, negative or NaN durations are not added,
    // so the sum cannot shrink or be spoiled.
    ++g_timerCount[id];
    if (seconds > 0.0) g_timerTime[id] += seconds;
}

void global_timer(GlobalTimerId id, int& count, double& seconds) {
    count = g_timerCount[id];
    seconds = g_timerTime[id];
}

void global_local_result(int method, int ok) {
    // Methods 7 and 8 have their own pair of counters and all others share the third. Both id
    // tables must keep this order.
    const int k = method == 7 ? 0 : (method == 8 ? 1 : 2);
    static const GlobalStatId okIds[3] = {gsLocalOk7, gsLocalOk8, gsLocalOkOther};
    static const GlobalStatId rejIds[3] = {gsLocalRej7, gsLocalRej8, gsLocalRejOther};
    ++g_stat[ok ? okIds[k] : rejIds[k]];
}

// Timings are CPU seconds unless a replacement clock is set; setting null brings the platform
// clock back.
double global_clock() { return g_clock ? g_clock() : platform::cpu_seconds(); }
void set_global_clock_for_test(double (*clock)()) { g_clock = clock; }

// Both tables must be cleared together, or the rules summed from the two would carry counts over
// from the previous solve. The clock override is kept.
void reset_global_solve_context() {
    g_ctx = GlobalSolveContext{};
    reset_engine_counters_for_test();
}

void reset_global_stats_for_test() {
    for (long long& v : g_stat) v = 0;
    for (int t = 0; t < kGlobalTimerCount; ++t) g_timerCount[t] = 0, g_timerTime[t] = 0.0;
    reset_engine_counters_for_test();
}

void GlobalStatisticsReport(const GlobalNodeEngine& eng, int k) {
    if (!eng.sxParam_ || eng.sxParam_->print_mode == 0) return;
    // Any k other than 0 and 1 gets 'L', including 9, the value that also asks for the size header
    // and the final sections.
    const char suffix = k == 0 ? 'I' : (k == 1 ? 'M' : 'L');
    if (k == 9) {
        // Entry 0 of rowNode_ is the objective row, as in the census, so it is not counted among
        // the constraint rows.
        const int nRows = eng.rowNode_.count > 0 ? eng.rowNode_.count - 1 : 0;
        const int ref = eng.nVar_ > eng.nColAux_ ? eng.nVar_ : eng.nColAux_;
        const int w = digitsOf(ref);
        std::printf("nc=%*d/%*d\n", w, nRows, w, eng.nRow_);
        std::printf("nv=%*d/%*d/%*d", w, eng.nVar_, w, eng.nCol_, w, eng.nColAux_);
    }
    std::printf("\n");
    Census c;
    takeCensus(eng, c);
    if (k == 9) {
        if (c.code[65]) std::printf("#%s.%d\n", OperatorNameTable(65), c.code[65]);
        if (c.code[4]) std::printf("#%s.%d\n", OperatorNameTable(4), c.code[4]);
    }
    printCensusLine(eng, c, suffix);
    std::printf("\n%%\\MN%c ", suffix);
    // Prints a span of ids, so the enum must keep the rules between these two contiguous; the same
    // holds for the next run.
    printCounterRun(gsPdH, gsCancelRule, eng);
    std::printf("\n%%\\SC%c ", suffix);
    printCounterRun(gsScFx, gsDV, eng);
    std::printf("\n");
    if (k == 9) printFinalSections(eng);
    // Pushes the whole block out at once, so it is not held in the buffer while the solve goes on.
    std::fflush(stdout);
}

// Does nothing when there is no problem or no engine attached, so callers need not test first.
void global_report_if_any(MipDat* mip) {
    if (mip && mip->globalEngine_) GlobalStatisticsReport(*mip->globalEngine_, 9);
}
