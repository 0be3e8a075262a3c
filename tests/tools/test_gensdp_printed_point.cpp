// Semidefinite answers as the result file prints them: every run of these
// files ends OPTIMAL at the optimum, with the printed point holding every
// diagonal row to 1e-9 of its own terms, every block positive semidefinite
// to 1e-9 of its size and VALUE_OF_OBJECTIVE the objective at that point,
// or NON_OPTIMAL with a numbered message (naming the row, column or block
// it failed on, or the method's own limit), status 1, the file written;
// never "infeasible". Each file also runs with its data in units of their
// own: every entry times a whole factor, each block, each row and column of
// a block (a congruence, which keeps a block's sign) and each variable
// times factors of 1e-4..1e5 at once; its optimum is then the whole
// factor times the one of the file without them. Optima by hand, with
// csdp and sdpa agreeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dense_libs.h"
#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

// min c'x with sum_k x_k F_k - F_0 positive semidefinite (the sparse SDPA
// layout: block sizes, negative for a diagonal block).
struct Sdp {
    std::string name;
    std::vector<int> blocks;
    std::vector<double> c;
    struct Entry {
        int k, b, i, j;  // k = 0: F_0; i <= j, from 1
        double v;
    };
    std::vector<Entry> F;
    double optimum;
    // The magnitudes of the objective's terms at the optimum, where they
    // are far above it (an optimum at zero); 0: |optimum|.
    double terms = 0.0;
    // The methods end OPTIMAL on it: a refusal is a right answer refused.
    bool solved = true;
};

Sdp unsolved(Sdp p) {
    p.solved = false;
    return p;
}

std::string sdpa_text(const Sdp& p) {
    std::ostringstream s;
    s.precision(17);
    s << p.c.size() << " =mdim\n" << p.blocks.size() << " =nblocks\n{";
    for (size_t b = 0; b < p.blocks.size(); ++b) s << (b ? ", " : "") << p.blocks[b];
    s << "}\n";
    for (double v : p.c) s << v << " ";
    s << "\n";
    for (const Sdp::Entry& e : p.F) s << e.k << " " << e.b << " " << e.i << " " << e.j << " " << e.v << "\n";
    return s.str();
}

// The file with every entry and cost times w, block b's entries times
// block[b], entry (i, j) of block b times row[b][i] row[b][j] and variable
// k in the unit var[k] (its entries and cost times it): the optimum times w.
Sdp in_units(Sdp p, const char* what, double w, const std::vector<double>& var, const std::vector<double>& block,
             const std::vector<std::vector<double>>& row) {
    p.name += std::string(", ") + what;
    for (size_t k = 0; k < p.c.size(); ++k) p.c[k] *= w * var[k];
    for (Sdp::Entry& e : p.F)
        e.v *= w * block[e.b - 1] * row[e.b - 1][e.i - 1] * row[e.b - 1][e.j - 1] * (e.k > 0 ? var[e.k - 1] : 1.0);
    p.optimum *= w;
    p.terms *= w;
    return p;
}

// min -x1; -1e-8 x1 + 1e-16 x2 >= 0; 5e8 - x2 >= 0 (a diagonal block):
// x1 <= 1e-8 x2 <= 5, optimum -5 (by hand; csdp -4.9999969).
Sdp small_entry() {
    return {"a 1e-16 entry beside 5e8", {-2}, {-1, 0},
            {{0, 1, 2, 2, -5e8}, {1, 1, 1, 1, -1e-8}, {2, 1, 1, 1, 1e-16}, {2, 1, 2, 2, -1}}, -5};
}

