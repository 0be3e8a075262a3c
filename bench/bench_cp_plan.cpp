// The expansion plan of sum over (i, j) in I × J of p[i,j]·x[i,j] with
// |I| = |J| = 1000 and p defined on few tuples: the plan loops over the
// tuples where p is defined instead of the million tuples of the product.
// The second benchmark gives p a definition on every tuple of a smaller
// product, so the full loop with its caches is measured too.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unordered_map>

#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/const_set_node.h"
#include "graph/cp_plan.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/set_name_node.h"
#include "model/data_front.h"
#include "runtime/cpresult.h"
#include "runtime/runtime_root.h"
#include "runtime/value.h"

namespace {

std::string key_of(const ElemValue& v) {
    std::string r;
    char buf[64];
    for (int k = 0; k < v.nDim; ++k) r += std::string(v[k].toText(sizeof buf, buf)) + ",";
    return r;
}

// A declared parameter: definition 1 over the given area, values by tuple.
class Param : public ExprNode {
public:
    std::unordered_map<std::string, double> values;
    IndexArea* defined = nullptr;
    PGExpr* eval(ElemNode*, int, int, IndexArea*) override { return nullptr; }
    double evalAsDouble(ElemNode* s, int, IndexArea*, int, int) override {
        auto it = values.find(key_of(s->getElemValue()));
        return it == values.end() ? 0.0 : it->second;
    }
    int getlastContNum() override { return 1; }
    IndexArea* getIndexArea(int k) override { return k == 1 ? defined : nullptr; }
    ExprNameNode* asExprNameNode() override { return reinterpret_cast<ExprNameNode*>(this); }
    void print(int, int) override {}
};

// A declared variable: one named node per tuple.
class Var : public ExprNode {
public:
    std::unordered_map<std::string, PGExprName*> entries;
    PGExpr* eval(ElemNode* s, int, int, IndexArea*) override {
        PGExprName*& e = entries[key_of(s->getElemValue())];
        if (!e) e = new PGExprName(pg_name_pool_copy("x"));
        return e;
    }
    double evalAsDouble(ElemNode*, int, IndexArea*, int, int) override { return 0.0; }
    void print(int, int) override {}
};

std::string items(int n) {
    std::string s;
    for (int k = 1; k <= n; ++k) s += std::to_string(k) + " ";
    return s;
}

struct Model {
    Param p;
    Var x;
    IndexArea* area = nullptr;
    ElemNode* pair = nullptr;

    // I × J of sizes n × n; p defined on every step-th tuple of the diagonal
    // band (count tuples in all).
    Model(int n, int count, const char* tag) {
        const std::string I = std::string("I") + tag, J = std::string("J") + tag, D = std::string("D") + tag;
        read_data_text((I + " = " + items(n) + ";").c_str());
        read_data_text((J + " = " + items(n) + ";").c_str());
        std::string d;
        for (int t = 0; t < count; ++t) {
            const int a = t % n + 1, b = (t / n + 3 * t) % n + 1;
            d += std::to_string(a) + " " + std::to_string(b) + " ";
        }
        read_data_text((D + " = " + d + ";").c_str());
        auto* setI = new SetNameNode(SetNameNode::typeSet, I.c_str(), nullptr, nullptr, nullptr, 1, nullptr);
        auto* setJ = new SetNameNode(SetNameNode::typeSet, J.c_str(), nullptr, nullptr, nullptr, 1, nullptr);
        auto* setD = new SetNameNode(SetNameNode::typeSet, D.c_str(), nullptr, nullptr, nullptr, 2, nullptr);
        auto* i = new ElemNameNode("i", nullptr, setI, nullptr);
        auto* j = new ElemNameNode("j", nullptr, setJ, nullptr);
        p.defined = new IndexArea(new ElemNameNode("d", nullptr, setD, nullptr));
        ConstSetNode* defined = p.defined->expand();
        for (int t = 0; t < defined->getnElem(); ++t) p.values[key_of(defined->getElemValue(t))] = 1.0 + t;
        area = new IndexArea(i);
        area->addIndexElem(j);
        pair = new ElemEntityNode(theOps.dprodElem, new ElemArc(i), new ElemArc(j));
    }

    CPResult* expand() {
        auto* a = new CPForStmt(new ExprArc(&p, pair), 0);
        auto* b = new CPForStmt(new ExprArc(&x, pair), 1);
        auto* sum = new CPForStmt(a->multiply(b), area);
        return sum->buildPlan(nullptr);
    }
};

struct Runtime {
    Runtime() {
        talvik_start_root();
        register_named_elem_ops();
    }
    ~Runtime() { talvik_end_root(); }
};

void BM_SparseParameterOverMillionTuples(benchmark::State& state) {
    Runtime rt;
    Model m(1000, static_cast<int>(state.range(0)), "s");
    for (auto _ : state) {
        CPResult* rows = m.expand();
        rows->rewind();
        state.counters["terms"] = rows->termCount();
        delete rows;
    }
    state.counters["defined"] = static_cast<double>(m.p.values.size());
    state.counters["area"] = static_cast<double>(m.area->countTuples());
}
BENCHMARK(BM_SparseParameterOverMillionTuples)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DenseParameterFullLoop(benchmark::State& state) {
    Runtime rt;
    const int n = static_cast<int>(state.range(0));
    Model m(n, n * n, "f");
    for (auto _ : state) {
        CPResult* rows = m.expand();
        rows->rewind();
        state.counters["terms"] = rows->termCount();
        delete rows;
    }
}
BENCHMARK(BM_DenseParameterFullLoop)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
