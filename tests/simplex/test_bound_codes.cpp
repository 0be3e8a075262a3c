// Bound-type codes, domain printing, row scans and sums.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "simplex/bound_codes.h"

namespace {

// Runs f with standard output redirected and returns the text it printed. GoogleTest allows one
// stdout capture at a time, so f must not start a capture of its own.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(BoundCodes, TablesKeepTheirInvariants) {
    const auto& t = bound_class;
    for (int c = 0; c < kBoundCodeCount; ++c) {
        // A fixed code also carries the two-sided flag and both bound flags, so code that tests
        // twoSided first sees fixed columns too.
        if (t.fixed[c]) {
            EXPECT_TRUE(t.twoSided[c] && t.hasLower[c] && t.hasUpper[c]) << c;
        }
        if (t.twoSided[c]) {
            EXPECT_TRUE(t.hasLower[c] && t.hasUpper[c]) << c;
        }
        // Free is the absence of the other four flags, so a code marked free with a bound flag set
        // would be read two ways.
        if (t.free[c]) {
            EXPECT_FALSE(t.fixed[c] || t.twoSided[c] || t.hasLower[c] || t.hasUpper[c]) << c;
        }
        const bool lowerOnly = t.hasLower[c] && !t.hasUpper[c];
        const bool upperOnly = t.hasUpper[c] && !t.hasLower[c];
        EXPECT_FALSE(lowerOnly && upperOnly) << c;
        // Every code is in exactly one class.
        const int classes = (t.fixed[c] ? 1 : 0) + ((t.twoSided[c] && !t.fixed[c]) ? 1 : 0) +
                            (lowerOnly ? 1 : 0) + (upperOnly ? 1 : 0) + (t.free[c] ? 1 : 0);
        // The sum takes fixed out of the two-sided class because the flags overlap. Code 7 is
        // fixed and two-sided and adds 1 + 0, code 15 is two-sided only and adds 0 + 1.
        EXPECT_EQ(classes, 1) << c;
        EXPECT_EQ(is_first_int_family(c), c >= 5 && c <= 13) << c;
    }
    // The loop checks only how the flags relate, so tables with two codes swapped could still pass
    // it. These lines tie single codes to their class.
    EXPECT_TRUE(t.fixed[7] && !t.fixed[8]);
    EXPECT_TRUE(t.twoSided[15] && !t.fixed[15]);
    EXPECT_TRUE(t.hasUpper[18] && !t.hasLower[18]);
    EXPECT_TRUE(t.free[19] && t.free[13] && t.free[4]);
}

TEST(BoundCodes, IntegerCodes) {
    struct Case { int l, u, code; };
    // The width u - l picks the group and the values pick the code in it. Width 0 gives 5 for
    // value 0, 6 for value 1 and 7 otherwise; width 1 gives 8 for {0,1} only, so {-1,0} gets 9;
    // the wider ranges here give 10.
    for (Case c : {Case{0, 1, 8}, Case{3, 4, 9}, Case{0, 0, 5}, Case{1, 1, 6}, Case{-2, -2, 7},
                   Case{0, 5, 10}, Case{-1, 0, 9}, Case{-3, 3, 10}}) {
        EXPECT_EQ(int_bound_code(c.l, c.u), c.code) << c.l << "," << c.u;
    }
    EXPECT_EQ(fixed_int_code(0), 5);
    EXPECT_EQ(fixed_int_code(1), 6);
    EXPECT_EQ(fixed_int_code(9), 7);
}

