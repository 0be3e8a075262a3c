// The dispatcher and its work blocks, with doubles for the phase bodies.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>

#include "kelvo/progress_text.h"
#include "platform/heap_settings.h"
#include "program/method_bindings.h"
#include "solve_doubles.h"

namespace {

using namespace solvetest;

void set_progress_text_to(const std::string& text) {
    const int len = static_cast<int>(text.size());
    set_progress_text(&len, text.c_str());
}
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(MemBlock, SizesAndDump) {
    MemBlock* b = createMemBlock(0, "blk", 0, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->maxint, 1);
    EXPECT_EQ(b->maxdou, 5);
    b->iw[0] = 7;
    b->dw[4] = 2.5;
    EXPECT_EQ(resizeMemBlock(b, 1000, 2000000), 0);
    EXPECT_EQ(b->iw[0], 7);  // contents kept
    EXPECT_EQ(b->dw[4], 2.5);
    EXPECT_EQ(b->resizeCount, 1);
    CaptureStdout();
    dumpMemBlock(b);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(out, std::regex("^blk\\{\n\tmaxint=    1000, iw=0x[0-9a-f]+\n\tmaxdou= 2000000, dw=0x")));
    // (4 * 1000 + 8 * 2000000) / 1e6
    EXPECT_NE(out.find("\tresC= 1\n\ttotal=16.004 Mbyte\n}\n"), std::string::npos) << out;
    EXPECT_EQ(freeMemBlock(b), 0);
    EXPECT_EQ(memBlockBytes(INT32_MAX, INT32_MAX), 12LL * INT32_MAX);  // no wrap-around
}

TEST(MemBlock, CreatedAndResizedAtLevelTwo) {
    CaptureStdout();
    MemBlock* b = createMemBlock(2, "kelvoPrepMB", 3, 4);
    resizeMemBlock(b, 30, 4);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind("created{\nkelvoPrepMB{\n", 0), 0u) << out;
    EXPECT_NE(out.find("resize kelvoPrepMB->iw(3) to iw(30)\n"), std::string::npos);
    EXPECT_EQ(out.find("->dw("), std::string::npos);  // unchanged area: no line
    freeMemBlock(b);
}

// Both areas start as zero after creation and after growth, also where the
// memory was used and given back before; growth keeps the contents. Sizes of
// the preparation block's default and of a small one.
TEST(MemBlock, AreasStartAsZeroAfterCreationAndGrowth) {
    struct Case {
        int ints, dous, grownInts, grownDous;
    };
    const Case cases[] = {{2000000, 2000000, 2100000, 2300000}, {50, 70, 5000, 200000}, {300000, 10, 40, 700000}};
    auto zero_from = [](const auto* a, int from, int to) {
        for (int i = from; i < to; ++i)
            if (a[i] != 0) return i;
        return -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ints << " " << c.dous);
        for (int round = 0; round < 2; ++round) {
            MemBlock* b = createMemBlock(0, "kelvoPrepMB", c.ints, c.dous);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(zero_from(b->iw, 0, c.ints), -1);
            EXPECT_EQ(zero_from(b->dw, 0, c.dous), -1);
            // Dirty everything, then shrink to a few entries and grow: the
            // kept entries stay, everything beyond them is zero again.
            for (int i = 0; i < c.ints; ++i) b->iw[i] = i + 1;
            for (int i = 0; i < c.dous; ++i) b->dw[i] = 0.5 + i;
            const int keepI = std::min(c.ints, 7), keepD = std::min(c.dous, 9);
            ASSERT_EQ(resizeMemBlock(b, keepI, keepD), 0);
            ASSERT_EQ(resizeMemBlock(b, c.grownInts, c.grownDous), 0);
            for (int i = 0; i < keepI; ++i) EXPECT_EQ(b->iw[i], i + 1);
            for (int i = 0; i < keepD; ++i) EXPECT_EQ(b->dw[i], 0.5 + i);
            EXPECT_EQ(zero_from(b->iw, keepI, c.grownInts), -1);
            EXPECT_EQ(zero_from(b->dw, keepD, c.grownDous), -1);
            // Dirty again before the block goes, for the next round's block.
            std::fill(b->iw, b->iw + c.grownInts, -3);
            std::fill(b->dw, b->dw + c.grownDous, -3.0);
            freeMemBlock(b);
        }
    }
}

