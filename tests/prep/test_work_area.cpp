/*
 * These tests pin down how groups of arrays are placed in, packed within and checked against the
 * integer and double work areas, and what is traced along the way. Pointers are 1-based positions,
 * and a group's end is the next free position. The fixture clears prep_mem and sets output level 2
 * before each test, since the memory checks keep their marks and requests there and their traces
 * depend on the level. Traces are compared as exact text, on standard output and in a report file.
 * The last test covers the global step timers.
 */
#include "prep/work_area.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "prep/trace_units.h"

#include <f2c.h>
#undef abs
#undef min
#undef max
#undef dmin
#undef dmax

extern "C" {
// Unit open and close of the f2c runtime, as the report-file code uses them.
integer f_open(olist*);
integer f_clos(cllist*);
}

namespace {

class WorkArea : public testing::Test {
protected:
    void SetUp() override {
        prep_mem = PrepMemState{};
        set_output_level(2);
    }
    void TearDown() override { set_output_level(0); }
};

// The body is a plain function pointer, so only lambdas without captures convert to it; the tests
// therefore declare the arguments inside the body. The flush pushes buffered C output into the
// capture before it is read.
std::string captured(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Each pointer is the start plus the lengths before it. Lengths 3, 0, 0, 5 from 100 give 100, 103,
// 103, 103 and end 108, so empty arrays share the position of the array after them.
TEST_F(WorkArea, PrefixOffsetsLaysOutTheGroupAtTheFreePosition) {
    struct Case {
        std::vector<int32_t> lengths;
        std::vector<int32_t> pointers;
        int32_t end;
    };
    const Case cases[] = {
        {{7}, {100}, 107},
        {{3, 0, 0, 5}, {100, 103, 103, 103}, 108},
        {{0, 0}, {100, 100}, 100},
    };
    for (const Case& c : cases) {
        int32_t ist = 100;  // first and end are the same variable, as callers pass them
        int32_t k = static_cast<int32_t>(c.lengths.size());
        std::vector<int32_t> ptr(c.lengths.size(), -1);
        prefix_offsets(&ist, &k, c.lengths.data(), ptr.data(), &ist);
        EXPECT_EQ(ptr, c.pointers);
        EXPECT_EQ(ist, c.end);
    }
}

// INT32_MAX - 10 + 20 does not fit, so the second pointer saturates at INT32_MAX, and adding 5
// more leaves the end there. A wrapped, negative end would pass the size check below as if there
// were room.
TEST_F(WorkArea, PrefixOffsetsNeverWrapsPastTheInt32Range) {
    int32_t first = INT32_MAX - 10, end = 0, k = 2;
    const int32_t lengths[] = {20, 5};
    int32_t ptr[2];
    prefix_offsets(&first, &k, lengths, ptr, &end);
    EXPECT_EQ(ptr[0], INT32_MAX - 10);
    EXPECT_EQ(ptr[1], INT32_MAX);
    EXPECT_EQ(end, INT32_MAX);
    int32_t size = INT32_MAX - 1;
    EXPECT_EQ(iimckp(&end, &size), 1);
}

TEST_F(WorkArea, CompactPacksArraysLaidOutAtMaximumLengthDownward) {
    // Three arrays laid out with 5 entries each from position 10; really 2, 3 and 1 long.
    std::vector<int32_t> iw(40, 0);
    std::vector<double> dw(40, 0.0);
    int32_t ptr[3] = {10, 15, 20};
    for (int a = 0; a < 3; ++a)
        for (int e = 0; e < 5; ++e) {
            // The value encodes array and entry, so 201 is entry 1 of the second array, and a
            // misplaced element shows its origin.
            iw[ptr[a] - 1 + e] = 100 * (a + 1) + e;
            dw[ptr[a] - 1 + e] = 100.5 * (a + 1) + e;
        }
    const int32_t lengths[] = {2, 3, 1};
    // Packing from 10 with lengths 2, 3, 1 puts the arrays at 10, 12 and 15 and the end at 16.
    // These are indices 9 to 14 of the vectors.
    int32_t k = 3, start = 10, end = 0, unused = 0;
    int32_t dptr[3] = {10, 15, 20};
    int32_t dend = 0;
    compact_int(&unused, &start, &k, lengths, ptr, &end, iw.data());
    compact_double(&unused, &start, &k, lengths, dptr, &dend, dw.data());

    EXPECT_EQ(std::vector<int32_t>(ptr, ptr + 3), (std::vector<int32_t>{10, 12, 15}));
    EXPECT_EQ(end, 16);
    EXPECT_EQ(std::vector<int32_t>(iw.begin() + 9, iw.begin() + 15),
              (std::vector<int32_t>{100, 101, 200, 201, 202, 300}));
    EXPECT_EQ(std::vector<int32_t>(dptr, dptr + 3), (std::vector<int32_t>{10, 12, 15}));
    EXPECT_EQ(dend, 16);
    EXPECT_EQ(std::vector<double>(dw.begin() + 9, dw.begin() + 15),
              (std::vector<double>{100.5, 101.5, 201.0, 202.0, 203.0, 301.5}));
}

TEST_F(WorkArea, CompactOfOneArrayOntoItsOwnPositionOnlySetsTheEnd) {
    std::vector<int32_t> iw = {1, 2, 3, 4, 5, 6};
    int32_t ptr = 2, start = 2, k = 1, len = 3, end = 99, unused = 0;
    compact_int(&unused, &start, &k, &len, &ptr, &end, iw.data());
    EXPECT_EQ(ptr, 2);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(iw, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// The second array's target is 3 + 4 = 7, above its present position 5. The call ends the process
// with status 1, so it runs in a death test.
TEST_F(WorkArea, CompactRefusesToMoveAnArrayUpward) {
    std::vector<int32_t> iw(20, 7);
    int32_t ptr[2] = {3, 5};
    const int32_t lengths[] = {4, 2};  // the second array would have to move up to 7
    int32_t start = 3, k = 2, end = 0, unused = 0;
    EXPECT_EXIT(compact_int(&unused, &start, &k, lengths, ptr, &end, iw.data()),
                testing::ExitedWithCode(1), "compact_int: Impossible");
}

TEST_F(WorkArea, AreaCheckAnswersShortnessAndTracesTheHighWaterMark) {
    int32_t size = 1000, over = 1001, full = 1000;
    EXPECT_EQ(iimckp(&over, &size), 1);  // a free position one past the end: too short
    EXPECT_EQ(iimckp(&full, &size), 0);
    EXPECT_EQ(iimckp_dw(&over, &size), 1);

    // The checks above used positions near 1000; with the marks back at 0, a need of 150 is a new
    // high and is traced.
    prep_mem = PrepMemState{};
    std::string out = captured([] {
        int32_t size = 1000, needed = 150;
        iimckp(&needed, &size);
        iimckp(&needed, &size);  // equal to the mark: nothing
        iimckp_dw(&needed, &size);
    });
    EXPECT_EQ(out,
              "iimckp: ismxp updated from          0 to        150\n"
              "iimckp: idsmxp updated from          0 to        150\n");
    EXPECT_EQ(prep_mem.ismxp, 150);
    EXPECT_EQ(prep_mem.idsmxp, 150);

    // The level silences only the trace: the mark still rises from 150 to 400.
    set_output_level(1);
    out = captured([] {
        int32_t size = 1000, needed = 400;
        iimckp(&needed, &size);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(prep_mem.ismxp, 400);
}

// The request is the need plus the area's offset: 100 + 2000000 for kind 1, which sets status 10,
// and 7 + 30 for kind 2, which sets status 20.
TEST_F(WorkArea, MemoryShortRecordsTheRequestAndTracesItAtLevelTwo) {
    prep_mem.istof = 100;
    prep_mem.idstof = 7;
    std::string out = captured([] {
        int32_t kind = 1, needed = 2000000;
        memory_short(&kind, "vrbin", &needed, 5);
    });
    EXPECT_EQ(out, " vrbin: iw() too short. Needed at least    2000100\n");
    EXPECT_EQ(prep_mem.memstt, 10);
    EXPECT_EQ(prep_mem.istrq, 2000100);

    set_output_level(1);
    out = captured([] {
        int32_t kind = 2, needed = 30;
        memory_short(&kind, "fncin", &needed, 5);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(prep_mem.memstt, 20);
    EXPECT_EQ(prep_mem.idstrq, 37);
    EXPECT_EQ(memory_request_unrepresentable(), 0);
}

// 10 + (INT32_MAX - 5) is 2147483652, past the int32 range. The trace prints the true sum while
// the stored request becomes -1.
TEST_F(WorkArea, MemoryShortBeyondTheInt32RangeIsAnUnrepresentableRequest) {
    prep_mem.istof = 10;
    std::string out = captured([] {
        int32_t kind = 1, needed = INT32_MAX - 5;
        memory_short(&kind, "linin0", &needed, 6);
    });
    EXPECT_EQ(out, "linin0: iw() too short. Needed at least 2147483652\n");
    EXPECT_EQ(prep_mem.memstt, 10);
    EXPECT_EQ(prep_mem.istrq, -1);
    EXPECT_EQ(memory_request_unrepresentable(), 1);

    // A later request that fits, 10 + 5 = 15, replaces the unrepresentable one.
    int32_t kind = 1, needed = 5;
    memory_short(&kind, "vrbin", &needed, 5);
    EXPECT_EQ(memory_request_unrepresentable(), 0);
    EXPECT_EQ(prep_mem.istrq, 15);
}

TEST_F(WorkArea, FailedCallTraceRightAlignsAndCutsNamesToSixColumns) {
    std::string out = captured([] {
        trace_failed_call("vrbin", "cktpv");
        trace_failed_call("prepbcxy", "abcdefgh", 8, 8);
        trace_failed_call("prep", "vrbin", 4, 5);
    });
    EXPECT_EQ(out,
              " vrbin: Error in  cktpv\n"
              "prepbc: Error in abcdef\n"
              "  prep: Error in  vrbin\n");
    set_output_level(1);
    EXPECT_EQ(captured([] { trace_failed_call("vrbin", "cktpv"); }), "");
}

TEST_F(WorkArea, TracesGoToTheReportUnitWhileItIsOpen) {
    const std::string path = testing::TempDir() + "trace_units_report.rep";
    std::remove(path.c_str());
    // The f2c open list takes a non-const character pointer with a separate length, hence the
    // mutable copy without a terminator.
    std::vector<char> name(path.begin(), path.end());
    olist o{};
    // With oerr set, a failed open returns an error code instead of ending the program.
    o.oerr = 1;
    o.ounit = kReportUnit;
    o.ofnm = name.data();
    o.ofnmlen = static_cast<ftnlen>(name.size());
    ASSERT_EQ(f_open(&o), 0);
    ASSERT_EQ(report_unit_connected(), 1);

    std::string out = captured([] {
        int32_t kind = 1, needed = 2000100;
        memory_short(&kind, "vrbin", &needed, 5);
        trace_failed_call("vrbin", "cktpv");
    });
    // Closing comes before the file is read back, so its text is complete.
    cllist c{0, kReportUnit, nullptr};
    f_clos(&c);
    EXPECT_EQ(report_unit_connected(), 0);
    // Once closed, only standard output receives the trace.
    std::string after = captured([] { trace_failed_call("prep", "clean"); });

    const std::string expected =
        " vrbin: iw() too short. Needed at least    2000100\n"
        " vrbin: Error in  cktpv\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(after, "  prep: Error in  clean\n");
    std::ifstream in(path);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), expected);
    std::remove(path.c_str());
}

TEST_F(WorkArea, FortranFormatsCoverTheTraceFieldKinds) {
    // The scale factor 1p stays in force for later fields, so 0p must cancel it; otherwise f10.3
    // would print 2.25 as 22.500.
    std::string out = captured([] {
        both_units_write("(a,i5,a,1pe17.10,0p,a,f10.3)",
                         {ftn_text("x("), ftn_int(42), ftn_text(") = "), ftn_real(-1234.5),
                          ftn_text(" lb"), ftn_real(2.25)});
    });
    EXPECT_EQ(out, "x(   42) = -1.2345000000E+03 lb     2.250\n");
}

TEST_F(WorkArea, TimerResetsClearTheirAccumulators) {
    step_timers = StepTimers{1.0f, 2.0f, 3.0f, 4.0f, 1, 2, 3, 4};
    step_timer_add(&step_timers.tgrad, &step_timers.ngrad, 0.5f);
    EXPECT_FLOAT_EQ(step_timers.tgrad, 2.5f);
    EXPECT_EQ(step_timers.ngrad, 3);
    // This reset clears the function, gradient and Hessian timers but leaves the factorisation
    // pair at 4, which solver_timers_reset clears.
    step_timers_reset();
    EXPECT_EQ(step_timers.nfunc + step_timers.ngrad + step_timers.nhess, 0);
    EXPECT_EQ(step_timers.tfunc + step_timers.tgrad + step_timers.thess, 0.0f);
    EXPECT_EQ(step_timers.nfact, 4);
    EXPECT_EQ(step_timers.tfact, 4.0f);
    solver_timers_reset();
    EXPECT_EQ(step_timers.nfact, 0);
    EXPECT_EQ(step_timers.tfact, 0.0f);
}

}  // namespace
