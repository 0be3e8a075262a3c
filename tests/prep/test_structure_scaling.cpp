// The internal form and its scaling on problems laid out by hand: fixed and
// removed variables and rows, integer values fixed by the cleaning, the
// Hessian storage by quasi-Newton mode, the equilibration and the global
// scaling, the sign of a maximised objective, and the two helpers of the
// scaling.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hand_problem.h"
#include "io/result_file.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "prep/clean.h"
#include "prep/model_bridge.h"
#include "prep/prep_driver.h"
#include "prep/scaling.h"
#include "prep/structure.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

using handtest::HandProblem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double kInf = 1e50;

int no_values(const int32_t*, const int32_t* count, const double*, double* f, int32_t* ierr) {
    for (int32_t i = 0; i < *count; ++i) f[i] = 0.0;
    *ierr = 0;
    return 0;
}

class StructureScaling : public testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 3; ++k) saved_[k] = intary[k];
        savedMethod_ = calcprm::method;
        savedIquas_ = calcprm::iquas;
        savedMkmax_ = calcprm::mkmax;
        intary[0] = 0;  // minimise
        intary[1] = 1;  // scaling on
        intary[2] = 1;  // cleaning on
        calcprm::method = 3;
        calcprm::iquas = 0;
        calcprm::ifdf = 0;
        clean_evaluator() = no_values;
        prep_mem = PrepMemState{};
    }
    void TearDown() override {
        for (int k = 0; k < 3; ++k) intary[k] = saved_[k];
        calcprm::method = savedMethod_;
        calcprm::iquas = savedIquas_;
        calcprm::mkmax = savedMkmax_;
        clean_evaluator() = funnl;
        set_output_level(0);
        prep_scalars = PrepScalars();
        prep_mem = PrepMemState{};
    }
    // Cleaning and structure analysis; then the scaling when they succeed.
    int prepare(HandProblem& p, bool scale, int outputLevel = 0) {
        PrepAreas& a = p.build();
        set_output_level(outputLevel);
        CaptureStdout();
        int r = clean(a);
        if (r == 0) r = stdstr(a);
        if (r == 0 && scale) {
            prep_scalars.problemKind = prep_scalars.neq > 0 ? 2 : 1;
            r = sclvf(a);
        }
        out_ = GetCapturedStdout();
        set_output_level(0);
        return r;
    }
    bool said(const std::string& t) const { return out_.find(t) != std::string::npos; }
    int saved_[3] = {}, savedMethod_ = 0, savedIquas_ = 0, savedMkmax_ = 0;
    std::string out_;
};

TEST_F(StructureScaling, AllVariablesFixedLeaveNoColumns) {
    HandProblem p;
    p.vars = {{0, 1.0, 1.0, 1.0}, {0, 2.0, 2.0, 2.0}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 5.0}};
    p.lin = {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    ASSERT_EQ(prepare(p, false), 0) << out_;
    const PrepScalars& s = prep_scalars;
    EXPECT_EQ(s.n, 0);
    EXPECT_EQ(s.m, 0);
    EXPECT_EQ(p.I(s.ipfc, 1), -1);
    EXPECT_EQ(p.I(s.ipfc, 2), -1);
    EXPECT_EQ(p.I(s.iprr, 1), 1) << "the objective is row 0";
    EXPECT_EQ(p.I(s.ipfr, 1), 0);
    EXPECT_EQ(p.I(s.ipfr, 2), -1);
    // The objective's constant 3 is its one packed entry.
    ASSERT_EQ(s.pnel, 1);
    EXPECT_EQ(p.I(s.jl, 1), 0);
    EXPECT_EQ(p.D(s.al, 1), 3.0);
}

// A binary at a half is infeasible: fixed there in the model, the internal
// form refuses it; put there by its row 2z = 1, the cleaning finds the row
// infeasible and fixes nothing.
TEST_F(StructureScaling, BinaryFixedAtAHalfIsInfeasible) {
    HandProblem fixed;
    fixed.vars = {{0, 0.5, 0.5, 0.5, 2}, {1, 0.0, kInf, 0.0}};
    fixed.funs = {{-1, 0, 0}, {1, 1.0, 0.0}};
    fixed.lin = {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    EXPECT_EQ(prepare(fixed, false), 30) << out_;
    EXPECT_EQ(fixed.D(prep_scalars.xorg, 1), 0.5);

    HandProblem row;
    row.vars = {{3, 0.0, 1.0, 0.0, 2}, {1, 0.0, kInf, 0.0}};
    row.funs = {{-1, 0, 0}, {0, 1.0, 1.0}};
    row.lin = {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 2.0}};
    prepare(row, false);
    EXPECT_EQ(prep_scalars.cleanFlag, 1) << out_;
    EXPECT_NE(row.I(prep_scalars.kvarw, 1), 0);
}

