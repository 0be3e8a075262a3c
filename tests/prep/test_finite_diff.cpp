/*
 * Exercises finite-difference preparation and the gradients and Hessians built on it, using small
 * functions whose derivatives are known by hand. A test hands its (function, variable) pairs to
 * prepare(), which runs fdprep over integer and double work areas; fd_state then holds 1-based
 * positions into those areas. grdfin and hesfin read the same areas, so they have to follow a
 * successful prepare() in the same test. Model calls go through global hooks that the fixture
 * points at counting doubles, which can also fail at a chosen call. Expected call counts show that
 * variables sharing no function are perturbed together.
 */
#include "prep/finite_diff.h"

#include <cmath>
#include <random>
#include <set>

#include "kernel_test_util.h"
#include "prep/eval_core.h"
#include "prep/work_area.h"

namespace {

using kernel_test::KernelTest;
using kernel_test::stdout_of;

// The doubles behind the hooks: given pairs, and for the functions
// f1 = x1^2 x2 + sin(x3) (the objective) and f2 = x2 x3 their values and
// analytic gradient entries. Counters of the calls.
struct Doubles {
    // Static because the hooks are plain function pointers with no object to carry state. The
    // values outlive a test, so SetUp has to reset the counters and prepare() replaces the pairs.
    static std::vector<std::pair<int32_t, int32_t>> pairs;
    // The fail_*_at values are 1-based call numbers compared for equality with the counter. -1
    // never matches, and a failure fires at one count, so later calls succeed again without
    // disarming it.
    static int funnl_calls, gradnl_calls, fail_funnl_at, fail_gradnl_at;

