// The first Newton-system variant on hand systems: the assembled matrix
// against a dense solve, the row flags, the repairs and codes through a
// scripted solver, and the refinement paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "ipm/solve1.h"
#include "sparse/dense_vector.h"
#include "sparse/dspsi.h"
#include "sparse/dspsl_settings.h"
#include "sparse/gs_solver.h"

extern int dspsi_output_level;

namespace {

using ipm::NewtonSystem;

// Dense solve by elimination with partial pivoting.
std::vector<double> dense_solve(std::vector<std::vector<double>> K, std::vector<double> b) {
    // Same elimination as a textbook solve, on copies of K and b. Row exchange is required because
    // K has zero diagonal entries in its constraint rows, so the natural pivot order could divide
    // by zero.
    const size_t N = b.size();
    for (size_t c = 0; c < N; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < N; ++r)
            if (std::fabs(K[r][c]) > std::fabs(K[p][c])) p = r;
        std::swap(K[c], K[p]);
        std::swap(b[c], b[p]);
        for (size_t r = c + 1; r < N; ++r) {
            const double f = K[r][c] / K[c][c];
            for (size_t k = c; k < N; ++k) K[r][k] -= f * K[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(N);
    // The index is unsigned, so the test and the decrement are combined: the body sees N - 1 down
    // to 0 and the loop ends without depending on a negative value.
    for (size_t c = N; c-- > 0;) {
        double s = b[c];
        for (size_t k = c + 1; k < N; ++k) s -= K[c][k] * x[k];
        x[c] = s / K[c][c];
    }
    return x;
}

// A hand problem with its arrays; dense() forms K from the problem's
// definition, not from the assembly pass.
struct Hand {
    int n = 0, m = 0, me = 0, mi = 0;
    std::vector<double> x, y, dgx, dgs;
    // Linear entries by row: row i owns the 1-based entries il[i] up to il[i+1] - 1, where il is
    // indexed from 0 and its first slot belongs to row 0. A column number 0 in jl marks a
    // constant.
    std::vector<int32_t> il, jl;
    std::vector<double> al;
    // Quadratic terms in two levels. j2q gives the pairs of each column c, j1q the partner r of a
    // pair, ipq the terms of a pair, and iq and aq the function and coefficient of a term,
    // function 0 being the objective.
    std::vector<int32_t> j2q, j1q, ipq, iq, hxptr, hxrow, hxcol;
    std::vector<double> aq, hxval;
    // Nonlinear entries as row, column, value triples: iarw1, jacl1, anl1 for the Jacobian and
    // ihrw1, jhcl1, hnl1 for the Hessian. idefc has one flag per position of the whole system,
    // nonlin one per constraint row.
    std::vector<int32_t> iarw1, jacl1, ihrw1, jhcl1, idefc, nonlin;
    std::vector<double> anl1, hnl1, b, sol, sol0, b0;
    int32_t irdf = 0;
    NewtonSystem s;

    int N() const { return n + mi + m; }
    // Points s at the vectors of this object without copying. It must be called again when a
    // vector has been given another length, and it puts all switches in s back to their defaults.
    void bind() {
        s = NewtonSystem();
        s.n = n, s.m = m, s.mi = mi;
        s.x = x.data(), s.y = y.data(), s.dgx = dgx.data(), s.dgs = dgs.data();
        s.il = il.data(), s.jl = jl.data(), s.al = al.data(), s.nel = static_cast<int32_t>(al.size());
        s.neq = static_cast<int32_t>(j1q.size()), s.neqi = static_cast<int32_t>(aq.size());
        s.j2q = j2q.data(), s.j1q = j1q.data(), s.ipq = ipq.data(), s.iq = iq.data(), s.aq = aq.data();
        // Without quadratic pairs the pointer is null, which is the case in small().
        s.hxptr = s.neq > 0 ? hxptr.data() : nullptr, s.hxrow = hxrow.data(), s.hxcol = hxcol.data();
        s.hxval = hxval.data();
        s.nanmx1 = static_cast<int32_t>(anl1.size()), s.iarw1 = iarw1.data(), s.jacl1 = jacl1.data();
        s.anl1 = anl1.data();
        s.nhnmx1 = static_cast<int32_t>(hnl1.size()), s.ihrw1 = ihrw1.data(), s.jhcl1 = jhcl1.data();
        s.hnl1 = hnl1.data();
        // resize only fills new elements, so flags already set survive a second bind, whereas b,
        // sol, sol0 and b0 are rebuilt.
        idefc.resize(static_cast<size_t>(N()), 0);
        nonlin.resize(static_cast<size_t>(m), 0);
        s.idefc = idefc.data(), s.nonlinearRow = nonlin.data(), s.irdf = &irdf;
        // The amount added to a diagonal entry for each rank defect; the repair test counts on it.
        s.adval = 0.2;
        b.resize(static_cast<size_t>(N()));
        // Fixed, uneven values without a random generator, so each run compares the same numbers.
        for (int k = 0; k < N(); ++k) b[static_cast<size_t>(k)] = std::sin(1.0 + k) + 0.25;
        sol.assign(b.size(), 0.0), sol0 = sol, b0 = sol;
        s.b = b.data(), s.sol = sol.data(), s.sol0 = sol0.data(), s.b0 = b0.data();
    }
    // Positions are 1-based: x takes 1 to n, s takes n + 1 to n + mi, and the constraint rows
    // follow. Flags in idefc are honoured, so the result is also the reference for systems with
    // removed rows.
    std::vector<std::vector<double>> dense() const {
        const size_t NN = static_cast<size_t>(N());
        std::vector<std::vector<double>> K(NN, std::vector<double>(NN, 0.0));
        // Fills both triangles, but a diagonal entry once. Contributions to one position add up:
        // in hand3() position (7, 3) gets -1 from the linear entry and -1.6 from the quadratic
        // term, -2.6 together.
        auto add = [&](int r, int c, double v) {
            K[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] += v;
            if (r != c) K[static_cast<size_t>(c - 1)][static_cast<size_t>(r - 1)] += v;
        };
        auto off = [&](int row) { return idefc[static_cast<size_t>(row - 1)] != 0; };
        for (int i = 1; i <= n; ++i) add(i, i, dgx[static_cast<size_t>(i - 1)]);
        for (int i = 1; i <= mi; ++i) add(n + i, n + i, dgs[static_cast<size_t>(i - 1)]);
        for (int i = 1; i <= m; ++i) {
            const int r = n + mi + i;
            // A masked row keeps only a unit diagonal, which leaves the matrix nonsingular and
            // sets that unknown to its right-hand side.
            if (off(r)) add(r, r, 1.0);
            for (int t = il[static_cast<size_t>(i)]; t < il[static_cast<size_t>(i) + 1]; ++t)
                if (jl[static_cast<size_t>(t - 1)] != 0 && !off(r)) add(r, jl[static_cast<size_t>(t - 1)], -al[static_cast<size_t>(t - 1)]);
        }
        // Since m is me + mi, position n + m + i is the i-th inequality row. In hand3() the first
        // s, position 4, is tied to position 7.
        for (int i = 1; i <= mi; ++i)
            if (!off(n + m + i)) add(n + m + i, n + i, 1.0);
        // Quadratic terms: pair (c, r) with coefficient h of row f.
        for (int c = 1; c <= n; ++c)
            for (int q = j2q[static_cast<size_t>(c - 1)]; q < j2q[static_cast<size_t>(c)]; ++q) {
                const int r = j1q[static_cast<size_t>(q - 1)];
                // Collects the curvature of the pair: objective terms count with plus, constraint
                // terms with minus their multiplier. In hand3() pair (1, 2) gives 1.05 and pair
                // (3, 3) gives 2 + 0.56 = 2.56.
                double hess = 0.0;
                for (int t = ipq[static_cast<size_t>(q - 1)]; t < ipq[static_cast<size_t>(q)]; ++t) {
                    const int f = iq[static_cast<size_t>(t - 1)];
                    const double h = aq[static_cast<size_t>(t - 1)];
                    if (f == 0) {
                        hess += h;
                        continue;
                    }
                    // Placed before the flag test on purpose of order: a masked row loses its
                    // Jacobian entries but still contributes its curvature.
                    hess -= h * y[static_cast<size_t>(f - 1)];
                    const int row = n + mi + f;
                    if (off(row)) continue;
                    // The derivative with respect to one variable carries the value of the other.
                    // For h = 1.5 on pair (1, 2), column 2 gets -1.5·0.5 = -0.75 and column 1 gets
                    // 1.8. On a diagonal pair the second call is left out.
                    add(row, r, -h * x[static_cast<size_t>(c - 1)]);
                    if (r != c) add(row, c, -h * x[static_cast<size_t>(r - 1)]);
                }
                add(r, c, hess);
            }
        for (size_t k = 0; k < anl1.size(); ++k) {
            const int row = n + mi + iarw1[k];
            if (!off(row)) add(row, jacl1[k], -anl1[k]);
        }
        // These belong to the x block, so no row flag applies; they are added on top of the
        // diagonal and quadratic parts.
        for (size_t k = 0; k < hnl1.size(); ++k) add(ihrw1[k], jhcl1[k], hnl1[k]);
        return K;
    }
};

// n 2, one equality row, no inequality rows.
Hand small() {
    Hand h;
    h.n = 2, h.m = 1, h.me = 1, h.mi = 0;
    h.x = {1.0, 2.0}, h.y = {0.5}, h.dgx = {2.0, 3.0};
    // Row 0 is empty because the first two pointers are equal; row 1 owns entries 1 and 2.
    h.il = {1, 1, 3}, h.jl = {1, 2}, h.al = {1.0, -2.0};
    // Equal pointers in j2q mean that no column has a quadratic pair.
    h.j2q = {1, 1, 1}, h.ipq = {1};
    h.bind();
    return h;
}

// n 3, one equality and two inequality rows: row 1 a constant and x1 + 2x2
// with a nonlinear entry at column 3; row 2 the quadratic constraint
// 1.5·x1·x2 + 0.8·x3² + x3; row 3 -x1 + x2 + 0.5x3; the objective has
// 2·x3²; nonlinear Hessian entries (3,1) and (3,2).
Hand hand3() {
    Hand h;
    h.n = 3, h.m = 3, h.me = 1, h.mi = 2;
    h.x = {0.5, -1.2, 2.0}, h.y = {0.3, -0.7, 1.1};
    h.dgx = {2.0, 3.0, 4.0}, h.dgs = {1.5, 2.5};
    // Row 0 has entry 1, row 1 entries 2 to 4 with the constant 7 first, row 2 entry 5, and row 3
    // entries 6 to 8.
    h.il = {1, 2, 5, 6, 9}, h.jl = {1, 0, 1, 2, 3, 1, 2, 3}, h.al = {1.0, 7.0, 1.0, 2.0, 1.0, -1.0, 1.0, 0.5};
    // Column 1 owns pair (1, 2) with one term in row 2. Column 2 has none. Column 3 owns pair (3,
    // 3) with an objective term 2.0 and a row 2 term 0.8.
    h.j2q = {1, 2, 2, 3}, h.j1q = {2, 3}, h.ipq = {1, 2, 4}, h.iq = {2, 0, 2}, h.aq = {1.5, 2.0, 0.8};
    // Position 7 is n + mi + 2, the quadratic row, with one slot for each of the three columns.
    h.hxptr = {1, 2, 3, 4}, h.hxrow = {7, 7, 7}, h.hxcol = {1, 2, 3}, h.hxval = {0, 0, 0};
    h.iarw1 = {1}, h.jacl1 = {3}, h.anl1 = {0.4};
    h.ihrw1 = {3, 3}, h.jhcl1 = {1, 2}, h.hnl1 = {0.6, 0.3};
    h.bind();
    // Set after bind, which would otherwise leave zeros here; the length stays at m. Rows 1 and 2
    // count as nonlinear, row 3 as linear, and that decides how a defect in them is handled.
    h.nonlin = {1, 1, 0};
    return h;
}

// ---- the solver: real, with scripted codes on top

struct Script {
    std::deque<int> job1;  // codes for the next job-1 calls (-1: the real solve)
    // Positions reported as defective, handed out one per question; an empty queue answers 0.
    std::deque<int> defects;
    std::deque<int> job5;
    int ird = -1;          // -1: the real answer
    bool badCorrection = false;  // job 2 answers a wrong correction
    int job1Calls = 0, job2Calls = 0, job5Calls = 0, primalDim = 0, resets = 0;
    // entries and values run in parallel and are emptied at each job 5, so after a solve they hold
    // the last assembly only.
    std::vector<std::pair<int, int>> entries;
    std::vector<double> values;
};
Script g_script;

// Stands between solve1 and the real solver: it counts calls and may answer with a scripted code.
// When nothing is scripted the real solver does the work, so solutions can be checked numerically.
void scripted_dspsl(int job, int n, int m, double* b, double* x, int* ierr) {
    Script& s = g_script;
    if (job == 5) {
        ++s.job5Calls;
        s.entries.clear(), s.values.clear();
        if (!s.job5.empty()) {
            *ierr = s.job5.front();
            s.job5.pop_front();
            // A scripted zero does not replace the job; it falls through to the real one.
            if (*ierr != 0) return;
        }
    }
    if (job == 1) {
        ++s.job1Calls;
        if (!s.job1.empty()) {
            const int c = s.job1.front();
            s.job1.pop_front();
            // Any code but -1 is returned at once, with b and x left alone and the real
            // factorization skipped.
            if (c != -1) {
                *ierr = c;
                return;
            }
        }
    }
    if (job == 2) ++s.job2Calls;
    // Runs before the correction is spoiled below, so the real solver has done its job and only
    // the answer is wrong.
    ipm::solve1_real_solver().dspsl(job, n, m, b, x, ierr);
    if (job == 2 && s.badCorrection)
        for (int k = 0; k < n + m; ++k) x[k] = 100.0 * (k + 1);
}
// Records the triple first and then passes it on, so the list is complete even if the real solver
// rejects an entry.
void scripted_aij(int i, int j, double a, int* ierr) {
    g_script.entries.emplace_back(i, j);
    g_script.values.push_back(a);
    ipm::solve1_real_solver().aij(i, j, a, ierr);
}
void scripted_diag(int* flag) {
    // The real solver is asked in any case; its answer is overridden only if the script sets ird.
    ipm::solve1_real_solver().diagonalModified(flag);
    if (g_script.ird != -1) *flag = g_script.ird;
}
void scripted_primal(int k) { g_script.primalDim = k; }
void scripted_reset() { ++g_script.resets; }
int scripted_defect() {
    if (g_script.defects.empty()) return 0;
    const int p = g_script.defects.front();
    g_script.defects.pop_front();
    return p;
}
const ipm::Solve1Solver kScripted{scripted_dspsl, scripted_aij,   scripted_diag, scripted_primal,
                                  scripted_reset, scripted_defect, nullptr};

// Solver state, settings and output level are global, so they would carry over from one system to
// the next. Tests that loop over several systems call this before entering each structure.
void reset_solver() {
    int job = -10, z = 0, ierr = 0;
    DSPSL(&job, &z, &z, &z, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    gs_reset_for_tests();
    dspsl_settings() = DspslSettings();
    dspsi_output_level = 0;
}

// The structure of h's system (the assembly's positions, each once).
void enter_structure(Hand& h) {
    std::vector<std::pair<int, int>> pos;
    // A solver table that only records positions, in lower-triangle form. The remaining hooks are
    // null, so the assembly may use nothing but aij here.
    const ipm::Solve1Solver rec{nullptr,
                                [](int i, int j, double, int* e) {
                                    g_script.entries.emplace_back(std::max(i, j), std::min(i, j));
                                    *e = 0;
                                },
                                nullptr, nullptr, nullptr, nullptr, nullptr};
    g_script.entries.clear();
    ipm::solve1_set_solver(&rec);
    const int32_t nh = h.s.nhnmx1;
    // Hidden during the recording pass and restored right after it; the positions of these entries
    // are then added by hand from ihrw1 and jhcl1.
    h.s.nhnmx1 = 0;  // solve2's diagonal Hessian entries are at diagonal positions
    ipm::newton_assemble(h.s, true, nullptr, nullptr);
    h.s.nhnmx1 = nh;
    for (int k = 0; k < nh; ++k) g_script.entries.emplace_back(std::max(h.ihrw1[static_cast<size_t>(k)], h.jhcl1[static_cast<size_t>(k)]),
                                                               std::min(h.ihrw1[static_cast<size_t>(k)], h.jhcl1[static_cast<size_t>(k)]));
    ipm::solve1_set_solver(&kScripted);
    // The assembly may reach one position several times, yet the solver is told each position
    // once. The set removes the repeats and its size is the entry count announced below.
    std::set<std::pair<int, int>> once(g_script.entries.begin(), g_script.entries.end());
    // The solver sees two blocks: x and s together, then the constraint rows.
    int nb = h.n + h.mi, m = h.m, ne = static_cast<int>(once.size()), job = -5, ierr = 0;
    DSPSL(&job, &nb, &m, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    ASSERT_EQ(ierr, 0);
    job = -6;
    DSPSL(&job, &nb, &m, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    ASSERT_EQ(ierr, 0);
    for (auto p : once) {
        // DSPIJ takes pointers to plain integers, so the pair is copied into locals first.
        int r = p.first, c = p.second, k = 0;
        DSPIJ(&r, &c, &k, &ierr);
        ASSERT_EQ(ierr, 0);
    }
    // After the last position, one call with zeros follows to finish the list.
    int z = 0;
    DSPIJ(&z, &z, &z, &ierr);
    ASSERT_EQ(ierr, 0);
    // Leaves no recorded positions behind, so that tests see only the entries of the solve.
    g_script.entries.clear();
}

// Largest absolute difference divided by the largest entry of b. The reference goes second and
// must not be entirely zero.
double rel_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0, s = 0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k])), s = std::max(s, std::fabs(b[k]));
    return d / s;
}

std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    // Flushing first brings text still waiting in the stdio buffer into the capture.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

int count_of(const std::string& s, const std::string& what) {
    int c = 0;
    // Advances by one character, so overlapping matches count too.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++c;
    return c;
}

class Solve1 : public ::testing::Test {
protected:
    // Each test starts with a fresh solver, an empty script, no refiner, no output and scaling
    // state 0. TearDown sets the globals back the same way, because other tests in the program
    // share them.
    void SetUp() override {
        reset_solver();
        g_script = Script();
        ipm::solve1_set_solver(&kScripted);
        ipm::solve1_set_refiner(nullptr);
        set_output_level(0);
        int zero = 0;
        set_dynamic_scaling_state(&zero);
    }
    void TearDown() override {
        ipm::solve1_set_solver(nullptr);
        ipm::solve1_set_refiner(nullptr);
        set_output_level(0);
        int zero = 0;
        set_dynamic_scaling_state(&zero);
        reset_solver();
    }
};

TEST_F(Solve1, SmallSystemsEqualADenseSolve) {
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        reset_solver();
        Hand h = which == 0 ? small() : hand3();
        // Binds once more so that s refers to the vectors of this h.
        h.bind();
        enter_structure(h);
        const std::vector<double> want = dense_solve(h.dense(), h.b);
        // A copy, because b0 must afterwards hold the right-hand side as it was before the solve.
        const std::vector<double> b = h.b;
        ASSERT_EQ(ipm::solve1(h.s), 0);
        EXPECT_LE(rel_diff(h.sol, want), 1e-12);
        EXPECT_EQ(h.b0, b);
        if (which == 0) {
            // No s block: no entry touches positions past n + m.
            for (auto e : g_script.entries) EXPECT_LE(std::max(e.first, e.second), 3);
        } else {
            // The linear constant is skipped: row 1 has columns 1, 2 and the
            // nonlinear column 3 only.
            int row1 = 0;
            // Position 6 is n + mi + 1, the first constraint row; its own diagonal entry is left
            // out of the count.
            for (auto e : g_script.entries)
                if (e.first == 6 && e.second != 6) ++row1;
            EXPECT_EQ(row1, 3);
        }
    }
}

TEST_F(Solve1, ResidualPassIsBMinusK) {
    Hand h = hand3();
    const std::vector<std::vector<double>> K = h.dense();
    // With false the pass builds no matrix: it subtracts K·v from res, which starts out as b.
    // Checking it against dense() shows that both modes describe the same K.
    std::vector<double> v(static_cast<size_t>(h.N())), res = h.b;
    for (size_t k = 0; k < v.size(); ++k) v[k] = std::cos(3.0 * k) - 0.2;
    ipm::newton_assemble(h.s, false, v.data(), res.data());
    for (size_t r = 0; r < v.size(); ++r) {
        double kv = 0;
        for (size_t c = 0; c < v.size(); ++c) kv += K[r][c] * v[c];
        // The bound grows with the size of the product, as its rounding error does.
        EXPECT_NEAR(res[r], h.b[r] - kv, 1e-13 * (1 + std::fabs(kv))) << r;
    }
}

TEST_F(Solve1, RowFlagsMaskTheRowAndFlagTwoIsCleared) {
    Hand h = hand3();
    enter_structure(h);
    h.idefc[6] = 2;  // the quadratic row 2 (position 7) for this call
    h.idefc[7] = 1;  // row 3 removed for good
    // Computed while both flags are set, because dense() reads idefc and solve1 clears one of
    // them.
    const std::vector<double> want = dense_solve(h.dense(), h.b);
    ASSERT_EQ(ipm::solve1(h.s), 0);
    EXPECT_LE(rel_diff(h.sol, want), 1e-12);
    for (size_t k = 0; k < g_script.entries.size(); ++k) {
        const auto e = g_script.entries[k];
        // Masked rows still deliver all their positions, since the structure was fixed beforehand;
        // only the values change, to 1 on the diagonal and 0 elsewhere.
        if (e.first == 7 || e.first == 8) {
            if (e.second == e.first)
                EXPECT_EQ(g_script.values[k], 1.0);
            else
                EXPECT_EQ(g_script.values[k], 0.0) << e.first << "," << e.second;
        }
    }
    EXPECT_EQ(h.idefc[6], 0);
    EXPECT_EQ(h.idefc[7], 1);
}

TEST_F(Solve1, RepairsAndCodes) {
    set_output_level(2);
    {
        // Two defects at x position 2 add adval twice, then the solve goes on.
        Hand h = hand3();
        enter_structure(h);
        // Two failed factorizations, each naming position 2. The third call finds the queue empty
        // and really solves.
        g_script.job1 = {20, 20};
        g_script.defects = {2, 2};
        const std::string out = captured([&] { EXPECT_EQ(ipm::solve1(h.s), 0); });
        // The start value 3.0 plus twice adval, 0.2, kept in the caller's array.
        EXPECT_DOUBLE_EQ(h.dgx[1], 3.4);
        EXPECT_EQ(h.irdf, 10);
        EXPECT_EQ(count_of(out, "solve1: ADD 0.2 on the SPOT TO BE "), 2) << out;
        EXPECT_NE(out.find("solve1: ADD 0.2 on the SPOT TO BE  3.400E+00"), std::string::npos) << out;
        EXPECT_EQ(g_script.resets, 2);
        Hand d = hand3();
        // The reference is a fresh problem with the repaired diagonal, so the solution must belong
        // to the changed matrix and not to the first one.
        d.dgx[1] = 3.4;
        EXPECT_LE(rel_diff(h.sol, dense_solve(d.dense(), d.b)), 1e-12);
    }
    // One row per outcome: the position reported, the two switches, the scripted codes, the
    // expected return value and a piece of the message. An empty text skips the message check.
    struct Case {
        const char* what;
        int defect, irhmth, irmeth;
        std::deque<int> job1;
        int code;
        const char* text;
    };
    // In hand3() position 1 is an x, 4 the first s and 8 the linear third row. An x defect needs
    // irhmth to be repaired, an s defect gives 35 even with it, and a linear row is dropped unless
    // irmeth is set.
    const Case cases[] = {
        {"x without repair", 1, 0, 0, {20}, 35, "solve1: Rank defect on HESSIAN PART:"},
        {"s position", 4, 1, 0, {20}, 35, "solve1: Rank defect on HESSIAN PART:"},
        {"linear row", 8, 1, 0, {20, -1}, 0, " REMOVED IN ITR. VECTOR CALCULATION"},
        {"row with irmeth", 8, 1, 1, {20}, 10, "adv for constraint rank defect not supported."},
        {"solver internal error", 0, 1, 0, {99}, 10, "####  SOLVER INTERNAL ERROR ####"},
        {"code 2", 0, 1, 0, {2}, 2, ""},
        {"code 30 re-enters", 0, 1, 0, {30, -1}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_solver();
        g_script = Script();
        Hand h = hand3();
        enter_structure(h);
        h.s.irhmth = c.irhmth, h.s.irmeth = c.irmeth;
        g_script.job1 = c.job1;
        g_script.defects = {c.defect};
        const std::string out = captured([&] { EXPECT_EQ(ipm::solve1(h.s), c.code); });
        if (*c.text) {
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        }
        // Position 8 minus the five x and s positions is constraint 3. The row is flagged in both
        // cases, also in the one that then returns 10.
        if (c.defect == 8) {
            EXPECT_NE(out.find("LINEAR CONS.:         3"), std::string::npos) << out;
            EXPECT_EQ(h.idefc[7], 1);
        }
        if (std::string(c.what) == "code 30 re-enters") {
            // A second job 5 shows that the values were entered again after code 30 instead of
            // repeating the factorization alone.
            EXPECT_GE(g_script.job5Calls, 2);
        }
    }
    // The general solver type.
    Hand h = hand3();
    // No structure is entered for this problem, because the call is refused with code 10.
    h.s.solverSwitch = 0;
    const std::string out = captured([&] { EXPECT_EQ(ipm::solve1(h.s), 10); });
    EXPECT_NE(out.find("Solvertype = general is not supported."), std::string::npos);
}

TEST_F(Solve1, DefectThatNeverClearsEndsAfterTheCap) {
    Hand h = hand3();
    enter_structure(h);
    h.s.irhmth = 1;
    // More failures than the loop may consume: with N = 8 the cap is 58 rounds, so the queues
    // never run empty and only the cap can end the solve.
    for (int k = 0; k < 100; ++k) g_script.job1.push_back(20), g_script.defects.push_back(1);
    EXPECT_EQ(ipm::solve1(h.s), 10);
    EXPECT_EQ(g_script.job5Calls, h.N() + 50);
}

TEST_F(Solve1, RefinementPaths) {
    set_output_level(2);
    {
        // No diagonal modification: one residual check, no second solve.
        Hand h = hand3();
        enter_structure(h);
        // Reports an unmodified diagonal, so the solution is checked once and accepted.
        g_script.ird = 0;
        const std::string out = captured([&] { EXPECT_EQ(ipm::solve1(h.s), 0); });
        EXPECT_EQ(count_of(out, "chksol: RES("), 1) << out;
        EXPECT_NE(out.find("chksol: RES(0) = "), std::string::npos);
        EXPECT_EQ(g_script.job2Calls, 0);
    }
    {
        // A growing residual gives the former solution back.
        reset_solver();
        g_script = Script();
        Hand h = hand3();
        enter_structure(h);
        g_script.ird = 1;
        // The correction 100, 200, and so on makes the residual grow, which must bring back the
        // solution from before it.
        g_script.badCorrection = true;
        const std::vector<double> want = dense_solve(h.dense(), h.b);
        const std::string out = captured([&] { EXPECT_EQ(ipm::solve1(h.s), 0); });
        EXPECT_NE(out.find("Residual Deterioration detected"), std::string::npos) << out;
        EXPECT_NE(out.find("Use former solution"), std::string::npos);
        // The last value solve1 passed to the primal hook.
        EXPECT_EQ(g_script.primalDim, -1);
        EXPECT_LE(rel_diff(h.sol, want), 1e-12);
    }
}

// The refiner's functions capture nothing, so counters, scripted residuals and restores are kept
// in globals.
std::vector<int> g_setrrCounters;
std::deque<double> g_setrrRes;
int g_restores = 0;

TEST_F(Solve1, DynamicScalingRefinesThroughTheFullSystem) {
    set_output_level(2);
    int three = 3;
    set_dynamic_scaling_state(&three);
    // Takes the next scripted residual without computing anything; the test steers the loop by
    // these numbers alone.
    const ipm::Solve1Refiner refiner{[](int counter, double*, double*) {
                                         g_setrrCounters.push_back(counter);
                                         const double r = g_setrrRes.front();
                                         g_setrrRes.pop_front();
                                         return r;
                                     },
                                     [] { ++g_restores; }};
    ipm::solve1_set_refiner(&refiner);
    // 0.5 improves on 1.0 and is kept. 0.7 does not improve on 0.5, so that step is undone and the
    // loop stops, leaving 0.1 unused. This gives three counters, two corrections and one restore.
    g_setrrRes = {1.0, 0.5, 0.7, 0.1};
    Hand h = hand3();
    enter_structure(h);
    const std::string out = captured([&] { EXPECT_EQ(ipm::solve1(h.s), 0); });
    EXPECT_EQ(g_setrrCounters, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(g_restores, 1);
    EXPECT_EQ(g_script.job2Calls, 2);
    EXPECT_NE(out.find("newres: RES(0) = "), std::string::npos) << out;
    EXPECT_NE(out.find("Residual non-decrease "), std::string::npos) << out;
}

// ---- the second variant

Hand hand3_diagonal() {
    Hand h = hand3();
    // Solve2 ends the run on off-diagonal Hessian entries, so the pair from hand3() is replaced by
    // (1, 1) and (3, 3).
    h.ihrw1 = {1, 3}, h.jhcl1 = {1, 3}, h.hnl1 = {0.6, 0.3};
    h.bind();
    h.nonlin = {1, 1, 0};
    return h;
}

TEST_F(Solve1, Solve2EqualsADenseSolveAndLeavesB) {
    set_output_level(2);
    Hand h = hand3_diagonal();
    enter_structure(h);
    const std::vector<double> b = h.b, want = dense_solve(h.dense(), h.b);
    const std::string out = captured([&] { EXPECT_EQ(ipm::solve2(h.s, nullptr, nullptr), 0); });
    EXPECT_LE(rel_diff(h.sol, want), 1e-12);
    // Unlike the first variant, which is checked through b0, this one has to leave b itself
    // unchanged.
    EXPECT_EQ(h.b, b);
    EXPECT_NE(out.find("chksol: RES = "), std::string::npos) << out;
    h.s.solverSwitch = 0;
    EXPECT_EQ(ipm::solve2(h.s, nullptr, nullptr), 10);
}

// Limited-memory double B = u·uᵀ on the x block: mode 0 adds B·v (the
// iterative solve's operator), mode 1 adds factor·B·v.
std::vector<double> g_lmU;
void lm_rank_one(int flag, double factor, int n, int, int, double, double*, int*, double*, double*, double*,
                 const double* v, double* out) {
    // Forms u·v first and then adds a multiple of u, so the matrix is never built. out is added
    // to, not overwritten, because it already holds the rest of the product.
    double t = 0.0;
    for (int i = 0; i < n; ++i) t += g_lmU[static_cast<size_t>(i)] * v[i];
    if (flag == 1) t *= factor;
    for (int i = 0; i < n; ++i) out[i] += g_lmU[static_cast<size_t>(i)] * t;
}

TEST_F(Solve1, Solve2WithALimitedMemoryProductEqualsADenseSolve) {
    set_output_level(2);
    Hand h = hand3_diagonal();
    enter_structure(h);
    g_lmU = {0.4, -0.3, 0.2};
    // The layout is global; the copy is put back at the end so that later tests do not inherit
    // this multiply function.
    const LmqnLayout saved = lmqn_layout();
    lmqn_layout().n = h.n;
    lmqn_layout().multiply = lm_rank_one;
    // lm_rank_one ignores the work arrays, so their contents do not matter.
    std::vector<int> lmI(8, 0);
    std::vector<double> lmD(8, 0.0);
    itrSetLmqnWork(lmI.data(), lmD.data());
    const double eps = 1e-14;
    DSPPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &eps,
           nullptr);
    // The reference adds the rank-one matrix to the x block only: entry (1, 1) grows by 0.16 and
    // entry (1, 2) by -0.12.
    std::vector<std::vector<double>> K = h.dense();
    for (int i = 0; i < h.n; ++i)
        for (int j = 0; j < h.n; ++j)
            K[static_cast<size_t>(i)][static_cast<size_t>(j)] += g_lmU[static_cast<size_t>(i)] * g_lmU[static_cast<size_t>(j)];
    const std::vector<double> b = h.b, want = dense_solve(K, h.b), without = dense_solve(h.dense(), h.b);
    // Without this gap, a solve that ignored the product could pass the comparison below.
    ASSERT_GT(rel_diff(want, without), 1e-6);  // the product matters
    const std::string out = captured([&] { EXPECT_EQ(ipm::solve2(h.s, lmI.data(), lmD.data()), 0); });
    EXPECT_LE(rel_diff(h.sol, want), 1e-12);
    EXPECT_EQ(h.b, b);
    // The printed residual includes the product: near zero.
    const size_t at = out.find("chksol: RES = ");
    ASSERT_NE(at, std::string::npos) << out;
    // The label is 14 characters long, and the number starts right behind it.
    EXPECT_LE(std::stod(out.substr(at + 14)), 1e-10) << out;
    // The registered pointers refer to local vectors, so they are withdrawn before those go out of
    // scope.
    itrSetLmqnWork(nullptr, nullptr);
    lmqn_layout() = saved;
}

TEST_F(Solve1, Solve2RowDefects) {
    // Position 8 is the linear third row, position 7 the quadratic second one.
    for (int defect : {8, 7}) {
        SCOPED_TRACE(defect);
        reset_solver();
        g_script = Script();
        Hand h = hand3_diagonal();
        enter_structure(h);
        g_script.job1 = {};
        g_script.defects = {defect};
        // The first job 6 reports the defect.
        struct Once {
            // A static member because the solver table takes plain functions; the state it needs
            // sits in a static local.
            static void dspsl(int job, int n, int m, double* b, double* x, int* ierr) {
                static int left = 1;
                // Job -99 exists only in this test and never reaches the solver. It re-arms the
                // counter, which would otherwise stay used up in the second pass of the loop.
                if (job == -99) {
                    left = 1;
                    return;
                }
                // Only the first job 6 fails; the repeat after the row has been masked goes to the
                // real solver.
                if (job == 6 && left > 0) {
                    --left;
                    *ierr = 20;
                    return;
                }
                scripted_dspsl(job, n, m, b, x, ierr);
            }
        };
        Once::dspsl(-99, 0, 0, nullptr, nullptr, nullptr);
        const ipm::Solve1Solver once{Once::dspsl, scripted_aij, scripted_diag, scripted_primal,
                                     scripted_reset, scripted_defect, nullptr};
        // Installed after enter_structure, which registers kScripted at its end. It is taken out
        // again below because the table is local.
        ipm::solve1_set_solver(&once);
        EXPECT_EQ(ipm::solve2(h.s, nullptr, nullptr), 0);
        ipm::solve1_set_solver(&kScripted);
        // A linear row keeps flag 1; the nonlinear row's flag 2 is cleared.
        EXPECT_EQ(h.idefc[static_cast<size_t>(defect - 1)], defect == 8 ? 1 : 0);
        EXPECT_EQ(h.irdf, 10);
    }
}

void off_diagonal_hessian() {
    // The Hessian entries (3, 1) and (3, 2) of hand3() are what must stop solve2, so no structure
    // is prepared.
    Hand h = hand3();
    ipm::solve2(h.s, nullptr, nullptr);
}

TEST(Solve2Death, OffDiagonalHessianEndsTheRun) {
    EXPECT_EXIT(off_diagonal_hessian(), testing::ExitedWithCode(1), "");
}

}  // namespace
