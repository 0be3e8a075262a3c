// Convexity test of the quadratic objective and its assembly in LP columns.
#include <gtest/gtest.h>

#include <string>

#include "simplex/sx_param.h"
#include "store_fixture.h"

namespace {

struct ConvexTest : StoreTest {
    SxParam sxp;
    int x = -1, y = -1;
    void SetUp() override {
        StoreTest::SetUp();
        eng->sxParam_ = &sxp;
        x = var(-5, 5);
        y = var(-5, 5);
        eng->nodeCol_[x] = 0;
        eng->nodeCol_[y] = 1;
        eng->nColAux_ = 4;
    }
    int square(int v, double c = 1.0, double a = 1.0, double b = 0.0) {
        return unary(2, v, a, b, 2, 0.0, c);
    }
    void objective(int node, double scale = 1.0) {
        eng->rowNode_.clear();
        eng->rowNode_.push(node);
        eng->objRowScale_ = scale;
    }
};

TEST_F(ConvexTest, DefiniteFormKeepsEveryTerm) {
    GlobalNodeEngine& g = e();
    const int sx2 = square(x), sy2 = square(y), pxy = bil(x, y);
    objective(sum({sx2, sy2, pxy}, {2.0, 3.0, 1.0}));
    EXPECT_EQ(g.collectConvexTerms(0), 2);  // squares only
    EXPECT_EQ(g.nBilinear_, 0);
    EXPECT_EQ(g.collectConvexTerms(2), 3);
    EXPECT_EQ(g.nBilinear_, 1);
    EXPECT_EQ(g.convexTerms2_.count, 3);
    EXPECT_EQ(g.convexMark_[pxy], 1);
    g.buildQuadraticObjective();
    ASSERT_EQ(g.qVal_.count, 3);
    ASSERT_EQ(g.qRow_.count, 3);
    const double want[3][3] = {{0, 0, 4}, {1, 1, 6}, {0, 1, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.qRow_[k], want[k][0]) << k;
        EXPECT_EQ(g.qCol_[k], want[k][1]) << k;
        EXPECT_EQ(g.qVal_[k], want[k][2]) << k;
    }
    EXPECT_EQ(g.linObjCol_.count, 0);
    EXPECT_EQ(g.qObjConst_, 0);
    // Modes above 2 run as mode 2 (test and product entries alike).
    EXPECT_EQ(g.collectConvexTerms(3), 3);
    EXPECT_EQ(g.nBilinear_, 1);
}

TEST_F(ConvexTest, RareOperandDropsTheProduct) {
    GlobalNodeEngine& g = e();
    const int pxy = bil(x, y), sx2 = square(x);
    objective(sum({pxy, sx2}, {1.0, 1.0}));
    EXPECT_EQ(g.collectConvexTerms(2), 1);
    EXPECT_EQ(g.nBilinear_, 0);
    EXPECT_EQ(g.convexMark_[pxy], 0);
    ASSERT_EQ(g.convexTerms_.count, 1);
    EXPECT_EQ(g.convexTerms_[0], sx2);
    // The dropped product goes to the linear part through its own column.
    g.nodeCol_[pxy] = 3;
    g.buildQuadraticObjective();
    ASSERT_EQ(g.qVal_.count, 1);
    EXPECT_EQ(g.qRow_.count, 0);
    EXPECT_EQ(g.qCol_[0], 0);
    EXPECT_EQ(g.qVal_[0], 2);
    ASSERT_EQ(g.linObjCol_.count, 1);
    EXPECT_EQ(g.linObjCol_[0], 3);
    EXPECT_EQ(g.linObjVal_[0], 1);
}

TEST_F(ConvexTest, IndefiniteFormFailsWithItsTrace) {
    GlobalNodeEngine& g = e();
    const int sx2 = square(x), sy2 = square(y), pxy = bil(x, y);
    objective(sum({sx2, sy2, pxy}, {1.0, 1.0, -4.0}));
    sxp.print_mode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.collectConvexTerms(2), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("|eis0, d=2, nz=4, qv=3(1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("|eis1="), std::string::npos);
    EXPECT_NE(out.find("|eis2="), std::string::npos);
    const size_t ev = out.find(", ev.r=");
    ASSERT_NE(ev, std::string::npos) << out;
    EXPECT_EQ(std::stod(out.substr(ev + 7)), -1.0);
    EXPECT_EQ(out.substr(out.size() - 4), "[2]\n");
    // The retry without products keeps the squares.
    sxp.print_mode = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.collectConvexTerms(0), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ConvexTest, CandidatesAndExclusiveTerms) {
    GlobalNodeEngine& g = e();
    // A square with a negative coefficient under s = 1 is no candidate; under
    // s = -1 (maximisation) it is.
    const int sx2 = square(x, 1.0), sy2 = square(y, 2.0);
    objective(sum({sx2, sy2}, {-1.0, 1.0}));
    EXPECT_EQ(g.collectConvexTerms(2), 1);
    EXPECT_EQ(g.convexTerms_[0], sy2);
    g.objRowScale_ = -1.0;
    EXPECT_EQ(g.collectConvexTerms(2), 1);
    EXPECT_EQ(g.convexTerms_[0], sx2);
    // A square also used by a row is a candidate but not an exclusive one.
    g.objRowScale_ = 1.0;
    const int row = sum({sy2, x}, {1.0, 1.0});
    g.rowNode_.push(row);
    g.nodeRow_[row] = 1;
    EXPECT_EQ(g.collectConvexTerms(2), 1);
    EXPECT_EQ(g.convexTerms2_.count, 0);
    // A single-node objective: a candidate; exclusive only without roots.
    objective(sy2);
    EXPECT_EQ(g.collectConvexTerms(0), 1);
    EXPECT_EQ(g.convexTerms2_.count, 1);
    g.rowNode_.push(row);
    EXPECT_EQ(g.collectConvexTerms(0), 1);
    EXPECT_EQ(g.convexTerms2_.count, 0);
    // No candidate at all.
    objective(x);
    EXPECT_EQ(g.collectConvexTerms(2), 0);
}

TEST_F(ConvexTest, ShiftedSquareAndScale) {
    GlobalNodeEngine& g = e();
    // (x + 1)^2: diagonal 2, linear 2, constant 1.
    objective(sum({square(x, 1.0, 1.0, 1.0)}, {1.0}));
    EXPECT_EQ(g.collectConvexTerms(2), 1);
    g.buildQuadraticObjective();
    ASSERT_EQ(g.qVal_.count, 1);
    EXPECT_EQ(g.qCol_[0], 0);
    EXPECT_EQ(g.qVal_[0], 2);
    ASSERT_EQ(g.linObjCol_.count, 1);
    EXPECT_EQ(g.linObjVal_[0], 2);
    EXPECT_EQ(g.qObjConst_, 1);
    // 3*(2y - 1)^2 + 5 + y with objective scale 2 and constant 0.5:
    // diagonal 2*2*3*4, linear from the square and y's own column.
    const int s = square(y, 3.0, 2.0, -1.0);
    objective(sum({s, y}, {1.0, 1.0}, 5.0), 2.0);
    g.objRowConst_ = 0.5;
    EXPECT_EQ(g.collectConvexTerms(2), 1);
    g.buildQuadraticObjective();
    ASSERT_EQ(g.qVal_.count, 1);
    EXPECT_EQ(g.qCol_[0], 1);
    EXPECT_EQ(g.qVal_[0], 48);
    ASSERT_EQ(g.linObjCol_.count, 1);
    EXPECT_EQ(g.linObjCol_[0], 1);
    EXPECT_EQ(g.linObjVal_[0], 2 * 2 * 3 * 2 * -1.0 + 2);
    EXPECT_EQ(g.qObjConst_, 5 * 2 + 0.5 + 2 * 3 * 1);
}

TEST_F(ConvexTest, CancellingProductsAndMatrixLimit) {
    GlobalNodeEngine& g = e();
    // x*y and y*x with opposite coefficients cancel to no entry.
    const int p = bil(x, y), q = bil(y, x);
    objective(sum({square(x), square(y), p, q}, {1.0, 1.0, 1.0, -1.0}));
    EXPECT_EQ(g.collectConvexTerms(2), 4);
    g.buildQuadraticObjective();
    EXPECT_EQ(g.qVal_.count, 2);
    // A matrix that cannot be had answers -1 instead of ending the run.
    GlobalNodeEngine::setConvexMatrixByteLimit(16);
    EXPECT_EQ(g.collectConvexTerms(2), -1);
    GlobalNodeEngine::setConvexMatrixByteLimit(-1);
    EXPECT_EQ(g.collectConvexTerms(2), 4);
}

}  // namespace
