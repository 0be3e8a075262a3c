// Operation nodes at the services of later parts, over stand-ins: super
// nodes and the super-leaf table, matrix records, the external function and
// the derivative-free element.
#include <memory>
#include <string>
#include <vector>

#include "expr/ef_junction.h"
#include "expr/ef_match.h"
#include "expr_node_doubles.h"

namespace {

using namespace exprtest;
using StandIns = ExprNodes;

// The super-leaf table and super nodes as recording stand-ins.
struct Leaf {
    // The record keeps the three pointers just as recordLeaf receives them. Clearing the table
    // drops the records and deletes nothing they point to.
    ExprArc* arc;
    ElemNameMap* map;
    PGExprName* placeholder;
};
struct SuperLog {
    std::vector<Leaf> leaves;
    std::vector<std::string> events;
    int noSimplify = 0;
};
// The log is a function-local static so that the capture-free lambdas below can reach it. It
// outlives a test, which is why tests that use it first assign a fresh SuperLog.
SuperLog& slog() {
    static SuperLog l;
    return l;
}

// A super node: remembers the graph it stands for.
class TestSuperNode : public ExprNode {
public:
    // The range is half open: start is the first leaf of the node and end is one past the last, so
    // 0 and 1 describe a single leaf.
    TestSuperNode(PGExpr* g, int s, int e) : graph(g), start(s), end(e) {}
    PGExpr* eval(ElemNode*, int, int, IndexArea*) override { return nullptr; }
    double evalAsDouble(ElemNode*, int, IndexArea*, int, int) override { return 0.0; }
    void print(int, int) override {}
    PGExpr* graph;
    int start, end;
};

void bind_super_stand_ins() {
    // This starts from a copy of the current table and replaces the entries set below. Other
    // services stay as they were, and nothing takes effect until the copy is installed at the end.
    ExprGraphOps ops = expr_graph_ops();
    ops.leafCount = [] { return static_cast<int>(slog().leaves.size()); };
    ops.clearLeaves = [] { slog().leaves.clear(); };
    ops.clearLeafWord = [] {};
    ops.recordLeaf = [](ExprArc* a, ElemNameMap* m, PGExprName* p) { slog().leaves.push_back({a, m, p}); };
    ops.leafArc = [](int i) { return slog().leaves[static_cast<std::size_t>(i)].arc; };
    ops.leafMap = [](int i) { return slog().leaves[static_cast<std::size_t>(i)].map; };
    ops.newElemNameMap = []() -> ElemNameMap* { return nullptr; };  // no steps
    ops.releaseElemNameMap = [](ElemNameMap*) {};
    ops.newSuperNode = [](PGExpr* g, int s, int e) -> ExprNode* {
        slog().events.push_back("super " + std::to_string(s) + ".." + std::to_string(e));
        return new TestSuperNode(g, s, e);
    };
    ops.enSuperAll = [](int s, int e) {
        slog().events.push_back("all " + std::to_string(s) + ".." + std::to_string(e));
    };
    ops.setNoSimplify = [](int on) {
        slog().noSimplify = on;
        slog().events.push_back(on ? "nosimplify on" : "nosimplify off");
    };
    set_expr_graph_ops(ops);
}

TEST_F(StandIns, EnSuperKeepsAPlainLeafAndWrapsAnOperation) {
    slog() = SuperLog();
    bind_super_stand_ins();
    PGVar* x = new PGVar("x", 1.0);
    TestVarNode var(x);
    ExprArc leafArc(&var, nullptr);
    leafArc.enSuper(1);
    EXPECT_EQ(leafArc.target, &var);
    EXPECT_EQ(leafArc.superDone, 1);
    // A plain variable needs no super node, so no "super" event appears and the target stays. The
    // leaf is still recorded and passed on as the range 0..1.
    EXPECT_EQ(slog().events, (std::vector<std::string>{"all 0..1"}));

    ConstExprNode one(1.0);
    ExprEntityNode sum(SumEF_instance, &var, nullptr, &one, nullptr);
    // The events are cleared here but the leaves are not. The range 0..1 expected below relies on
    // enSuper emptying the leaf table itself.
    slog().events.clear();
    ExprArc opArc(&sum, nullptr);
    opArc.enSuper(2);
    auto* super = dynamic_cast<TestSuperNode*>(opArc.target);
    ASSERT_NE(super, nullptr);
    EXPECT_EQ(super->start, 0);
    EXPECT_EQ(super->end, 1);  // x is the one leaf; the constant has its own graph
    ASSERT_NE(super->graph, nullptr);
    EXPECT_EQ(super->graph->nArg(), 2);
    // The order matters: simplification is switched off before the super node is made and comes
    // back on after its leaves have been handled.
    EXPECT_EQ(slog().events,
              (std::vector<std::string>{"nosimplify on", "super 0..1", "all 0..1", "nosimplify off"}));
    // A second call finds the arc done.
    opArc.enSuper(0);
    EXPECT_EQ(opArc.target, super);
    delete super;
    delete x;
}

TEST_F(StandIns, SymbolicGraphsOfTablesAndAggregates) {
    slog() = SuperLog();
    bind_super_stand_ins();
    ConstExprNode c(statement("c = [1] 5 ;"));
    ConstExprNode two(2.0);
    TestElem* i = indexOver("i", {1});
    // A table that needs an index has no symbolic graph and gives null, while a single number
    // gives a constant graph. The aggregate over an area below is null as well.
    EXPECT_EQ(c.symblicEval(nullptr, 0, nullptr), nullptr);
    PGExpr* g = two.symblicEval(nullptr, 0, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->getValue(), 2.0);
    delete g;
    ExprEntityNode sum(SumEF_instance, &c, i, i, nullptr);
    EXPECT_EQ(sum.symblicEval(nullptr, 0, nullptr), nullptr);
    // The Match operator refuses super nodes.
    MatchEF match(1, nullptr, 0);
    ExprEntityNode m(&match, &two, nullptr, &two, nullptr);
    EXPECT_EQ(m.symblicEval(nullptr, 0, nullptr), nullptr);
    EXPECT_STOPS(m.enSuper(), "enSuper is called for non-multiple, Match operation\\.");
}

TEST_F(StandIns, MatrixOperationReplacesItsOperatorAndCollectsItsElements) {
    ExprGraphOps ops = expr_graph_ops();
    // The lists are static because the capture-free lambdas write to them, and they are cleared so
    // that a repeated run starts empty.
    static std::vector<std::string> seen;
    static std::vector<PGExpr*> elems;
    seen.clear();
    elems.clear();
    ops.newMatrix = [] { return reinterpret_cast<SdpMatrixRef*>(&seen); };
    ops.matrixSetDimension = [](SdpMatrixRef*, const ElemValue& e, PGExpr* g) {
        seen.push_back(std::to_string(e[0].intValue()));
        elems.push_back(g);
    };
    ops.matrixBuild = [](SdpMatrixRef*, Block<PGExpr*>& out) {
        out.grow(static_cast<std::int64_t>(elems.size()));
        // Elements go back in the order they were set, and the return value tells the caller how
        // many there are.
        for (std::size_t k = 0; k < elems.size(); ++k) out[static_cast<std::int64_t>(k)] = elems[k];
        return static_cast<int>(elems.size());
    };
    set_expr_graph_ops(ops);
    ConstExprNode c(statement("c = [1] 5 [2] 6 ;"));
    // The tuples run 2, 1, so the first collected element is c[2] = 6 and not c[1].
    TestElem* i = indexOver("i", {2, 1});
    ExprEntityNode m(AsMatrixEF_instance, &c, i, i, nullptr);
    PGExpr* g = m.eval(nullptr, 0, 0, nullptr);
    auto* op = dynamic_cast<AsMatrixEF*>(m.op);
    ASSERT_NE(op, nullptr);
    // The node swaps the shared operator for one of its own, because the matrix handle is stored
    // in the operator and must not leak into other nodes.
    EXPECT_NE(m.op, AsMatrixEF_instance);
    EXPECT_EQ(op->matrix, reinterpret_cast<SdpMatrixRef*>(&seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "1"}));
    ASSERT_EQ(g->nArg(), 2);
    EXPECT_DOUBLE_EQ(g->getArg(0)->eval(), 6.0);
    delete g;
}

