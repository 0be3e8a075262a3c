// Node engine object, operator table and operand layout, status tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "simplex/bb_node.h"
#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

namespace {

// A small graph written straight into the family tables.
struct GraphFixture : ::testing::Test {
    // The engine keeps pointers to these two objects, so they stand before eng and are destroyed
    // after it.
    MipDat mip;
    SxAD sx;
    std::unique_ptr<GlobalNodeEngine> eng;

    void SetUp() override {
        mip.sx_ = &sx;
        eng.reset(new GlobalNodeEngine(&mip));
    }
    // Only code, slot and value are pushed. The bound tables stay empty, so tests using these
    // nodes must not read bounds by node index. The result is the new node's index.
    int addNode(int code, int slot, double value = 0.0) {
        eng->opcode_.push(code);
        eng->opSlot_.push(slot);
        eng->value_.push(value);
        return eng->opcode_.count - 1;
    }
};

TEST(OperatorTable, NamesAndPredicates) {
    // Gaps in the code range and codes outside it give "?", so the lookup can be used on unchecked
    // codes.
    EXPECT_STREQ(OperatorNameTable(60), "?");
    EXPECT_STREQ(OperatorNameTable(75), "?");
    EXPECT_STREQ(OperatorNameTable(-1), "?");
    EXPECT_STREQ(OperatorNameTable(69), "jn3");
    EXPECT_STREQ(OperatorNameTable(61), "external");
    EXPECT_STREQ(OperatorNameTable(64), "VLP");
    EXPECT_STREQ(OperatorNameTable(0), "const");
    EXPECT_STREQ(OperatorNameTable(74), "EPD");
    EXPECT_STREQ(OperatorNameTable(44), "asinh");
    // Only the parity of the exponent matters, so -4 qualifies. Code 3 takes a real exponent and
    // does not qualify even for 2.
    EXPECT_EQ(isEvenIntegerPower(2, -4), 1);
    EXPECT_EQ(isEvenIntegerPower(2, 3), 0);
    EXPECT_EQ(isEvenIntegerPower(3, 2), 0);
    for (int c : {2, 3, 70, 8, 17, 26, 49, 54, 56, 57, 64, 68, 65}) EXPECT_EQ(isUnaryOperator(c), 1) << c;
    for (int c : {0, 1, 4, 7, 18, 25, 50, 55, 59, 66, 75}) EXPECT_EQ(isUnaryOperator(c), 0) << c;
    for (int c : {52, 53, 59}) EXPECT_EQ(isSelectOperator(c), 1);
    EXPECT_EQ(isSelectOperator(19), 0);
}

TEST_F(GraphFixture, OperandsByFamily) {
    GlobalNodeEngine& e = *eng;
    e.s1Arg_.push(11);
    e.unArg_.push(12);
    e.sumTerms_.init(1, 20, 4);
    e.sumTerms_.appendGrow(0, 3, 2.0);
    e.sumTerms_.appendGrow(0, 4, -1.0);
    e.bilArgs_.init(1, 20, 4);
    e.bilArgs_.appendGrow(0, 5);
    e.bilArgs_.appendGrow(0, 6);
    e.prdFactors_.init(1, 20, 4);
    // The 2 stored with the factor is not an operand: the product still reports one.
    e.prdFactors_.appendGrow(0, 7, 2);
    // Two-operand families start at 2 * slot, so the leading zeros fill slot 0 and slot 1 reads
    // entries 2 and 3. The offsets 10, 20 and 30 show which table an answer came from.
    for (int v : {0, 0, 21, 22}) e.divArgs_.push(v), e.powArgs_.push(v + 10), e.minArgs_.push(v + 20),
        e.maxArgs_.push(v + 30);
    // Junctions use three entries per slot, so slot 1 starts at index 3.
    for (int v : {0, 0, 0, 41, 42, 43}) e.jn2Args_.push(v);

    struct Case {
        int code, slot, count;
        int first[3];
    } cases[] = {
        {65, 0, 1, {11}},          {8, 0, 1, {12}},           {2, 0, 1, {12}},
        {4, 0, 2, {3, 4}},         {66, 0, 2, {5, 6}},        {67, 0, 2, {5, 6}},
        {7, 0, 1, {7}},            {6, 1, 2, {21, 22}},       {19, 1, 2, {31, 32}},
        {52, 1, 2, {41, 42}},      {53, 1, 2, {51, 52}},      {59, 1, 3, {41, 42, 43}},
        {0, 0, 0, {}},             {18, 0, 0, {}},            {65, -1, 0, {}},
        {4, -1, 0, {}},            {59, -2, 0, {}},           {75, -1, 0, {}},
    };
    // Capturing the output proves at the end that none of these lookups printed a message. Code 75
    // passes here only because its slot is -1.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        const int node = addNode(c.code, c.slot);
        // Both outputs start with wrong values, so a call that leaves one of them unset is
        // noticed.
        int count = -5;
        const int* ops = reinterpret_cast<const int*>(&count);
        e.getOperands(node, count, ops);
        ASSERT_EQ(count, c.count) << "code " << c.code << " slot " << c.slot;
        if (c.count == 0) {
            EXPECT_EQ(ops, nullptr);
            continue;
        }
        for (int k = 0; k < c.count; ++k) EXPECT_EQ(ops[k], c.first[k]) << "code " << c.code;
    }
    int count = -5;
    const int* ops = &count;
    e.getOperands(-1, count, ops);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ops, nullptr);
    // The node count is one past the last valid index and must be treated like -1.
    e.getOperands(e.nodeCount(), count, ops);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GraphFixture, UndefinedOperatorIsFatal) {
    const int node = addNode(75, 0);
    // The message goes to standard output, but the death test matches standard error, so the child
    // redirects the one to the other. Flushing first keeps older buffered text out of the match.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            int count = 0;
            const int* ops = nullptr;
            eng->getOperands(node, count, ops);
        },
        ::testing::ExitedWithCode(1),
        "<<GLOBAL 1>> unknown operator for GLOBAL module appeared\\.\n");
}