// min x1 + x3; [[x1 - 1, x2], [x2, x3]] psd; x2 >= 1, x3 >= -4: (x1 - 1) x3
// >= x2^2 >= 1, so x1 + x3 >= 1 + 2, optimum 3 at (2, 1, 1) (by hand; csdp
// 3.0000000, sdpa 3.0000005 and 2.9999997).
Sdp block_and_rows() {
    return {"a 2x2 block and a diagonal block", {2, -2}, {1, 0, 1},
            {{0, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {2, 1, 1, 2, 1}, {3, 1, 2, 2, 1}, {0, 2, 1, 1, 1}, {0, 2, 2, 2, -4},
             {2, 2, 1, 1, 1}, {3, 2, 2, 2, 1}},
            3};
}

// min t + 2s; t I - A psd for A = [[2, 1, 0], [1, 3, 1], [0, 1, 2]] (its
// eigenvalues 1, 2 and 4); [[s, 1], [1, t]] psd: t >= 4, s >= 1 / t, and t
// + 2 / t grows beyond sqrt(2): optimum 4.5 at (4, 1/4) (by hand; csdp
// 4.5000000, sdpa 4.5000003 and 4.4999997).
Sdp two_blocks() {
    return {"two blocks", {3, 2}, {1, 2},
            {{0, 1, 1, 1, 2}, {0, 1, 1, 2, 1}, {0, 1, 2, 2, 3}, {0, 1, 2, 3, 1}, {0, 1, 3, 3, 2}, {1, 1, 1, 1, 1},
             {1, 1, 2, 2, 1}, {1, 1, 3, 3, 1}, {0, 2, 1, 2, -1}, {2, 2, 1, 1, 1}, {1, 2, 2, 2, 1}},
            4.5};
}

// min x1 - 2x2 + x3; [[x1, x2], [x2, 1]] psd; x3 >= 1 (a diagonal block):
// x1 >= x2^2, and x2^2 - 2x2 >= -1, optimum 0 at (1, 1, 1), its terms
// summing to 4 (by hand; sdpa 6.4e-8 and -3.2e-8). The dual matrix
// [[1, -1], [-1, 1]] and the row's multiplier 1 give the dual objective
// -1 + 1 = 0.
Sdp zero_optimum() {
    return {"an optimum at zero", {2, -1}, {1, -2, 1},
            {{0, 1, 2, 2, -1}, {1, 1, 1, 1, 1}, {2, 1, 1, 2, 1}, {0, 2, 1, 1, 1}, {3, 2, 1, 1, 1}},
            0, 4};
}

struct Outcome {
    int status = -1;
    bool written = false;
    std::string word, error, out;
    double value = std::nan("");
    std::map<int, double> x;  // by the variable's number
};

Outcome solve(const Sdp& p, const std::string& prm) {
    TempDir dir;
    Outcome o;
    testsupport::write_file(dir.path() + "/p.dat-s", "\"" + p.name + "\n" + sdpa_text(p));
    const RunResult c = testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " p.dat-s model.dat");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    if (!prm.empty()) testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
    o.status = r.status;
    o.out = r.out + r.err;
    const std::string text = testsupport::read_file(dir.path() + "/gensdp.sol");
    o.written = !text.empty();
    const testsupport::SolRead sol = testsupport::read_sol(text);
    o.word = sol.word;
    o.error = sol.error;
    o.value = sol.value;
    for (const auto& [name, value] : sol.values) {
        int k = 0;  // "x[K]"
        if (std::sscanf(name.c_str(), "x[%d]", &k) == 1) o.x[k] = value;
    }
    return o;
}

// The least eigenvalue of a symmetric matrix (lower triangle by columns).
double least_eigenvalue(std::vector<double> a, int n) {
    std::vector<double> w(static_cast<size_t>(n));
    int info = 0, lwork = -1;
    double query = 0.0;
    dsyev_("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return w[0];
}

// The printed point on the file's data: each diagonal row to 1e-9 of its
// terms, each block's least eigenvalue to -1e-9 of the norm of its terms'
// magnitudes, VALUE_OF_OBJECTIVE the objective at the point.
void expect_point_holds(const Sdp& p, const Outcome& o) {
    const int m = static_cast<int>(p.c.size());
    std::vector<double> x(static_cast<size_t>(m) + 1, 1.0);  // x[0] = 1 takes F_0
    for (int k = 1; k <= m; ++k) {
        const auto it = o.x.find(k);
        ASSERT_NE(it, o.x.end()) << k << "\n" << o.out;
        x[k] = it->second;
    }
    for (size_t b = 0; b < p.blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b + 1));
        const int n = std::abs(p.blocks[b]);
        std::vector<long double> value(static_cast<size_t>(n) * n, 0.0L), terms(value);
        for (const Sdp::Entry& e : p.F) {
            if (e.b != static_cast<int>(b) + 1) continue;
            const size_t at = static_cast<size_t>(e.j - 1) + static_cast<size_t>(e.i - 1) * n;  // (j, i), j >= i
            const long double t = (e.k == 0 ? -1.0L : 1.0L) * e.v * x[e.k];
            value[at] += t;
            terms[at] += std::fabs(t);
        }
        if (p.blocks[b] < 0) {
            for (int i = 0; i < n; ++i) {
                const size_t at = static_cast<size_t>(i) * (n + 1);
                EXPECT_GE(value[at], -1e-9L * terms[at]) << "row " << i + 1;
            }
            continue;
        }
        std::vector<double> a(value.size());
        long double size = 0.0L;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                const size_t at = static_cast<size_t>(i) + static_cast<size_t>(j) * n;
                a[at] = static_cast<double>(value[at]);
                size += (i == j ? 1 : 2) * terms[at] * terms[at];
            }
        EXPECT_GE(least_eigenvalue(a, n), -1e-9 * std::sqrt(static_cast<double>(size)));
    }
    long double cx = 0.0L, size = 0.0L;
    for (int k = 1; k <= m; ++k) cx += static_cast<long double>(p.c[k - 1]) * x[k], size += std::fabs(p.c[k - 1] * x[k]);
    EXPECT_NEAR(o.value, static_cast<double>(cx), 4e-16 * static_cast<double>(size)) << o.out;
}

