// Doubles for the module side of equations: rows of one tuple entered as
// the module would (one row per neighbouring pair, or one objective row),
// whole definitions recorded, bound-row facts, function values and kinds,
// and the weighted-solver registers. A fixture with the runtime started.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../graph/plan_support.h"
#include "expr/equation_entity_node.h"
#include "expr/equation_name_node.h"
#include "graph/elem_value.h"
#include "model/system.h"
#include "support/stops.h"

namespace eqtest {

using plantest::PlanParam;
using plantest::PlanVar;
using plantest::rows_text;
using setalg::capture;
using setalg::elem_text;

// A declared variable the plan cannot expand (a non-linear operand).
class NonlinearVar : public PlanVar {
public:
    using PlanVar::PlanVar;
    int getDegree(int, ElemArc*) override { return 3; }
};

struct EnteredRow {
    std::string name;
    int funcNo;
    int defNo;
    std::string tuple;
};

struct ModuleDouble {
    // Per expandEquation call, the operand expression names ("-" for a table).
    std::vector<std::string> operandNames;
    std::vector<std::string> planned;  // per whole-definition entry
    std::vector<std::string> contexts;  // expansion text at each entry
    std::vector<std::pair<int, std::string>> weights;  // function, "w a b"
    std::vector<std::pair<int, double>> targets;
    std::vector<std::string> calls;  // free/restore/intersect
    bool pairsAsBoundRows = false;
    int nextFunc = 0;
    int nextBound = 0;
    std::map<int, int> kinds;    // function -> bound kind
    std::map<int, int> degrees;  // function -> degree
    EquationBoundRowFacts facts;
};
ModuleDouble& module();

// Binds the doubles; the fixture restores the module's own bindings.
void bind_module_doubles();

class EquationFixture : public plantest::PlanFixture {
protected:
    void SetUp() override {
        PlanFixture::SetUp();
        module() = ModuleDouble();
        bind_module_doubles();
        reset_equation_context();
        double* d = current_system()->entityDefaults;
        d[0] = 0.0, d[1] = 0.0, d[2] = 1.0;
        I = dataSet("I", "1 2 3");
        i = elem("i", I);
    }
    void TearDown() override {
        reset_equation_system_ops();
        reset_equation_context();
        PlanFixture::TearDown();
    }
    // The rows of the equation as "name/def/tuple" joined by " ".
    static std::string rows(const EquationNameNode& eq) {
        std::string r;
        for (int k = 0; k < eq.nRows; ++k) {
            if (k) r += " ";
            r += std::string(eq.rowName[k]) + "/" + std::to_string(eq.rowDefNo[k]) + "/" +
                 elem_text(eq.rowTuple(k));
        }
        return r;
    }
    SetNameNode* I = nullptr;
    ElemNameNode* i = nullptr;
};

}  // namespace eqtest