TEST_F(StructureScaling, HessianStorageByQuasiNewtonMode) {
    struct Case {
        int iquas;
        int32_t entries;
    };
    for (const Case c : {Case{1, 6}, Case{2, 3}, Case{3, 3}}) {
        SCOPED_TRACE(c.iquas);
        calcprm::iquas = c.iquas;
        calcprm::mkmax = 2;
        HandProblem p;
        p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
        p.funs = {{-1, 0, 0, 3}};
        p.lin = {{1, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}};
        ASSERT_EQ(prepare(p, false), 0) << out_;
        EXPECT_EQ(prep_scalars.pneh, c.entries);
        EXPECT_EQ(prep_scalars.nhs, c.entries);
        EXPECT_EQ(p.I(prep_scalars.j2h, 4), c.entries + 1);
    }
}

// Factors: a' = scvr a / scvc everywhere; an integer column keeps factor 1
// and the global scaling is off; infinite bounds stay, 1e49 is scaled.
TEST_F(StructureScaling, IntegerColumnAndInfiniteBounds) {
    HandProblem p;
    p.vars = {{1, 0.0, kInf, 0.0, 1}, {3, -1e49, 1e49, 0.0}, {2, -kInf, 8.0, 0.0}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 10.0}, {1, 3.0, kInf}};
    p.lin = {{1, 1, 1.0}, {1, 2, 2.0}, {1, 3, 3.0}, {2, 1, 4.0}, {2, 2, 100.0}, {3, 2, 0.5}, {3, 3, 50.0}};
    ASSERT_EQ(prepare(p, true, 2), 0) << out_;
    const PrepScalars& s = prep_scalars;
    EXPECT_TRUE(said("Original ro:")) << out_;
    EXPECT_TRUE(said("sclglo: aval =  1.0000000000E+00")) << out_;
    EXPECT_TRUE(said("sclglo: bval =  1.0000000000E+00")) << out_;
    // Columns: x1 (lower, integer) 1, x3 (upper) 2, x2 (both) 3.
    ASSERT_EQ(s.n, 3);
    EXPECT_EQ(p.I(s.iprc, 1), 1);
    EXPECT_EQ(p.D(s.scvc, 1), 1.0);
    EXPECT_NE(p.D(s.scvc, 2), 1.0);
    EXPECT_DOUBLE_EQ(p.D(s.xl, 2), -1e49 * p.D(s.scvc, 3));
    EXPECT_DOUBLE_EQ(p.D(s.xu, 2), 1e49 * p.D(s.scvc, 3));
    EXPECT_DOUBLE_EQ(p.D(s.xu, 1), 8.0 * p.D(s.scvc, 2));
    HandProblem q;
    q.vars = {{1, 0.0, kInf, 0.0, 1}, {3, -kInf, kInf, 0.0}, {2, -kInf, 8.0, 0.0}};
    q.funs = p.funs;
    q.lin = p.lin;
    ASSERT_EQ(prepare(q, true), 0) << out_;
    EXPECT_EQ(q.D(prep_scalars.xl, 2), -kInf);
    EXPECT_EQ(q.D(prep_scalars.xu, 2), kInf);
}

