// The semidefinite data of a system over hand-built matrix records: the
// element structure, constants with the right-hand side, the entry list of
// an evaluation (sorting, fixed variables, constant entries), the
// nonlinear switch, the extended-Hessian items and the count checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "expr/ef.h"
#include "expr/pg.h"
#include "kelvo/data_pool.h"
#include "model/sdp_data.h"
#include "support/runtime_pools.h"

namespace {

// A function node at tape position f (its order), or a constant.
PGExpr* function_node(int f) {
    PGExpr* e = new PGExprEntity(0.0);
    e->order = f;
    return e;
}
PGExpr* constant_node(double v) { return new PGExprEntity(v); }

// [[f0, c], [c, f1]] - r I with function numbers 0 and 1 (AD variables 2).
SdpMatrix* two_by_two(double c, double r, int index = 7) {
    auto* m = new SdpMatrix;
    m->setDimension(2);
    m->placeEntry(0, 0, function_node(0));
    m->placeEntry(0, 1, constant_node(c));
    m->placeEntry(1, 1, function_node(1));
    m->setIndex(index);
    m->setRhs(r);
    return m;
}

// Set-up as the AD engine runs it: both functions linear, no constant term.
void set_up(SDPData& d) {
    d.setupStr(2);
    d.set_aConst(0, 0.0, 1);
    d.set_aConst(2, 0.0, 1);
    d.spreadConstants();
}

// Inside a death test: standard output (where the stop messages go) to
// standard error.
void out_to_err() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

struct Entries {
    std::vector<int> var, row, col;
    std::vector<double> val;
};

Entries entries(const SDPData& d) {
    Entries e;
    const int n = d.getNgelem();
    e.var.resize(n);
    e.row.resize(n);
    e.col.resize(n);
    e.val.resize(n);
    d.getVind(n, e.var.data());
    d.getElems(n, e.row.data(), e.col.data(), e.val.data());
    return e;
}

class SdpData : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        create_ef_singletons();
    }
    // The singletons go with the test: left alive, the next fixture that
    // makes its own set would orphan them.
    void TearDown() override {
        SDPData::setNonlinearMode(0, nullptr);
        delete_ef_singletons();
        RuntimePools::TearDown();
    }
};

