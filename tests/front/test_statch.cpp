// The status check: statuses of variables and functions and the violation
// code, on a table of small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "front/statch.h"
#include "io/result_file.h"

namespace {

constexpr double kT = 1e-4;  // sqrt(1e-8)

struct VarCase {
    const char* what;
    int kvar;
    double x, bl, bu;
    int status, code;
};

TEST(Statch, VariableStatuses) {
    const VarCase cases[] = {
        {"at lower, bu = bl + 1", 3, 2.0, 2.0, 3.0, 1, 0},
        {"at upper, bu = bl + 1", 3, 3.0, 2.0, 3.0, 2, 0},
        {"equal bounds, nearer lower", 3, 5.0 + 1e-6, 5.0, 5.0 + 3e-6, 1, 0},
        {"equal bounds, nearer upper", 3, 5.0 + 2.5e-6, 5.0, 5.0 + 3e-6, 2, 0},
        {"between", 3, 2.5, 2.0, 3.0, 0, 0},
        {"below lower", 1, 1.99, 2.0, 0.0, 4, 4},
        {"above upper", 2, 3.01, 0.0, 3.0, 4, 4},
        {"fixed", 0, 7.0 + 1e-5, 7.0, 7.0, 3, 0},
        {"fixed, off", 0, 7.01, 7.0, 7.0, 4, 4},
        {"free", 4, -1e30, 0.0, 0.0, 0, 0},
        {"within the tolerance below lower", 1, 2.0 - 1e-4, 2.0, 0.0, 1, 0},
    };
    for (const VarCase& c : cases) {
        const int nvar = 1, nfnc = 0;
        int vstat = -1, code = -1;
        statch_with(kT, &nvar, &c.x, &c.kvar, &c.bl, &c.bu, &nfnc, nullptr, nullptr, nullptr, nullptr, nullptr,
                    &vstat, nullptr, &code);
        EXPECT_EQ(vstat, c.status) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST(Statch, FunctionViolationsMakeTheCode) {
    // Functions: an equality, a lower-bounded row, an upper-bounded row, a
    // two-sided row at its lower end; variable: lower-bounded.
    const int nvar = 1, nfnc = 4;
    const std::vector<int> kfun{0, 1, 2, 3};
    const std::vector<double> cl{1.0, 0.0, 0.0, -1.0}, cu{1.0, 0.0, 10.0, 1.0}, fs{1.0, 1.0, 1.0, 1.0};
    const int kvar = 1;
    const double bl = 0.0, bu = 0.0;
    struct Case {
        std::vector<double> f;
        double x;
        int code;
        std::vector<int> fstat;
    };
    const Case cases[] = {
        {{1.0, 0.5, 10.0, -1.0}, 1.0, 0, {3, 0, 2, 1}},
        {{1.0, 0.5, 10.5, -1.0}, 1.0, 2, {3, 0, 4, 1}},   // only an upper row bound violated
        {{1.5, 0.5, 3.0, 0.0}, -1.0, 5, {4, 0, 0, 0}},    // equality and variable bound
        {{1.0, -0.5, 3.0, 0.0}, 1.0, 2, {3, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> fstat(4, -1);
        int vstat = -1, code = -1;
        statch_with(kT, &nvar, &c.x, &kvar, &bl, &bu, &nfnc, c.f.data(), fs.data(), kfun.data(), cl.data(),
                    cu.data(), &vstat, fstat.data(), &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(fstat, c.fstat);
    }
}

TEST(Statch, ViolationsAreListedAtOutputLevelTwo) {
    const int nvar = 0, nfnc = 2;
    const std::vector<int> kfun{0, 2};
    const std::vector<double> f{2.0, 5.0}, fs{1.0, 1.0}, cl{1.0, 0.0}, cu{1.0, 4.0};
    std::vector<int> fstat(2);
    int code = 0;
    set_output_level(2);
    testing::internal::CaptureStdout();
    statch_with(kT, &nvar, nullptr, nullptr, nullptr, nullptr, &nfnc, f.data(), fs.data(), kfun.data(), cl.data(),
                cu.data(), nullptr, fstat.data(), &code);
    const std::string out = testing::internal::GetCapturedStdout();
    set_output_level(1);
    EXPECT_EQ(code, 3);
    EXPECT_NE(out.find("# INFS (statch) EQ i = "), std::string::npos) << out;
    EXPECT_NE(out.find("# INFS (statch) UP i = "), std::string::npos) << out;
    EXPECT_NE(out.find(" cu = "), std::string::npos) << out;
}

// Labels follow the size of each value's own terms: the same answer in
// units of 1e-6..1e6 gets the same statuses (a floor of 1 in the tolerance
// called a column in [-2e-6, 6e-6] at 1.8e-6 LOWER).
TEST(Statch, LabelsAreTheSameInEveryUnit) {
    const struct {
        const char* what;
        int kvar;
        double x, bl, bu;
        int status;
    } vars[] = {
        {"inside [-2, 6]", 3, 1.8, -2.0, 6.0, 0},
        {"1e-5 above its lower bound", 3, 2.0 + 1e-5, 2.0, 3.0, 1},
        {"1e-5 under its upper bound", 3, 3.0 - 1e-5, 2.0, 3.0, 2},
        {"1e-3 under its lower bound", 1, 2.0 - 1e-3, 2.0, 0.0, 4},
        {"3e-3 above its upper bound", 2, 3.003, 0.0, 3.0, 4},
        {"at a zero lower bound", 1, 0.0, 0.0, 0.0, 1},
        {"fixed, 1e-5 off", 0, 7.0 + 1e-5, 7.0, 7.0, 3},
        {"fixed, 1e-2 off", 0, 7.01, 7.0, 7.0, 4},
    };
    const struct {
        const char* what;
        int kfun;
        double f, fs, cl, cu;
        int status;
    } rows[] = {
        {"1e-5 above its lower side", 1, 1.0 + 1e-5, 2.0, 1.0, 0.0, 1},
        {"half its lower side", 1, 0.5, 2.0, 1.0, 0.0, 4},
        {"equality 1e-5 off", 0, 5.0 - 1e-5, 5.0, 5.0, 5.0, 3},
        {"equality 1e-2 off", 0, 5.01, 5.0, 5.0, 5.0, 4},
        {"5e-5 under its upper side", 2, 0.99995, 1.0, 0.0, 1.0, 2},
        {"inside its range", 3, 0.5, 1.0, 0.0, 1.0, 0},
        {"terms of 1e3 cancelling at its side", 1, 1e-2, 1e3, 0.0, 0.0, 1},
        {"terms of 1 short of its side by 1e-2", 1, -1e-2, 1.0, 0.0, 0.0, 4},
    };
    for (double u : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
        for (const auto& c : vars) {
            const int nvar = 1, nfnc = 0;
            const double x = c.x * u, bl = c.bl * u, bu = c.bu * u;
            int vstat = -1, code = -1;
            statch_with(kT, &nvar, &x, &c.kvar, &bl, &bu, &nfnc, nullptr, nullptr, nullptr, nullptr, nullptr,
                        &vstat, nullptr, &code);
            EXPECT_EQ(vstat, c.status) << c.what << " in units " << u;
            EXPECT_EQ(code, c.status == 4 ? 4 : 0) << c.what << " in units " << u;
        }
        for (const auto& c : rows) {
            const int nvar = 0, nfnc = 1;
            const double f = c.f * u, fs = c.fs * u, cl = c.cl * u, cu = c.cu * u;
            int fstat = -1, code = -1;
            statch_with(kT, &nvar, nullptr, nullptr, nullptr, nullptr, &nfnc, &f, &fs, &c.kfun, &cl, &cu, nullptr,
                        &fstat, &code);
            EXPECT_EQ(fstat, c.status) << c.what << " in units " << u;
            EXPECT_EQ(code != 0, c.status == 4) << c.what << " in units " << u;
        }
    }
}

// The caller's sizes (a column's rows, the round-off of the answer's
// largest numbers) widen the test: an interior value 1e-12 off a zero bound
// of a column whose rows give it a size of 1 is at its bound.
TEST(Statch, CallersSizesWidenTheTest) {
    const int nvar = 1, nfnc = 0, kvar = 1;
    const double x = -1e-12, bl = 0.0, bu = 0.0;
    int vstat = -1, code = -1;
    statch_with(kT, &nvar, &x, &kvar, &bl, &bu, &nfnc, nullptr, nullptr, nullptr, nullptr, nullptr, &vstat, nullptr,
                &code);
    EXPECT_EQ(vstat, 4);
    const double colSize = 1.0;
    StatchSizes sizes;
    sizes.col = &colSize;
    statch_sized(kT, &nvar, &x, &kvar, &bl, &bu, &nfnc, nullptr, nullptr, nullptr, nullptr, nullptr, &vstat,
                 nullptr, &code, sizes);
    EXPECT_EQ(vstat, 1);
    EXPECT_EQ(code, 0);
}

// Reduced-cost signs of a minimisation, each column against its own terms.
TEST(Statch, DualSignsPerColumn) {
    struct Case {
        const char* what;
        int kvar;
        double x, bl, bu, g, size;
        bool violated;
    };
    const Case cases[] = {
        {"at lower, g > 0", 1, 0.0, 0.0, 0.0, 2.0, 8.0, false},
        {"at lower, g < 0", 1, 0.0, 0.0, 0.0, -2.0, 8.0, true},
        {"at lower, g < 0 within t * size", 1, 0.0, 0.0, 0.0, -5e-4, 8.0, false},
        {"at lower, g < 0 just past t * size", 1, 0.0, 0.0, 0.0, -9e-4, 8.0, true},
        {"at upper, g < 0", 2, 3.0, 0.0, 3.0, -2.0, 4.0, false},
        {"at upper, g > 0", 2, 3.0, 0.0, 3.0, 2.0, 4.0, true},
        {"two-sided at upper, g < 0", 3, 3.0, 0.0, 3.0, -2.0, 4.0, false},
        {"two-sided at lower, g > 0", 3, 0.0, 0.0, 3.0, 2.0, 4.0, false},
        {"between, g != 0", 3, 1.5, 0.0, 3.0, -2.0, 4.0, true},
        {"between, g = 0", 3, 1.5, 0.0, 3.0, 0.0, 4.0, false},
        {"free, g != 0", 4, 7.0, 0.0, 0.0, 1e-3, 1.0, true},
        {"fixed, any g", 0, 7.0, 7.0, 7.0, -1e9, 1.0, false},
        {"at both bounds, any g", 3, 2.0, 2.0, 2.0, 5.0, 1.0, false},
        {"no terms, g = 0", 1, 0.0, 0.0, 0.0, 0.0, 0.0, false},
        {"NaN", 1, 0.0, 0.0, 0.0, std::nan(""), 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dual_sign_violation(kT, 1, &c.x, &c.kvar, &c.bl, &c.bu, &c.g, &c.size, 0.0), c.violated ? 1 : 0);
    }
    // A big penalty column beside unit costs: its size does not loosen the
    // others' test, and the first violated column is named.
    const std::vector<int> kvar{1, 1, 1};
    const std::vector<double> x{2.0, 0.0, 0.0}, bl{0.0, 0.0, 0.0}, bu{0.0, 0.0, 0.0};
    const std::vector<double> g{0.0, -2.0, 1e12 - 5.0}, size{10.0, 8.0, 1e12 + 5.0};
    EXPECT_EQ(dual_sign_violation(kT, 3, x.data(), kvar.data(), bl.data(), bu.data(), g.data(), size.data(), 1e-9), 2);
    // Rounding on a column whose terms are all of its size passes the floor.
    const int lower = 1;
    const double zero = 0.0, noise = -3e-14, size3 = 3e-14;
    EXPECT_EQ(dual_sign_violation(kT, 1, &zero, &lower, &zero, &zero, &noise, &size3, 0.0), 1);
    EXPECT_EQ(dual_sign_violation(kT, 1, &zero, &lower, &zero, &zero, &noise, &size3, 1e-9), 0);
}

}  // namespace