TEST_F(GraphFixture, SelectionArgumentsAndJunctionBranch) {
    GlobalNodeEngine& e = *eng;
    const int x = addNode(1, -1, 0.0);
    const int y = addNode(1, -1, 2.0);
    // Junction slot 1: condition x with c0 = 2, d0 set per case.
    for (int v : {0, 0, 0, x, y, y}) e.jn2Args_.push(v);
    for (double c : {0.0, 0.0, 0.0, 2.0, 3.0, 4.0}) e.jn2Coef_.push(c);
    // From index 3 on, slot 1 holds the condition 2x + 0, then 3y + 5 for branch 1 and 4y + 6 for
    // branch 2.
    for (double d : {0.0, 0.0, 0.0, 0.0, 5.0, 6.0}) e.jn2Offset_.push(d);
    const int j = addNode(59, 1);
    int op = -1;
    double c = 0, d = 0;
    // Position 2 of slot 1 is entry 3 * 1 + 2 = 5, which holds y, 4 and 6.
    e.junctionArgument(j, 2, op, c, d);
    EXPECT_EQ(op, y);
    EXPECT_EQ(c, 4.0);
    EXPECT_EQ(d, 6.0);
    EXPECT_EQ(e.junctionBranch(j), 1);  // 2*0 + 0 = 0
    e.jn2Offset_[3] = -1e-300;
    // The condition is compared with zero without a tolerance: -1e-300 already selects branch 2.
    EXPECT_EQ(e.junctionBranch(j), 2);
    e.value_[x] = 1.5;
    e.jn2Offset_[3] = -3.0;
    // 2 * 1.5 - 3 is exactly 0, and zero belongs to branch 1.
    EXPECT_EQ(e.junctionBranch(j), 1);

    for (int v : {x, y}) e.minArgs_.push(v);
    for (double v : {-1.0, 0.5}) e.minArgCoef_.push(v);
    for (double v : {7.0, 8.0}) e.minArgOffset_.push(v);
    const int m = addNode(52, 0);
    int a0 = -1, a1 = -1;
    double c0 = 0, d0 = 0, c1 = 0, d1 = 0;
    e.selectOperands(m, a0, a1);
    EXPECT_EQ(a0, x);
    EXPECT_EQ(a1, y);
    e.selectArguments(m, a0, c0, d0, a1, c1, d1);
    EXPECT_EQ(c0, -1.0);
    EXPECT_EQ(d0, 7.0);
    EXPECT_EQ(c1, 0.5);
    EXPECT_EQ(d1, 8.0);

    const SxVec<int>* nodes = nullptr;
    const SxVec<int>* args = nullptr;
    const SxVec<double>* coef = nullptr;
    const SxVec<double>* off = nullptr;
    int arity = -1;
    e.operatorAuxArrays(8, nodes, args, coef, off, arity);
    EXPECT_EQ(args, nullptr);
    // An operator without such tables leaves arity as the caller set it, so the caller must give
    // it a start value.
    EXPECT_EQ(arity, -1);
    e.operatorAuxArrays(59, nodes, args, coef, off, arity);
    // The pointers refer to the engine's own vectors, not to copies, so writing to those vectors
    // is seen through them.
    EXPECT_EQ(nodes, &e.jn2Node_);
    EXPECT_EQ(args, &e.jn2Args_);
    EXPECT_EQ(arity, 3);
    e.operatorAuxArrays(19, nodes, args, coef, off, arity);
    EXPECT_EQ(off, &e.powArgOffset_);
    EXPECT_EQ(arity, 2);
}

