/*
 * Tests the kernels that pack linked lists and flat arrays of matrix entries into compressed
 * storage, together with the folding, bucketing, sorting and printing helpers beside them. The
 * packing tests build small lists by hand: positions count from 1, a link of 0 ends a chain, and a
 * map value of -1 removes that function or variable. They pass raw pointers and compare the filled
 * arrays with hand-computed results. Two kernels work in ordered steps over the same arrays:
 * fixed_var_fold counts in mode 0 before writing in mode 1, and quad_bucket_build runs jobs 0 to 3
 * in turn.
 */
#include "prep/pack_kernels.h"

#include <algorithm>
#include <utility>

#include "kernel_test_util.h"

namespace {

using kernel_test::KernelTest;
using kernel_test::ReportUnit;
using kernel_test::stdout_of;

class Packing : public KernelTest {};

// Lists by function (the owner): function 1 -> row 0, function 2 removed,
// function 3 -> row 1; variables 1, 3, 4 -> columns 2, 1, 3, variable 2
// removed; variable 0 is the constant.
TEST_F(Packing, LinearPackMergesSourcesDropsRemovedAndSortsColumns) {
    const std::vector<int32_t> owner_map{0, -1, 1};
    const std::vector<int32_t> other_map{2, -1, 1, 3};
    // Each head is a 1-based node number. Function 1 owns nodes 1 to 4 through the links 2, 3, 4,
    // 0; function 2 owns node 5; function 3 owns nodes 6 and 7.
    const std::vector<int32_t> heads{1, 5, 6};
    const std::vector<int32_t> node_other{4, 1, 2, 0, 1, 3, 4};
    const std::vector<int32_t> node_next{2, 3, 4, 0, 0, 7, 0};
    const std::vector<double> node_val{1, 2, 9, 5, 7, 3, 4};
    // The second source holds plain (function, variable, value) triples in no order. It repeats
    // function 1 with variable 1 and with the constant, so those two values must be added to the
    // list entries. The triple for function 2 must vanish with its row.
    const std::vector<int32_t> flat_owner{3, 1, 2, 1};
    const std::vector<int32_t> flat_other{3, 1, 1, 0};
    const std::vector<double> flat_val{10, 1, 8, 0.5};
    int32_t nown = 3, M = 1, nel0 = 7, nela = 4, count = -1;
    // M is the index of the last row, so il needs M + 2 slots: one start for each row 0..M and one
    // end pointer. jl and al have room for all 11 input entries, as merging can only shrink the
    // count.
    std::vector<int32_t> il(M + 2, -7), jl(nel0 + nela, -7);
    std::vector<double> al(nel0 + nela, -7);
    gnlpck(nown, M, other_map.data(), owner_map.data(), nel0, heads.data(), node_other.data(), node_next.data(),
           node_val.data(), nela, flat_owner.data(), flat_other.data(), flat_val.data(), count, il.data(), jl.data(),
           al.data());
    ASSERT_EQ(count, 5);
    // Starts are 1-based: row 0 fills places 1 to 3, row 1 fills 4 and 5, and the last start is
    // count + 1 = 6.
    EXPECT_EQ(il, (std::vector<int32_t>{1, 4, 6}));
    EXPECT_EQ(std::vector<int32_t>(jl.begin(), jl.begin() + 5), (std::vector<int32_t>{0, 2, 3, 1, 3}));
    // Row 0 has the constant 5 + 0.5 = 5.5 in column 0, variable 1 as 2 + 1 = 3 in column 2, and
    // variable 4 as 1 in column 3. Row 1 has variable 3 as 3 + 10 = 13 in column 1 and variable 4
    // as 4 in column 3. The value 9 is gone with variable 2.
    EXPECT_EQ(std::vector<double>(al.begin(), al.begin() + 5), (std::vector<double>{5.5, 3, 1, 13, 4}));
}

TEST_F(Packing, LinearPackMergesLongRunsOfOneColumn) {
    // 2000 flat entries over one row, columns cycling through 3 values.
    const int32_t nela = 2000;
    std::vector<int32_t> flat_owner(nela, 1), flat_other(nela);
    std::vector<double> flat_val(nela, 1.0);
    // As 7 % 3 is 1, this is the same as 1 + k % 3, so equal columns are never adjacent in the
    // input and have to be brought together before they can merge.
    for (int32_t k = 0; k < nela; ++k) flat_other[k] = 1 + (k * 7) % 3;
    const std::vector<int32_t> owner_map{0};
    const std::vector<int32_t> other_map{3, 1, 2};
    // A head of 0 is an empty chain. With nel0 = 0 as well, the node arrays can be null and all
    // entries come from the flat source.
    const std::vector<int32_t> heads{0};
    int32_t nown = 1, M = 0, nel0 = 0, count = 0;
    std::vector<int32_t> il(2), jl(nela);
    std::vector<double> al(nela);
    gnlpck(nown, M, other_map.data(), owner_map.data(), nel0, heads.data(), nullptr, nullptr, nullptr, nela,
           flat_owner.data(), flat_other.data(), flat_val.data(), count, il.data(), jl.data(), al.data());
    ASSERT_EQ(count, 3);
    EXPECT_EQ(il, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(std::vector<int32_t>(jl.begin(), jl.begin() + 3), (std::vector<int32_t>{1, 2, 3}));
    // Sums of ones are exact in double at this size, so plain equality is right. No entry may be
    // lost or counted twice.
    EXPECT_EQ(al[0] + al[1] + al[2], 2000.0);
    EXPECT_EQ(al[0], 667.0);  // variable 2: k*7 % 3 == 1 for k % 3 == 1
}

TEST_F(Packing, PatternAndQuadraticStructureByOwner) {
    {
        const std::vector<int32_t> owner_map{0, -1, 1}, other_map{1, -1, 2};
        // Function 1 has nodes 1 and 2, but node 2 names the removed variable 2. Function 3 has
        // node 3, whose variable 3 maps to index 2. One entry is left in each kept row.
        const std::vector<int32_t> heads{1, 0, 3}, node_other{1, 2, 3}, node_next{2, 0, 0};
        int32_t nown = 3, nelem = 3, count = -1;
        std::vector<int32_t> ptr(3, -7), idx(3, -7);
        gngpck(nown, other_map.data(), owner_map.data(), nelem, heads.data(), node_other.data(), node_next.data(),
               ptr.data(), idx.data(), count);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(ptr, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(idx[0], 1);
        EXPECT_EQ(idx[1], 2);
        nelem = 0;
        gngpck(nown, other_map.data(), owner_map.data(), nelem, heads.data(), node_other.data(), node_next.data(),
               ptr.data(), idx.data(), count);
        EXPECT_EQ(count, 0);
        // With no elements the first pointer is 0, not the 1 that starts a filled structure, so a
        // reader must test the count before using the pointers.
        EXPECT_EQ(ptr[0], 0);
    }
    {
        // Variable 1: (1, f1, 1), (1, f2, 2), (2, f1, 3), (3 removed, f1, 9);
        // variable 2: (2, f2, 4). Functions 1, 2 -> rows 0, 1.
        const std::vector<int32_t> col_map{1, 2, -1}, row_map{0, 1};
        const std::vector<int32_t> heads{1, 5, 0}, partner{1, 1, 2, 3, 2}, next{2, 3, 4, 0, 0}, fun{1, 2, 1, 1, 2};
        const std::vector<double> val{1, 2, 3, 9, 4};
        int32_t nvar = 3, npair = 0, nterm = 0;
        std::vector<int32_t> colptr(3), pj(5), tptr(6), trow(5);
        std::vector<double> tval(5);
        gnqpck(nvar, col_map.data(), row_map.data(), heads.data(), partner.data(), next.data(), fun.data(),
               val.data(), colptr.data(), pj.data(), tptr.data(), trow.data(), tval.data(), npair, nterm);
        EXPECT_EQ(npair, 3);
        EXPECT_EQ(nterm, 4);
        // Three levels are nested here: colptr points into the pairs, and tptr points into the
        // terms of each pair. Column 1 owns pairs 1 and 2, column 2 owns pair 3, and the final 4
        // is npair + 1.
        EXPECT_EQ(colptr, (std::vector<int32_t>{1, 3, 4}));
        EXPECT_EQ(std::vector<int32_t>(pj.begin(), pj.begin() + 3), (std::vector<int32_t>{1, 2, 2}));
        // Pair (1,1) has two terms, one for each function, so it covers terms 1 and 2. Pairs (1,2)
        // and (2,2) have one each, which gives starts 1, 3, 4 and the end 5 = nterm + 1.
        EXPECT_EQ(std::vector<int32_t>(tptr.begin(), tptr.begin() + 4), (std::vector<int32_t>{1, 3, 4, 5}));
        EXPECT_EQ(std::vector<int32_t>(trow.begin(), trow.begin() + 4), (std::vector<int32_t>{0, 1, 0, 1}));
        EXPECT_EQ(std::vector<double>(tval.begin(), tval.begin() + 4), (std::vector<double>{1, 2, 3, 4}));
    }
}

TEST_F(Packing, HessianPatternByMethod) {
    int32_t nvar = 3, n = 3, neh01 = 6, neh = 0;
    std::vector<int32_t> col_map{1, 2, 3}, ptr(4), rows(6);
    set_output_level(2);
    struct Case {
        int32_t iquas;
        const char* line;
        std::vector<int32_t> ptr, rows;
    };
    // The dense case stores one triangle by column, diagonal included: 3 + 2 + 1 = 6 rows for n =
    // 3. Methods 2 and 3 keep only the diagonal, so neh equals n.
    const Case cases[] = {
        {1, "gnhpck:Dense Hessian for Quasi Newton method. neh =     6\n", {1, 4, 6, 7}, {1, 2, 3, 2, 3, 3}},
        {2, "gnhpck:Diagonal Hessian (BFGS) for Quasi Newton method. neh =     3\n", {1, 2, 3, 4}, {1, 2, 3}},
        {3, "gnhpck:Limited Memory BFGS neh =     3\n", {1, 2, 3, 4}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        ReportUnit rep("gnhpck");
        const std::string out = stdout_of([&] {
            // These three methods take their pattern from the dimension, not from the lists, which
            // is why the list pointers can be null.
            gnhpck(nvar, n, c.iquas, neh01, col_map.data(), nullptr, nullptr, nullptr, ptr.data(), rows.data(), neh);
        });
        EXPECT_EQ(out, c.line);
        // At output level 2 the line goes both to stdout and to the report unit. The unit is made
        // anew for each case, so its text must match that one line.
        EXPECT_EQ(rep.text(), c.line);
        EXPECT_EQ(neh, static_cast<int32_t>(c.rows.size()));
        EXPECT_EQ(ptr, c.ptr);
        EXPECT_EQ(std::vector<int32_t>(rows.begin(), rows.begin() + neh), c.rows);
    }
    // Exact list: variable 2 removed; partners of a removed variable dropped.
    col_map = {1, -1, 2};
    const std::vector<int32_t> heads{1, 0, 4}, partner{1, 2, 3, 3}, next{2, 3, 0, 0};
    n = 2;
    // Method 0 reads the lists. Variable 1 has partners 1, 2 and 3; 2 is removed and 3 becomes 2,
    // leaving rows 1 and 2 in the first column. Variable 3 becomes column 2 with its diagonal
    // alone.
    gnhpck(nvar, n, 0, neh01, col_map.data(), heads.data(), partner.data(), next.data(), ptr.data(), rows.data(),
           neh);
    EXPECT_EQ(neh, 3);
    EXPECT_EQ(std::vector<int32_t>(ptr.begin(), ptr.begin() + 3), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(rows.begin(), rows.begin() + 3), (std::vector<int32_t>{1, 2, 2}));
}

TEST_F(Packing, HessianPatternNeverStoresPastItsRoom) {
    std::vector<int32_t> col_map{1, 2, 3}, ptr(4);
    std::vector<int32_t> rows(5);
    int32_t neh = 0;
    // A dense pattern for n = 3 needs 6 places and only 5 are offered, so the kernel must end the
    // process with code 1. EXPECT_EXIT runs the call in a child process, and the test itself goes
    // on.
    EXPECT_EXIT(gnhpck(3, 3, 1, 5, col_map.data(), nullptr, nullptr, nullptr, ptr.data(), rows.data(), neh),
                testing::ExitedWithCode(1), "");
    const std::vector<int32_t> heads{1, 0, 0}, partner{1, 2, 3}, next{2, 3, 0};
    std::vector<int32_t> small(2);
    // The exact pattern has the same limit: variable 1 lists three partners, one more than the two
    // places in small.
    EXPECT_EXIT(
        {
            gnhpck(3, 3, 0, 2, col_map.data(), heads.data(), partner.data(), next.data(), ptr.data(), small.data(),
                   neh);
        },
        testing::ExitedWithCode(1), "");
    // A method number other than 0 to 3 also has to end in exit code 1 instead of returning some
    // default pattern.
    EXPECT_EXIT(gnhpck(3, 3, 7, 6, col_map.data(), nullptr, nullptr, nullptr, ptr.data(), rows.data(), neh),
                testing::ExitedWithCode(1), "");
}

TEST_F(Packing, FixedVariablesFoldIntoConstantsAndLinearTerms) {
    // x (1) fixed at 2, y (2) free. f1 = 4x + 3*x^2/2 ; f2 = 5*x*y.
    const std::vector<int32_t> fixed{1, 0};
    const std::vector<double> x{2, 0};
    const std::vector<int32_t> lfirst{1, 0}, lcol{1}, lnext{0};
    const std::vector<double> lval{4};
    // Both quadratic terms hang on variable 1: node 1 is x with itself in function 1, node 2 is x
    // with y in function 2.
    const std::vector<int32_t> qhead{1, 0}, qpartner{1, 2}, qnext{2, 0}, qfun{1, 2};
    const std::vector<double> qval{3, 5};
    std::vector<double> fconst{0, 0};
    int32_t nvar = 2, nfnc = 2, count = -1, ierr = 0, room = 0;
    // Mode 0 adds the constants into fconst and counts the entries to come, so the output arrays
    // can be null and room 0. The caller can then size its arrays from count.
    fixed_var_fold(0, nvar, nfnc, lfirst.data(), lcol.data(), lnext.data(), lval.data(), qhead.data(),
                   qpartner.data(), qnext.data(), qfun.data(), qval.data(), fixed.data(), x.data(), fconst.data(), count,
                   room, nullptr, nullptr, nullptr, ierr);
    // With x = 2, the linear term gives 4 * 2 = 8 and the square gives 3 * 2 * 2 / 2 = 6. The term
    // 5xy still depends on y, so f2 gets no constant.
    EXPECT_EQ(fconst[0], 8.0 + 6.0);
    EXPECT_EQ(fconst[1], 0.0);
    EXPECT_EQ(count, 2);
    std::vector<int32_t> arow(2, -1), acol(2, -1);
    std::vector<double> aval(2, -1);
    room = 2;
    fixed_var_fold(1, nvar, nfnc, lfirst.data(), lcol.data(), lnext.data(), lval.data(), qhead.data(),
                   qpartner.data(), qnext.data(), qfun.data(), qval.data(), fixed.data(), x.data(), fconst.data(), count,
                   room, arow.data(), acol.data(), aval.data(), ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(count, 2);
    // The product 5xy becomes 10y, stored as (function 2, variable 2, 10). The folded constant of
    // f1 follows as (function 1, column 0, 14), with column 0 standing for the constant as in the
    // linear packing.
    EXPECT_EQ(arow, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(acol, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(aval, (std::vector<double>{10, 14}));
    EXPECT_EQ(fconst[0], 14.0);  // mode 1 does not add again
    // Too little room: 10, nothing past it.
    std::vector<int32_t> r1(2, -1), c1(2, -1);
    std::vector<double> v1(2, -1);
    room = 1;
    fixed_var_fold(1, nvar, nfnc, lfirst.data(), lcol.data(), lnext.data(), lval.data(), qhead.data(),
                   qpartner.data(), qnext.data(), qfun.data(), qval.data(), fixed.data(), x.data(), fconst.data(), count,
                   room, r1.data(), c1.data(), v1.data(), ierr);
    EXPECT_EQ(ierr, 10);
    // The untouched -1 shows that the second entry was not written once the single place was used
    // up.
    EXPECT_EQ(r1[1], -1);
}

TEST_F(Packing, QuadBucketsMergeRepeatsPerPairAndFunction) {
    // Bucket = smaller variable, first index = partner, second = function.
    int32_t n = 3, total = 0;
    std::vector<int32_t> counters(n, 0), links(4), first(4), second(4);
    std::vector<double> values(4);
    struct E {
        int32_t bucket, i, j;
        double v;
    };
    const E es[] = {{1, 2, 2, 2.0}, {1, 2, 1, 1.0}, {3, 3, 1, 4.0}, {1, 2, 1, 0.5}};
    // Jobs 0 and 2 are called once per entry, to count and then to place it; jobs 1 and 3 are
    // called once, after each of those passes. Both passes must supply the same entries per
    // bucket, since the counts decide where entries go.
    for (int job : {0, 1, 2, 3}) {
        if (job == 1 || job == 3) {
            quad_bucket_build(job, n, 0, 0, 0, 0.0, total, counters.data(), links.data(), first.data(), second.data(),
                              values.data());
            continue;
        }
        for (const E& e : es)
            quad_bucket_build(job, n, e.bucket, e.i, e.j, e.v, total, counters.data(), links.data(), first.data(),
                              second.data(), values.data());
    }
    EXPECT_EQ(total, 3);
    // After job 3 the counters serve as list heads: bucket 1 starts at node 1, bucket 2 is empty
    // and holds 0, and bucket 3 starts at node 3.
    EXPECT_EQ(counters, (std::vector<int32_t>{1, 0, 3}));
    EXPECT_EQ(std::vector<int32_t>(links.begin(), links.begin() + 3), (std::vector<int32_t>{2, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(second.begin(), second.begin() + 3), (std::vector<int32_t>{1, 2, 1}));
    // The two entries for partner 2 and function 1 merge into 1.0 + 0.5 = 1.5, so four inputs
    // leave three nodes.
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 3), (std::vector<double>{1.5, 2.0, 4.0}));
}

TEST_F(Packing, QuadBucketKeyDoesNotWrapPastInt32) {
    // (j - 1) * n - 1 + i passes 2^31 for the first entry, not the second.
    int32_t n = 1000000, total = 0;
    std::vector<int32_t> counters(n, 0), links(2), first(2), second(2);
    std::vector<double> values(2);
    // The counting pass needs just the bucket number, so the other entry arguments are zero here.
    quad_bucket_build(0, n, 1, 0, 0, 0.0, total, counters.data(), links.data(), first.data(), second.data(),
                      values.data());
    quad_bucket_build(0, n, 1, 0, 0, 0.0, total, counters.data(), links.data(), first.data(), second.data(),
                      values.data());
    quad_bucket_build(1, n, 0, 0, 0, 0.0, total, counters.data(), links.data(), first.data(), second.data(),
                      values.data());
    quad_bucket_build(2, n, 1, 5, 3000, 1.0, total, counters.data(), links.data(), first.data(), second.data(),
                      values.data());
    quad_bucket_build(2, n, 1, 4, 2148, 2.0, total, counters.data(), links.data(), first.data(), second.data(),
                      values.data());
    quad_bucket_build(3, n, 0, 0, 0, 0.0, total, counters.data(), links.data(), first.data(), second.data(),
                      values.data());
    // The keys are 2999 * 1000000 + 4 = 2999000004 and 2147 * 1000000 + 3 = 2147000003. In 32 bits
    // the first would turn negative and sort ahead, so seeing 2148 first shows that the key is
    // wide enough.
    EXPECT_EQ(second[0], 2148);
    EXPECT_EQ(second[1], 3000);
    EXPECT_EQ(counters[0], 1);
    EXPECT_EQ(counters[1], 0);
}

TEST_F(Packing, SortsOrderKeysAndCarryCompanions) {
    std::vector<int32_t> key, c1, c2;
    std::vector<double> val;
    for (int32_t k = 0; k < 3000; ++k) {
        // Every fifth key is 7 and the rest lie in 0..100, so the sorts must cope with long runs
        // of equal keys.
        key.push_back(k % 5 == 0 ? 7 : (k * 7919) % 101);
        c1.push_back(k);
        c2.push_back(-k);
        val.push_back(k);
    }
    std::vector<std::pair<int32_t, double>> want;
    for (size_t k = 0; k < key.size(); ++k) want.push_back({key[k], val[k]});
    auto k2 = key;
    auto v2 = val;
    // The range is 1-based and inclusive, hence 1 and the size. Copies are sorted so that the
    // original arrays remain for the second sort.
    quicksort_key_val(1, static_cast<int32_t>(k2.size()), k2.data(), v2.data());
    EXPECT_TRUE(std::is_sorted(k2.begin(), k2.end()));
    std::vector<std::pair<int32_t, double>> got;
    for (size_t k = 0; k < k2.size(); ++k) got.push_back({k2[k], v2[k]});
    // Pairs with equal keys may come out in any order, so both sides are put in the same full
    // order before they are compared.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    quicksort_key3_val(1, static_cast<int32_t>(key.size()), key.data(), c1.data(), c2.data(), val.data());
    EXPECT_TRUE(std::is_sorted(key.begin(), key.end()));
    for (size_t k = 0; k < key.size(); ++k) {
        // c1 holds the original position, so its negative in c2 and its equal in val show that the
        // companions moved together.
        EXPECT_EQ(c2[k], -c1[k]);
        EXPECT_EQ(val[k], c1[k]);
    }
    int32_t a = 1, b = 2;
    swap_int(a, b);
    EXPECT_EQ(a * 10 + b, 21);
}

TEST_F(Packing, NearestIntegerCheck) {
    struct Case {
        double x, nearest;
        int32_t flag;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The nearest integer is set even
    // when the flag is 0, as 7.4 gives 7. The flag is 1 only for the two values within 1e-6 of an
    // integer.
    const Case cases[] = {{2.0000001, 2, 1}, {2.5, 3, 0}, {-2.5, -3, 0}, {-0.0000004, 0, 1}, {7.4, 7, 0}};
    for (const Case& c : cases) {
        int32_t flag = -1;
        double nearest = -99;
        nearest_int_check(c.x, flag, nearest);
        EXPECT_EQ(nearest, c.nearest) << c.x;
        EXPECT_EQ(flag, c.flag) << c.x;
    }
}

TEST_F(Packing, SortedListInsertKeepsOrderAndRefusesRepeats) {
    std::vector<int32_t> heads{0, 0}, next(6, -1), keys(6, 0);
    int32_t node = 1;
    std::vector<int32_t> codes;
    for (int32_t k : {5, 2, 8, 5, 6, 1}) {
        int32_t code = -1;
        sorted_list_insert(2, k, node, heads.data(), next.data(), keys.data(), code);
        codes.push_back(code);
        // The key is stored after the call, and the node number moves on only when the insert
        // succeeded. The repeated 5 returns 10 and uses no node, so node 4 goes to key 6.
        if (code == 0) keys[node++ - 1] = k;
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0, 10, 0, 0}));
    EXPECT_EQ(heads[0], 0);
    std::vector<int32_t> walk;
    // The walk goes through nodes 5, 2, 1, 4, 3: the order lives in the links alone, while the
    // keys stay where they were stored.
    for (int32_t p = heads[1]; p != 0; p = next[p - 1]) walk.push_back(keys[p - 1]);
    EXPECT_EQ(walk, (std::vector<int32_t>{1, 2, 5, 6, 8}));
}

TEST_F(Packing, PatternDisplayAndPivotTolerance) {
    // Column 2 has equal start and end pointers, so it is empty and gets no line in the listing.
    // The total of 3 agrees with the last pointer minus 1.
    const std::vector<int32_t> ptr{1, 3, 3, 4}, rows{1, 3, 3};
    int32_t n = 3;
    set_output_level(3);
    ReportUnit rep("dishxp");
    EXPECT_EQ(stdout_of([&] { dishxp(n, ptr.data(), rows.data()); }), "");
    EXPECT_EQ(rep.text(),
              "dishxp: Number of nonzero in [Hx]          3\n"
              "(    1)       1       3\n"
              "(    3)       3\n");
    const double eps = 1e-12;
    EXPECT_EQ(stdout_of([&] { CHPRM(&eps, 2); }), "CHPRM: eps =  1.000e-12\n");
    // A null pointer prints nothing here and leaves the stored tolerance as it was, which the next
    // check confirms.
    EXPECT_EQ(stdout_of([&] { CHPRM(nullptr, 1); }), "");
    EXPECT_EQ(chprm_tolerance(), 1e-12);
}

}  // namespace