    // Reports every given pair as nonlinear, duplicates included, with a value of 0. The pairs are
    // independent of what funnl and gradnl compute, so a test can prepare a structure that differs
    // from the two model functions.
    static int given_pairs(const int32_t*, const int32_t*, const int32_t* capacity, int32_t* npairs,
                           int32_t* nlinear, int32_t* rows, int32_t* cols, double* vals, int32_t* ierr) {
        *nlinear = 0;
        *npairs = static_cast<int32_t>(pairs.size());
        // The count is already stored at this point, so a caller with too little room still learns
        // how much is needed.
        if (*npairs > *capacity) {
            *ierr = 10;
            return 0;
        }
        for (size_t k = 0; k < pairs.size(); ++k) {
            rows[k] = pairs[k].first;
            cols[k] = pairs[k].second;
            vals[k] = 0.0;
        }
        return 0;
    }
    // Reads x1..x3 and writes two function values whatever counts are passed in. On success *ierr
    // stays as the caller left it, unlike in gradnl, which clears it first.
    static int funnl(const int32_t*, const int32_t*, const double* x, double* f, int32_t* ierr) {
        if (++funnl_calls == fail_funnl_at) {
            *ierr = 10;
            return 0;
        }
        f[0] = x[0] * x[0] * x[1] + std::sin(x[2]);
        f[1] = x[1] * x[2];
        return 0;
    }
    static int gradnl(const int32_t*, const double* x, const int32_t* nemax, int32_t* ne, int32_t* rows,
                      int32_t* cols, double* vals, int32_t* ierr) {
        *ierr = 0;
        if (++gradnl_calls == fail_gradnl_at) {
            *ierr = 10;
            return 0;
        }
        // Entries come function by function, in 1-based (row, column, value) form. There are five
        // of them even when the prepared pattern is smaller, so *nemax has to be at least 5.
        const std::vector<std::tuple<int32_t, int32_t, double>> g = {
            {1, 1, 2 * x[0] * x[1]}, {1, 2, x[0] * x[0]}, {1, 3, std::cos(x[2])}, {2, 2, x[2]}, {2, 3, x[1]}};
        *ne = static_cast<int32_t>(g.size());
        if (*ne > *nemax) {
            *ierr = 10;
            return 0;
        }
        for (size_t k = 0; k < g.size(); ++k) {
            rows[k] = std::get<0>(g[k]);
            cols[k] = std::get<1>(g[k]);
            vals[k] = std::get<2>(g[k]);
        }
        return 0;
    }
};
std::vector<std::pair<int32_t, int32_t>> Doubles::pairs;
int Doubles::funnl_calls = 0, Doubles::gradnl_calls = 0, Doubles::fail_funnl_at = -1, Doubles::fail_gradnl_at = -1;

// Hooks, evaluation core and memory state are global. The hooks are copied before the doubles go
// in and put back in TearDown, so a test may change them freely, even to null.
class FiniteDiff : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        saved_ = fd_hooks();
        fd_hooks().gradient_pairs = &Doubles::given_pairs;
        fd_hooks().funnl = &Doubles::funnl;
        fd_hooks().gradnl = &Doubles::gradnl;
        Doubles::funnl_calls = Doubles::gradnl_calls = 0;
        Doubles::fail_funnl_at = Doubles::fail_gradnl_at = -1;
        prep_mem = PrepMemState{};
        reset_eval_core();
    }
    void TearDown() override {
        fd_hooks() = saved_;
        KernelTest::TearDown();
    }

    // fdprep over the given pairs in areas of the given lengths.
    int32_t prepare(int32_t n, std::vector<int32_t> kfun, std::vector<std::pair<int32_t, int32_t>> pairs,
                    int32_t niwf = 4000, int32_t ndwf = 4000) {
        // The pairs must be in place before fdprep runs, since it fetches them through the
        // gradient_pairs hook.
        Doubles::pairs = std::move(pairs);
        iwf_.assign(static_cast<size_t>(niwf), 0);
        dwf_.assign(static_cast<size_t>(ndwf), 0.0);
        niwf_ = niwf;
        ndwf_ = ndwf;
        // Storage starts at integer position 3 and double position 1. Starting past 1 makes the
        // positions in fd_state differ from plain offsets, so a forgotten start would show.
        int32_t m = static_cast<int32_t>(kfun.size()), ist = 3, idst = 1, ierr = 0;
        fdprep(&n, &m, kfun.data(), iwf_.data(), &niwf_, dwf_.data(), &ndwf_, &ist, &idst, &ierr);
        // fdprep advances both starts past what it keeps; they are saved so that a test can check
        // the exact storage used.
        ist_ = ist;
        idst_ = idst;
        return ierr;
    }
    // Converts a 1-based position in the integer area to an iterator, hence the start - 1.
    std::vector<int32_t> islice(int32_t start, int32_t len) const {
        return std::vector<int32_t>(iwf_.begin() + (start - 1), iwf_.begin() + (start - 1 + len));
    }
    std::vector<std::vector<int32_t>> groups() const {
        std::vector<std::vector<int32_t>> out;
        // Group g occupies ptr[g] up to but not including ptr[g + 1], counted from 1 within gmem,
        // so nft groups need nft + 1 pointers. With pointers {1, 3, 6} the groups have 2 and 3
        // members.
        const auto ptr = islice(fd_state.gptr, fd_state.nft + 1);
        for (int32_t g = 0; g < fd_state.nft; ++g) out.push_back(islice(fd_state.gmem + ptr[g] - 1, ptr[g + 1] - ptr[g]));
        return out;
    }

    // fd_state refers to these areas by position, so they have to stay unchanged between prepare()
    // and the later calls. Another prepare() overwrites them.
    std::vector<int32_t> iwf_;
    std::vector<double> dwf_;
    int32_t niwf_ = 0, ndwf_ = 0, ist_ = 0, idst_ = 0;
    FdHooks saved_{};
};