TEST_F(GraphFixture, EvalWithDerivativeReadsSlotParameters) {
    GlobalNodeEngine& e = *eng;
    // The nodes with slot 0 share it, and the code decides which parameter is read: code 2 the
    // integer exponent 3, code 3 the real exponent 0.5.
    e.unIntParam_.push(3);
    e.unRealParam_.push(0.5);
    const int pi = addNode(2, 0);
    const int pd = addNode(3, 0);
    const int ce = addNode(56, 0);
    const int nos = addNode(2, -1);
    double v = -7, d = -7;
    EXPECT_EQ(e.evalWithDerivative(pi, 2.0, v, d), 0);
    EXPECT_EQ(v, 8.0);
    // The derivative of x^3 at 2 is 3 * 4 = 12; below, that of x^0.5 at 4 is 0.5 / 2 = 0.25.
    EXPECT_EQ(d, 12.0);
    EXPECT_EQ(e.evalWithDerivative(pd, 4.0, v, d), 0);
    EXPECT_EQ(v, 2.0);
    EXPECT_EQ(d, 0.25);
    // Refused evaluations return -9 and must leave both outputs alone, which the preset -7 makes
    // visible.
    v = d = -7;
    EXPECT_EQ(e.evalWithDerivative(ce, 2.5, v, d), -9);
    EXPECT_EQ(e.evalWithDerivative(nos, 2.5, v, d), -9);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(d, -7);
}

