// The Count and MinMax evaluators against a direct recomputation.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "wcsp/wcsp_funcwcsp.h"

namespace {

// Dense rows (nf x nv, 0 = no term unless listed in keepZero) into forms.
LinearForms dense_forms(int nv, const std::vector<std::vector<double>>& a, const std::vector<double>& f0) {
    std::vector<int> rowptr{0}, col;
    std::vector<double> coef;
    for (const auto& row : a) {
        for (int j = 0; j < nv; ++j)
            if (row[static_cast<size_t>(j)] != 0.0) {
                col.push_back(j);
                coef.push_back(row[static_cast<size_t>(j)]);
            }
        rowptr.push_back(static_cast<int>(col.size()));
    }
    return LinearForms(nv, static_cast<int>(a.size()), f0.data(), rowptr.data(), col.data(), coef.data());
}

std::vector<double> form_values(const std::vector<std::vector<double>>& a, const std::vector<double>& f0,
                                const std::vector<int>& x) {
    std::vector<double> v;
    for (size_t i = 0; i < a.size(); ++i) {
        double s = 0.0;
        for (size_t j = 0; j < x.size(); ++j)
            if (x[j]) s += a[i][j];
        v.push_back(s + f0[i]);
    }
    return v;
}

// kind: 1 max, 0 min; offsets empty for max / min.
double ref_minmax(int kind, const std::vector<double>& v, const std::vector<double>& offsets) {
    size_t b = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (kind == 1 ? v[i] > v[b] : v[i] < v[b]) b = i;
    return offsets.empty() ? v[b] : offsets[b];
}

double ref_count(const std::vector<double>& v, const double* lo, const double* up) {
    int n = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if ((!lo || lo[i] <= v[i]) && (!up || v[i] <= up[i])) ++n;
    return n;
}

TEST(WcspFuncWcsp, ArgmaxAndArgminTiesGoToTheLowerForm) {
    // Forms: x0 + 1, x1 + 1, 0.5 ; both first forms tie at 1 with x = 0.
    std::vector<std::vector<double>> a{{1, 0}, {0, 1}, {0, 0}};
    std::vector<double> f0{1, 1, 0.5};
    std::vector<double> off{10, 20, 30};
    LinearForms forms = dense_forms(2, a, f0);
    std::vector<int> x{0, 0};
    MinMax amax(1, forms, off.data());
    amax.update(x.data());
    EXPECT_EQ(amax.getV(), 10.0);
    // Raising form 1 makes it the only maximum.
    EXPECT_EQ(amax.getDV(1), 10.0);
    EXPECT_EQ(amax.getV(), 10.0);

    // argmin: forms -x0 + 1 and -x1 + 1 tie at the minimum... use raising flips.
    std::vector<std::vector<double>> b{{1, 0}, {0, 1}, {0, 0}};
    std::vector<double> g0{0, 0, 5};
    LinearForms mforms = dense_forms(2, b, g0);
    MinMax amin(0, mforms, off.data());
    amin.update(x.data());
    EXPECT_EQ(amin.getV(), 10.0);
    // Raising form 0 leaves form 1 the minimum: offset 20 - 10.
    EXPECT_EQ(amin.getDV(0), 10.0);
    amin.flip(0);
    EXPECT_EQ(amin.getV(), 20.0);
}

TEST(WcspFuncWcsp, PredictedArgmaxFollowsTheLowestIndexRule) {
    // Best form 2 (value 3); flipping x0 raises forms 0 and 1 to 3 as well:
    // after the flip form 0 is the lowest-index maximum.
    std::vector<std::vector<double>> a{{2, 0}, {2, 0}, {0, 1}};
    std::vector<double> f0{1, 1, 3};
    std::vector<double> off{100, 200, 300};
    MinMax m(1, dense_forms(2, a, f0), off.data());
    std::vector<int> x{0, 0};
    m.update(x.data());
    EXPECT_EQ(m.getV(), 300.0);
    EXPECT_EQ(m.getDV(0), -200.0);
    m.flip(0);
    EXPECT_EQ(m.getV(), 100.0);
}

TEST(WcspFuncWcsp, CountBoundsAreInclusive) {
    std::vector<std::vector<double>> a{{1, 1}, {1, 0}, {0, 2}};
    std::vector<double> f0{0, 0, 0};
    LinearForms forms = dense_forms(2, a, f0);
    std::vector<int> x{1, 1};  // values 2, 1, 2
    std::vector<double> lo{2, 2, 2}, up{2, 2, 1};
    Count lower(forms, lo.data(), nullptr);
    lower.update(x.data());  // first update assigns
    EXPECT_EQ(lower.getV(), 2.0);
    std::vector<double> lo2{2, 0, 1}, up2{3, 1, 2};
    Count both(forms, lo2.data(), up2.data());
    both.update(x.data());
    EXPECT_EQ(both.getV(), 3.0);  // 2 at lower end, 1 and 2 at upper ends
    Count upper(forms, nullptr, up.data());
    upper.update(x.data());
    EXPECT_EQ(upper.getV(), 2.0);    // 2 <= 2 and 1 <= 2 count, 2 <= 1 not
    EXPECT_EQ(upper.getDV(1), 1.0);  // values 1, 1, 0: all three
    EXPECT_EQ(upper.getV(), 2.0);
}

TEST(WcspFuncWcsp, MinReturnsTheSmallestFormAsGiven) {
    std::vector<std::vector<double>> a{{3, -1}, {-2, 4}};
    std::vector<double> f0{1, 2};
    MinMax m(0, dense_forms(2, a, f0), nullptr);
    std::vector<int> x{1, 0};  // forms 4, 0
    m.update(x.data());
    EXPECT_EQ(m.getV(), 0.0);
    EXPECT_EQ(m.getDV(1), 3.0);  // forms 3, 4
    MinMax mx(1, dense_forms(2, a, f0), nullptr);
    mx.update(x.data());
    EXPECT_EQ(mx.getV(), 4.0);
}

TEST(WcspFuncWcsp, PrintStartsWithItsBanner) {
    std::vector<std::vector<double>> a{{1, 2}};
    std::vector<double> f0{3};
    MinMax m(0, dense_forms(2, a, f0), nullptr);
    std::vector<int> x{0, 1};
    m.update(x.data());
    testing::internal::CaptureStdout();
    m.print();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\n*** MinMax::print Called ***\nVariable print\n0,1,", 0), 0u) << out;
    // The minimum's forms print as given.
    EXPECT_NE(out.find("0,1,2,3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("getV() = 5.000000\n"), std::string::npos) << out;
}

// Random forms (with equal-coefficient columns, zeros and negatives) and
// random move sequences: getDV equals flip and recompute, getV is not
// disturbed by getDV, update reaches the same state as a fresh evaluator.
TEST(WcspFuncWcsp, RandomMovesMatchRecomputation) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 300; ++trial) {
        const int nv = 1 + static_cast<int>(rng() % 6), nf = 1 + static_cast<int>(rng() % 6);
        std::vector<std::vector<double>> a(static_cast<size_t>(nf), std::vector<double>(static_cast<size_t>(nv)));
        std::vector<double> f0(static_cast<size_t>(nf)), off(static_cast<size_t>(nf)), lo(static_cast<size_t>(nf)),
            up(static_cast<size_t>(nf));
        const bool equalCols = trial % 3 == 0;
        for (int i = 0; i < nf; ++i) {
            for (int j = 0; j < nv; ++j)
                a[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                    equalCols ? (rng() % 2 ? 3.0 : 0.0) : static_cast<double>(static_cast<int>(rng() % 7) - 3);
            f0[static_cast<size_t>(i)] = static_cast<double>(rng() % 3);
            off[static_cast<size_t>(i)] = static_cast<double>(rng() % 5);
            lo[static_cast<size_t>(i)] = static_cast<double>(static_cast<int>(rng() % 5) - 1);
            up[static_cast<size_t>(i)] = lo[static_cast<size_t>(i)] + static_cast<double>(rng() % 3);
        }
        LinearForms forms = dense_forms(nv, a, f0);
        std::vector<FuncWcsp*> evals{new MinMax(1, forms, nullptr), new MinMax(0, forms, nullptr),
                                     new MinMax(1, forms, off.data()), new MinMax(0, forms, off.data()),
                                     new Count(forms, lo.data(), nullptr), new Count(forms, nullptr, up.data()),
                                     new Count(forms, lo.data(), up.data())};
        auto ref = [&](size_t e, const std::vector<int>& x) {
            const std::vector<double> v = form_values(a, f0, x);
            switch (e) {
            case 0: return ref_minmax(1, v, {});
            case 1: return ref_minmax(0, v, {});
            case 2: return ref_minmax(1, v, off);
            case 3: return ref_minmax(0, v, off);
            case 4: return ref_count(v, lo.data(), nullptr);
            case 5: return ref_count(v, nullptr, up.data());
            default: return ref_count(v, lo.data(), up.data());
            }
        };
        std::vector<int> x(static_cast<size_t>(nv));
        for (int& v : x) v = static_cast<int>(rng() % 2);
        for (FuncWcsp* f : evals) f->update(x.data());
        for (int step = 0; step < 12; ++step) {
            for (size_t e = 0; e < evals.size(); ++e) {
                const double v0 = ref(e, x);
                ASSERT_EQ(evals[e]->getV(), v0) << "trial " << trial << " eval " << e;
                for (int j = 0; j < nv; ++j) {
                    std::vector<int> y = x;
                    y[static_cast<size_t>(j)] ^= 1;
                    ASSERT_EQ(evals[e]->getDV(j), ref(e, y) - v0) << "trial " << trial << " eval " << e << " j " << j;
                    ASSERT_EQ(evals[e]->getV(), v0);
                }
            }
            if (step % 2 == 0) {
                const int j = static_cast<int>(rng() % static_cast<unsigned>(nv));
                x[static_cast<size_t>(j)] ^= 1;
                for (FuncWcsp* f : evals) f->flip(j);
            } else {
                for (int& v : x)
                    if (rng() % 3 == 0) v ^= 1;
                for (FuncWcsp* f : evals) f->update(x.data());
            }
        }
        for (FuncWcsp* f : evals) delete f;
    }
}

TEST(WcspFuncWcsp, PivotGeneratorStaysInRange) {
    MinMax::setPivotSeed(1);
    for (int k = 0; k < 1000; ++k) {
        const int p = MinMax::pivotRandom(3, 9);
        ASSERT_GE(p, 3);
        ASSERT_LE(p, 9);
    }
    // First draw from seed 1: 48271, scaled into 0..1.
    MinMax::setPivotSeed(1);
    EXPECT_EQ(MinMax::pivotRandom(0, 1), 48271 / ((2147483646 / 2) + 1));
}

}  // namespace