void expect_right_or_refused(const Sdp& p, const Outcome& o) {
    EXPECT_TRUE(o.written) << o.out;
    EXPECT_EQ(o.out.find("infeasible"), std::string::npos) << o.out;
    if (p.solved) {
        EXPECT_EQ(o.word, "OPTIMAL") << o.out;
    }
    if (o.word == "OPTIMAL") {
        EXPECT_EQ(o.status, 0) << o.out;
        // The semidefinite methods stop by a gap of 1e-6 of the objective
        // (an optimum at zero: of its terms), which the answer check holds
        // them to with their dual matrices.
        EXPECT_NEAR(o.value, p.optimum, 1e-6 * std::max(std::fabs(p.optimum), p.terms)) << o.out;
        expect_point_holds(p, o);
        return;
    }
    EXPECT_EQ(o.word, "NON_OPTIMAL") << o.out;
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(std::regex_search(o.error, std::regex("<<KELVO [0-9]+>> .*(row|col|block) [^ ]+ ")) ||
                std::regex_search(o.error, std::regex("<<KELVO 10>> IPM iteration limit exceeded")))
        << o.error;
}

TEST(GensdpPrintedPoint, OptimalOnlyWhereThePrintedPointHolds) {
    const std::vector<Sdp> files = {
        small_entry(),
        in_units(small_entry(), "units", 1e3, {1e-3, 1e4}, {1e-2}, {{1e2, 1e-3}}),
        block_and_rows(),
        in_units(block_and_rows(), "units", 1e-3, {1e4, 1e-2, 1e3}, {1e5, 1e-4}, {{1e-2, 1e3}, {1e4, 1e-3}}),
        two_blocks(),
        // The methods reach their iteration limit on this one (csdp ends at
        // 4.4868e4 and 4.2804e4 against 45000).
        unsolved(in_units(two_blocks(), "units", 1e4, {1e-3, 1e3}, {1e-4, 1e3}, {{1e2, 1e-2, 10}, {1e-3, 1e2}})),
        in_units(two_blocks(), "milder units", 1e-2, {10, 1e-2}, {1e2, 1e-1}, {{10, 1, 1e-1}, {1e-1, 10}}),
        zero_optimum(),
        in_units(zero_optimum(), "units", 1e-3, {10, 1e-1, 1e2}, {1e-2, 1e3}, {{1e-1, 10}, {1}}),
    };
    for (const Sdp& p : files) {
        // The simplex takes diagonal blocks only; the others go to the
        // semidefinite method of convex problems.
        bool diagonal = true;
        for (int b : p.blocks) diagonal = diagonal && b < 0;
        for (const char* prm : {"", diagonal ? "meth: simplex\n" : "meth: csdp\n"}) {
            SCOPED_TRACE(p.name + (*prm ? std::string(" by ") + prm : std::string(" by the default method")));
            expect_right_or_refused(p, solve(p, prm));
        }
    }
}

}  // namespace
