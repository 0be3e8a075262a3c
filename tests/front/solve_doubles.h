// Recording doubles of the method entries and phase bodies that the solve
// front-end and the dispatcher call, with a fixture that builds a real
// System, runs in a scratch directory and keeps the run-wide state clean.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "front/method_choice.h"
#include "front/method_entries.h"
#include "front/param_read.h"
#include "front/run_solve.h"
#include "front/solve_front_end.h"
#include "front/wkfrbc.h"
#include "io/result_file.h"
#include "kelvo/bb_settings.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "kelvo/solve_hooks.h"
#include "model/problem_facts.h"
#include "problem_model.h"
#include "program/method_bindings.h"
#include "support/scratch_dir.h"

namespace solvetest {

struct Recorder {
    std::vector<std::string> calls;
    // Codes the phase doubles answer, one per call (the last one repeats).
    std::vector<int> prepCodes{0}, mncalCodes{0};
    int outnrsCode = 0;
    // Memory reports of successive prep calls: {status, needInt, needDou}.
    std::vector<std::vector<int>> shortages;
    int prepCalls = 0, mncalCalls = 0, outnrsCalls = 0;
    int initialInt = 100, initialDou = 50;
    int prepMethodItem = -99;  // work-store "method" as the prep double saw it
    std::vector<int> prepBlockSizes;
    int solverType = 1, dspslError = 0, dspslCalls = 0;
    // Direct methods: mode, time limit, iteration limit of the last call.
    int directMode = -99;
    double directTime = -99.0, directItn = -99.0;
    // What a direct method saw: the automatic choice on the current System,
    // and whether a preparation block existed.
    int autoChoice = -99;
    bool prepBlockAtCall = false;
    // Range query answers in order.
    std::vector<int> rangeAnswers;
    double range[4] = {0, 0, 0, 0};
    int rangeState = -99;
    std::vector<int> rangeVariables;  // range_analysis_variable seen by each sub-solve's prep
    int freeGlobals = 0;
    int wcspStores = 0, wcspNamings = 0;
    // Row kinds the output double gives the current record.
    std::vector<int> recordKinds;
};
inline Recorder& rec() {
    static Recorder r;
    return r;
}

inline int pick(const std::vector<int>& v, int call) {
    return v.empty() ? 0 : v[std::min<size_t>(call, v.size() - 1)];
}

inline MethodEntries doubles() {
    MethodEntries e = program_method_entries();
    e.prep_initial_sizes = [](int* a, int* b) { *a = rec().initialInt, *b = rec().initialDou; };
    e.prep = [](MemBlock* b, int* err) {
        Recorder& r = rec();
        r.calls.push_back("prep");
        r.prepBlockSizes.push_back(b->maxint);
        r.prepMethodItem = *DataPool::instance()->get("method", __FILE__, __LINE__)->intValue();
        r.rangeVariables.push_back(range_analysis_variable());
        *err = pick(r.prepCodes, r.prepCalls++);
    };
    e.prep_memory_status = [](int* status, int* ni, int* nd) {
        Recorder& r = rec();
        const int call = r.prepCalls - 1;
        if (call < static_cast<int>(r.shortages.size())) {
            *status = r.shortages[call][0], *ni = r.shortages[call][1], *nd = r.shortages[call][2];
        } else {
            *status = 0, *ni = 0, *nd = 0;
        }
    };
    e.layout_calc_block = [](int* a, int* b) {
        *a = 10, *b = 10;
        return 0;
    };
    e.mncal = [](MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("mncal");
        *err = pick(rec().mncalCodes, rec().mncalCalls++);
    };
    e.layout_output_block = [](int* a, int* b) {
        *a = 10, *b = 10;
        return 0;
    };
    e.outnrs = [](int* code, int*, MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("outnrs");
        ++rec().outnrsCalls;
        if (current_result && !rec().recordKinds.empty()) {
            current_result->nFnc = static_cast<int>(rec().recordKinds.size());
            current_result->fncType = rec().recordKinds;
        }
        *code = rec().outnrsCode;
        *err = 0;
    };
    e.linear_solver_type = [] { return rec().solverType; };
    e.dspsl_release = [](int* err) {
        ++rec().dspslCalls;
        *err = rec().dspslError;
    };
    e.set_range_analysis_state = [](int s) { rec().rangeState = s; };
    e.lp_range_query = [](double* lo, double* hi, double* olo, double* ohi) {
        Recorder& r = rec();
        *lo = r.range[0], *hi = r.range[1], *olo = r.range[2], *ohi = r.range[3];
        const int a = r.rangeAnswers.empty() ? 1 : r.rangeAnswers.front();
        if (!r.rangeAnswers.empty()) r.rangeAnswers.erase(r.rangeAnswers.begin());
        return a;
    };
    auto direct = [](const char* name, int* mode, double* t, double* itn) {
        Recorder& r = rec();
        r.calls.push_back(name);
        r.directMode = *mode, r.directTime = *t, r.directItn = *itn;
        r.autoChoice = auto_method();
        r.prepBlockAtCall = prep_block() != nullptr;
    };
    static decltype(direct) d = direct;
    e.wcsp_method_entry = [](int* m, double* t, double* i) { d("wcsp_method_entry", m, t, i); };
    e.rcpsp_solve = [](int* m, double* t, double* i) { d("rcpsp_solve", m, t, i); };
    e.marvek_run = [](int* m, double* t, double* i) { d("marvek_run", m, t, i); };
    e.wcsp_free_globals = [] { ++rec().freeGlobals; };
    e.wcsp_store_result = [](kelvoResult*) { ++rec().wcspStores; };
    e.wcsp_name_result = [](kelvoResult*) { ++rec().wcspNamings; };
    return e;
}

// Counts of calls by name.
inline int count(const std::string& name) {
    int n = 0;
    for (const std::string& c : rec().calls) n += c == name;
    return n;
}

class SolveTest : public facttest::ProblemModel {
protected:
    void SetUp() override {
        ProblemModel::SetUp();
        rec() = Recorder();
        method_entries() = doubles();
        reset_parameter_state();
        reset_problem_facts();
        reset_solve_front_end();
        reset_elastic_state();
        result_file_reset();
        fallback_core_figures() = CoreFinalFigures();
        // The doubles stand for the numerical core: its figures are the fallback ones.
        solve_hooks().load_core_figures = nullptr, solve_hooks().set_core_objective = nullptr;
        model_declares_variable = model_declares_integer_variable = 0;
        int on = 1;
        set_iis_detect(&on);
        ASSERT_TRUE(dir_.emplace("kelvo_solve_test_").ok());
    }
    void TearDown() override {
        delete current_result;
        current_result = nullptr;
        dir_.reset();
        method_entries() = program_method_entries();
        reset_solve_front_end();
        reset_elastic_state();
        reset_problem_facts();
        result_file_reset();
        reset_parameter_state();
        int on = 1;
        set_iis_detect(&on);
        fallback_core_figures() = CoreFinalFigures();
        ProblemModel::TearDown();
    }

    // Parameters read for a run of `method` (the block's defaults otherwise).
    void parameters_for(int method) {
        kelvoPrm prm;
        int nv = 3, nf = 1, mx = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(read_parameters(&prm, &nv, &nf, &mx), 1);
        testing::internal::GetCapturedStdout();
        intary[22] = method;
    }

    bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }
    void write(const std::string& name, const std::string& text) {
        FILE* f = std::fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    std::optional<ScratchDir> dir_;
};

}  // namespace solvetest
