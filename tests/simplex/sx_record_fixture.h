// A solve of a small problem through the generic model and the real
// preprocessing whose calculation entry runs a scripted sequence of
// simplex driver calls, with the record slots set as the front end sets
// them; helpers to read and change the work store.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "front/run_solve.h"
#include "front/solve_front_end.h"
#include "io/result_file.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "kelvo/solve_progress.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "prep/calc_params.h"
#include "prep/work_views.h"
#include "simplex/sx_ad.h"
#include "bb/sx_driver.h"
#include "simplex/sx_load.h"
#include "simplex/sx_record.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "tools/mps_read.h"

namespace recordtest {

inline const double kInf = std::numeric_limits<double>::infinity();

// ---- the work store ----

inline int pool_int(const char* name) { return *DataPool::instance()->get(name, "test", 0)->intValue(); }
inline double* pool_doubles(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, "test", 0)->doubleArray() : nullptr;
}
inline int* pool_ints(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, "test", 0)->intArray() : nullptr;
}
inline std::vector<double> pool_vector(const char* name, int n) {
    const double* p = pool_doubles(name);
    return p ? std::vector<double>(p, p + n) : std::vector<double>();
}
// Work-store scale factors: columns (n) and rows (m + 1).
inline void work_scales(std::vector<double>& cols, std::vector<double>& rows) {
    cols.assign(static_cast<size_t>(pool_int("n")), 0.0);
    rows.assign(static_cast<size_t>(pool_int("m")) + 1, 0.0);
    const int out = 0;
    ASSERT_EQ(work_copy_values(&out, pool_doubles("dw"), cols.data(), rows.data()), 0);
}

// One driver call as the dispatcher's simplex branch makes it; the result
// code and the iterations it handed back.
struct Call {
    int result = -99, iterations = -1;
};
inline Call smxmnc(int quadratic = 0) {
    using namespace calcprm;
    int n = pool_int("n"), mi = pool_int("mi");
    int ipResult = 0, presolve = 1, noCross = 0;
    Call c;
    calc_sizes.nsxpv = -1;
    set_output_level(0);
    SMXMNC(quadratic, noCross, ipResult, ibbot, ibbp, ibbs, ibbmxp, ibbmxt, ibbqim, addcut, cutoff, told, tolx, irtdul,
           irtprm, imxdul, imxprm, immdul, immprm, presolve, nrivfq, mxmisl, ubstp, n, mi, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr, c.result);
    c.iterations = calc_sizes.nsxpv;
    return c;
}

// The hot-start state after a driver call must be empty.
inline void expect_hot_state_empty() {
    EXPECT_EQ(hot_record(), nullptr);
    EXPECT_EQ(hot_match(), 0);
    EXPECT_EQ(start_basis_slot(), nullptr);
    EXPECT_EQ(basis_store(), nullptr);
}

inline std::function<void()> g_script;
inline int g_calls = 0;

inline void script_mncal(MemBlock*, MemBlock*, int* err) {
    if (g_calls++ == 0 && g_script) g_script();
    *err = 10;  // the output phase is not bound here
}

// min c'x over the columns' bounds with rows {type, rhs, {col: coef}}.
struct Row {
    char type;
    double rhs;
    std::map<int, double> coef;
};
inline mpsread::Problem lp(const std::vector<double>& cost, const std::vector<Row>& rows,
                    std::vector<double> lower = {}, std::vector<double> upper = {}) {
    mpsread::Problem p;
    const size_t n = cost.size();
    for (size_t j = 0; j < n; ++j) p.colNames.push_back("x" + std::to_string(j + 1));
    p.cost = cost;
    p.colLower = lower.empty() ? std::vector<double>(n, 0.0) : lower;
    p.colUpper = upper.empty() ? std::vector<double>(n, kInf) : upper;
    p.isInteger.assign(n, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        p.rowNames.push_back("r" + std::to_string(r + 1));
        p.rowType.push_back(row.type);
        p.rowLower.push_back(row.type == 'L' ? -kInf : row.rhs);
        p.rowUpper.push_back(row.type == 'G' ? kInf : row.rhs);
        for (const auto& [c, a] : row.coef) p.A.push_back({static_cast<int>(r), c, a});
    }
    return p;
}

class SxRecord : public DriverRun {
protected:
    // Runs the script inside the calculation entry of a solve of p.
    void run(const mpsread::Problem& p, std::function<void()> script) {
        if (runs_++ > 0) {
            DriverRun::TearDown();
            DriverRun::SetUp();
        }
        g_script = std::move(script);
        g_calls = 0;
        GenlpRun how;
        how.mncal = script_mncal;
        out_ = run_genlp(p, how);
        // Failures inside the script were printed into the capture.
        if (HasFailure()) std::fputs(out_.c_str(), stdout);
        ASSERT_EQ(g_calls, 1) << out_;
    }
    void SetUp() override {
        DriverRun::SetUp();
        reset_range_state();
        sxElasticLink = SxElasticLink();
    }
    void TearDown() override {
        g_script = nullptr;
        clear_hot_start();
        set_range_analysis_variable(-1);
        reset_range_state();
        sxElasticLink = SxElasticLink();
        elastic_state().warmStart = 0;
        DriverRun::TearDown();
    }
    std::string out_;
    int runs_ = 0;
};

// min 2x1 + 3x2 with x1 + x2 >= 4, x1 <= 3: x = (3, 1), objective 9.
inline const mpsread::Problem kSmall = lp({2, 3}, {{'G', 4, {{0, 1}, {1, 1}}}, {'L', 3, {{0, 1}}}});

// Position in the work store's al of the objective's element of column j
// (0-based, internal numbering).
inline int objective_element(int j) {
    const int* il = pool_ints("il");
    const int* jl = pool_ints("jl");
    for (int k = il[0]; k < il[1]; ++k)
        if (jl[k - 1] == j + 1) return k - 1;
    return -1;
}

}  // namespace recordtest
