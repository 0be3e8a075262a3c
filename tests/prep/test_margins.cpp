// The work-space margin before the cleaning, the shift of the row
// constants and the solver vectors.
#include "prep/margins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_run.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "prep/prep_driver.h"
#include "prep/work_area.h"
#include "program/method_bindings.h"

namespace {

using namespace bridgetest;

// The table varies one list count at a time around fixed V, F and L, and each estimate is checked
// at the exact room and at one element less. prep_mem is shared state, so it is cleared before
// each call to keep an earlier shortage out of the checks.
TEST(Almgn, EstimatesByTheLargestList) {
    struct Case {
        int32_t q, g, h;
        int64_t extra;  // beyond the base
    };
    const int32_t V = 7, F = 3, L = 11;
    // The extra term is the largest of V + 3q, F + 2g and V + 2h, not their sum. In the last case
    // these are 7 + 12 = 19, 3 + 18 = 21 and 7 + 40 = 47, so 47 counts.
    const Case cases[] = {
        {0, 0, 0, V}, {4, 0, 0, V + 12}, {0, 9, 0, F + 18}, {0, 0, 20, V + 40}, {4, 9, 20, V + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // With all three counts 0 this gives ni = 11 + 35 + 30 + 2 + 7 = 85 and nd = 11 + 28 + 15
        // = 54. From ist 10 a maxint of 95 is enough, while 94 fails and leaves the request 95 in
        // istrq.
        const int64_t ni = L + 2 * c.q + 5 * V + 10 * F + 2 + c.extra;
        const int64_t nd = L + 2 * c.q + 4 * V + 5 * F;
        const int32_t ist = 10, idst = 20;
        for (int32_t slack : {0, -1}) {
            prep_mem = PrepMemState{};
            // Room for exactly the estimate, then one short of it.
            const int32_t maxint = static_cast<int32_t>(ist + ni) + slack, maxdou = static_cast<int32_t>(idst + nd);
            int32_t ir = -1;
            almgn(&V, &F, &L, &c.q, &c.g, &c.h, &maxint, &maxdou, &ist, &idst, &ir);
            EXPECT_EQ(ir, slack == 0 ? 0 : 10);
            EXPECT_EQ(prep_mem.memstt, slack == 0 ? 0 : 10);
            if (slack != 0) {
                EXPECT_EQ(prep_mem.istrq, ist + ni);
            }
        }
        // Integer room is now ample, so only the double side can fail. The return code is still
        // 10; memstt 20 is what tells a double shortage from an integer one.
        prep_mem = PrepMemState{};
        const int32_t maxint = 1000000, maxdou = static_cast<int32_t>(idst + nd) - 1;
        int32_t ir = -1;
        almgn(&V, &F, &L, &c.q, &c.g, &c.h, &maxint, &maxdou, &ist, &idst, &ir);
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(prep_mem.memstt, 20);
        EXPECT_EQ(prep_mem.idstrq, idst + nd);
    }
    // Counts whose sum passes the int32 range: a request that cannot be met.
    prep_mem = PrepMemState{};
    // The term 5V alone is 7.5e9, beyond the int32 maximum of 2147483647, so no block size held in
    // an int32 could satisfy the request.
    const int32_t big = 1500000000, one = 1, zero = 0, ist = 1, maxint = 2000000000;
    int32_t ir = 0;
    almgn(&big, &one, &zero, &zero, &zero, &zero, &maxint, &maxint, &ist, &ist, &ir);
    EXPECT_EQ(ir, 10);
    EXPECT_EQ(memory_request_unrepresentable(), 1);
    prep_mem = PrepMemState{};
}

// Takes the place of phases 9 to 13, so a run in these tests ends after the margin check without
// doing the later work.
int ok_step(PrepAreas&) { return 0; }

// Phase 8 wrapped: the positions and high-water marks it starts from.
PrepStep g_margin = nullptr;
int32_t g_ist8 = 0, g_idst8 = 0, g_hwI = 0, g_hwD = 0, g_calls8 = 0;
int watched_margin(PrepAreas& a) {
    ++g_calls8;
    g_ist8 = prep_scalars.ist;
    g_idst8 = prep_scalars.idst;
    g_hwI = prep_mem.ismxp;
    g_hwD = prep_mem.idsmxp;
    return g_margin(a);
}

// err keeps the code of the last prep call, and calls counts how often prep ran, so 1 means the
// first block was large enough.
struct Attempt {
    int32_t err = -1;
    int calls = 0;
};

Attempt prep_with(int maxint, int maxdou) {
    MethodEntries e{};
    prep_set_method_entries(e);
    for (int p = 9; p <= 13; ++p) prep_steps().phase[p] = ok_step;
    // The real step must be saved before its slot is overwritten; in the other order
    // watched_margin would call itself without end.
    g_margin = prep_steps().phase[8];
    prep_steps().phase[8] = watched_margin;
    g_calls8 = 0;
    testing::internal::CaptureStdout();
    e.prep_begin();
    MemBlock* b = createMemBlock(0, "kelvoPrepMB", maxint, maxdou);
    Attempt r;
    int status = 0, ni = 0, nd = 0;
    do {
        e.prep(b, &r.err);
        ++r.calls;
        e.prep_memory_status(&status, &ni, &nd);
        // Only the side named by the status grows, 10 for integers and 20 for doubles; the other
        // keeps its size. The limit of five calls stops a request that is never satisfied from
        // looping forever.
        if (status != 0) resizeMemBlock(b, status == 10 ? ni : b->maxint, status == 20 ? nd : b->maxdou);
    } while (status != 0 && r.calls < 5);
    testing::internal::GetCapturedStdout();
    freeMemBlock(b);
    // If the wrapper stayed installed, the next prep_with would save watched_margin as the real
    // step and recurse.
    reset_prep_steps();
    return r;
}

// A block that holds the lists but not the margin is enlarged before the
// cleaning, and the rerun succeeds.
TEST_F(BridgeRun, TheMarginIsAskedForBeforeTheCleaning) {
    run(System_bridge::Linear, [](System*) {
        const int saved4 = intary[4], saved5 = intary[5];
        intary[4] = 20;
        intary[5] = 20;
        const Attempt roomy = prep_with(5000, 5000);
        EXPECT_EQ(roomy.err, 0);
        EXPECT_EQ(roomy.calls, 1);
        const PrepScalars& s = prep_scalars;
        // The same double estimate as in the Almgn test, built from the counts the roomy run left
        // behind and added to the position where phase 8 started.
        const int64_t nd = s.nel + 2 * s.neq + 4 * s.nvar + 5 * s.nfnc;
        const int32_t needD = static_cast<int32_t>(g_idst8 + nd);
        // This guarantees that needD - 1 still holds everything the lists used, so the tight run
        // gets as far as phase 8 and runs short there.
        ASSERT_GT(needD, g_hwD) << "the double margin passes what the lists used";
        const Attempt tight = prep_with(5000, needD - 1);
        EXPECT_EQ(tight.err, 0);
        EXPECT_EQ(tight.calls, 2);
        // Two entries into phase 8 show that the first pass stopped at the margin and not earlier,
        // and that the rerun came through it again.
        EXPECT_EQ(g_calls8, 2);
        intary[4] = saved4;
        intary[5] = saved5;
    });
}

// Rows 0..3: the objective with constant 2, an equality with constant 1,
// a lower row without constant, a two-sided row 0 <= . <= 10 with
// constant 5.
TEST(Sftvar, ConstantsMoveIntoTheRightHandSides) {
    const RowCounts rows{3, 1, 1, 0, 1};
    // Positions 1-based: row 0 entries 1..2, row 1 3..4, row 2 5, row 3 6..7.
    const int32_t il[] = {1, 3, 5, 6, 8};
    // Index 0 marks a constant entry. Row 2 has none, and its single entry is on column 1.
    const int32_t jl[] = {0, 1, 0, 2, 1, 0, 2};
    // dw: al (7), ge (1), gl (2), gu (1), then room for the shifts.
    std::vector<double> dw = {2.0, 1.0, 1.0, 3.0, 4.0, 5.0, 6.0, /*ge*/ 7.0, /*gl*/ 8.0, 0.0, /*gu*/ 10.0};
    const int32_t al = 1, ge = 8, gl = 9, gu = 11, n = 2;
    // Six more doubles make 17 in all: two column shifts at 12 and 13, four row shifts at 14 to
    // 17. The fill of -9 makes a shift that was never written show up.
    dw.resize(dw.size() + 2 + 4, -9.0);
    const int32_t maxdou = static_cast<int32_t>(dw.size());
    int32_t idst = 12, colShift = 0, rowShift = 0, ir = -1;
    set_output_level(2);
    testing::internal::CaptureStdout();
    sftvar(&rows, &n, il, jl, &colShift, &rowShift, &maxdou, &idst, dw.data(), &al, &ge, &gl, &gu, &ir);
    const std::string out = testing::internal::GetCapturedStdout();
    set_output_level(0);
    EXPECT_EQ(ir, 0);
    EXPECT_NE(out.find("sftvar: SHIFT PROCESS PERFORMED.\n"), std::string::npos) << out;
    EXPECT_EQ(colShift, 12);
    EXPECT_EQ(rowShift, 14);
    EXPECT_EQ(idst, 18);
    // Row 0 has no right-hand side, so its constant 2 survives only here. Row 3 loses 5 on both
    // sides, turning 0 <= . <= 10 into -5 <= . <= 5.
    const std::vector<double> sfr(dw.begin() + 13, dw.begin() + 17);
    EXPECT_EQ(sfr, (std::vector<double>{2.0, 1.0, 0.0, 5.0}));
    EXPECT_EQ(dw[11], 0.0);
    EXPECT_EQ(dw[12], 0.0);
    // Constant entries zeroed and kept; the others untouched.
    EXPECT_EQ(std::vector<double>(dw.begin(), dw.begin() + 7), (std::vector<double>{0.0, 1.0, 0.0, 3.0, 4.0, 0.0, 6.0}));
    EXPECT_EQ(dw[7], 6.0);    // ge - 1
    EXPECT_EQ(dw[8], 8.0);    // the lower row has no constant
    EXPECT_EQ(dw[9], -5.0);   // two-sided lower
    EXPECT_EQ(dw[10], 5.0);   // two-sided upper

    // One double short.
    const int32_t tight = 16;
    // The first call moved idst to 18, so it is set back; the shifts again need position 17, and
    // the room ends at 16.
    idst = 12;
    prep_mem = PrepMemState{};
    sftvar(&rows, &n, il, jl, &colShift, &rowShift, &tight, &idst, dw.data(), &al, &ge, &gl, &gu, &ir);
    EXPECT_EQ(ir, 20);
    EXPECT_EQ(prep_mem.memstt, 20);
    prep_mem = PrepMemState{};
}

// The ten lengths add up to 18, so from position 5 the vectors fill 5 to 22 and idst ends at 23.
// The seventh has length 0 and shares its pointer, 15, with the eighth.
TEST(Aldvar, TenZeroVectorsBackToBack) {
    const int32_t n = 3, m = 2, mi = 1, nlo = 2, nup = 1, mlo = 1, mup = 0;
    std::vector<double> dw(40, -1.0);
    const int32_t maxdou = 40;
    int32_t idst = 5, lengths[10], pointers[10], ir = -1;
    aldvar(&n, &m, &mi, &nlo, &nup, &mlo, &mup, lengths, pointers, &maxdou, &idst, dw.data(), &ir);
    EXPECT_EQ(ir, 0);
    const int32_t want[10] = {3, 2, 1, 2, 1, 1, 0, 2, 3, 3};
    int32_t at = 5;
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(lengths[k], want[k]) << k;
        EXPECT_EQ(pointers[k], at) << k;
        at += want[k];
    }
    EXPECT_EQ(idst, at);
    // The -1 fill shows that zeros go only into positions 5 to 22, with nothing touched before or
    // behind them.
    for (int32_t p = 1; p <= 40; ++p) EXPECT_EQ(dw[static_cast<size_t>(p - 1)], p >= 5 && p < at ? 0.0 : -1.0) << p;

    // The last vector ends at at - 1 = 22, so a room of 21 is exactly one double short.
    const int32_t tight = at - 2;
    idst = 5;
    prep_mem = PrepMemState{};
    aldvar(&n, &m, &mi, &nlo, &nup, &mlo, &mup, lengths, pointers, &tight, &idst, dw.data(), &ir);
    EXPECT_EQ(ir, 20);
    EXPECT_EQ(prep_mem.memstt, 20);
    prep_mem = PrepMemState{};
}

}  // namespace
