// The gradient and Hessian pattern builders of preprocessing on dense rows:
// one function over 20,000 variables, a Hessian row over 20,000 variables
// and a dense 1,500-variable Hessian block, each delivered in shuffled
// order with repeats. The builders must stay near-linear in the elements.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/element_lists.h"
#include "prep/prep_driver.h"

namespace {

// Pairs handed to the builders, 1-based and parallel. They are globals because the sources are
// plain function pointers that carry no context.
std::vector<int32_t> g_rows, g_cols;

// The element count is reported before the capacity test, so a caller with too little room still
// learns the size needed. In that case the error is 10 and the output arrays stay untouched.
int gradient_source(const int32_t*, const double*, const int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols,
                    double* vals, int32_t* ierr) {
    *ne = static_cast<int32_t>(g_rows.size());
    *ierr = *nemax < *ne ? 10 : 0;
    if (*ierr) return 0;
    std::copy(g_rows.begin(), g_rows.end(), rows);
    std::copy(g_cols.begin(), g_cols.end(), cols);
    std::fill(vals, vals + *ne, 1.0);
    return 0;
}

int hessian_source(const int32_t*, const int32_t*, const double*, const double*, const int32_t* nemax, int32_t* ne,
                   int32_t* rows, int32_t* cols, double* vals, int32_t* ierr) {
    // The Hessian source delivers the same global pairs; the first two arguments are not read
    // there, hence the null pointers.
    return gradient_source(nullptr, nullptr, nemax, ne, rows, cols, vals, ierr);
}

// The areas with the arrays of phases 1 and 2 for nvar variables and one
// nonlinear function.
struct Setup {
    std::vector<int32_t> iw;
    std::vector<double> dw;
    int32_t maxint = 0, maxdou = 0;
    PrepAreas areas{};
    explicit Setup(int32_t nvar, int64_t elements) {
        // Room grows with the elements: 40,000 elements over 20,000 variables give 240,100
        // integers and 120,100 doubles.
        maxint = static_cast<int32_t>(4 * elements + 4 * nvar + 100);
        maxdou = static_cast<int32_t>(2 * elements + 2 * nvar + 100);
        iw.assign(static_cast<size_t>(maxint), 0);
        dw.assign(static_cast<size_t>(maxdou), 0.0);
        PrepScalars& s = prep_scalars;
        // The scalars are shared by the whole program, so they are put back to their defaults
        // before the fields for this problem are set.
        s = PrepScalars();
        s.nvar = nvar;
        s.nfnc = 1;
        s.isobdm = 0;
        s.khess = 1;
        iw[0] = 3;
        // Positions in the areas are 1-based: forder = 2 means iw[1], and vorder = 3 means iw[2],
        // where the identity order of the variables starts. It fills iw[2] to iw[nvar + 1], so ist
        // = 3 + nvar is the first free place.
        s.forder = 2;
        iw[1] = 1;
        s.vorder = 3;
        for (int32_t j = 0; j < nvar; ++j) iw[static_cast<size_t>(2 + j)] = j + 1;
        s.ist = 3 + nvar;
        // In the double area the nvar start values come first, then one value for the single
        // function, which leaves 2 + nvar as the first free position.
        s.xini = 1;
        s.fvalues = 1 + nvar;
        s.idst = 2 + nvar;
        // The areas point into this object's own members, so a Setup must be used where it was
        // built: a copy would still refer to the vectors of the original.
        areas = PrepAreas{&maxint, iw.data(), &maxdou, dw.data()};
    }
};

// With hessianBlock set, count is ignored and the lower triangle with its diagonal is made,
// 1,125,750 pairs for a span of 1,500. Otherwise the pairs lie in row 1 and run cyclically over
// the columns, so a count of twice the span gives each column twice.
void shuffled_pairs(int64_t count, int32_t span, bool hessianBlock) {
    g_rows.clear();
    g_cols.clear();
    std::mt19937 rng(7);
    if (hessianBlock) {
        for (int32_t a = 1; a <= span; ++a)
            for (int32_t b = 1; b <= a; ++b) {
                g_rows.push_back(a);
                g_cols.push_back(b);
            }
    } else {
        for (int64_t k = 0; k < count; ++k) {
            g_rows.push_back(1);
            g_cols.push_back(1 + static_cast<int32_t>(k % span));
        }
    }
    // One permutation is applied to both arrays, which keeps each row with its column.
    std::vector<size_t> order(g_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int32_t> r(order.size()), c(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        r[k] = g_rows[order[k]];
        c[k] = g_cols[order[k]];
    }
    g_rows.swap(r);
    g_cols.swap(c);
}

void BM_DenseGradientRow(benchmark::State& state) {
    const int32_t nvar = 20000;
    shuffled_pairs(2 * nvar, nvar, false);  // every variable twice
    element_sources().gradnl = gradient_source;
    calcprm::ifdf = 1;
    for (auto _ : state) {
        // The areas are built anew inside the timed loop, so allocating and zeroing them is part
        // of the measured time.
        Setup st(nvar, static_cast<int64_t>(g_rows.size()));
        calcprm::negmax = -1;
        benchmark::DoNotOptimize(grdin(st.areas));
    }
    // The sources are shared by the benchmarks of this program, so the hook is taken out again
    // before another one runs.
    reset_element_sources();
}
BENCHMARK(BM_DenseGradientRow)->Unit(benchmark::kMillisecond);

void BM_DenseHessianRow(benchmark::State& state) {
    const int32_t nvar = 20000;
    // Row 1 with every column, each pair delivered both ways.
    g_rows.clear();
    g_cols.clear();
    // The pair (1, 1) comes twice from j = 1; any other column comes once as (1, j) and once as
    // (j, 1), so the builder has to recognise mirrored pairs as one element.
    for (int32_t j = 1; j <= nvar; ++j) {
        g_rows.push_back(1);
        g_cols.push_back(j);
        g_rows.push_back(j);
        g_cols.push_back(1);
    }
    element_sources().hessnl = hessian_source;
    calcprm::ifdf = 0;
    calcprm::iquas = 0;
    for (auto _ : state) {
        Setup st(nvar, static_cast<int64_t>(g_rows.size()));
        calcprm::nehmax = -1;
        benchmark::DoNotOptimize(hesin(st.areas));
    }
    reset_element_sources();
}
BENCHMARK(BM_DenseHessianRow)->Unit(benchmark::kMillisecond);

void BM_DenseHessianBlock(benchmark::State& state) {
    const int32_t nvar = 1500;
    shuffled_pairs(0, nvar, true);
    element_sources().hessnl = hessian_source;
    calcprm::ifdf = 0;
    calcprm::iquas = 0;
    for (auto _ : state) {
        Setup st(nvar, static_cast<int64_t>(g_rows.size()));
        calcprm::nehmax = -1;
        benchmark::DoNotOptimize(hesin(st.areas));
    }
    reset_element_sources();
}
BENCHMARK(BM_DenseHessianBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
