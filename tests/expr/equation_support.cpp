#include "equation_support.h"

#include <cstdio>

#include "expr/pg.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"

namespace eqtest {

ModuleDouble& module() {
    static ModuleDouble m;
    return m;
}

namespace {

std::string table_or(CPResult* t) { return t ? rows_text(t) : "-"; }

// Function rows and bound rows are numbered by separate counters, so a bound row uses up no
// function number. A null expression becomes a bound row only while pairsAsBoundRows is set.
void enter_row(PGExpr* f, const char* name) {
    EquationExpansionContext& c = equation_context();
    ModuleDouble& d = module();
    const char* text = current_expansion_text();
    d.contexts.push_back(text ? text : "(none)");
    if (d.pairsAsBoundRows && !f) {
        c.current->entryRow(nullptr, d.nextBound++, name, 0, c.defNo, c.tuple);
        return;
    }
    c.current->entryRow(f, 0, name, d.nextFunc++, c.defNo, c.tuple);
}

}  // namespace

void bind_module_doubles() {
    EquationSystemOps& o = equation_system_ops();
    o.expandEquation = [](System*, int kind, int n, PGExprName** exprs, CPResult** tables, const int*,
                          char** names) {
        // An operand with a table but no expression is logged as "-(table)".
        std::string ops;
        for (int k = 0; k < n; ++k) {
            if (k) ops += " ";
            ops += exprs[k] ? exprs[k]->name : "-";
            if (tables[k]) ops += "(table)";
        }
        module().operandNames.push_back(ops);
        // Any nonzero kind enters a single row from the first operand and ignores the rest.
        if (kind != 0) {
            enter_row(exprs[0], names[0]);
            return;
        }
        // Three operands named a, b, c give rows "a-b" and "b-c", each carrying its right-hand
        // expression; two operands give one row under the first name alone.
        for (int k = 0; k + 1 < n; ++k) {
            std::string name = n == 2 ? names[0] : std::string(names[k]) + "-" + names[k + 1];
            enter_row(module().pairsAsBoundRows ? nullptr : exprs[k + 1], name.c_str());
        }
    };
    o.enterPolynomialRows = [](System*, const char* name, double c1, CPResult* t1, double c2, CPResult* t2,
                               int i1, int i2, int n, int kind, CPResult* lower, CPResult* upper, IndexArea*) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s: %g*%s %g*%s [%d,%d/%d] code %d lo %s up %s", name, c1,
                      table_or(t1).c_str(), c2, table_or(t2).c_str(), i1, i2, n, kind, table_or(lower).c_str(),
                      table_or(upper).c_str());
        module().planned.push_back(buf);
        const char* text = current_expansion_text();
        module().contexts.push_back(text ? text : "(none)");
    };
    o.markLastFunction = nullptr;
    // Values differ per function so that mix-ups show: function 3 has value 13 and limits -3 to 3.
    o.functionValue = [](System*, int f) { return 10.0 + f; };
    o.functionLimits = [](System*, int f, double* lo, double* up) {
        *lo = -f;
        *up = f;
    };
    o.functionKind = [](System*, int f) {
        // Looking up with find keeps the query from adding entries to the test's map; an unlisted
        // function has kind 0.
        auto it = module().kinds.find(f);
        return it == module().kinds.end() ? 0 : it->second;
    };
    o.freeFunction = [](System*, int f) { module().calls.push_back("free " + std::to_string(f)); };
    o.restoreFunction = [](System*, int f) { module().calls.push_back("restore " + std::to_string(f)); };
    o.printFunction = [](System*, int f) {
        MsgStream << "F" << f << " >= 0";
        auto it = module().degrees.find(f);
        return it == module().degrees.end() ? 1 : it->second;
    };
    o.boundRowFacts = [](System*, int, EquationBoundRowFacts* out) { *out = module().facts; };
    o.freeBoundRow = [](System*, int b, int restore) {
        module().calls.push_back((restore ? "put back " : "set aside ") + std::to_string(b));
    };
    o.printBoundRow = [](System*, int b) { MsgStream << "x" << " bound " << b; };
    o.solverNumber = [](System*, int k) { return k; };
    o.intersectBounds = [](System*) { module().calls.push_back("intersect"); };
    o.nonEmptyOrdinal = [](System*, const EquationNameNode*) { return 0; };
    o.wcspSetWeight = [](int f, double w, double a, double b) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g %g %g", w, a, b);
        module().weights.emplace_back(f, buf);
    };
    o.wcspAddTarget = [](int f, double t) { module().targets.emplace_back(f, t); };
}

}  // namespace eqtest