TEST(BoundCodes, PrintingDomains) {
    EXPECT_EQ(captured([] { print_domain_by_bound_code(1, 2.0, 1e6); }), "(2,+1.000000e+06)");
    // Code 8 fixes the printed text, so the bounds -3 and 7 are ignored. Codes 5 and 6 below
    // likewise print {0} and {1} although 3 is passed.
    EXPECT_EQ(captured([] { print_domain_by_bound_code(8, -3.0, 7.0); }), "{0,1}");
    EXPECT_EQ(captured([] { print_domain_int(8, 5, 9); }), "{0,1}");
    EXPECT_EQ(captured([] { print_domain_int(5, 3, 3); }), "{0}");
    EXPECT_EQ(captured([] { print_domain_mixed(6, 3, 3.0); }), "{1}");
    // Each end has its own bracket: a brace for the integer style and a parenthesis for the
    // continuous one. Code 14 mixes them, as do 16, 17 and 19 below.
    EXPECT_EQ(captured([] { print_domain_int(14, 1, 3); }), "{1,3)");
    EXPECT_EQ(captured([] { print_domain_int(7, -2, -2); }), "{-2}");
    // A side without a bound prints only its sign, and the value passed for it (here the upper 0)
    // is not shown.
    EXPECT_EQ(captured([] { print_domain_int(11, 4, 0); }), "{4,+}");
    EXPECT_EQ(captured([] { print_domain_int(17, 0, 6); }), "{-,6)");
    EXPECT_EQ(captured([] { print_domain_int(4, 0, 0); }), "(-,+)");
    EXPECT_EQ(captured([] { print_domain_by_bound_code(0, -0.5, -0.5); }), "(-5.000000e-01)");
    EXPECT_EQ(captured([] { print_domain_by_bound_code(2, 3.0, 0.0); }), "(3,+)");
    EXPECT_EQ(captured([] { print_domain_by_bound_code(3, 0.0, 100001.0); }),
              "(-,+1.000010e+05)");
    // The mixed printer takes an int lower and a double upper bound, so 2 prints plainly while 0.5
    // goes through the exponent format.
    EXPECT_EQ(captured([] { print_domain_mixed(10, 2, 0.5); }), "{2,+5.000000e-01}");
    EXPECT_EQ(captured([] { print_domain_mixed(16, 2, 0.5); }), "{2,+)");
    EXPECT_EQ(captured([] { print_domain_mixed(19, 2, 0.5); }), "{-,+)");
    EXPECT_EQ(captured([] {
                  // Whole numbers up to 100000 in magnitude print plainly and without a plus sign.
                  // 100001 and the fractions 2.5 and -0.5 switch to the exponent form, which shows
                  // the sign.
                  for (double x : {0.0, -100000.0, 100001.0, -0.5, 100000.0, 2.5})
                      print_bound_value(x), std::printf("|");
              }),
              "0|-100000|+1.000010e+05|-5.000000e-01|100000|+2.500000e+00|");
}

TEST(BoundCodes, EffectiveCodes) {
    const double T = 1e20;
    // A bound beyond T in its own direction counts as missing. Here -1e21 lies below -1e20, so
    // two-sided code 1 loses its lower bound and becomes upper only, code 3.
    EXPECT_EQ(effective_bound_code(T, 1, -1e21, 5), 3);
    EXPECT_EQ(effective_bound_code(T, 1, -1e21, 1e21), 4);
    EXPECT_EQ(effective_bound_code(T, 1, 0, 1e21), 2);
    EXPECT_EQ(effective_bound_code(T, 1, 0, 5), 1);
    EXPECT_EQ(effective_bound_code(T, 10, -1e21, 5), 3);  // integer becomes continuous
    // Fixed codes 0 and 7 come back unchanged even with bounds far beyond T.
    EXPECT_EQ(effective_bound_code(T, 0, -1e30, 1e30), 0);
    EXPECT_EQ(effective_bound_code(T, 7, -1e30, 1e30), 7);
    EXPECT_EQ(effective_bound_code(T, 2, -1e21, 0), 4);
    // Only the bound that the code has is looked at: the lower bound 5 is within T, so the integer
    // code 11 survives and the upper value 0 plays no part.
    EXPECT_EQ(effective_bound_code(T, 11, 5, 0), 11);
    EXPECT_EQ(effective_bound_code(T, 3, 0, 1e21), 4);
    EXPECT_EQ(effective_bound_code(T, 17, 0, 1e19), 17);
    EXPECT_EQ(effective_bound_code(T, 13, 0, 0), 13);
}

