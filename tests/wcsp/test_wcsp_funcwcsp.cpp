// The Count and MinMax evaluators against a direct recomputation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "wcsp/wcsp_funcwcsp.h"

namespace {

// Dense rows (nf x nv, 0 = no term unless listed in keepZero) into forms.
LinearForms dense_forms(int nv, const std::vector<std::vector<double>>& a, const std::vector<double>& f0) {
    // Compressed rows: the terms of form i lie from rowptr[i] up to rowptr[i + 1]. The rows {1, 2}
    // and {0, 1} give rowptr {0, 2, 3}, col {0, 1, 1} and coef {1, 2, 1}. A row of zeros repeats
    // the previous position.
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
    // Assignments are 0 or 1, so a form's value is its constant plus the coefficients of the
    // variables that are set.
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
    // Starts at form 0 and moves on a strict improvement alone, so a tie stays with the lower
    // index: values 1, 1, 0.5 give form 0. With offsets, the result is the offset of the winning
    // form, not its value. There must be at least one form.
    size_t b = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (kind == 1 ? v[i] > v[b] : v[i] < v[b]) b = i;
    return offsets.empty() ? v[b] : offsets[b];
}

double ref_count(const std::vector<double>& v, const double* lo, const double* up) {
    // A null bound array leaves that side open, and both comparisons include the bound itself.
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
    // The first argument selects maximum (1) or minimum (0). With offsets, getV() gives the
    // winning form's offset, here 10 for form 0.
    MinMax amax(1, forms, off.data());
    amax.update(x.data());
    EXPECT_EQ(amax.getV(), 10.0);
    // Raising form 1 makes it the only maximum.
    EXPECT_EQ(amax.getDV(1), 10.0);
    // getDV() predicts a change without making it: form 1 would win with 2 and offset 20, a change
    // of 10, yet the value is still form 0's offset.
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
    // flip() carries the move out. Form 0 becomes 1, form 1 stays at 0 and is now the single
    // minimum, so the value is 20.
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
    // All three forms would stand at 3 after the flip, and form 0 wins the tie, so the change is
    // 100 - 300 = -200. The flip that follows has to confirm the prediction.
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
    // A null upper array leaves the upper side open. The values 2, 1, 2 against lower bounds of 2
    // count the first and the third.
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
    // The smallest form moves from 0 to 3. The winner changes from the second form to the first,
    // so the change cannot be had from one form's coefficient alone.
    EXPECT_EQ(m.getDV(1), 3.0);  // forms 3, 4
    MinMax mx(1, dense_forms(2, a, f0), nullptr);
    mx.update(x.data());
    EXPECT_EQ(mx.getV(), 4.0);
}

TEST(WcspFuncWcsp, PrintDumpsStateFormsValueAndChanges) {
    // One form x0 + 2 x1 + 3 and one x1 - 1.
    std::vector<std::vector<double>> a{{1, 2}, {0, 1}};
    std::vector<double> f0{3, -1};
    // At x = (0, 1) the forms are 5 and 0. Setting x0 makes them 6 and 0, and clearing x1 makes
    // them 3 and -1. The changes are therefore 0 and -1 for the minimum, and 1 and -2 for the
    // maximum.
    const LinearForms forms = dense_forms(2, a, f0);
    // With these lower bounds 5 counts and 0 does not, so the count is 1. It stays 1 at 6 and 0,
    // and drops to 0 at 3 and -1.
    const std::vector<double> lo{4, 1};
    std::vector<int> x{0, 1};
    MinMax mn(0, forms, nullptr);
    MinMax mx(1, forms, nullptr);
    Count ct(forms, lo.data(), nullptr);
    // Pairs an evaluator with its exact printout. In the table a dash stands where a form has no
    // term on the variable, and the last column is the form's constant.
    struct Case {
        FuncWcsp* f;
        const char* text;
    } cases[] = {
        // The minimum's negated copy prints as the caller gave it.
        {&mn,
         "\n*** MinMax::print Called ***\nVariable print\n0,1,\n*** cprint called !!***\nfunc,0,1,f0\n"
         "0,1,2,3\n1,-,1,-1\ngetV() = 0.000000\ngetDV(0) = 0.000000\ngetDV(1) = -1.000000\n"},
        {&mx,
         "\n*** MinMax::print Called ***\nVariable print\n0,1,\n*** cprint called !!***\n"
         "func, nv = 2, nf = 2,0,1,f0\n0,1,2,3\n1,-,1,-1\ngetV() = 5.000000\ngetDV(0) = 1.000000\n"
         "getDV(1) = -2.000000\n"},
        {&ct,
         "\n*** Count::print Called ***\nVariable print\n0,1,\n*** cprint called !!***\n"
         "func, nv = 2, nf = 2,0,1,f0\n0,1,2,3\n1,-,1,-1\ngetV() = 1.000000\ngetDV(0) = 0.000000\n"
         "getDV(1) = -1.000000\n"},
    };
    for (const Case& c : cases) {
        c.f->update(x.data());
        testing::internal::CaptureStdout();
        c.f->print();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
}

TEST(WcspFuncWcsp, ReadsBeforeTheFirstAssignmentSeeTheAllZeroStart) {
    // Forms x0 - 2 and 3 x1 - 1: at x = 0 the values are -2 and -1.
    std::vector<std::vector<double>> a{{1, 0}, {0, 3}};
    std::vector<double> f0{-2, -1};
    const LinearForms forms = dense_forms(2, a, f0);
    const std::vector<double> off{7, 8}, up{-2, 1};
    MinMax mx(1, forms, nullptr), amin(0, forms, off.data());
    Count ct(forms, nullptr, up.data());
    EXPECT_EQ(mx.getV(), -1.0);
    // Setting x1 raises the second form from -1 to 2, so the maximum goes up by 3.
    EXPECT_EQ(mx.getDV(1), 3.0);
    EXPECT_EQ(amin.getV(), 7.0);
    // -2 meets its bound -2 exactly and -1 is below 1, so both count. Setting x1 would take the
    // second form to 2, above its bound 1, which is the change of -1.
    EXPECT_EQ(ct.getV(), 2.0);
    EXPECT_EQ(ct.getDV(1), -1.0);
    // The first update takes the whole assignment.
    std::vector<int> y{1, 1};
    // This flip comes before any update(), and the update that follows must override it. At (1, 1)
    // the forms are -1 and 2, which gives the maximum 2.
    mx.flip(0);
    mx.update(y.data());
    amin.update(y.data());
    ct.update(y.data());
    EXPECT_EQ(mx.getV(), 2.0);
    EXPECT_EQ(amin.getV(), 7.0);
    // -1 is above the bound -2 and 2 is above the bound 1, so neither form counts.
    EXPECT_EQ(ct.getV(), 0.0);
}

// Random forms (with equal-coefficient columns, zeros and negatives) and
// random move sequences: getDV equals flip and recompute, getV is not
// disturbed by getDV, update reaches the same state as a fresh evaluator.
TEST(WcspFuncWcsp, RandomMovesMatchRecomputation) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 300; ++trial) {
        // Every fourth trial: many forms over few variables with coefficients
        // from a small set, so that columns hold long runs of equal entries.
        const bool wide = trial % 4 == 1;
        // A wide trial can have up to 40 forms over at most 6 variables, the others up to 6 forms.
        const int nv = 1 + static_cast<int>(rng() % 6), nf = 1 + static_cast<int>(rng() % (wide ? 40 : 6));
        std::vector<std::vector<double>> a(static_cast<size_t>(nf), std::vector<double>(static_cast<size_t>(nv)));
        std::vector<double> f0(static_cast<size_t>(nf)), off(static_cast<size_t>(nf)), lo(static_cast<size_t>(nf)),
            up(static_cast<size_t>(nf));
        // This choice comes before the wide one where both apply: trial 9 has up to 40 forms, but
        // its coefficients are 3 or 0.
        const bool equalCols = trial % 3 == 0;
        for (int i = 0; i < nf; ++i) {
            // The draws are unsigned and are cast to int before 1 or 3 is subtracted, as 0 - 1
            // would wrap to a huge number otherwise. All values are small whole numbers, exact in
            // a double, so results can be compared for equality.
            for (int j = 0; j < nv; ++j)
                a[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                    equalCols ? (rng() % 2 ? 3.0 : 0.0)
                    : wide    ? 3.0 * static_cast<double>(static_cast<int>(rng() % 3) - 1)
                              : static_cast<double>(static_cast<int>(rng() % 7) - 3);
            // Three possible constants make equal form values frequent, which puts the
            // lowest-index rule to work.
            f0[static_cast<size_t>(i)] = static_cast<double>(rng() % 3);
            off[static_cast<size_t>(i)] = static_cast<double>(rng() % 5);
            lo[static_cast<size_t>(i)] = static_cast<double>(static_cast<int>(rng() % 5) - 1);
            up[static_cast<size_t>(i)] = lo[static_cast<size_t>(i)] + static_cast<double>(rng() % 3);
        }
        LinearForms forms = dense_forms(nv, a, f0);
        // The order matters: position e in this list is the case number that ref() uses to choose
        // the matching recomputation.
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
                // The reference is computed from x alone, so a state that has drifted over earlier
                // moves shows up at the step where it first matters.
                const double v0 = ref(e, x);
                ASSERT_EQ(evals[e]->getV(), v0) << "trial " << trial << " eval " << e;
                for (int j = 0; j < nv; ++j) {
                    std::vector<int> y = x;
                    y[static_cast<size_t>(j)] ^= 1;
                    ASSERT_EQ(evals[e]->getDV(j), ref(e, y) - v0) << "trial " << trial << " eval " << e << " j " << j;
                    // Asked again after each prediction, since getDV() must leave the evaluator's
                    // state as it was.
                    ASSERT_EQ(evals[e]->getV(), v0);
                }
            }
            // Even steps go through flip() and odd ones through update(), so each must be able to
            // continue from the state the other left. x is changed along with the evaluators to
            // stay their reference.
            if (step % 2 == 0) {
                const int j = static_cast<int>(rng() % static_cast<unsigned>(nv));
                x[static_cast<size_t>(j)] ^= 1;
                for (FuncWcsp* f : evals) f->flip(j);
            } else {
                // Each variable changes with chance 1/3, so an update may bring several changes or
                // none.
                for (int& v : x)
                    if (rng() % 3 == 0) v ^= 1;
                for (FuncWcsp* f : evals) f->update(x.data());
            }
        }
        for (FuncWcsp* f : evals) delete f;
    }
}