// Resident pages of [p, p + bytes), whole pages inside it only.
long resident_pages(const void* p, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
    if (hi <= lo) return 0;
    std::vector<unsigned char> v((hi - lo) / page);
    if (mincore(reinterpret_cast<void*>(lo), hi - lo, v.data()) != 0) return -1;
    long n = 0;
    for (unsigned char c : v) n += c & 1;
    return n;
}

// In a child process with the run's allocator settings, after an earlier
// phase used and gave back more than the block needs: a block of the
// preparation sizes holds resident only the pages that were written.
[[noreturn]] void block_costs_what_is_written() {
    platform::tune_heap();
    const size_t earlier = 30u << 20;  // below the heap's own-pages threshold
    char* used = static_cast<char*>(std::malloc(earlier));
    std::memset(used, 0x5A, earlier);
    std::free(used);
    MemBlock* b = createMemBlock(0, "kelvoPrepMB", 2000000, 2000000);
    if (!b) std::exit(3);
    for (int i = 0; i < 1000; ++i) b->iw[i] = i, b->dw[i] = i;
    const long ri = resident_pages(b->iw, 2000000 * sizeof(int));
    const long rd = resident_pages(b->dw, 2000000 * sizeof(double));
    // 1000 entries are at most 3 pages of integers and 3 of doubles.
    if (ri < 0 || rd < 0 || ri > 3 || rd > 3) {
        std::fprintf(stderr, "resident pages: %ld of the integers, %ld of the doubles\n", ri, rd);
        std::exit(1);
    }
    freeMemBlock(b);
    std::exit(0);
}

TEST(MemBlockDeathTest, UntouchedPagesOfALargeBlockAreNotResident) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the sanitizer every area comes from its allocator";
#endif
    EXPECT_EXIT(block_costs_what_is_written(), testing::ExitedWithCode(0), "");
}

TEST(MemBlockDeath, NegativeSizesEndTheRun) {
    EXPECT_EXIT(createMemBlock(0, "x", -1, 5), testing::ExitedWithCode(1),
                "createMemBlock: Invalid parameter. mxint = -1 mxdou = 5 ");
    MemBlock* b = createMemBlock(0, "x", 1, 1);
    EXPECT_EXIT(resizeMemBlock(b, 1, -2), testing::ExitedWithCode(1),
                "resizeMemBlock: Invalid parameter mxint = 1 mxdou = -2 ");
    freeMemBlock(b);
}

TEST(ByReference, HelpersAndMarkers) {
    int v = 0;
    EXPECT_EQ(store_int_ref(4, &v), 4);
    EXPECT_EQ(read_int_ref(&v), 4);
    const double d = 1.5;
    EXPECT_EQ(read_double_ref(&d), 1.5);
    const CountedHeader h{9, 3};
    EXPECT_EQ(index_within_count(0, &h), 1);
    EXPECT_EQ(index_within_count(2, &h), 1);
    EXPECT_EQ(index_within_count(3, &h), 0);
    EXPECT_EQ(index_within_count(-1, &h), 0);
    const int kind = 2;
    set_problem_kind_flag(&kind);
    EXPECT_EQ(problem_kind_flag(), 2);
    CaptureStdout();
    const int one = 1, two = 2;
    preprocess_begin_marker(&one);
    preprocess_dot();
    preprocess_begin_marker(&two);
    preprocess_end_marker();
    EXPECT_EQ(GetCapturedStdout(), "<preprocess begin>.<preprocess begin>\n<preprocess end>\n");
}