// Equal magnitudes end the equilibration after one pass with ro 1; no
// linear entries in the constraints write no ro; zero right-hand sides
// give bval 1.
TEST_F(StructureScaling, EquilibrationEnds) {
    {
        HandProblem p;
        p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
        p.funs = {{-1, 0, 0}, {2, -kInf, 3.0}, {1, -1.0, kInf}};
        p.lin = {{1, 1, 1.0}, {2, 1, 2.0}, {2, 2, 2.0}, {3, 1, 2.0}, {3, 2, -2.0}};
        ASSERT_EQ(prepare(p, true, 2), 0) << out_;
        EXPECT_TRUE(said("Original ro:        1.0000000000\n")) << out_;
        EXPECT_FALSE(said("         ro:")) << out_;
        EXPECT_TRUE(said("Scaled   ro:        1.0000000000")) << out_;
    }
    {
        HandProblem p;
        p.vars = {{4, -kInf, kInf, 0.0}, {4, -kInf, kInf, 0.0}};
        p.funs = {{-1, 0, 0}, {0, 0.0, 0.0}};
        p.lin = {{1, 1, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
        ASSERT_EQ(prepare(p, true, 2), 0) << out_;
        EXPECT_TRUE(said("bval: center =  1.0000000000E+00")) << out_;
        EXPECT_TRUE(said("sclglo: bval =  1.0000000000E+00")) << out_;
    }
    {
        HandProblem p;
        p.vars = {{3, 0.0, 1.0, 0.0}};
        p.funs = {{-1, 0, 0, 1}};
        p.quad = {{1, 1, 1, 2.0}};
        ASSERT_EQ(prepare(p, true, 2), 0) << out_;
        EXPECT_FALSE(said("Original ro:")) << out_;
    }
}

// Limited-memory storage whose (2 mkmax)^2 doubles lie past the int32
// range: the structure analysis asks for a double area that cannot be
// stated, without laying anything out, so the driver cannot enlarge.
TEST_F(StructureScaling, LimitedMemoryBeyondTheInt32RangeCannotBeRequested) {
    calcprm::iquas = 3;
    calcprm::mkmax = 30000;
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 1.0}};
    p.lin = {{1, 1, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    EXPECT_EQ(prepare(p, false), 20) << out_;
    EXPECT_EQ(prep_mem.memstt, 20);
    EXPECT_EQ(prep_mem.idstrq, -1);
    EXPECT_EQ(memory_request_unrepresentable(), 1);
}

// A matrix whose ro still moves after 20 passes: the equilibration stops
// there (19 intermediate ro lines) and keeps the factors it reached.
TEST_F(StructureScaling, EquilibrationStopsAfterTwentyPasses) {
    calcprm::method = 13;  // no global scaling after it
    HandProblem p;
    // Lower bounds only: a finite box puts a floor under a column's factor.
    p.vars = {{1, 0.0, kInf, 0.0}, {1, 0.0, kInf, 0.0}, {1, 0.0, kInf, 0.0}, {1, 0.0, kInf, 0.0}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 1.0}, {2, -kInf, 1.0}, {2, -kInf, 1.0}, {2, -kInf, 1.0}};
    p.lin = {{1, 1, 1.0},  {1, 2, 1.0},   {1, 3, 1.0},  {1, 4, 1.0},  {2, 1, 0.4},  {2, 4, 0.004},
             {3, 2, 0.03}, {3, 3, 0.002}, {4, 2, 2.0}, {4, 4, 6.0}, {5, 1, 30.0}, {5, 4, 0.3}};
    ASSERT_EQ(prepare(p, true, 2), 0) << out_;
    size_t passes = 0;
    for (size_t at = out_.find("         ro:"); at != std::string::npos; at = out_.find("         ro:", at + 1))
        ++passes;
    EXPECT_EQ(passes, 19u) << out_;
    EXPECT_TRUE(said("Scaled   ro:")) << out_;
    // The stored matrix is the file's under the factors reached.
    const PrepScalars& s = prep_scalars;
    ASSERT_EQ(s.n, 4);
    ASSERT_EQ(s.m, 4);
    for (int32_t r = 1; r <= s.m; ++r)
        for (int32_t k = p.I(s.il, r + 1); k < p.I(s.il, r + 2); ++k) {
            const int32_t c = p.I(s.jl, k);
            const int32_t f = p.I(s.iprr, r + 1), v = p.I(s.iprc, c);
            double a = 0.0;
            for (const auto& [lf, lj, la] : p.lin)
                if (lf == f && lj == v) a = la;
            const double want = p.D(s.scvr, r + 1) * a / p.D(s.scvc, c);
            EXPECT_NEAR(p.D(s.al, k), want, 1e-12 * std::fabs(want));
        }
    for (int32_t j = 1; j <= s.n; ++j) EXPECT_NE(p.D(s.scvc, j), 1.0) << j;
}

// The bounds are displayed after the structure analysis, and by the
// scaling after the equilibration and again after the global scaling.
TEST_F(StructureScaling, ScalingDisplaysTheBoundsTwice) {
    const std::string path = testing::TempDir() + "structure_scaling_bounds.rep";
    double scvr1 = 0.0;
    auto displays = [&](bool scaling) {
        intary[1] = scaling ? 1 : 0;
        std::remove(path.c_str());
        const int len = static_cast<int>(path.size());
        set_name_buffer(&len, path.c_str());
        int opened = 0;
        open_report_unit(&opened);
        EXPECT_EQ(opened, 1);
        HandProblem p;
        p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 4.0, 0.0}};
        p.funs = {{-1, 0, 0}, {2, -kInf, 10.0}};
        p.lin = {{1, 1, 1.0}, {2, 1, 2.0}, {2, 2, 300.0}};
        EXPECT_EQ(prepare(p, true, 3), 0) << out_;
        scvr1 = p.D(prep_scalars.scvr, 2);
        close_report_unit();
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::remove(path.c_str());
        const std::string t = text.str();
        std::vector<size_t> at;
        for (size_t k = t.find("%% dislu %%"); k != std::string::npos; k = t.find("%% dislu %%", k + 1))
            at.push_back(k);
        return std::make_pair(at, t);
    };
    const auto [on, onText] = displays(true);
    ASSERT_EQ(on.size(), 3u) << onText;
    // The last display shows the scaled right-hand side 10 scvr(1).
    ASSERT_NE(scvr1, 1.0);
    char scaled[64];
    std::snprintf(scaled, sizeof scaled, "F(      1) <= %17.10E", 10.0 * scvr1);
    EXPECT_NE(onText.find(scaled, on[2]), std::string::npos) << onText;
    const auto [off, offText] = displays(false);
    EXPECT_EQ(off.size(), 1u) << offText;
}