TEST_F(GraphFixture, ConstructionAndCopy) {
    GlobalNodeEngine& src = *eng;
    EXPECT_EQ(src.sx_, &sx);
    EXPECT_EQ(src.ownsSx_, 0);
    EXPECT_EQ(src.objNode_, -9);
    EXPECT_EQ(src.curLower_, &src.lower_);
    src.opcode_.push(1);
    src.lower_.push(1.0);
    src.upper_.push(2.0);
    src.boundClass_.push(10);
    // The second bound set differs from the first in its values and class, so a pointer to the
    // wrong set shows up.
    src.altLower_.push(1.5);
    src.altUpper_.push(1.75);
    src.altBoundClass_.push(1);
    src.objScale_ = -1.0;
    src.selectBoundSet(2);
    // The selector is reduced to 0 or 1, so 2 also chooses the alternate set.
    EXPECT_EQ(src.boundSet_, 1);
    EXPECT_EQ(src.curLower_, &src.altLower_);

    GlobalNodeEngine copy(&mip);
    // The target starts with free nodes of its own. Copying must release that list, storage
    // included, and not merely set its count to 0.
    for (int v : {4, 5, 6}) copy.freeNodes_.push(v);
    copy.copyFrom(src);
    EXPECT_EQ(copy.freeNodes_.count, 0);
    EXPECT_EQ(copy.freeNodes_.data, nullptr);
    EXPECT_EQ(copy.freeNodes_.capacity, 0);
    EXPECT_EQ(copy.sx_, &sx);
    EXPECT_EQ(copy.ownsSx_, 0);
    EXPECT_EQ(copy.objScale_, -1.0);
    EXPECT_EQ(copy.boundSet_, 1);
    // The current-set pointers must be redirected into the copy. Taken over as they are, they
    // would still refer to the source's vectors and dangle once the source is gone.
    EXPECT_EQ(copy.curLower_, &copy.altLower_);
    ASSERT_EQ(copy.curLower_->count, 1);
    EXPECT_EQ((*copy.curLower_)[0], 1.5);
    EXPECT_EQ((*copy.curUpper_)[0], 1.75);
    EXPECT_EQ((*copy.curBoundClass_)[0], 1);
    EXPECT_EQ(copy.lower_[0], 1.0);

    copy.selectBoundSet(0);
    EXPECT_EQ(copy.curLower_, &copy.lower_);
    // Switching the copy back must not move the source's selection.
    EXPECT_EQ(src.curLower_, &src.altLower_);
    EXPECT_EQ(src.boundSet_, 1);
}

TEST(GlobalEngineSimplex, OwnedObjectFreedOnceBorrowedNever) {
    MipDat mip;
    SxAD borrowed;
    mip.sx_ = &borrowed;
    // The count of frees runs across engines, so the test compares differences from this start
    // value.
    const long base = GlobalNodeEngine::ownedSimplexFrees();
    {
        GlobalNodeEngine e(&mip);
        GlobalNodeEngine c(&mip);
        c.copyFrom(e);
    }
    EXPECT_EQ(GlobalNodeEngine::ownedSimplexFrees(), base);
    borrowed.setStatus(3);  // still alive

    // A copy that outlives the owner keeps the object valid.
    std::unique_ptr<GlobalNodeEngine> copy(new GlobalNodeEngine(&mip));
    {
        GlobalNodeEngine owner(&mip);
        owner.adoptSimplex(new SxAD);
        EXPECT_EQ(owner.ownsSx_, 1);
        copy->copyFrom(owner);
        EXPECT_EQ(copy->sx_, owner.sx_);
        // The flag names only the engine that adopted the object. A copy reports 0 but still keeps
        // the object alive.
        EXPECT_EQ(copy->ownsSx_, 0);
    }
    // The owner is gone, yet the copy still uses the object, so nothing has been freed.
    EXPECT_EQ(GlobalNodeEngine::ownedSimplexFrees(), base);
    copy->sx_->setStatus(-1);
    EXPECT_EQ(copy->sx_->status_, -1);
    copy.reset();
    // Dropping the last holder frees the object, exactly once.
    EXPECT_EQ(GlobalNodeEngine::ownedSimplexFrees(), base + 1);

    {
        GlobalNodeEngine owner(&mip);
        owner.adoptSimplex(new SxAD);
        // Here the copy is destroyed before the owner, the reverse of the case above, and there is
        // again one free.
        GlobalNodeEngine c(&mip);
        c.copyFrom(owner);
    }
    EXPECT_EQ(GlobalNodeEngine::ownedSimplexFrees(), base + 2);
}