class Dispatcher : public SolveTest {
protected:
    // One dispatcher run on a fresh current record.
    std::string run(int* status = nullptr, int* phase = nullptr, int* code = nullptr) {
        delete current_result;
        current_result = new kelvoResult();
        int s = -1, p = -1, c = -1;
        CaptureStdout();
        EXPECT_EQ(wkfrbc(&s, &p, &c), 0);
        const std::string out = GetCapturedStdout();
        if (status) *status = s;
        if (phase) *phase = p;
        if (code) *code = c;
        EXPECT_EQ(prep_block(), nullptr);  // released at the end of every run
        return out;
    }
};

TEST_F(Dispatcher, PhasesInOrderAndOutputCodes) {
    build({{}, {{facttest::Min, facttest::Linear}, {facttest::Lower, facttest::Linear}}});
    parameters_for(3);
    int status = -1;
    std::string out = run(&status);
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"prep", "mncal", "outnrs"}));
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("<preprocess end>\n"), std::string::npos);  // output level 1
    EXPECT_EQ(current_result->errorFlag, 0);
    EXPECT_EQ(rec().dspslCalls, 1);

    // Output code 4: the message of the output phase.
    rec() = Recorder();
    rec().outnrsCode = 4;
    run(&status);
    EXPECT_EQ(current_result->errorMessage, "<<KELVO 33>> Bound violated.");
    EXPECT_EQ(current_result->errorCode, 33);
    EXPECT_EQ(std::string(progress_text()), "<<KELVO 33>> Bound violated.");
}

TEST_F(Dispatcher, FailedPreprocessingOnlyTransfersTheStatus) {
    build({{}, {{facttest::Min, facttest::Linear}}});
    parameters_for(3);
    rec().prepCodes = {6};
    int status = -1, phase = -1, code = -1;
    set_progress_text_to("an older text");
    const std::string out = run(&status, &phase, &code);
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"prep"}));
    EXPECT_EQ(phase, 0);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(current_result->errorFlag, 5);
    EXPECT_EQ(current_result->errorMessage, "<<KELVO 3>> no variables in this model.");
    // The result body is printed once, and names the phase's message.
    int bodies = 0;
    for (size_t at = out.find("ERROR_TYPE"); at != std::string::npos; at = out.find("ERROR_TYPE", at + 1)) {
        ++bodies;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find("<<KELVO 3>> no variables in this model."), std::string::npos) << out;
    }
    EXPECT_EQ(bodies, 1) << out;
}

TEST_F(Dispatcher, ShortageEnlargesTheBlockAndRepeats) {
    build({{}, {{facttest::Min, facttest::Linear}}});
    kelvoPrm prm;
    int nv = 3, nf = 1, mx = 0;
    write("kelvo.prm", "begin\nout: mode = ver\nmeth: simplex\nend\n");
    prm.parameterFile = "kelvo.prm";
    CaptureStdout();
    ASSERT_EQ(read_parameters(&prm, &nv, &nf, &mx), 1);
    GetCapturedStdout();
    intary[22] = 3;
    rec().shortages = {{10, 250, 0}};
    const std::string out = run();
    EXPECT_EQ(rec().prepBlockSizes, (std::vector<int>{100, 250}));
    EXPECT_EQ(rec().prepMethodItem, 3);
    EXPECT_NE(out.find("created{\nkelvoPrepMB{\n"), std::string::npos) << out;
    EXPECT_NE(out.find("resize kelvoPrepMB->iw(100) to iw(250)\n"), std::string::npos);
    EXPECT_NE(out.find("KELVO: Preprocess Completed.\n"), std::string::npos);
    EXPECT_NE(out.find("mnclbc: allocate work for calculation.\n"), std::string::npos);
    EXPECT_NE(out.find("KELVO: allocate work for output.\n"), std::string::npos);
    EXPECT_EQ(count("prep"), 2);
}

TEST_F(Dispatcher, ShortageThatDoesNotGrowIsAMemoryError) {
    build({{}, {{facttest::Min, facttest::Linear}}});
    parameters_for(3);
    rec().shortages = {{10, 100, 0}, {10, 100, 0}};  // asks for what it already has
    run();
    EXPECT_EQ(count("prep"), 1);
    EXPECT_EQ(current_result->errorMessage, "<<KELVO 1>> memory error in preprocessing.");
}