TEST_F(StandIns, ExternalFunctionTakesAVectorAndTwoScalars) {
    ConstExprNode c(statement("c = [1] 5 [2] 6 [3] 7 ;"));
    ConstExprNode p(0.5), q(1.5);
    TestElem* i = indexOver("i", {1, 2, 3});
    ExprEntityNode ext(ExternalEF_instance, &c, i, i, nullptr);
    ext.addOperand(&p, nullptr);
    ext.addOperand(&q, nullptr);
    PGExpr* g = ext.eval(nullptr, 0, 0, nullptr);
    auto* e = dynamic_cast<PGExprEntity*>(g);
    ASSERT_NE(e, nullptr);
    auto* f = dynamic_cast<ExternalEF*>(e->ef);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(e->ef, ExternalEF_instance);
    // The size follows the operands: three tuples give the vector length n_ = 3, and the two
    // operands without an index give m_ = 2. The arguments are 5, 6, 7, 0.5, 1.5, so the last
    // scalar is args[4].
    EXPECT_EQ(f->n_, 3);
    EXPECT_EQ(f->m_, 2);
    ASSERT_EQ(e->narg, 5);
    EXPECT_DOUBLE_EQ(e->args[2]->eval(), 7.0);
    EXPECT_DOUBLE_EQ(e->args[4]->eval(), 1.5);
    // A second evaluation shares the function of that size.
    PGExpr* again = ext.eval(nullptr, 0, 0, nullptr);
    EXPECT_EQ(dynamic_cast<PGExprEntity*>(again)->ef, e->ef);
    delete again;
    delete g;
    // The derivative-free element lists its operand once per tuple.
    ExprEntityNode dfo(DfoelemEF_instance, &c, i, i, nullptr);
    g = dfo.eval(nullptr, 0, 0, nullptr);
    EXPECT_EQ(g->nArg(), 3);
    delete g;
}

}  // namespace
