// The evaluation core on a hand-built internal form over the nonlinear
// bridge model: the scaled gradient refresh, its stamps, the raw entries it
// skips, a pattern that lacks an entry, failed refreshes, the function
// values and the starting point.
#include "prep/eval_core.h"
#include "prep/prep_driver.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/model_bridge.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

#include <f2c.h>
#undef abs
#undef min
#undef max
#undef dmin
#undef dmax

extern "C" {
integer f_open(olist*);
integer f_clos(cllist*);
}

namespace {

using namespace bridgetest;

// Model of the nonlinear shape: functions aux = sum(x)*y + 5y (1) and
// cost = sum(x^2*y) + p*y (2) have nonlinear parts; rows 3..6 have none.
// Internal form: columns 1 y, 2 x[a], 3 x[b] (x[c] and p removed); rows
// 0 cost, 1 aux, 2 the row of x[a] (f3); f4..f6 removed.
struct Form {
    std::vector<int32_t> iw;
    std::vector<double> dw;
    std::vector<std::vector<int32_t>> patternRows = {{3, 1, 2}, {1, 2, 3}, {}};
    std::vector<int32_t> ipfr = {1, 0, 2, -1, -1, -1};
    std::vector<int32_t> khess = {0, 1, 0, 0, 0, 0};
    int32_t negn = 9;