TEST_F(Dispatcher, LinearSolverRelease) {
    build({{}, {{facttest::Min, facttest::Linear}}});
    parameters_for(3);
    int status = -1;
    rec().dspslError = 3;  // the block is freed all the same (checked in run)
    run(&status);
    EXPECT_EQ(status, 10);
    EXPECT_EQ(rec().dspslCalls, 1);
    rec() = Recorder();
    rec().solverType = 0;  // obsolete: nothing to release
    run(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rec().dspslCalls, 0);
    rec() = Recorder();
    rec().solverType = 9;
    run(&status);
    EXPECT_EQ(status, 10);

    // The same at output level 2, with the lines of each case.
    reset_parameter_state();
    kelvoPrm prm;
    prm.outputMode = "verbose";
    int nv = 3, nf = 1, mx = 0;
    CaptureStdout();
    ASSERT_EQ(read_parameters(&prm, &nv, &nf, &mx), 1);
    GetCapturedStdout();
    intary[22] = 3;
    rec() = Recorder();
    rec().solverType = 0;
    std::string out = run(&status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("solverType = 0 is obsolete.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR IN WKFRBC"), std::string::npos);
    rec() = Recorder();
    rec().dspslError = 3;
    out = run(&status);
    EXPECT_EQ(status, 10);
    EXPECT_NE(out.find(" ERROR IN WKFRBC\n"), std::string::npos) << out;
}

TEST_F(Dispatcher, DirectMethodsUseNoWorkBlock) {
    build({{}, {{facttest::Min, facttest::Linear}}});
    const struct {
        int method;
        const char* entry;
    } cases[] = {{9, "wcsp_method_entry"}, {11, "rcpsp_solve"}, {12, "marvek_run"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        parameters_for(c.method);
        intary[66] = 600;  // maxtim
        rec() = Recorder();
        run();
        EXPECT_EQ(rec().calls, (std::vector<std::string>{c.entry}));
        EXPECT_EQ(rec().directMode, 1);
        EXPECT_EQ(rec().directTime, 600.0);
        EXPECT_EQ(rec().dspslCalls, 0);
    }
}

TEST_F(Dispatcher, InterimEntriesCarryTheSimplexThrough) {
    // Every entry the simplex reaches is its own by now: the solve of this
    // objective-only problem ends without an error.
    build({{}, {{facttest::Min, facttest::Linear}}});
    method_entries() = program_method_entries();
    parameters_for(3);
    int status = -1;
    run(&status);
    EXPECT_EQ(current_result->errorFlag, 0);
    EXPECT_EQ(current_result->errorCode, 0);
    EXPECT_EQ(current_result->errorMessage.find("<<KELVO 7>>"), std::string::npos);
}

// The output phase keeps a copy of the objective's coefficients (one per
// variable) when the record's keep switch is set, and leaves the record
// alone otherwise.
TEST_F(Dispatcher, KeepSwitchCopiesTheObjectiveCoefficients) {
    facttest::VarShape boxed;
    boxed.boundKind = 2, boxed.lo = 0.0, boxed.hi = 1.0;
    for (int keep : {1, 0}) {
        SCOPED_TRACE(keep);
        build({{boxed, boxed, boxed}, {{facttest::Min, facttest::Linear}}});
        method_entries() = program_method_entries();
        parameters_for(3);
        delete current_result;
        current_result = new kelvoResult();
        current_result->keepFinalSolution = keep;
        int s = -1, p = -1, c = -1;
        CaptureStdout();
        EXPECT_EQ(wkfrbc(&s, &p, &c), 0);
        GetCapturedStdout();
        EXPECT_EQ(current_result->errorFlag, 0);
        EXPECT_EQ(current_result->finalSolutionCopy.size(), keep ? 3u : 0u);
    }
}


}  // namespace