// A column view whose count differs from the packed count ends the run
// with status 1.
TEST_F(StructureScaling, InconsistentColumnViewEndsTheRun) {
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 3.0}};
    p.lin = {{1, 1, 1.0}, {2, 1, 2.0}, {2, 2, 1.0}};
    ASSERT_EQ(prepare(p, false), 0) << out_;
    prep_scalars.problemKind = 1;
    ++prep_scalars.pnel;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            sclvf(p.areas);
        },
        testing::ExitedWithCode(1), "gnclp: Impossible nel,nelw +4 +3 in making pack");
}

// A non-finite coefficient fails the equilibration, and with it the
// scaling, instead of spreading into every factor.
TEST_F(StructureScaling, NonFiniteDataFailTheScaling) {
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0}, {2, -kInf, 3.0}};
    p.lin = {{1, 1, 1.0}, {2, 1, std::nan("")}, {2, 2, 1.0}};
    EXPECT_EQ(prepare(p, true), 10) << out_;
}

// A maximisation with the scaling off: row 0's entries, constant and
// quadratic terms change sign; every other factor is 1.
TEST_F(StructureScaling, MaximisingWithScalingOff) {
    intary[0] = 1;
    intary[1] = 0;
    HandProblem p;
    p.vars = {{3, 0.0, 1.0, 0.0}, {3, 0.0, 1.0, 0.0}};
    p.funs = {{-1, 0, 0, 1}, {2, -kInf, 1.0}};
    p.lin = {{1, 1, 2.0}, {1, 0, 7.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    p.quad = {{1, 1, 2, 3.0}};
    ASSERT_EQ(prepare(p, true, 2), 0) << out_;
    const PrepScalars& s = prep_scalars;
    EXPECT_TRUE(said("sclvf: SCALING PROCESS OMITTED.")) << out_;
    EXPECT_EQ(p.D(s.scvr, 1), -1.0);
    EXPECT_EQ(p.D(s.scvr, 2), 1.0);
    EXPECT_EQ(p.D(s.scvc, 1), 1.0);
    EXPECT_EQ(p.D(s.scvc, 2), 1.0);
    std::vector<double> row0;
    for (int32_t k = p.I(s.il, 1); k < p.I(s.il, 2); ++k) row0.push_back(p.D(s.al, k));
    EXPECT_EQ(row0, (std::vector<double>{-7.0, -2.0}));
    ASSERT_EQ(s.pneqi, 1);
    EXPECT_EQ(p.D(s.aq, 1), -3.0);
    EXPECT_EQ(p.D(s.al, p.I(s.il, 2)), 1.0);
}

TEST(ScalingHelpers, AbsMedianAbove) {
    struct Case {
        std::vector<double> v;
        double median, mean;
    };
    const Case cases[] = {
        {{}, 0.0, 0.0},
        {{0.0, 1e-4, -1e-4}, 1.0, 1.0},
        {{-4.0}, 4.0, 4.0},
        {{5.0, -1.0, 3.0, 2.0, 0.0}, 2.0, 2.75},
        {{1.0, 2.0, 3.0, 4.0, 5.0}, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        double median = -1.0, mean = -1.0;
        const int32_t n = static_cast<int32_t>(c.v.size());
        abs_median_above(n, c.v.data(), 0.001, median, mean);
        EXPECT_EQ(median, c.median);
        EXPECT_EQ(mean, c.mean);
    }
}

// Rows with an entry are divided by b (the objective by b c), the columns'
// factors and finite bounds by b; constraint coefficients stay.
TEST(ScalingHelpers, RescaleByFactors) {
    // Rows 0 (objective: constant 4, x1 6), 1 (equality: x1 2), 2 (upper,
    // only a constant).
    std::vector<int32_t> il = {1, 3, 4, 5}, jl = {0, 1, 1, 0};
    std::vector<double> al = {4.0, 6.0, 2.0, 8.0}, xl = {1.0, -kInf}, xu = {kInf}, ge = {10.0}, gl, gu = {20.0};
    std::vector<double> scvr = {1.0, 1.0, 1.0}, scvc = {1.0, 1.0};
    ScaledForm f;
    f.n = 2;
    f.m = 2;
    f.nl = 2;
    f.me = 1;
    f.mu = 1;
    f.il = il.data();
    f.jl = jl.data();
    f.al = al.data();
    f.xl = xl.data();
    f.xu = xu.data();
    f.ge = ge.data();
    f.gl = gl.data();
    f.gu = gu.data();
    f.scvr = scvr.data();
    f.scvc = scvc.data();
    rescale_by_factors(2.0, 3.0, f);
    EXPECT_EQ(scvr, (std::vector<double>{1.0 / 6.0, 0.5, 1.0}));
    EXPECT_EQ(al, (std::vector<double>{4.0 / 6.0, 2.0, 2.0, 8.0}));
    EXPECT_EQ(ge[0], 5.0);
    EXPECT_EQ(gu[0], 20.0);
    EXPECT_EQ(scvc, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(xl, (std::vector<double>{0.5, -kInf}));
}

}  // namespace

// The objective's factor: a power of two (exact) that brings the mean
// magnitude to order one, and 1 for ordinary units.
TEST(ObjectiveScaleFactor, PowersOfTwoOnlyForFarFromOne) {
    for (double mean : {1.0, 0.5, 0.01, 100.0, 37.0}) EXPECT_EQ(objective_scale_factor(mean), 1.0) << mean;
    for (double mean : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(objective_scale_factor(mean), 1.0) << mean;
    for (double mean : {2.36e-6, 1e-3, 4e3, 1e12, 1.5e200, 1e-250}) {
        const double f = objective_scale_factor(mean);
        int e = 0;
        EXPECT_EQ(std::frexp(f, &e), 0.5) << mean;  // a power of two
        EXPECT_GE(mean * f, std::sqrt(0.5)) << mean;
        EXPECT_LE(mean * f, std::sqrt(2.0)) << mean;
    }
    // The wider band of a gradient at the start: Rosenbrock's some hundreds
    // stay, a weight of 1e-6 or 1e6 does not.
    for (double mean : {720.0, 1e-4, 1e4}) EXPECT_EQ(objective_scale_factor(mean, 1e4), 1.0) << mean;
    for (double mean : {4.4e-6, 6.5e6}) {
        const double f = objective_scale_factor(mean, 1e4);
        EXPECT_GE(mean * f, std::sqrt(0.5)) << mean;
        EXPECT_LE(mean * f, std::sqrt(2.0)) << mean;
    }
}
