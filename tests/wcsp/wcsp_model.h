// A small discrete model described as data and built into a real System the
// way the expansion fills it: variables with domains, types and bound
// records, rows in the module's engine (linear rows as linear parts,
// nonlinear rows on the tape), weights registered as the row entry does.
#pragma once
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/problem_facts.h"
#include "model/system_doubles.h"
#include "wcsp/wcsp_driver.h"
#include "wcsp/wcsp_settings.h"
#include "wcsp/wcsp_tables.h"

namespace wcsp_model {

using modeltest::make_bound;
using modeltest::tb;

// Function bound kinds.
enum { Lower = 0, Upper = 1, Both = 2, Equal = 3, Free = 4, Min = 5, Max = 6, AllDiff = 7, ValueGroup = 8 };
// Variable types as the System reports them; Discrete: a domain.
enum { Continuous = 0, Integer = 1, Binary = 2, Discrete = -1 };

// The defaults describe a free binary variable: boundKind 4 is Free, so lo and hi carry a limit
// only when another kind is set.
struct VarDef {
    std::string name;
    int type = Binary;
    std::vector<int> domain;  // Discrete only
    int boundKind = 4;
    double lo = 0.0, hi = 0.0;
};

// A row's position in the list becomes its function index, and the weight is registered under that
// index. The field bound has no default, so a RowDef made without row() must set it.
struct RowDef {
    std::string name;
    int bound;
    double lo = 0.0, hi = 0.0;
    // The first member indexes the variable list passed to fill_module, so it must lie in 0 to
    // size - 1; nothing checks it.
    std::vector<std::pair<int, double>> terms;  // (variable, coefficient)
    // Entered only for linear rows; the tape branches do not read it.
    double constant = 0.0;
    bool nonlinear = false;  // the product of the terms' variables instead
    double weight = 0.0;     // registered when not 0
    double weightA = 0.0, weightB = 1.0;
    // 1e50 or more means no target. The target is looked at only when weight is not 0.
    double target = 1e50;
    // When given: the row's tape expression over the variables (nonlinear).
    std::function<PGExpr*(const std::vector<PGVar*>&)> make;
};

inline const double kInf = std::numeric_limits<double>::infinity();

inline VarDef discrete(std::string name, std::vector<int> domain, int boundKind = 4, double lo = 0.0,
                       double hi = 0.0) {
    VarDef v;
    v.name = std::move(name);
    v.type = Discrete;
    v.domain = std::move(domain);
    v.boundKind = boundKind;
    v.lo = lo;
    v.hi = hi;
    return v;
}
inline VarDef binary(std::string name, int boundKind = 4, double lo = 0.0, double hi = 0.0) {
    VarDef v;
    v.name = std::move(name);
    v.boundKind = boundKind;
    v.lo = lo;
    v.hi = hi;
    return v;
}
// Sets only the basic fields; the caller sets weight, target, nonlinear or make on the returned
// row.
inline RowDef row(std::string name, int bound, std::vector<std::pair<int, double>> terms, double lo = 0.0,
                  double hi = 0.0) {
    RowDef r;
    r.name = std::move(name);
    r.bound = bound;
    r.terms = std::move(terms);
    r.lo = lo;
    r.hi = hi;
    return r;
}

// Fills module m with the variables and rows the way the expansion does;
// `make` makes the bound records. The domains' value tables go to `tables`,
// which must outlive the module.
using BoundMaker = Bound* (*)(int kind, double lo, double hi);
// Works in a fixed order: variables first, since rows point to them, then rows, then the engine's
// setup, then the solver-side tables. Clearing tables drops the value arrays of an earlier fill,
// so a module that still uses them must be gone by then.
inline void fill_module(System* m, const std::vector<VarDef>& vs, const std::vector<RowDef>& rs, BoundMaker make,
                        std::vector<PGVar*>& vars, std::vector<std::vector<int>>& tables) {
    vars.clear();
    tables.clear();
    // At most one table is added per variable, so this capacity is enough and the outer vector
    // never reallocates while domains are handed pointers into it.
    tables.reserve(vs.size());
    const int n = static_cast<int>(vs.size());
    for (int i = 0; i < n; ++i) {
        PGVar* v = new PGVar(vs[i].name.c_str(), 0.0);
        if (vs[i].type == Discrete) {
            tables.push_back(vs[i].domain);
            ConstSetNodeGeneral* s = new ConstSetNodeGeneral();
            // The set and the value table list the domain in the same order.
            for (int k : vs[i].domain) s->addElem(new ConstElemNodeValue(k));
            v->setDomain(0, s, tables.back().data());
        }
        vars.push_back(v);
    }
    // Counts every row, whichever branch enters it, so that f stays in step with the entryFunction
    // and addFunctionRow calls.
    int f = 0;
    for (const RowDef& r : rs) {
        // AllDiff and ValueGroup rows go on the tape even when nonlinear is false. A row with make
        // takes the first branch below, and its terms are then ignored.
        const bool tape = r.nonlinear || r.make || r.bound == AllDiff || r.bound == ValueGroup;
        if (r.make) {
            PGExprName* name = new PGExprName(r.name.c_str());
            name->setDefinitionPlain(r.make(vars));
            m->ad->entryFunction(name);
        } else if (tape) {
            EF* ef = r.bound == AllDiff ? AllDiffEF_instance : r.bound == ValueGroup ? ValGroupEF_instance : ProdEF_instance;
            std::vector<Arg*> args;
            for (const auto& t : r.terms) args.push_back(new PGVarArg(vars[t.first], t.second));
            PGExprName* name = new PGExprName(r.name.c_str());
            name->setDefinitionPlain(new PGExprEntity(ef, static_cast<int>(args.size()), args.data()));
            m->ad->entryFunction(name);
        } else {
            // A linear row is entered by name alone, and its terms and constant follow as separate
            // parts. A row without terms is still entered, so later indices do not shift.
            m->ad->entryFunction(new PGExprName(r.name.c_str()));
            if (!r.terms.empty()) {
                std::vector<Arg*> args;
                for (const auto& t : r.terms) args.push_back(new PGVarArg(vars[t.first], t.second));
                PGExprEntity* sum = new PGExprEntity(SumEF_instance, static_cast<int>(args.size()), args.data());
                double c = 0.0;
                m->ad->entryLinearPart(f, 1.0, sum, c);
            }
            if (r.constant != 0.0) m->ad->entryConstPart(f, r.constant);
        }
        m->addFunctionRow(make(r.bound, r.lo, r.hi), tape ? 2 : 0);
        // A zero weight leaves the row unregistered, and its target, if any, is skipped too.
        if (r.weight != 0.0) {
            wcsp_set_weight(f, r.weight, r.weightA, r.weightB);
            if (r.target < 1e50) wcsp_add_target(f, r.target);
        }
        ++f;
    }
    m->ad->setup();

    m->solverVariables.resize(n);
    m->variableBounds.resize(n);
    m->adToSolver.resize(n);
    for (int i = 0; i < n; ++i) {
        // Solver order equals the order of vs, so one index serves the description, vars and the
        // solver tables.
        m->solverVariables[i] = vars[i];
        vars[i]->sysIndex2 = i;
        m->variableBounds[i] = make(vs[i].boundKind, vs[i].lo, vs[i].hi);
        // Read after setup(). A negative index is skipped because it cannot be used as a position
        // in adToSolver.
        if (vars[i]->adIndex() >= 0) m->adToSolver[vars[i]->adIndex()] = i;
    }
    m->solverVariableCount = n;
    m->variableRecordCount = n;
    m->resetDiscreteVariableTable();
    // Discrete variables get no entry here, as they already carry their domain; neither do
    // continuous ones.
    for (int i = 0; i < n; ++i)
        if (vs[i].type == Integer || vs[i].type == Binary)
            m->addDiscreteVariable(0.0, -1.0, -1.0, 0.0, vs[i].type, 0, i);
}

// The example: s[t1..t3] over {1, 2, 3, 4}; alldiff(s); 5 <= s1 + s2;
// minimise 3 s1 + 2 s2 + 2 s3 (soft with the target when one is given).
inline std::pair<std::vector<VarDef>, std::vector<RowDef>> alldiff_example(double target = 1e50) {
    std::vector<VarDef> vs = {discrete("s[t1]", {1, 2, 3, 4}), discrete("s[t2]", {1, 2, 3, 4}),
                              discrete("s[t3]", {1, 2, 3, 4})};
    RowDef all = row("alldiff", AllDiff, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    // The infinite hi leaves the upper side open. The best feasible point is s = (2, 3, 1): 2 + 3
    // = 5 and the cost is 6 + 6 + 2 = 14.
    RowDef atLeast = row("atLeast", Lower, {{0, 1.0}, {1, 1.0}}, 5.0, kInf);
    RowDef cost = row("cost", Min, {{0, 3.0}, {1, 2.0}, {2, 2.0}});
    if (target < 1e50) {
        cost.weight = 1.0;
        cost.target = target;
    }
    // The cost row comes last, so its weight and target are registered under index 2.
    return {vs, {all, atLeast, cost}};
}

// Owns one module at a time. SetUp puts the global solver state to known values before each test,
// and tests then call build.
class WcspModel : public modeltest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        create_ef_singletons();
        // Reads the limits through tb, so it fits bound records made by make_bound, which is what
        // build passes.
        model_seams().bound_limits = [](const Bound* b, double* lo, double* hi) {
            *lo = tb(b)->lo;
            *hi = tb(b)->hi;
        };
        g_kelvoPrm = kelvoPrm();
        reset_problem_facts();
        wcsp_reset_registration();
        wcsp_reset_report_state();
        bind_wcsp_result_hooks();
        // A fixed seed and a single try keep runs repeatable.
        wcspRandomSeed = 1;
        wcspTryCount = 1;
        wcspPhaseOneMaxtime = -1;
        wcspPhaseTwoMaxInterval = -1;
    }
    void TearDown() override {
        wcsp_free_globals();
        delete current_result;
        current_result = nullptr;
        // The module goes before the EF singletons, because its row expressions were built with
        // pointers to them.
        delete m;
        m = nullptr;
        delete_ef_singletons();
        ModuleTest::TearDown();
    }

    System* build(const std::vector<VarDef>& vs, const std::vector<RowDef>& rs) {
        // The old module is deleted first because fill_module clears tables_, which its domains
        // point into. The returned pointer stays owned by the fixture and is valid until the next
        // build or TearDown.
        delete m;
        m = new System("W");
        fill_module(m, vs, rs, make_bound, vars, tables_);
        int nv = 0, nf = 0, sense = 0;
        collect_problem_facts(&nv, &nf, &sense);
        return m;
    }

    System* build_alldiff_example(double target = 1e50) {
        auto model = alldiff_example(target);
        return build(model.first, model.second);
    }

    // Needs a built module; i is the variable's position in the list given to build.
    double value_of(int i) { return *m->getVarValue(i); }

    System* m = nullptr;
    std::vector<PGVar*> vars;

private:
    // Backs the domains of m, so it must not change while m is alive.
    std::vector<std::vector<int>> tables_;
};

}  // namespace wcsp_model
