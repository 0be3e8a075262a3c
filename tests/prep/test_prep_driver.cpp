// The preprocessing driver over the bridge models, with doubles for the
// phases that later steps provide: empty problems, the resume after a
// shortage, the finite-difference phase, the progress marks, the inisol
// timing, the statistics tables and the problem kind.
#include "prep/prep_driver.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "expr/ad.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "model/bound.h"
#include "prep/calc_params.h"
#include "prep/work_area.h"
#include "program/method_bindings.h"
#include "runtime/death_text.h"

namespace {

using namespace bridgetest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

int g_calls[14];
int g_intPhase = 4;  // the phase that also lays out integers

// A later phase: a double array of 8 entries (one phase also an int array
// of 50) filled from the phase number, checked against the areas.
int fake_step(PrepAreas& a, int phase) {
    ++g_calls[phase];
    PrepScalars& s = prep_scalars;
    const int32_t needI = phase == g_intPhase ? 50 : 0, needD = 8;
    const int32_t lastI = s.ist + needI - 1, lastD = s.idst + needD - 1;
    if (iimckp(&lastI, a.maxint)) {
        const int32_t kind = 1;
        memory_short(&kind, "fake", &lastI, 4);
        return 10;
    }
    if (iimckp_dw(&lastD, a.maxdou)) {
        const int32_t kind = 2;
        memory_short(&kind, "fake", &lastD, 4);
        return 20;
    }
    for (int32_t k = 0; k < needI; ++k) a.iw[s.ist - 1 + k] = phase * 100 + k;
    for (int32_t k = 0; k < needD; ++k) a.dw[s.idst - 1 + k] = phase + 0.5 * k;
    s.ist += needI;
    s.idst += needD;
    return 0;
}
template <int P>
int fake(PrepAreas& a) {
    return fake_step(a, P);
}

void bind_fakes() {
    reset_prep_steps();
    PrepSteps& st = prep_steps();
    st.phase[3] = fake<3>;
    st.phase[4] = fake<4>;
    st.phase[5] = fake<5>;
    st.phase[6] = fake<6>;
    st.phase[7] = fake<7>;
    st.phase[8] = fake<8>;
    st.phase[9] = fake<9>;
    st.phase[10] = fake<10>;
    st.phase[11] = fake<11>;
    st.phase[12] = fake<12>;
    st.phase[13] = fake<13>;
    for (int& c : g_calls) c = 0;
}

// The caller's loop: prep, then enlarge the block while it asks for room.
struct PrepRun {
    MemBlock* block = nullptr;
    int32_t iret = -1;
    int calls = 0;
    ~PrepRun() { freeMemBlock(block); }
};

void run_prep(PrepRun& r, int maxint, int maxdou) {
    MethodEntries e{};
    prep_set_method_entries(e);
    bind_fakes();
    e.prep_begin();
    r.block = createMemBlock(0, "kelvoPrepMB", maxint, maxdou);
    for (;;) {
        int err = 0;
        e.prep(r.block, &err);
        ++r.calls;
        r.iret = err;
        int status = 0, ni = 0, nd = 0;
        e.prep_memory_status(&status, &ni, &nd);
        if (status == 0) break;
        ASSERT_EQ(resizeMemBlock(r.block, status == 10 ? ni : r.block->maxint, status == 20 ? nd : r.block->maxdou),
                  0);
    }
}

class PrepDriver : public BridgeRun {
protected:
    void SetUp() override {
        BridgeRun::SetUp();
        saved_[0] = intary[4];
        saved_[1] = intary[5];
        savedMethod_ = calcprm::method;
        savedIfdf_ = calcprm::ifdf;
        intary[4] = 20;  // nfmax
        intary[5] = 20;  // mxcol
        calcprm::method = 13;
        calcprm::ifdf = 0;
    }
    void TearDown() override {
        intary[4] = saved_[0];
        intary[5] = saved_[1];
        calcprm::method = savedMethod_;
        calcprm::ifdf = savedIfdf_;
        reset_prep_steps();
        set_output_level(0);
        BridgeRun::TearDown();
    }
    int saved_[2];
    int savedMethod_ = 0, savedIfdf_ = 0;
};

// No variables: 6 without a trace; variables but no functions of the
// model's own (only the dummy objective): 7.
TEST_F(PrepDriver, EmptyProblemsEndAfterTheFunctions) {
    run(System_bridge::Linear, [](System* m) {
        set_output_level(2);
        struct Case {
            int vars, funcs;
            int32_t iret;
        };
        for (const Case& c : {Case{0, 6, 6}, Case{kVars, 0, 7}}) {
            SCOPED_TRACE(c.iret);
            const int savedVars = m->solverVariableCount;
            const int savedFuncs = m->ad->nFunc;
            m->solverVariableCount = c.vars;
            m->ad->nFunc = c.funcs;
            PrepRun r;
            CaptureStdout();
            run_prep(r, 1000, 1000);
            const std::string out = GetCapturedStdout();
            m->solverVariableCount = savedVars;
            m->ad->nFunc = savedFuncs;
            EXPECT_EQ(r.iret, c.iret);
            EXPECT_EQ(out.find("Error in"), std::string::npos) << out;
            EXPECT_EQ(g_calls[3], 0);
        }
    });
}

// An integer variable with no integer between its bounds: code 8.
TEST_F(PrepDriver, InfeasibleVariableBoundsEndTheFirstPhase) {
    run(System_bridge::Linear, [](System* m) {
        m->resetDiscreteVariableTable();
        m->addDiscreteVariable(0.0, -1.0, -1.0, 0.0, 1, 0, Xa);
        Bound* b = m->getVarBoundRec(Xa);
        const int kind = b->kind;
        const double lo = b->lower, hi = b->upper;
        b->kind = 2;
        b->lower = 0.2;
        b->upper = 0.8;
        set_output_level(2);
        PrepRun r;
        CaptureStdout();
        run_prep(r, 1000, 1000);
        const std::string out = GetCapturedStdout();
        b->kind = kind;
        b->lower = lo;
        b->upper = hi;
        EXPECT_EQ(r.iret, 8);
        EXPECT_NE(out.find("<<KELVO>> Infeasible bound for    integervariable x[a]    \n"), std::string::npos) << out;
        EXPECT_NE(out.find(" vrbin: Error in  cktpv\n  prep: Error in  vrbin\n"), std::string::npos) << out;
    });
}

// A shortage in phase 4 (or in the clean phase 9): the second call skips
// the phases before it and ends with the same areas as one call with room
// enough.
TEST_F(PrepDriver, AShortageResumesAtItsPhase) {
    for (int phase : {4, 9}) {
        SCOPED_TRACE(phase);
        g_intPhase = phase;
        run(System_bridge::Linear, [](System*) {
            PrepRun roomy;
            run_prep(roomy, 1000, 1000);
            EXPECT_EQ(roomy.iret, 0);
            EXPECT_EQ(roomy.calls, 1);
            const int32_t usedI = prep_scalars.ist - 1, usedD = prep_scalars.idst - 1;

            set_output_level(2);
            PrepRun tight;
            CaptureStdout();
            run_prep(tight, usedI - 10, 1000);
            const std::string out = GetCapturedStdout();
            set_output_level(0);
            EXPECT_EQ(tight.iret, 0);
            EXPECT_EQ(tight.calls, 2);
            EXPECT_EQ(g_calls[g_intPhase], 2);
            EXPECT_EQ(g_calls[3], 1);
            const std::string npcnt = "(npcnt=" + std::string(g_intPhase < 10 ? " " : "") + std::to_string(g_intPhase) + ")";
            for (int p = 1; p < g_intPhase; ++p) {
                const std::string skip = "--- SKIP     phase No.( " + std::to_string(p) + "). isdone = TRUE  " + npcnt;
                EXPECT_NE(out.find(skip), std::string::npos) << skip << "\n" << out;
            }
            EXPECT_NE(out.find("--- ENTER    phase No.( " + std::to_string(g_intPhase) + "). isdone = FALSE " + npcnt),
                      std::string::npos);
            ASSERT_EQ(prep_scalars.ist - 1, usedI);
            ASSERT_EQ(prep_scalars.idst - 1, usedD);
            EXPECT_EQ(std::vector<int>(tight.block->iw, tight.block->iw + usedI),
                      std::vector<int>(roomy.block->iw, roomy.block->iw + usedI));
            EXPECT_EQ(std::vector<double>(tight.block->dw, tight.block->dw + usedD),
                      std::vector<double>(roomy.block->dw, roomy.block->dw + usedD));
        });
    }
    g_intPhase = 4;
}

// Exact derivatives: phase 6 runs no step and the evaluation blocks sit at
// position 1; at output level 1 every phase from 3 to 12 leaves a dot; the
// simplex method runs no inisol but its time is still entered.
TEST_F(PrepDriver, PhaseSixProgressMarksAndInisol) {
    run(System_bridge::Linear, [](System*) {
        calcprm::method = 3;
        set_output_level(1);
        PrepRun r;
        CaptureStdout();
        run_prep(r, 1000, 1000);
        const std::string out = GetCapturedStdout();
        set_output_level(0);
        EXPECT_EQ(r.iret, 0);
        EXPECT_EQ(g_calls[6], 0);
        EXPECT_EQ(prep_scalars.iwf, 1);
        EXPECT_EQ(prep_scalars.dwf, 1);
        EXPECT_NE(out.find("<preprocess begin>.........."), std::string::npos) << out;
        EXPECT_EQ(out.find("<preprocess begin>..........."), std::string::npos) << out;
        EXPECT_EQ(g_calls[13], 0);
        EXPECT_NE(stat_find_time("inisol", 6), 0);

        calcprm::method = 13;
        PrepRun ipm;
        run_prep(ipm, 1000, 1000);
        EXPECT_EQ(g_calls[13], 1);
    });
}

TEST_F(PrepDriver, AFreeRowCompletesWithOrWithoutCleaning) {
    run(System_bridge::Linear, [](System*) {
        // With or without the cleaning the free row of this model is no
        // solver row, and the preprocessing completes.
        for (int cleaning : {1, 0}) {
            SCOPED_TRACE(cleaning);
            const int saved = intary[2], savedType = calcprm::wc_type;
            intary[2] = cleaning;
            calcprm::wc_type = 5;  // "gs", as the parameter set-up leaves it
            set_output_level(2);
            MethodEntries e{};
            prep_set_method_entries(e);
            e.prep_begin();
            MemBlock* b = createMemBlock(0, "kelvoPrepMB", 1000, 1000);
            int err = 0;
            CaptureStdout();
            e.prep(b, &err);
            const std::string out = GetCapturedStdout();
            freeMemBlock(b);
            intary[2] = saved;
            calcprm::wc_type = savedType;
            // Both the initial solution and the free row's removal are in.
            EXPECT_EQ(err, 0);
            EXPECT_EQ(out.find("  prep: Error in"), std::string::npos) << out;
        }
        MethodEntries e{};
        prep_set_method_entries(e);
        int status = -1, ni = 0, nd = 0;
        e.prep_memory_status(&status, &ni, &nd);
        EXPECT_EQ(status, 0);
    });
}

int32_t g_rowKinds[3];

// The structure analysis as a double: two rows and their kinds in iw.
int fake_structure(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    s.m = 2;
    s.ihknd = s.ist;
    for (int k = 0; k < 3; ++k) a.iw[s.ist - 1 + k] = g_rowKinds[k];
    s.ist += 3;
    return 0;
}

// Phase 11 classifies the row kinds of phase 10; a semidefinite method
// without semidefinite blocks fails after the structure analysis.
TEST_F(PrepDriver, ProblemKindAndSemidefiniteCheck) {
    run(System_bridge::Linear, [](System*) {
        struct Case {
            int32_t kinds[3];
            int method;
            int32_t iret, kind, flag;
        };
        const Case cases[] = {
            {{0, 0, 0}, 13, 0, 1, 0}, {{1, 0, 0}, 13, 0, 2, 0}, {{3, 0, 0}, 13, 0, 3, 1},
            {{0, 0, 1}, 13, 0, 3, 1}, {{0, 0, 0}, 18, 124, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.method);
            std::copy(c.kinds, c.kinds + 3, g_rowKinds);
            calcprm::method = c.method;
            MethodEntries e{};
            prep_set_method_entries(e);
            bind_fakes();
            prep_steps().phase[10] = fake_structure;
            e.prep_begin();
            MemBlock* b = createMemBlock(0, "kelvoPrepMB", 1000, 1000);
            int err = -1;
            set_output_level(2);
            CaptureStdout();
            e.prep(b, &err);
            const std::string out = GetCapturedStdout();
            set_output_level(0);
            freeMemBlock(b);
            EXPECT_EQ(err, c.iret);
            if (c.iret == 0) {
                EXPECT_EQ(prep_scalars.problemKind, c.kind);
                EXPECT_EQ(problem_kind_flag(), c.flag);
                EXPECT_NE(out.find("prep[SDP]: nblk =          0\n"), std::string::npos) << out;
                EXPECT_NE(out.find("prep[SDP]: nnzero =        0\n"), std::string::npos) << out;
            } else {
                EXPECT_NE(out.find("  prep: Error in    sdp\n"), std::string::npos) << out;
                EXPECT_EQ(g_calls[11], 0);
            }
        }
    });
}

// Every shared scalar is reachable by its name, once.
TEST(PrepScalarTable, NamesEachScalarOnce) {
    int count = 0;
    const PrepScalarRow* rows = prep_scalar_table(&count);
    std::set<std::string> names;
    std::set<int32_t*> places;
    for (int i = 0; i < count; ++i) {
        names.insert(rows[i].name);
        places.insert(rows[i].value);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(count));
    EXPECT_EQ(places.size(), static_cast<size_t>(count));
    for (const char* want : {"nvar", "nfnc", "ist", "idst", "ipcnt", "npcnt", "n", "m", "nblk", "nnzero", "kvar",
                             "khess", "iwf", "dwf", "memstt", "istrq", "ismxp"})
        EXPECT_EQ(names.count(want), 1u) << want;
}

TEST(PrepStatistics, ProfilesAndTheirLimit) {
    stat_reset();
    const float t1 = 1.5f, t2 = 0.25f;
    const int32_t code = 1, ints = 1000, dbls = 500;
    phase_record_time(&code, &t1);
    phase_record_time(&code, &t2);
    stat_add_time("inisol", &t2, 6);
    phase_record_work(&code, &ints, &dbls);
    EXPECT_EQ(stat_find_time("prep", 4), 1);
    EXPECT_EQ(stat_find_time("inisol              ", 20), 2);
    EXPECT_EQ(stat_find_mem("mncal", 5), 0);
    const int32_t unit = 6;
    CaptureStdout();
    print_profiles(&unit);
    // Fortran F editing of the runtime: no zero before the point.
    EXPECT_EQ(GetCapturedStdout(),
              "%% TIMING PROFILE %%\n"
              "prep                      2     1.75      .88\n"
              "inisol                    1      .25      .25\n"
              "%% MEMORY PROFILE %%\n"
              "prep                      1        1000         500      .01(M)\n");
    stat_reset();
    for (int k = 0; k < kStatNames; ++k) {
        const std::string name = "n" + std::to_string(k);
        stat_add_time(name.c_str(), &t1, static_cast<int>(name.size()));
    }
    EXPECT_FATAL_TEXT(stat_add_time("one more", &t1, 8), "tpfset: ntment exceeds MXKYNM(   40)");
    stat_reset();
}

TEST(PrepStatisticsDeath, AnUnknownPhaseCodeEndsTheRun) {
    const int32_t code = 6;
    char name[20];
    EXPECT_FATAL_TEXT(phase_name(&code, name), "cnmkey: invalid num:     6");
}

TEST(ProblemKind, FromTheRowKinds) {
    struct Case {
        std::vector<int32_t> kinds;  // objective, then rows
        int32_t linear, quadratic, flag;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1, 0, 0}, {{1, 0}, 0, 1, 0}, {{2, 0}, 0, 1, 0}, {{3, 0}, 0, 0, 1}, {{0, 0, 1}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const int32_t m = static_cast<int32_t>(c.kinds.size()) - 1;
        int32_t linear = -1, quadratic = -1;
        classify_problem_kind(&m, c.kinds.data(), &linear, &quadratic);
        EXPECT_EQ(linear, c.linear);
        EXPECT_EQ(quadratic, c.quadratic);
        EXPECT_EQ(problem_kind_flag(), c.flag);
    }
}

}  // namespace