TEST(WcspFuncWcsp, PivotGeneratorIsAMinimalStandardStep) {
    const int64_t M = 2147483647;
    for (int k = 0; k < 1000; ++k) {
        // The lower end runs from 0 to 4 and the range holds 1 to 9 numbers, which includes the
        // case of equal ends.
        const int lo = k % 5, hi = lo + k % 9;
        // Taken before the call, because pivotRandom() advances the seed. The seed is read instead
        // of assumed, since it is shared and other evaluators may have moved it. The 64-bit factor
        // keeps the product from overflowing before the remainder is taken.
        const int64_t next = MinMax::pivotSeed() * int64_t{48271} % M;
        const int p = MinMax::pivotRandom(lo, hi);
        ASSERT_EQ(MinMax::pivotSeed(), next);
        // Dividing by the bucket size maps the new seed to an offset within the range. The added 1
        // keeps the largest seed inside: for three numbers the bucket is 715827883, and 2147483646
        // / 715827883 gives 2, not 3.
        ASSERT_EQ(p, lo + static_cast<int>(next / ((M - 1) / (hi - lo + 1) + 1)));
        ASSERT_GE(p, lo);
        ASSERT_LE(p, hi);
    }
}

TEST(WcspFuncWcspDeathTest, InconsistentFormsEndTheRunWithStatus1) {
    // Term positions that do not start at 0: one listed term against a count of 2.
    const std::vector<int> rowptr{1, 2}, col{0, 1};
    const std::vector<double> coef{1, 1}, f0{0};
    const LinearForms shifted(2, 1, f0.data(), rowptr.data(), col.data(), coef.data());
    auto count = [&]() {
        // The message goes to standard output but the death test reads standard error, so one is
        // redirected to the other. Flushing first keeps text already buffered out of the matched
        // output, whose pattern is anchored at its start.
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Count c(shifted, f0.data(), nullptr);
    };
    EXPECT_EXIT(count(), testing::ExitedWithCode(1), "^1,2,Impossible\n");
    // Two terms of one form on the same variable merge into one entry.
    const std::vector<int> rowptr2{0, 2}, col2{1, 1};
    // The form claims two terms, but both name variable 1.
    const LinearForms doubled(2, 1, f0.data(), rowptr2.data(), col2.data(), coef.data());
    auto minmax = [&]() {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        MinMax m(1, doubled, nullptr);
    };
    EXPECT_EXIT(minmax(), testing::ExitedWithCode(1), "^Impossible\n");
}

}  // namespace