TEST(BoundCodes, SignsViolationsAndFinds) {
    // The tolerance itself still counts as zero: 1e-9 against 1e-9 gives 0, and only a larger
    // magnitude gives a sign.
    EXPECT_EQ(tol_sign(1e-9, 1e-9), 0);
    EXPECT_EQ(tol_sign(-1e-9, 1e-9), 0);
    EXPECT_EQ(tol_sign(2e-9, 1e-9), 1);
    EXPECT_EQ(tol_sign(-2e-9, 1e-9), -1);
    EXPECT_EQ(is_finite(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(is_finite(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(is_finite(1e300), 1);
    // The result is the whole distance to the bound, not the part beyond the tolerance: -0.5
    // against 0 gives 0.5. A distance within the tolerance, such as 1e-7 against 1e-6, gives 0.
    EXPECT_EQ(bound_violation(1, 0.0, 1.0, -0.5, 1e-6), 0.5);
    EXPECT_EQ(bound_violation(1, 0.0, 1.0, 1.25, 1e-6), 0.25);
    EXPECT_EQ(bound_violation(3, 0.0, 1.0, -0.5, 1e-6), 0.0);  // no lower bound
    EXPECT_EQ(bound_violation(2, 0.0, 1.0, 5.0, 1e-6), 0.0);   // no upper bound
    EXPECT_EQ(bound_violation(1, 0.0, 1.0, -1e-7, 1e-6), 0.0);
    const int a[4] = {3, 1, 3, 2};
    // With duplicates the first position wins: 3 stands at 0 and 2, and 0 is returned.
    EXPECT_EQ(int_array_find(4, a, 3), 0);
    EXPECT_EQ(int_array_find(4, a, 2), 3);
    EXPECT_EQ(int_array_find(4, a, 9), -1);
    EXPECT_EQ(int_array_find(0, a, 3), -1);
}

// One scan's outputs, compared as a whole. posMin and posMax are positions in the row, not column
// numbers, of the entry that makes the minimum or maximum activity infinite; -1 means none and,
// from the finer scan, -2 means several.
struct ScanResult {
    int count, posMin, posMax;
    bool operator==(const ScanResult& o) const {
        return count == o.count && posMin == o.posMin && posMax == o.posMax;
    }
};
// GoogleTest uses this operator to print both results when a comparison fails.
std::ostream& operator<<(std::ostream& os, const ScanResult& r) {
    return os << "(" << r.count << "," << r.posMin << "," << r.posMax << ")";
}

ScanResult scan1(int n, const int* idx, const double* a, const int* code) {
    ScanResult r{};
    row_inf_scan(n, idx, a, code, r.count, r.posMin, r.posMax);
    return r;
}
ScanResult scan2(int n, const int* idx, const double* a, const int* code) {
    ScanResult r{};
    row_inf_scan2(n, idx, a, code, r.count, r.posMin, r.posMax);
    return r;
}

TEST(BoundCodes, RowScans) {
    // Columns: 0 free, 1 free, 2 lower only, 3 lower only, 4 fixed, 5 two-sided,
    // 6 upper only, 7 integer lower only, 8 binary.
    const int code[9] = {4, 4, 2, 2, 0, 1, 3, 11, 8};
    {
        const int idx[2] = {0, 1};
        const double a[2] = {1.0, -2.0};
        // Free entries are not counted, and one alone makes both sides infinite. The first scan
        // reports position 0 for both sides, while the finer one goes on to the second free entry
        // and turns both into -2.
        EXPECT_EQ(scan1(2, idx, a, code), (ScanResult{0, 0, 0}));
        EXPECT_EQ(scan2(2, idx, a, code), (ScanResult{0, -2, -2}));
        EXPECT_EQ(scan2(1, idx, a, code), (ScanResult{0, 0, 0}));
    }
    {
        const int idx[4] = {4, 2, 5, 3};
        const double a[4] = {5.0, -1.0, 1.0, -3.0};
        // The fixed entry at position 0 is not counted, which leaves 3. Lower-only columns with
        // negative coefficients at positions 1 and 3 both hit the minimum side; this scan keeps
        // the first position, the finer one answers -2.
        EXPECT_EQ(scan1(4, idx, a, code), (ScanResult{3, 1, -1}));
        EXPECT_EQ(scan2(4, idx, a, code), (ScanResult{3, -2, -1}));
    }
    struct Case {
        std::vector<int> idx;
        std::vector<double> a;
        ScanResult first, fine;
    };
    const Case cases[] = {
        // Lower only a > 0 gives the maximum side; the second side (upper
        // only a > 0) stops the first walk uncounted.
        {{2, 5, 6, 3}, {1.0, 1.0, 1.0, -1.0}, {2, 2, 0}, {4, -2, 0}},
        // Upper only a > 0 is infinite on the minimum side, a < 0 on the maximum.
        {{6, 5, 6}, {2.0, 1.0, -2.0}, {2, 0, 2}, {3, 0, 2}},
        // Zero coefficient: the maximum side while no side has a position.
        {{2, 5}, {0.0, 1.0}, {2, -1, 0}, {2, -1, 0}},
        // Once the minimum side is known, a zero coefficient is merely counted.
        {{3, 2, 6}, {-1.0, 0.0, 0.0}, {3, 0, -1}, {3, 0, -1}},
        // ... and a lower-only a > 0 then gives the maximum side.
        {{3, 2, 7}, {-1.0, 0.0, 4.0}, {2, 0, 2}, {3, 0, 2}},
        // A free entry after a one-sided one.
        {{2, 0, 3}, {-1.0, 1.0, -1.0}, {1, 1, 1}, {2, -2, 1}},
        // Only fixed and two-sided entries.
        {{4, 5, 8}, {1.0, -1.0, 2.0}, {2, -1, -1}, {2, -1, -1}},
    };
    // Both scans run on the same row, so each case also shows where they part. With the free entry
    // at position 1, the first scan replaces posMin 0 by 1, while the finer one records -2.
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.idx.size());
        EXPECT_EQ(scan1(n, c.idx.data(), c.a.data(), code), c.first);
        EXPECT_EQ(scan2(n, c.idx.data(), c.a.data(), code), c.fine);
    }
}

TEST(BoundCodes, EffectiveRowScans) {
    const double T = 1e20;
    // Column 0 two-sided with a huge lower bound: effectively upper only.
    const int code[3] = {1, 1, 10};
    const double l[3] = {-1e21, 0.0, -1e25};
    const double u[3] = {5.0, 1.0, 1e25};
    const int idx[3] = {0, 1, 2};
    const double a[3] = {2.0, 1.0, 1.0};
    ScanResult r{};
    row_inf_scan_eff(2, idx, a, code, l, u, T, r.count, r.posMin, r.posMax);
    EXPECT_EQ(r, (ScanResult{2, 0, -1}));
    // The same row by its raw codes: column 0 is two-sided here, so neither side is infinite. r
    // still holds posMin 0 from the call before, so the scan must reset its outputs to give -1.
    row_inf_scan(2, idx, a, code, r.count, r.posMin, r.posMax);
    EXPECT_EQ(r, (ScanResult{2, -1, -1}));
    row_inf_scan2_eff(3, idx, a, code, l, u, T, r.count, r.posMin, r.posMax);
    // Column 2 loses both bounds to T and acts as free. It is the second cause on the minimum
    // side, after column 0, and the first on the maximum side, hence -2 and 2.
    EXPECT_EQ(r, (ScanResult{2, -2, 2}));
    row_inf_scan_eff(3, idx, a, code, l, u, T, r.count, r.posMin, r.posMax);
    EXPECT_EQ(r, (ScanResult{2, 2, 2}));
}

TEST(BoundCodes, ActivityRangeAndSums) {
    // Fixed at 2, binary, two-sided [-1, 3], two-sided [0, 4].
    const int code[4] = {0, 8, 1, 1};
    const double l[4] = {2.0, 0.0, -1.0, 0.0};
    const double u[4] = {2.0, 1.0, 3.0, 4.0};
    const int idx[4] = {0, 1, 2, 3};
    {
        const double a[4] = {3.0, -5.0, 2.0, -1.0};
        // The range is added to what lo and hi already hold, so nonzero starts are used here: lo
        // ends at 5 and hi at 32.
        double lo = 10.0, hi = 20.0;
        row_activity_range(4, idx, a, code, l, u, lo, hi);
        EXPECT_DOUBLE_EQ(lo, 10.0 + 6.0 - 5.0 + 2.0 * -1.0 + -1.0 * 4.0);
        EXPECT_DOUBLE_EQ(hi, 20.0 + 6.0 + 0.0 + 2.0 * 3.0 + 0.0);
    }
    {
        const double a[4] = {-1.0, 4.0, -2.0, 0.5};
        double lo = 0.0, hi = 0.0;
        row_activity_range(4, idx, a, code, l, u, lo, hi);
        EXPECT_DOUBLE_EQ(lo, -2.0 + 0.0 + -2.0 * 3.0 + 0.0);
        EXPECT_DOUBLE_EQ(hi, -2.0 + 4.0 + -2.0 * -1.0 + 0.5 * 4.0);
    }
    // Sums: exact-zero chosen values are skipped (an infinite coefficient
    // times 0 would otherwise give NaN).
    const double inf = std::numeric_limits<double>::infinity();
    const int sidx[6] = {0, 1, 2, 3, 4, 5};
    const double a[6] = {1.0, -2.0, inf, 3.0, -1.0, 0.5};
    const double lo[6] = {1.0, 2.0, 0.0, -1.0, 5.0, 2.0};
    const double up[6] = {4.0, 3.0, 0.0, 2.0, 6.0, 8.0};
    const double x[6] = {1.0, 1.0, 0.0, 1.0, 1.0, 2.0};
    EXPECT_DOUBLE_EQ(sparse_dot(6, sidx, a, x), 1.0 - 2.0 + 3.0 - 1.0 + 1.0);
    EXPECT_DOUBLE_EQ(sparse_dot_skip(6, sidx, a, 3, x), 1.0 - 2.0 - 1.0 + 1.0);
    const double maxAct = 4.0 - 2.0 * 2.0 + 3.0 * 2.0 - 5.0 + 0.5 * 8.0;
    const double minAct = 1.0 - 2.0 * 3.0 + 3.0 * -1.0 - 6.0 + 0.5 * 2.0;
    // The first array serves positive coefficients and the second negative ones, so (up, lo) gives
    // the maximum, 5, and the swapped order the minimum, -13.
    EXPECT_DOUBLE_EQ(bound_side_sum(6, sidx, a, up, lo), maxAct);
    EXPECT_DOUBLE_EQ(bound_side_sum(6, sidx, a, lo, up), minAct);
    EXPECT_DOUBLE_EQ(bound_side_sum_skip(6, sidx, a, 0, up, lo), maxAct - 4.0);
    EXPECT_DOUBLE_EQ(bound_side_sum_skip(6, sidx, a, 5, lo, up), minAct - 1.0);
    EXPECT_EQ(sparse_dot(0, sidx, a, x), 0.0);
}

}  // namespace