    int32_t put(const std::vector<int32_t>& a) {
        const int32_t at = static_cast<int32_t>(iw.size()) + 1;
        iw.insert(iw.end(), a.begin(), a.end());
        return at;
    }
    int32_t put(const std::vector<double>& a) {
        const int32_t at = static_cast<int32_t>(dw.size()) + 1;
        dw.insert(dw.end(), a.begin(), a.end());
        return at;
    }
    // Lays the form out in fresh work areas and points the core at it.
    void build() {
        iw.assign(3, -1);  // a few positions in front of the slices
        dw.assign(2, -1.0);
        EvalCore& c = eval_core;
        c = EvalCore();
        c.nvar = kVars;
        c.nfnc = 6;
        c.n = 3;
        c.m = 2;
        c.negn = negn;
        std::vector<int32_t> ig = {1}, jg;
        for (const auto& row : patternRows) {
            jg.insert(jg.end(), row.begin(), row.end());
            ig.push_back(static_cast<int32_t>(jg.size()) + 1);
        }
        c.neg = static_cast<int32_t>(jg.size());
        c.iprc = put(std::vector<int32_t>{Y + 1, Xa + 1, Xb + 1});
        c.ipfc = put(std::vector<int32_t>{2, 3, -1, 1, -1});
        c.ipfr = put(ipfr);
        c.khess = put(khess);
        c.ig = put(ig);
        c.jg = put(jg);
        c.iarw0 = put(std::vector<int32_t>(static_cast<size_t>(negn), -3));
        c.jacl0 = put(std::vector<int32_t>(static_cast<size_t>(negn), -3));
        c.scvc = put(std::vector<double>{2.0, 4.0, 0.5});
        c.scvr = put(std::vector<double>{10.0, 3.0, 1.0});
        c.sftvar = put(std::vector<double>{1.0, -1.0, 0.5});
        c.xorg = put(std::vector<double>{-9.0, -9.0, 0.25, -9.0, kFixedP});
        c.fnl0 = put(std::vector<double>(6, -9.0));
        c.ag = put(std::vector<double>(static_cast<size_t>(c.neg) + 1, -9.0));  // one behind as a guard
        c.anl0 = put(std::vector<double>(static_cast<size_t>(negn), -9.0));
    }
    double* ag() { return dw.data() + eval_core.ag - 1; }
    double* xorg() { return dw.data() + eval_core.xorg - 1; }
    double* fnl0() { return dw.data() + eval_core.fnl0 - 1; }
};

// The model point: x[a] = 1.5, x[b] = -2, y = 3 (x[c] = 0.25 and p kept in
// xorg), as internal values (x_model - shift) * scale.
const double kXa = 1.5, kXb = -2.0, kXc = 0.25, kY = 3.0;
const std::vector<double> kInternal = {(kY - 1.0) * 2.0, (kXa + 1.0) * 4.0, (kXb - 0.5) * 0.5};

int32_t refresh(Form& f, int32_t stamp, int (*entry)(const int32_t*, const double*, int32_t*, double*, int32_t*)) {
    int32_t ir = -1;
    entry(&stamp, kInternal.data(), f.iw.data(), f.dw.data(), &ir);
    return ir;
}

class EvalCoreRun : public BridgeRun {
protected:
    void SetUp() override {
        BridgeRun::SetUp();
        step_timers_reset();
        calcprm::ifdf = 0;
    }
    void TearDown() override {
        calcprm::ifdf = 0;
        eval_core_seams() = EvalCoreSeams();
        set_output_level(0);
        BridgeRun::TearDown();
    }
};

// Scaled entries at the point: (scvr(i) / scvc(j)) * the model's derivative.
std::vector<double> expected_matrix(bool auxToo) {
    const double dCostY = kXa * kXa + kXb * kXb + kXc * kXc + kFixedP;
    const double dAuxY = kXa + kXb + kXc + 5.0;
    // Row 0 is stored in the column order 3, 1, 2; row 1 as 1, 2, 3.
    std::vector<double> row0 = {10.0 / 0.5 * (2 * kXb * kY), 10.0 / 2.0 * dCostY, 10.0 / 4.0 * (2 * kXa * kY)};
    std::vector<double> row1 = {3.0 / 2.0 * dAuxY, 3.0 / 4.0 * kY, 3.0 / 0.5 * kY};
    if (!auxToo) row1 = {0.0, 0.0, 0.0};
    row0.insert(row0.end(), row1.begin(), row1.end());
    return row0;
}

TEST_F(EvalCoreRun, ScaledGradientByDerivativeMode) {
    for (int ifdf = 0; ifdf <= 1; ++ifdf) {
        SCOPED_TRACE(ifdf);
        static int mode = 0;
        mode = ifdf;
        run(System_bridge::Nonlinear, [](System* m) {
            calcprm::ifdf = mode;
            Form f;
            f.build();
            EXPECT_EQ(refresh(f, 4, grupdt), 0);
            const std::vector<double> want = expected_matrix(mode == 1);
            for (size_t e = 0; e < want.size(); ++e) EXPECT_NEAR(f.ag()[e], want[e], 1e-12) << e;
            EXPECT_EQ(f.ag()[want.size()], -9.0);  // nothing behind the matrix
            // The model got x / scvc + shift at column iprc(j); the
            // removed variables as xorg held them.
            const std::vector<double> point = {kXa, kXb, kXc, kY, kFixedP};
            EXPECT_EQ(std::vector<double>(f.xorg(), f.xorg() + kVars), point);
            for (int i = 0; i < kVars; ++i) EXPECT_NEAR(*m->getVarValue(i), point[static_cast<size_t>(i)], 1e-15);
            EXPECT_EQ(eval_core.mggx, 4);
            EXPECT_EQ(eval_core.mggnx, 4);
            EXPECT_EQ(eval_core.nanmx0, 9);
        });
    }
}

TEST_F(EvalCoreRun, OneStampEvaluatesTheModelOnce) {
    run(System_bridge::Nonlinear, [](System*) {
        Form f;
        f.build();
        EXPECT_EQ(refresh(f, 7, grupdt), 0);
        EXPECT_EQ(step_timers.ngrad, 1);
        f.ag()[0] = 123.0;  // a second call with the stamp leaves the matrix alone
        EXPECT_EQ(refresh(f, 7, grupdt), 0);
        EXPECT_EQ(refresh(f, 7, gnupdt), 0);
        EXPECT_EQ(step_timers.ngrad, 1);
        EXPECT_EQ(f.ag()[0], 123.0);
        EXPECT_EQ(refresh(f, 8, grupdt), 0);
        EXPECT_EQ(step_timers.ngrad, 2);
        EXPECT_NEAR(f.ag()[0], expected_matrix(false)[0], 1e-12);
    });
}

// Entries of a removed function are skipped without error, also in mode 1.
TEST_F(EvalCoreRun, RemovedFunctionsAreSkipped) {
    run(System_bridge::Nonlinear, [](System*) {
        calcprm::ifdf = 1;
        Form f;
        f.ipfr[0] = -1;          // aux removed
        f.patternRows[1] = {};  // and so not in the pattern
        f.build();
        EXPECT_EQ(refresh(f, 1, grupdt), 0);
        const std::vector<double> want = expected_matrix(false);
        for (size_t e = 0; e < 3; ++e) EXPECT_NEAR(f.ag()[e], want[e], 1e-12) << e;
    });
}

std::string captured_refresh(Form& f, int32_t stamp, int32_t* ir) {
    testing::internal::CaptureStdout();
    *ir = refresh(f, stamp, grupdt);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(EvalCoreRun, AnEntryMissingFromThePatternFailsTheRefresh) {
    run(System_bridge::Nonlinear, [](System*) {
        set_output_level(2);
        Form f;
        f.patternRows[0] = {1, 2};  // cost on y (column 1) and x[a], not x[b]
        f.build();
        eval_core.mggx = 2;
        // The report unit receives the line as well.
        const std::string path = testing::TempDir() + "eval_core_report.rep";
        std::remove(path.c_str());
        std::vector<char> name(path.begin(), path.end());
        olist o{};
        o.oerr = 1;
        o.ounit = kReportUnit;
        o.ofnm = name.data();
        o.ofnmlen = static_cast<ftnlen>(name.size());
        ASSERT_EQ(f_open(&o), 0);
        int32_t ir = -1;
        const std::string out = captured_refresh(f, 5, &ir);
        cllist cl{0, kReportUnit, nullptr};
        f_clos(&cl);
        EXPECT_EQ(ir, 10);
        const std::string line = "grupdt: Element (         0,         3) is not entried in gradient data.\n";
        EXPECT_EQ(out, line);
        std::ifstream in(path);
        std::stringstream file;
        file << in.rdbuf();
        EXPECT_EQ(file.str(), line);
        std::remove(path.c_str());
        EXPECT_EQ(eval_core.mggx, 2);
        // The raw list is current; the next call with the stamp tries again.
        EXPECT_EQ(step_timers.ngrad, 1);
        EXPECT_EQ(captured_refresh(f, 5, &ir), out);
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(eval_core.mggx, 2);

        set_output_level(1);
        EXPECT_EQ(captured_refresh(f, 5, &ir), "");
        EXPECT_EQ(ir, 10);
    });
}

TEST_F(EvalCoreRun, AnEmptyPatternFailsOnTheFirstEntryThatCounts) {
    run(System_bridge::Nonlinear, [](System*) {
        set_output_level(2);
        Form f;
        f.patternRows = {{}, {}, {}};
        f.build();
        int32_t ir = -1;
        // The first raw entry is aux's, skipped in mode 0; then cost on x[a].
        EXPECT_EQ(captured_refresh(f, 1, &ir),
                  "grupdt: Element (         0,         2) is not entried in gradient data.\n");
        EXPECT_EQ(ir, 10);
    });
}

// Too little room for the raw list: the model call fails, both layers
// trace it, no stamp moves, and a later call with room succeeds.
TEST_F(EvalCoreRun, AFailedRawRefreshIsTracedAndTriedAgain) {
    run(System_bridge::Nonlinear, [](System*) {
        set_output_level(2);
        Form f;
        f.build();
        eval_core.negn = 8;
        int32_t ir = -1;
        EXPECT_EQ(captured_refresh(f, 3, &ir), "gnupdt: Error in gradnl\ngrupdt: Error in gnupdt\n");
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(eval_core.mggx, -1);
        EXPECT_EQ(eval_core.mggnx, -1);
        eval_core.negn = 9;
        EXPECT_EQ(refresh(f, 3, grupdt), 0);
        EXPECT_EQ(eval_core.mggx, 3);
    });
}

// Finite differences need the difference routine; without it the raw
// refresh fails after the function values were made current.
TEST_F(EvalCoreRun, FiniteDifferencesWithoutTheirRoutineFail) {
    run(System_bridge::Nonlinear, [](System* m) {
        set_output_level(2);
        calcprm::ifdf = 2;
        Form f;
        f.build();
        testing::internal::CaptureStdout();
        const int32_t ir = refresh(f, 6, gnupdt);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "gnupdt: Error in grdfin\n");
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(eval_core.mggnx, -1);
        EXPECT_EQ(eval_core.mgfnx, 6);
        EXPECT_EQ(step_timers.nfunc, 1);
        EXPECT_EQ(step_timers.ngrad, 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(f.fnl0()[i], m->getFuncVal(i)) << i;
    });
}

TEST_F(EvalCoreRun, FunctionValuesAtTheInternalPoint) {
    run(System_bridge::Nonlinear, [](System* m) {
        Form f;
        f.build();
        EXPECT_EQ(refresh(f, 2, fnupdt), 0);
        EXPECT_EQ(step_timers.nfunc, 1);
        // cost = sum(x^2 * y) + p*y, aux = sum(x)*y + 5y at the point.
        EXPECT_NEAR(f.fnl0()[Cost], (kXa * kXa + kXb * kXb + kXc * kXc) * kY + kFixedP * kY, 1e-12);
        EXPECT_NEAR(f.fnl0()[Aux], (kXa + kXb + kXc) * kY + 5.0 * kY, 1e-12);
        for (int i = 2; i < 6; ++i) EXPECT_EQ(f.fnl0()[i], m->getFuncVal(i)) << i;
        f.fnl0()[Cost] = 0.0;
        EXPECT_EQ(refresh(f, 2, fnupdt), 0);  // current: nothing evaluated
        EXPECT_EQ(step_timers.nfunc, 1);
        EXPECT_EQ(f.fnl0()[Cost], 0.0);
    });
}

// A dummy objective (the last function) is left out of the evaluation and
// holds 0 afterwards: with two functions, cost stands last.
TEST_F(EvalCoreRun, DummyObjectiveIsNotEvaluated) {
    run(System_bridge::Nonlinear, [](System*) {
        Form f;
        f.build();
        eval_core.nfnc = 2;
        prep_scalars.isobdm = 1;
        f.fnl0()[Cost] = 42.0;
        EXPECT_EQ(refresh(f, 3, fnupdt), 0);
        prep_scalars.isobdm = 0;
        EXPECT_NEAR(f.fnl0()[Aux], (kXa + kXb + kXc) * kY + 5.0 * kY, 1e-12);
        EXPECT_EQ(f.fnl0()[Cost], 0.0);  // evaluated it would be 24.9375
    });
}

// The starting point: the model's start values (x, y at 0) scaled, removed
// variables (x[c], p) as they were; with semidefinite data a zero start
// keeps the caller's value.
TEST_F(EvalCoreRun, StartingPointFromTheModel) {
    run(System_bridge::Nonlinear, [](System*) {
        for (int sdp = 0; sdp <= 1; ++sdp) {
            SCOPED_TRACE(sdp);
            problem_facts().semidefinite = sdp;
            Form f;
            f.build();
            std::vector<double> x = kInternal;
            int32_t ir = -1;
            inival(x.data(), f.iw.data(), f.dw.data(), &ir);
            EXPECT_EQ(ir, 0);
            if (sdp == 0) {
                EXPECT_EQ(x, (std::vector<double>{(0.0 - 1.0) * 2.0, (0.0 + 1.0) * 4.0, (0.0 - 0.5) * 0.5}));
                // The removed x[c] keeps the value it was fixed at, not the
                // model's start 0: the output phase reads it back.
                EXPECT_EQ(std::vector<double>(f.xorg(), f.xorg() + kVars),
                          (std::vector<double>{0.0, 0.0, kXc, 0.0, kFixedP}));
            } else {
                for (size_t k = 0; k < x.size(); ++k) EXPECT_DOUBLE_EQ(x[k], kInternal[k]);
                EXPECT_EQ(f.xorg()[Xc], kXc);
            }
        }
    });
}

}  // namespace