TEST_F(SdpData, ElementsCarryTheRightHandSideOnTheDiagonal) {
    SDPData d;
    d.addMatrix(two_by_two(1.0, 2.5));
    // A matrix never entered is not part of the data.
    d.addMatrix(new SdpMatrix);
    set_up(d);
    EXPECT_EQ(d.getNmat(), 1);
    ASSERT_EQ(d.getLenstr(), 3);
    EXPECT_EQ(d.getStrOrder(0), 0);
    EXPECT_EQ(d.getStrOrder(1), -1);
    EXPECT_EQ(d.getStrOrder(2), 1);
    EXPECT_DOUBLE_EQ(d.getMatRhs(0), 2.5);
    const double y[2] = {4.0, 6.0};
    d.evalElements(y);
    std::vector<int> r(3), c(3);
    std::vector<double> v(3);
    d.getVElems(3, r.data(), c.data(), v.data());
    EXPECT_EQ(r, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(c, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(v, (std::vector<double>{1.5, 1.0, 3.5}));
    const char* name = nullptr;
    const char* word = nullptr;
    double value = 0.0;
    d.get_Name_Val_Type(1, &name, &value, &word);
    EXPECT_STREQ(word, "CONSTANT");
    d.get_Name_Val_Type(2, &name, &value, &word);
    EXPECT_STREQ(word, "LINEAR");
}

TEST_F(SdpData, EntriesSortedByVariableWithConstantsLast) {
    SDPData d;
    d.addMatrix(two_by_two(1.0, 2.0));
    set_up(d);
    d.initEvalWork(0);
    // f1 depends on x2 (variable 3) and on x0 (variable 1), f0 on x0.
    d.addXhTerms(3, 2, 3 + 1, 5.0);
    d.addXhTerms(3, 0, 3 + 1, 6.0);
    d.addXhTerms(3, 0, 3 + 0, 1.0);
    d.storeXh(0);
    const Entries e = entries(d);
    EXPECT_EQ(e.var, (std::vector<int>{1, 1, 3, 0, 0, 0}));
    EXPECT_EQ(d.hasEntry(3), 1);
    EXPECT_EQ(d.hasEntry(2), 0);
    // Constant entries: the diagonal carries -r, the off-diagonal 1.
    std::vector<double> constants(e.val.begin() + 3, e.val.end());
    std::sort(constants.begin(), constants.end());
    EXPECT_EQ(constants, (std::vector<double>{-2.0, -2.0, 1.0}));
    int dims[1], heads[2];
    d.matSizeAndHeader(1, dims, heads);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(heads[0], 1);
    EXPECT_EQ(heads[1], 7);
}

TEST_F(SdpData, FixedVariableFoldsIntoTheConstantEntry) {
    SDPData d;
    d.addMatrix(two_by_two(1.0, 2.0));
    d.setFixedValue(1, 0.5);
    set_up(d);
    d.initEvalWork(0);
    d.addXhTerms(2, 0, 2, 1.0);
    d.addXhTerms(2, 1, 3, 4.0);  // f1 = 4 x1 with x1 fixed at 0.5: shift 2
    d.storeXh(0);
    const Entries e = entries(d);
    // No entry of variable 2; (2, 2) has -2 + 2 = 0.0 and so no constant entry.
    EXPECT_EQ(e.var, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(e.row, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(d.hasEntry(2), 0);
}

TEST_F(SdpData, NonlinearSwitchDropsAndRestoresConstantEntries) {
    SDPData d;
    d.addMatrix(two_by_two(1.0, 2.0));
    set_up(d);
    d.initEvalWork(0);
    d.addXhTerms(2, 0, 2, 1.0);
    d.addXhTerms(2, 1, 3, 1.0);
    d.storeXh(0);
    EXPECT_EQ(d.getNgelem(), 5);
    SDPData::setNonlinearMode(1, &d);
    EXPECT_EQ(entries(d).var, (std::vector<int>{1, 2}));
    SDPData::setNonlinearMode(0, &d);
    EXPECT_EQ(entries(d).var, (std::vector<int>{1, 2, 0, 0, 0}));
}

TEST_F(SdpData, ExtendedHessianItemsLiveWithTheData) {
    DataPool* pool = DataPool::instance();
    std::vector<double> zz(4, 0.0);
    int nblk = 1;
    std::vector<int> adim{2};
    pool->addDoubleArray("zz", zz.data(), 4, __FILE__, __LINE__);
    pool->addIntRef("nblk", &nblk, __FILE__, __LINE__);
    pool->addIntArray("adim", adim.data(), 1, __FILE__, __LINE__);
    {
        SDPData d;
        d.addMatrix(two_by_two(1.0, 2.0));
        set_up(d);
        d.initEvalWork(1);
        d.addXhTerms(2, 0, 2, 1.0);
        // A Z entry of exactly 0.0 keeps the pair.
        d.addXhEntry(0, 1, 0.0);
        d.addXhEntry(1, 1, 3.0);
        d.storeXh(1);
        ASSERT_TRUE(pool->exists("nexh"));
        EXPECT_EQ(*pool->get("nexh", __FILE__, __LINE__)->intValue(), 2);
        const int* r = pool->get("xhrow", __FILE__, __LINE__)->intArray();
        const int* c = pool->get("xhcol", __FILE__, __LINE__)->intArray();
        EXPECT_EQ(std::vector<int>(r, r + 2), (std::vector<int>{2, 2}));
        EXPECT_EQ(std::vector<int>(c, c + 2), (std::vector<int>{1, 2}));
        // A later evaluation with another number of pairs stops.
        d.initEvalWork(1);
        d.addXhEntry(0, 0, 1.0);
        EXPECT_EXIT((out_to_err(), d.storeXh(1)), ::testing::ExitedWithCode(1), "Impossible");
    }
    EXPECT_FALSE(pool->exists("nexh"));
    EXPECT_FALSE(pool->exists("xhval"));
    for (const char* name : {"zz", "nblk", "adim"}) pool->remove(name, __FILE__, __LINE__);
}

TEST_F(SdpData, CountChecksAndNeverEnteredMatrixStop) {
    SDPData d;
    d.addMatrix(two_by_two(1.0, 2.0));
    set_up(d);
    d.initEvalWork(0);
    d.storeXh(0);
    int r[8], c[8];
    double v[8];
    EXPECT_EXIT((out_to_err(), d.getElems(2, r, c, v)), ::testing::ExitedWithCode(1), "getElems: nme = 2, ngelem = 3");
    EXPECT_EXIT((out_to_err(), d.getStrOrder(3)), ::testing::ExitedWithCode(1), "getStrOrder:: i = 3 \\(lenstr = 3\\)");
    SdpMatrix never;
    int count = 0;
    std::vector<int> a, b, o;
    std::vector<double> k;
    std::vector<const char*> n;
    EXPECT_EXIT((out_to_err(), never.setupElems(0, count, a, b, o, k, n)), ::testing::ExitedWithCode(1),
                "Try to setup Matrix that is not entried as SDP constraint");
}

}  // namespace
