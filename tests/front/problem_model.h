// A small problem described as data (variables and rows) and built into a
// real System the way the expansion fills it: functions in the module's
// engine, row and variable bound records, solver numbering and the
// integer-variable table. Cases written as ProblemShape can later be
// written as test models instead.
#pragma once
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "model/system_doubles.h"

namespace facttest {

using modeltest::make_bound;
using modeltest::tb;

enum Shape { Linear = 0, Quadratic = 1, Nonlinear = 2, Semidefinite = 3 };
// Function bound kinds.
enum RowKind { Lower = 0, Upper = 1, Both = 2, Equal = 3, Free = 4, Min = 5, Max = 6, AllDiff = 7, ValueGroup = 8 };

struct VarShape {
    bool integer = false;
    int boundKind = 4;  // 4 free, 3 fixed, 2 both
    double lo = 0.0, hi = 0.0;
    bool discrete = false;
    int flags = 0;  // nonzero: a variable parameter
};
struct RowShape {
    int bound;
    Shape shape;
};
struct ProblemShape {
    std::vector<VarShape> vars;  // padded to three continuous free variables
    std::vector<RowShape> rows;
};

inline VarShape integer_var() {
    VarShape v;
    v.integer = true;
    return v;
}

class ProblemModel : public modeltest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        create_ef_singletons();
        // Bound records of the doubles carry their limits.
        model_seams().bound_limits = [](const Bound* b, double* lo, double* hi) {
            *lo = tb(b)->lo;
            *hi = tb(b)->hi;
        };
    }
    void TearDown() override {
        delete m;
        m = nullptr;
        delete_ef_singletons();
        ModuleTest::TearDown();
    }

    System* build(ProblemShape shape) {
        delete m;
        m = new System("P");
        while (shape.vars.size() < 3) shape.vars.push_back(VarShape());
        const int n = static_cast<int>(shape.vars.size());
        vars.clear();
        for (int i = 0; i < n; ++i) {
            PGVar* v = new PGVar(("x" + std::to_string(i)).c_str(), 1.0);
            v->fixState = shape.vars[i].flags;
            if (shape.vars[i].discrete) {
                static int table[3] = {1, 2, 3};
                ConstSetNodeGeneral* s = new ConstSetNodeGeneral();
                for (int k : table) s->addElem(new ConstElemNodeValue(k));
                v->setDomain(0, s, table);
            }
            vars.push_back(v);
        }
        int f = 0;
        for (const RowShape& r : shape.rows) {
            m->ad->entryFunction(row_expression(f, r.shape));
            m->addFunctionRow(make_bound(r.bound), static_cast<int>(r.shape));
            ++f;
        }
        m->ad->setup();

        // Solver numbering, one variable record each.
        m->solverVariables.resize(n);
        m->variableBounds.resize(n);
        m->variableValues.resize(n);
        m->adToSolver.resize(n);
        for (int i = 0; i < n; ++i) {
            m->solverVariables[i] = vars[i];
            vars[i]->sysIndex2 = i;
            const VarShape& s = shape.vars[i];
            m->variableBounds[i] = make_bound(s.boundKind, s.lo, s.hi);
            m->variableValues[i] = 1.0;  // the start value of the variable
            if (vars[i]->adIndex() >= 0) m->adToSolver[vars[i]->adIndex()] = i;
        }
        m->solverVariableCount = n;
        m->variableRecordCount = n;
        m->resetDiscreteVariableTable();
        for (int i = 0; i < n; ++i)
            if (shape.vars[i].integer) m->addDiscreteVariable(0.0, -1.0, -1.0, 0.0, 1, 1, i);
        return m;
    }

    System* m = nullptr;
    std::vector<PGVar*> vars;

private:
    Arg* V(int i, double c = 1.0) { return new PGVarArg(vars[i], c); }
    PGExpr* row_expression(int f, Shape shape) {
        std::vector<Arg*> args;
        EF* ef = SumEF_instance;
        switch (shape) {
        case Linear:
        case Semidefinite:
            args = {V(0, 2.0), V(1, 1.0)};
            break;
        case Quadratic:
            ef = ProdEF_instance;
            args = {V(0), V(1)};
            break;
        case Nonlinear:
            ef = ProdEF_instance;
            args = {V(0), V(1), V(2)};
            break;
        }
        PGExprName* name = new PGExprName(("f" + std::to_string(f)).c_str());
        name->setDefinitionPlain(new PGExprEntity(ef, static_cast<int>(args.size()), args.data()));
        return name;
    }
};

}  // namespace facttest