TEST_F(FiniteDiff, GroupsFollowTheLargestDegreeFirst) {
    // f1(x1, x2) objective, f2(x2, x3), f3(x3, x4), f4(x4, x5); x6 in none;
    // the pair (f1, x1) twice.
    set_output_level(2);
    int32_t ierr = -1;
    const std::string out = stdout_of([&] {
        ierr = prepare(6, {-1, 0, 1, 2}, {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {1, 1}, {3, 3}, {3, 4}, {4, 4}, {4, 5}});
    });
    ASSERT_EQ(ierr, 0) << out;
    // x2, x3 and x4 each occur in two functions, x1 and x5 in one; equal degrees keep ascending
    // order. x6 occurs in none and is left out.
    EXPECT_NE(out.find("stfvod: ifvod  =      2     3     4     1     5\n"), std::string::npos) << out;
    // Nine raw pairs become eight, because the repeated (f1, x1) counts once in the pattern.
    EXPECT_NE(out.find("gnflst: negfd0 =          9 negfd =          8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("fdobj: OBJECTIVE FUNCTION NUMBER =     1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("disft: Total step =      2 Number of related variables =      5\n"
                       "Step     1     2     4\n"
                       "Step     2     3     1     5\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(fd_state.iobj, 1);
    EXPECT_EQ(fd_state.negfd0, 9);
    EXPECT_EQ(fd_state.negfd, 8);
    EXPECT_EQ(fd_state.nft, 2);
    EXPECT_EQ(fd_state.nftvar, 5);
    // Greedy grouping in the order 2, 3, 4, 1, 5: x2 opens group 1, x3 clashes with it in f2, x4
    // fits, x1 clashes in f1 and x5 clashes with x4 in f4. The second pass takes 3, 1 and 5, which
    // share no function.
    EXPECT_EQ(groups(), (std::vector<std::vector<int32_t>>{{2, 4}, {3, 1, 5}}));
    // The Hessian pattern: (j, k), k <= j, for variables sharing a function.
    EXPECT_EQ(fd_state.nehfd, 9);
    // Column k of the lower triangle runs from hptr(k) to hptr(k + 1) - 1. Column 5 holds just its
    // diagonal, and x6 has an empty column, so the last two pointers are equal.
    EXPECT_EQ(islice(fd_state.hptr, 7), (std::vector<int32_t>{1, 3, 5, 7, 9, 10, 10}));
    EXPECT_EQ(islice(fd_state.hrow, 9), (std::vector<int32_t>{1, 2, 2, 3, 3, 4, 4, 5, 5}));
    // The pattern by function and by variable, ascending.
    EXPECT_EQ(islice(fd_state.fptr, 5), (std::vector<int32_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ(islice(fd_state.fvar, 8), (std::vector<int32_t>{1, 2, 2, 3, 3, 4, 4, 5}));
    EXPECT_EQ(islice(fd_state.vptr, 7), (std::vector<int32_t>{1, 2, 4, 6, 8, 9, 9}));
    EXPECT_EQ(islice(fd_state.vfun, 8), (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4, 4}));
    // What is kept lies back to back: raw pairs, pattern, groups, Hessian;
    // the doubles: raw values, then 2*negfd + 2n + nehfd + 2m.
    EXPECT_EQ(ist_, 3 + 2 * 9 + (5 + 8 + 7 + 8) + (3 + 5) + (7 + 9));
    EXPECT_EQ(idst_, 1 + 9 + 2 * 8 + 2 * 6 + 9 + 2 * 4);
    // The nine raw values take double positions 1 to 9, so the next array starts at 10.
    EXPECT_EQ(fd_state.g0, 10);
}

// Checks the grouping and the Hessian pattern against sets built directly from the pairs. The
// fixed seed keeps the structure the same in every run; draws may repeat a variable within a
// function, which the sets absorb.
TEST_F(FiniteDiff, GroupsAndPatternOnARandomStructure) {
    std::mt19937 rng(7);
    const int32_t n = 40, m = 25;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<std::set<int32_t>> vars(m + 1);
    for (int32_t i = 1; i <= m; ++i) {
        const int32_t deg = 1 + static_cast<int32_t>(rng() % 4);
        for (int32_t d = 0; d < deg; ++d) {
            const int32_t j = 1 + static_cast<int32_t>(rng() % (n - 5));  // x36..x40 in none
            pairs.push_back({i, j});
            vars[i].insert(j);
        }
    }
    std::vector<int32_t> kfun(m, 3);
    // Index 4 is function 5, and -1 marks the objective, so iobj is expected to be 5.
    kfun[4] = -1;
    ASSERT_EQ(prepare(n, kfun, pairs, 20000, 20000), 0);
    EXPECT_EQ(fd_state.iobj, 5);
    EXPECT_LE(fd_state.negfd, fd_state.negfd0);
    std::vector<int32_t> group_of(n + 1, 0);
    const auto gs = groups();
    for (size_t g = 0; g < gs.size(); ++g)
        for (int32_t j : gs[g]) {
            EXPECT_EQ(group_of[j], 0) << "variable " << j << " in two groups";
            group_of[j] = static_cast<int32_t>(g + 1);
        }
    std::set<std::pair<int32_t, int32_t>> want;
    for (int32_t i = 1; i <= m; ++i) {
        for (int32_t a : vars[i]) {
            EXPECT_NE(group_of[a], 0);
            for (int32_t b : vars[i]) {
                if (a != b) {
                    // The rule that grouped differences rest on: if two variables of one function
                    // moved together, the change in that function could not be split between them.
                    EXPECT_NE(group_of[a], group_of[b]) << a << " and " << b << " share f" << i;
                }
                if (b <= a) want.insert({a, b});
            }
        }
    }
    // Variables outside every function need no perturbation and so belong to no group.
    for (int32_t j = 36; j <= n; ++j) EXPECT_EQ(group_of[j], 0);
    std::set<std::pair<int32_t, int32_t>> got;
    const auto hptr = islice(fd_state.hptr, n + 1);
    // hrow and p are both 1-based, which gives the index hrow + p - 2. Comparing the set's size
    // with nehfd afterwards shows that no entry is listed twice, since a set alone would hide
    // that.
    for (int32_t k = 1; k <= n; ++k)
        for (int32_t p = hptr[k - 1]; p < hptr[k]; ++p) got.insert({iwf_[fd_state.hrow + p - 2], k});
    EXPECT_EQ(got, want);
    EXPECT_EQ(static_cast<int32_t>(got.size()), fd_state.nehfd);
}

TEST_F(FiniteDiff, PreparationFailures) {
    set_output_level(2);
    int32_t ierr = 0;
    // Neither kind is -1, so there is no objective to find.
    std::string out = stdout_of([&] { ierr = prepare(2, {0, 1}, {{1, 1}, {2, 2}}); });
    EXPECT_EQ(ierr, 10);
    EXPECT_EQ(out, "fdobj: NO OBJECTIVE FUNCTION\nfdprep: Error in  fdobj\n");
    // Room enough for the pattern but not for the grouping arrays of 100
    // variables (4n + 1 positions from 114).
    out = stdout_of([&] { ierr = prepare(100, {-1}, {{1, 1}, {1, 2}}, 300, 300); });
    EXPECT_EQ(ierr, 10);
    EXPECT_NE(out.find("fdprep: iw() too short. Needed at least        514\n"), std::string::npos) << out;
    EXPECT_EQ(prep_mem.memstt, 10);
    EXPECT_EQ(prep_mem.istrq, 514);
    // One function of 30 variables: the Hessian lists need 2 * 465 + n.
    std::vector<std::pair<int32_t, int32_t>> dense;
    for (int32_t j = 1; j <= 30; ++j) dense.push_back({1, j});
    // 30 * 31 / 2 = 465 Hessian entries call for 960 integers, more than the whole area of 700,
    // while the earlier pattern and grouping steps still fit.
    out = stdout_of([&] { ierr = prepare(30, {-1}, dense, 700, 700); });
    EXPECT_EQ(ierr, 10);
    EXPECT_NE(out.find("gnfhst: iw() too short. Needed at least "), std::string::npos) << out;
    EXPECT_NE(out.find("fdprep: Error in gnfhst\n"), std::string::npos) << out;
    // No gradient-list set-up at all.
    fd_hooks().gradient_pairs = nullptr;
    out = stdout_of([&] { ierr = prepare(2, {-1}, {{1, 1}}); });
    EXPECT_EQ(ierr, 10);
    EXPECT_NE(out.find("gnijgf: Error in grdin0\n"), std::string::npos) << out;
}

TEST_F(FiniteDiff, SizesPastInt32AreAFailedEnlargement) {
    // One function of 70,000 variables: k(k+1)/2 passes the int32 range.
    reset_fd_state();
    fd_state.n = 70000;
    fd_state.m = 1;
    // Function 1's list runs from 1 to 70000. The vector holds just these two pointers although
    // niwf claims a million, so the size has to be refused before any variable list is read.
    std::vector<int32_t> iwf{1, 70001};
    fd_state.fptr = 1;
    int32_t niwf = 1000000, ist = 3, ierr = 0;
    set_output_level(2);
    const std::string out = stdout_of([&] { gnfhst(iwf.data(), &niwf, &ist, &ierr); });
    EXPECT_EQ(ierr, 10);
    // 70000 * 70001 / 2 = 2450035000 entries; twice that plus n = 70000, placed from position 3,
    // ends at 4900140002. The message shows the true figure, while istrq, an int32, gets -1 and a
    // separate flag records the overflow.
    EXPECT_EQ(out, "gnfhst: iw() too short. Needed at least 4900140002\n");
    EXPECT_EQ(prep_mem.memstt, 10);
    EXPECT_EQ(prep_mem.istrq, -1);
    EXPECT_EQ(memory_request_unrepresentable(), 1);
    EXPECT_EQ(ist, 3);
}

// f1 = x1^2 x2 + sin(x3) (objective), f2 = x2 x3.
const std::vector<std::pair<int32_t, int32_t>> kTwoFunctionPairs = {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}};

// x1, x2 and x3 all occur in f1, so no two can share a group and three perturbed evaluations are
// expected.
TEST_F(FiniteDiff, GroupedForwardDifferencesMatchTheGradient) {
    ASSERT_EQ(prepare(3, {-1, 0}, kTwoFunctionPairs), 0);
    // After preparation the evaluation core's seam has to hold grdfin, since that is how the core
    // reaches the difference routine.
    EXPECT_EQ(eval_core_seams().grdfin, &grdfin);
    int32_t nvar = 3, nfnc = 2, cap = 5, ne = 0, ierr = 0;
    std::vector<double> x{1, 2, 0.5};
    const std::vector<double> x_before = x;
    double f0[2];
    Doubles::funnl(&nvar, &nfnc, x.data(), f0, &ierr);
    // The base values are supplied by the caller, so the count restarts here and covers grdfin's
    // own evaluations alone.
    Doubles::funnl_calls = 0;
    std::vector<int32_t> rows(5), cols(5);
    std::vector<double> vals(5);
    const double h = 1e-7;
    grdfin(&nvar, &nfnc, x.data(), &cap, f0, &ne, rows.data(), cols.data(), vals.data(), &h, iwf_.data(), &niwf_,
           dwf_.data(), &ndwf_, &ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(ne, 5);
    EXPECT_EQ(Doubles::funnl_calls, fd_state.nft);
    EXPECT_EQ(fd_state.nft, 3);
    EXPECT_EQ(x, x_before);
    // By variable: (1,1) (1,2) (2,2) (1,3) (2,3).
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 1, 2, 1, 2}));
    EXPECT_EQ(cols, (std::vector<int32_t>{1, 2, 2, 3, 3}));
    // At (1, 2, 0.5): 2 x1 x2 = 4, x1^2 = 1, x3 = 0.5, cos(x3), and x2 = 2, in the variable order
    // of the list.
    const double want[] = {4.0, 1.0, 0.5, std::cos(0.5), 2.0};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(vals[k], want[k], 1e-5) << k;
}

TEST_F(FiniteDiff, GroupedDifferencesFailCleanly) {
    ASSERT_EQ(prepare(5, {-1, 0}, {{1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}), 0);
    ASSERT_EQ(fd_state.negfd, 5);
    int32_t nvar = 5, nfnc = 2, cap = 3, ne = 0, ierr = 0;
    std::vector<double> x{1, 2, 3, 4, 5}, f0(2, 0.0);
    std::vector<int32_t> rows(5), cols(5);
    std::vector<double> vals(5);
    const double h = 1e-6;
    set_output_level(2);
    std::string out = stdout_of([&] {
        grdfin(&nvar, &nfnc, x.data(), &cap, f0.data(), &ne, rows.data(), cols.data(), vals.data(), &h, iwf_.data(),
               &niwf_, dwf_.data(), &ndwf_, &ierr);
    });
    EXPECT_EQ(out,
              "ENTER grdfin.\n"
              "grdfin: nemax ( =     3 ) too small.\n"
              " Want more than negfd ( =     5 )\n"
              "grdfin: Error in grf000\n"
              "EXIT grdfin\n");
    // The required count comes back even on failure, and the check precedes any function
    // evaluation.
    EXPECT_EQ(ne, 5);
    EXPECT_EQ(ierr, 10);
    EXPECT_EQ(Doubles::funnl_calls, 0);
    // A failed evaluation in the second group leaves the point as it was.
    cap = 5;
    // The refused call above evaluated nothing, so the counter is still 0 and call 2 is the second
    // group's. By then the point has been perturbed, and grdfin has to restore it before
    // returning.
    Doubles::fail_funnl_at = 2;
    const std::vector<double> before = x;
    out = stdout_of([&] {
        grdfin(&nvar, &nfnc, x.data(), &cap, f0.data(), &ne, rows.data(), cols.data(), vals.data(), &h, iwf_.data(),
               &niwf_, dwf_.data(), &ndwf_, &ierr);
    });
    EXPECT_EQ(ierr, 10);
    EXPECT_EQ(x, before);
    EXPECT_NE(out.find("grdfin: Error in  funnl\n"), std::string::npos) << out;
}

// hesfin with gradients from the model (ifdf 1) or by differences (ifdf 2).
struct HessOut {
    std::vector<int32_t> rows, cols;
    std::vector<double> vals;
    int32_t ne = 0, ierr = 0;
};

class FdHessian : public FiniteDiff {
protected:
    // Output arrays always have 10 places, while cap is only what hesfin is told, so a test can
    // claim too little room without risking an overrun.
    HessOut run(int32_t flag, std::vector<double>& x, const std::vector<double>& y, int32_t ifdf, double h,
                int32_t cap = 10) {
        HessOut o;
        o.rows.assign(10, 0);
        o.cols.assign(10, 0);
        o.vals.assign(10, 0.0);
        int32_t n = 3, m = 2, nf = 2, ir = 0;
        double f0[2];
        Doubles::funnl(&n, &nf, x.data(), f0, &ir);
        // Takes back the count of the base evaluation above. A test that sets fail_funnl_at to
        // funnl_calls + 1 therefore still hits hesfin's first evaluation.
        --Doubles::funnl_calls;
        hesfin(&flag, &n, &m, &h, x.data(), y.data(), f0, &ifdf, &cap, &o.ne, o.rows.data(), o.cols.data(),
               o.vals.data(), iwf_.data(), &niwf_, dwf_.data(), &ndwf_, &o.ierr);
        return o;
    }
};

TEST_F(FdHessian, DifferenceHessianOfTheLagrangian) {
    ASSERT_EQ(prepare(3, {-1, 0}, kTwoFunctionPairs), 0);
    ASSERT_EQ(fd_state.nehfd, 6);
    std::vector<double> x{1, 2, 0.5};
    const std::vector<double> x_before = x;
    HessOut o = run(1, x, {0, 0}, 1, 1e-7);
    ASSERT_EQ(o.ierr, 0);
    ASSERT_EQ(o.ne, 6);
    EXPECT_EQ(x, x_before);
    EXPECT_EQ(std::vector<int32_t>(o.rows.begin(), o.rows.begin() + 6), (std::vector<int32_t>{1, 2, 3, 2, 3, 3}));
    EXPECT_EQ(std::vector<int32_t>(o.cols.begin(), o.cols.begin() + 6), (std::vector<int32_t>{1, 1, 1, 2, 2, 3}));
    // Second derivatives of x1^2 x2 + sin(x3) in list order: (1,1) is 2 x2 = 4, (2,1) is 2 x1 = 2,
    // and (3,3) is -sin(0.5). With zero multipliers the objective stands alone.
    const double obj[] = {4, 2, 0, 0, 0, -std::sin(0.5)};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(o.vals[k], obj[k], 1e-5) << k;
    // One gradient at the base point and one for each perturbed group, four here.
    EXPECT_EQ(Doubles::gradnl_calls, 1 + fd_state.nft);
    // The constraint enters with weight -y(2).
    o = run(1, x, {0, 2}, 1, 1e-7);
    ASSERT_EQ(o.ierr, 0);
    // Entry 4 is (3,2). f2 = x2 x3 has second derivative 1 there, so y(2) = 2 gives -2; entry 3,
    // (2,2), is untouched by the constraint.
    EXPECT_NEAR(o.vals[4], -2.0, 1e-5);
    EXPECT_NEAR(o.vals[3], 0.0, 1e-5);
    // Flag 0 returns the held list without any evaluation.
    const int calls = Doubles::gradnl_calls;
    HessOut again = run(0, x, {0, 2}, 1, 1e-7);
    EXPECT_EQ(again.ierr, 0);
    EXPECT_EQ(again.vals, o.vals);
    EXPECT_EQ(again.rows, o.rows);
    EXPECT_EQ(Doubles::gradnl_calls, calls);
    // Gradients by differences as well (ifdf 2): second differences of f.
    o = run(1, x, {0, 2}, 2, 1e-4);
    ASSERT_EQ(o.ierr, 0);
    const double lag[] = {4, 2, 0, 0, -2, -std::sin(0.5)};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(o.vals[k], lag[k], 1e-3) << k;
    EXPECT_EQ(x, x_before);
}

TEST_F(FdHessian, SeparableObjectiveNeedsOneGroup) {
    // f1(x1) objective, f2(x2), f3(x3): one group, one gradient beyond the
    // base. Two repeated pairs give the raw list room for the five entries
    // the model's gradient delivers; those off the pattern are ignored.
    ASSERT_EQ(prepare(3, {-1, 0, 0}, {{1, 1}, {2, 2}, {3, 3}, {1, 1}, {2, 2}}), 0);
    EXPECT_EQ(fd_state.nft, 1);
    EXPECT_EQ(fd_state.nehfd, 3);
    std::vector<double> x{1, 2, 0.5};
    HessOut o;
    // cap equals nehfd, so a list that fits exactly has to be accepted.
    int32_t n = 3, m = 3, flag = 1, ifdf = 1, cap = 3;
    const double h = 1e-7, y[3] = {0, 0, 0};
    o.rows.assign(3, 0);
    o.cols.assign(3, 0);
    o.vals.assign(3, 0.0);
    // A null f0 is acceptable here because with ifdf 1 the gradients come from the model and no
    // base function values are needed.
    hesfin(&flag, &n, &m, &h, x.data(), y, nullptr, &ifdf, &cap, &o.ne, o.rows.data(), o.cols.data(), o.vals.data(),
           iwf_.data(), &niwf_, dwf_.data(), &ndwf_, &o.ierr);
    EXPECT_EQ(o.ierr, 0);
    EXPECT_EQ(Doubles::gradnl_calls, 2);  // the base point and one group
    // Gradients by differences need the function values at the point.
    ifdf = 2;
    hesfin(&flag, &n, &m, &h, x.data(), y, nullptr, &ifdf, &cap, &o.ne, o.rows.data(), o.cols.data(), o.vals.data(),
           iwf_.data(), &niwf_, dwf_.data(), &ndwf_, &o.ierr);
    EXPECT_EQ(o.ierr, 10);
}

TEST_F(FdHessian, FailuresLeaveNoHessianToServe) {
    ASSERT_EQ(prepare(3, {-1, 0}, kTwoFunctionPairs), 0);
    std::vector<double> x{1, 2, 0.5};
    set_output_level(2);
    HessOut o;
    std::string out = stdout_of([&] { o = run(1, x, {0, 0}, 1, 1e-7, 5); });
    EXPECT_EQ(o.ierr, 10);
    // As with grdfin, the needed length is returned along with the error.
    EXPECT_EQ(o.ne, 6);
    EXPECT_EQ(out,
              "ENTER hesfin.\n"
              "hsf000: nemax too short. Want more than     6\n"
              "hesfin: Error in hsf000\n"
              "EXIT hesfin\n");
    set_output_level(0);
    // Flag 0 before any computation: nothing to serve.
    EXPECT_EQ(run(0, x, {0, 0}, 1, 1e-7).ierr, 10);
    // A computation, then one whose second perturbed gradient fails.
    ASSERT_EQ(run(1, x, {0, 0}, 1, 1e-7).ierr, 0);
    // The next run's base gradient is call + 1, the first group's + 2 and the second group's + 3,
    // so the failure comes while a Hessian is half built.
    Doubles::fail_gradnl_at = Doubles::gradnl_calls + 3;
    const std::vector<double> before = x;
    EXPECT_EQ(run(1, x, {0, 0}, 1, 1e-7).ierr, 10);
    EXPECT_EQ(x, before);
    // The earlier good Hessian must not be served either: a failed computation invalidates what
    // was held, so flag 0 reports an error instead of stale or mixed values.
    EXPECT_EQ(run(0, x, {0, 0}, 1, 1e-7).ierr, 10);
    // A failed function evaluation (ifdf 2) as well.
    ASSERT_EQ(run(1, x, {0, 0}, 1, 1e-7).ierr, 0);
    Doubles::fail_funnl_at = Doubles::funnl_calls + 1;
    EXPECT_EQ(run(1, x, {0, 0}, 2, 1e-4).ierr, 10);
    EXPECT_EQ(x, before);
    EXPECT_EQ(run(0, x, {0, 0}, 1, 1e-7).ierr, 10);
    // A successful computation serves again.
    ASSERT_EQ(run(1, x, {0, 0}, 1, 1e-7).ierr, 0);
    EXPECT_EQ(run(0, x, {0, 0}, 1, 1e-7).ierr, 0);
}

}  // namespace