TEST(StatusTests, Table) {
    MipDat mip;
    IpParam prm;
    mip.param_ = &prm;
    SxAD sx;
    for (int s : {-9, -70}) {
        sx.status_ = s;
        EXPECT_EQ(lpFailed(sx), 1) << s;
        EXPECT_TRUE(lp_failed(s));
    }
    // The status -1 stands for an empty problem, which is a result and not a failure of the
    // solver.
    for (int s : {-1, -80, 3}) {
        sx.status_ = s;
        EXPECT_EQ(lpFailed(sx), 0) << s;
        EXPECT_FALSE(lp_failed(s));
    }

    // Node tests without a node.
    EXPECT_EQ(nodeIsOptimal(nullptr), 0);
    EXPECT_EQ(nodeIsUnbounded(nullptr), 0);
    EXPECT_EQ(nodeIsSolved(nullptr), 0);
    EXPECT_EQ(nodeIsSolvedClean(nullptr), 0);
    EXPECT_FALSE(node_optimal(nullptr));
    EXPECT_FALSE(node_integral(nullptr));
    // The cutoff is switched on so that the 0 comes from the missing node and not from the switch.
    mip.cutoffOn_ = 1;
    EXPECT_EQ(mip.cutoffPrunes(nullptr), 0);

    struct NodeCase {
        // Status 3 is optimal and -2 unbounded, and either counts as solved. A solved node is
        // clean only if its list of fractional variables is empty.
        int status, violated, optimal, unbounded, solved, clean;
    } nodeCases[] = {
        {3, 0, 1, 0, 1, 1}, {3, 2, 1, 0, 1, 0}, {-2, 0, 0, 1, 1, 1},
        {-2, 1, 0, 1, 1, 0}, {4, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0},
    };
    for (const NodeCase& c : nodeCases) {
        BranchAndBoundNode n(&mip);
        n.status = c.status;
        for (int k = 0; k < c.violated; ++k) n.fractional.push(k);
        EXPECT_EQ(nodeIsOptimal(&n), c.optimal) << c.status;
        EXPECT_EQ(nodeIsUnbounded(&n), c.unbounded) << c.status;
        EXPECT_EQ(nodeIsSolved(&n), c.solved) << c.status;
        EXPECT_EQ(nodeIsSolvedClean(&n), c.clean) << c.status;
        EXPECT_EQ(node_optimal(&n), c.optimal == 1);
        EXPECT_EQ(node_integral(&n), c.clean == 1);
    }

    struct CutCase {
        int on, status;
        // A node is cut when its bound is at or above the cutoff, so equality at 5.0 prunes and a
        // cutoff of 5.5 does not. An unbounded node is kept, whatever its bound field says.
        double cutoff, bound;
        int prunes;
    } cutCases[] = {
        {1, 3, 5.0, 5.0, 1}, {1, 3, 4.0, 5.0, 1}, {1, 3, 5.5, 5.0, 0},
        {0, 3, -1e9, 5.0, 0}, {1, -2, 5.0, 5.0, 0},
    };
    for (const CutCase& c : cutCases) {
        BranchAndBoundNode n(&mip);
        n.status = c.status;
        n.bound = c.bound;
        mip.cutoffOn_ = c.on;
        mip.cutoff_ = c.cutoff;
        EXPECT_EQ(mip.cutoffPrunes(&n), c.prunes) << c.cutoff << " " << c.bound;
    }

    struct ReportCase {
        // A step is due when k modulo freq is less than the window: 23 leaves 3, which needs a
        // window of 4. For k = -9 the plain C++ remainder -9 would pass the test wrongly, so
        // negative steps need care. A frequency of 0 means no reports and must be caught before
        // dividing.
        int freq, k, window, due;
    } reportCases[] = {
        {10, 23, 3, 0}, {10, 23, 4, 1}, {10, 0, 1, 1}, {10, -10, 1, 1}, {10, -9, 1, 0},
        {10, 7, 0, 0},  {0, 20, 5, 0},  {0, 0, 1, 0},  {3, 7, 50, 1},   {10, 30, 1, 1},
    };
    for (const ReportCase& c : reportCases) {
        prm.repFreqN_ = c.freq;
        EXPECT_EQ(mip.isReportStep(c.k, c.window), c.due) << c.freq << " " << c.k << " " << c.window;
        // The free function and both methods must agree on the same table.
        EXPECT_EQ(report_due(c.freq, c.k, c.window), c.due == 1);
        EXPECT_EQ(mip.reportDue(c.k, c.window), c.due == 1);
    }
}

}  // namespace
