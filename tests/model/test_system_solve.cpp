// The module's tables around a solve: freeing and restoring rows, equation
// order, the expansion test, the discrete-variable table, bounds and values,
// the objective rows and the EnboundWarning.
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/pgvar.h"
#include "graph/elem_value.h"
#include "runtime/death_text.h"
#include "runtime/msg.h"
#include "system_doubles.h"

namespace {

using namespace modeltest;

// Fixture with one module whose tables the tests fill by hand, so a table operation can be called
// without an expansion or a solve. The module's tables only point at the variables; the fixture
// owns them and deletes them itself.
class SolveTables : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        m = new System("M");
    }
    void TearDown() override {
        // The module goes first, while the variables its tables point to still exist; the base
        // class cleans up last.
        delete m;
        for (PGVar* v : vars) delete v;
        ModuleTest::TearDown();
    }
    // Solver variables with records, in solver order.
    void addVariables(std::vector<double> values) {
        // Numbering goes on from the variables already present, so a second call appends: after
        // two variables, a call with one value creates v2 at position 2.
        for (double x : values) {
            PGVar* v = new PGVar(("v" + std::to_string(vars.size())).c_str(), x);
            const int k = static_cast<int>(vars.size());
            vars.push_back(v);
            v->sysIndex = k;
            v->sysIndex2 = k;
            // Each table must be grown to k + 1 before position k is written. The counts are
            // raised last, when all the records for the variable are filled in.
            m->solverVariables.grow(k + 1);
            m->solverVariables[k] = v;
            m->variableValues.grow(k + 1);
            m->variableValues[k] = x;
            m->variableBounds.grow(k + 1);
            // Kind 4 is a free record, which is also what intersectBounds leaves for a variable
            // without an active bound row.
            m->variableBounds[k] = make_bound(4, -1e300, 1e300);
            m->solverVariableCount = m->variableRecordCount = k + 1;
        }
    }
    System* m = nullptr;
    std::vector<PGVar*> vars;
};

TEST_F(SolveTables, FreedObjectiveRowIsStillAnObjectiveUntilRestored) {
    m->addFunctionRow(make_bound(5), 0);
    m->addFunctionRow(make_bound(1, 0, 3), 0);
    m->addFunctionRow(make_bound(4), 0);
    EXPECT_TRUE(m->isObjectiveRow(0));
    EXPECT_FALSE(m->isObjectiveRow(1));
    EXPECT_FALSE(m->isObjectiveRow(2));  // free from the start
    // Freeing sets the row's bound kind to 4, the same kind row 2 has from the start. The kind
    // alone therefore can't tell a freed objective from a free row, and the module has to remember
    // what row 0 was.
    m->freeFunction(0);
    m->freeFunction(1);
    EXPECT_EQ(tb(m->getFuncBound(0))->kind, 4);
    EXPECT_EQ(tb(m->getFuncBound(1))->kind, 4);
    EXPECT_TRUE(m->isObjectiveFunc(0));
    EXPECT_FALSE(m->isObjectiveRow(1));
    m->restoreFunction(0);
    m->restoreFunction(1);
    EXPECT_EQ(tb(m->getFuncBound(0))->kind, 5);
    EXPECT_EQ(tb(m->getFuncBound(1))->kind, 1);
    // Freeing and restoring change rows in place; the table keeps its three rows, so function
    // indices stay valid.
    EXPECT_EQ(m->funcTableCount, 3);
}

TEST_F(SolveTables, EquationRowsAreFreedThroughTheirEquation) {
    m->addFunctionRow(make_bound(6), 0);
    m->addFunctionRow(make_bound(5), 0);
    // The list gives the function row of each equation row, and -1 marks a row that has none. Row
    // 1 of e1 is function row 1.
    TestEquation e0("e0", {0}), e1("e1", {-1, 1});
    push_system_equation(en(&e0));
    push_system_equation(en(&e1));
    Block<int> eqs, rows;
    // The two blocks run in parallel: entry k names an equation and the row within that equation,
    // not the function row. Here the pairs are (0, 0) and (1, 1).
    ASSERT_EQ(objective_rows(m, eqs, rows), 2);
    EXPECT_EQ(eqs[0], 0);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(eqs[1], 1);
    EXPECT_EQ(rows[1], 1);  // row 0 of e1 is not present

    // Equation 1, row 1 leads through {-1, 1} to function row 1. Once freed, it is no longer
    // listed by objective_rows, so the count drops from 2 to 1.
    m->freeEquationRow(1, 1);
    EXPECT_EQ(tb(m->getFuncBound(1))->kind, 4);
    EXPECT_EQ(objective_rows(m, eqs, rows), 1);
    m->restoreEquationRow(1, 1);
    EXPECT_EQ(tb(m->getFuncBound(1))->kind, 5);
}

TEST_F(SolveTables, EquationRowOutOfRange) {
    // Two rows make 0 and 1 the valid row numbers; 2 and -1 are the nearest values outside.
    TestEquation e("e", {0, 1});
    push_system_equation(en(&e));
    set_message_detail_switch(1);  // message 125 asks for the text
    EXPECT_FATAL_TEXT(m->freeEquationRow(0, 2), "out of range\n");
    EXPECT_FATAL_TEXT(m->freeEquationRow(0, -1), "out of range\n");
    set_message_detail_switch(0);
    // Restoring gives its text even with the detail switch off, unlike the message above.
    EXPECT_FATAL_TEXT(m->restoreEquationRow(0, 2), "out of range\n");
}

TEST_F(SolveTables, EquationOrderCountsEquationsWithRows) {
    // Only equations with rows are counted, so b has order 1 although it is third in the module's
    // list.
    TestEquation a("a", {0}), empty("empty"), b("b", {1, 2}), stranger("x", {3});
    push_system_equation(en(&a));
    push_system_equation(en(&empty));
    push_system_equation(en(&b));
    EXPECT_EQ(m->findEquationOrder(en(&a)), 0);
    EXPECT_EQ(m->findEquationOrder(en(&b)), 1);
    // Two different negative results: -10 for an equation the module doesn't hold, -1 for a
    // pointer that is no equation at all. A caller testing for just one of them would miss the
    // other.
    EXPECT_EQ(m->findEquationOrder(en(&stranger)), -10);
    EXPECT_EQ(m->findEquationOrder(reinterpret_cast<const EquationNode*>(m)), -1);
}

TEST_F(SolveTables, NeedsExpansion) {
    TestEquation a("a", {0});
    push_system_equation(en(&a));
    EXPECT_EQ(m->needsExpansion(), 1);  // never expanded
    m->expanded = 1;
    // The flag alone is not enough: the module has one equation and an expanded count of 0.
    EXPECT_EQ(m->needsExpansion(), 1);  // a is not expanded yet
    m->expandedEquationCount = 1;
    EXPECT_EQ(m->needsExpansion(), 0);
    // A new definition on an equation that was already expanded asks for another expansion, though
    // the counts still agree.
    a.newDefinitions = 1;
    EXPECT_EQ(m->needsExpansion(), 1);
    a.newDefinitions = 0;
    TestEquation anon("anon");
    // The definition flag is cleared first, so only this pending unnamed equation can cause the
    // result 1.
    entry_to_eeqs(en(&anon));
    EXPECT_EQ(m->needsExpansion(), 1);
}

TEST_F(SolveTables, DiscreteVariableTable) {
    addVariables({0, 0, 0});
    int type = -1;
    double four[4] = {9, 9, 9, 9};
    EXPECT_EQ(m->getVarTypeAndBounds(0, &type, four), 0);  // not reset yet: no entry
    // The reset sizes the index list to the current number of variables, so it has to follow
    // addVariables and come before the first entry.
    m->resetDiscreteVariableTable();
    // The four numbers come first, then the kind that the lookup returns, the type, and the
    // variable's index: kind 3, type 5, variable 2.
    m->addDiscreteVariable(1.5, 0.0, -2.0, 4.0, 3, 5, 2);
    m->addBound(1.0, 2.0, 3.0, 4.0, 1, 2, 0);  // the same operation
    EXPECT_EQ(m->getVarTypeAndBounds(2, &type, four), 3);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(four[0], 1.5);
    EXPECT_EQ(four[1], -1.0);  // b not positive
    EXPECT_EQ(four[2], -1.0);  // c not positive
    EXPECT_EQ(four[3], 4.0);
    EXPECT_EQ(m->getVarTypeAndBounds(0, &type, four), 1);
    EXPECT_EQ(four[1], 2.0);
    EXPECT_EQ(four[2], 3.0);
    // Zero means no entry, both for variable 1, which was given none, and for indices on either
    // side of 0..2.
    EXPECT_EQ(m->getVarTypeAndBounds(1, &type, four), 0);
    EXPECT_EQ(m->getVarTypeAndBounds(3, &type, four), 0);
    EXPECT_EQ(m->getVarTypeAndBounds(-1, &type, four), 0);
    EXPECT_EQ(m->getNumVars(), 3);
    EXPECT_EQ(m->NumVars(), 3);

    // A new solve starts the table again.
    m->resetDiscreteVariableTable();
    EXPECT_EQ(m->getVarTypeAndBounds(2, &type, four), 0);
}

TEST_F(SolveTables, DiscreteVariableOutsideTheIndexList) {
    addVariables({0, 0});
    // Without any reset there is no index list, which gives a different text from an index that
    // lies outside an existing list.
    EXPECT_FATAL_TEXT(m->addDiscreteVariable(0, 1, 1, 0, 1, 2, 0), "System::addDiscreteVariable: impossible");
    m->resetDiscreteVariableTable();
    EXPECT_FATAL_TEXT(m->addDiscreteVariable(0, 1, 1, 0, 1, 2, -1), "outside the index list of 2");
    EXPECT_FATAL_TEXT(m->addDiscreteVariable(0, 1, 1, 0, 1, 2, 2), "outside the index list of 2");
    // The next solve has more variables, but the list was not reset for it.
    addVariables({0});
    // Index 0 would fit the old list of 2, but there are now three variables. A list left from an
    // earlier solve is refused whatever the index.
    EXPECT_FATAL_TEXT(m->addDiscreteVariable(0, 1, 1, 0, 1, 2, 0), "outside the index list of 2");
}

TEST_F(SolveTables, PerSolveObjectsReenterOnEveryReset) {
    addVariables({0});
    // The seam's lambda captures nothing, so the counter has to be static, and it is set to 0 here
    // for repeated runs.
    static int entered;
    entered = 0;
    model_seams().per_solve_enter = [](void*, System* s) {
        ++entered;
        s->addDiscreteVariable(0, 1, 1, 0, 2, 3, 0);
    };
    int object = 0;
    m->addPerSolveObject(&object);
    m->resetDiscreteVariableTable();
    m->resetDiscreteVariableTable();
    EXPECT_EQ(entered, 2);
    // Both resets ran the hook, which adds one entry each time. The count is 1 and not 2 because
    // the table is emptied before the objects enter again.
    EXPECT_EQ(m->discreteCount, 1);
    int type = 0;
    // The caller may pass null for the four numbers when it only wants the kind and type.
    EXPECT_EQ(m->getVarTypeAndBounds(0, &type, nullptr), 2);
}

TEST_F(SolveTables, ValuesMoveBetweenRecordsVariablesAndStartValues) {
    addVariables({1.0, 2.0});
    m->startValues.resize(2);
    m->startValues[0] = 10.0;
    m->startValues[1] = 20.0;
    vars[0]->setValue(5.0);
    // The variable held 5 and its record 1; after the exchange the variable holds 1 and the record
    // 5.
    m->swapVarValues();
    EXPECT_EQ(vars[0]->getValue(), 1.0);
    EXPECT_EQ(*m->getVarValuePtr(0), 5.0);
    // The start values 10 and 20 go into the variables; storeVarValues then copies them on into
    // the records.
    m->resetToStartValues();
    EXPECT_EQ(*m->getVarValue(1), 20.0);
    m->storeVarValues();
    EXPECT_EQ(*m->getVarValuePtr(1), 20.0);
    m->storeStartValues();
    EXPECT_EQ(*m->getVarValuePtr(0), 10.0);

    static int locked;
    locked = 1;
    model_seams().value_lock_flag = [] { return locked; };
    const double x[2] = {7.0, 8.0};
    // While the lock flag is non-zero the call changes nothing, so v0 keeps the 10 it got from the
    // start values.
    set_all_var_values(x, 2);
    EXPECT_EQ(vars[0]->getValue(), 10.0);
    locked = 0;
    set_all_var_values(x, 2);
    EXPECT_EQ(vars[0]->getValue(), 7.0);
    EXPECT_EQ(vars[1]->getValue(), 8.0);

    // Until the module carries duals the answer is 0, and the dual table need not have been sized.
    EXPECT_EQ(m->getVarDual(vars[0]), 0.0);
    m->carriesDuals = 1;
    m->variableDuals.resize(2);
    m->variableDuals[1] = 0.25;
    EXPECT_EQ(m->getVarDual(vars[1]), 0.25);
    EXPECT_STREQ(m->getVarName(1), "v1");
}

TEST_F(SolveTables, IntersectBoundsMergesTheActiveBoundRows) {
    addVariables({0.0, 0.0});
    // One row gives v0 the lower limit 1, the next the upper limit 3, so the merged record is [1,
    // 3].
    m->addBoundRow(vars[0], make_bound(0, 1.0, 1e300), 1.0);
    m->addBoundRecord(make_bound(1, -1e300, 3.0), vars[0], 1.0);
    const int aside = m->addBoundRow(vars[1], make_bound(3, 9.0, 9.0), 1.0);
    // A row set aside is skipped, so v1 stays free instead of being fixed at 9.
    m->setBoundRowAside(aside, 1);
    m->intersectBounds();
    const TestBound* b0 = tb(m->getVarBoundRec(0));
    EXPECT_EQ(b0->lo, 1.0);
    EXPECT_EQ(b0->hi, 3.0);
    EXPECT_EQ(tb(m->getVarBoundRec(1))->kind, 4);
    EXPECT_EQ(m->valueWithinBounds(vars[0]), 0);
    vars[0]->setValue(2.0);
    EXPECT_EQ(m->valueWithinBounds(vars[0]), 1);

    // A second run starts from free records, so the bounds do not pile up.
    m->intersectBounds();
    EXPECT_EQ(tb(m->getVarBoundRec(0))->lo, 1.0);

    // A lower limit of 5 against the upper limit of 3 leaves an empty range, and the merge stops
    // the program.
    m->addBoundRow(vars[0], make_bound(0, 5.0, 1e300), 1.0);
    set_message_detail_switch(1);
    EXPECT_FATAL_TEXT(m->intersectBounds(), "BOUND ERROR: INTERSECTION ERROR.\n");
    set_message_detail_switch(0);
}

TEST_F(SolveTables, PendingFixesAndValueRecordsAreCarriedOutOnce) {
    static std::vector<std::string> done;
    done.clear();
    model_seams().fix_variable = [](Variable* v, ElemNode* e) {
        done.push_back("fix " + reinterpret_cast<TestVariable*>(v)->name + (e ? " at element" : ""));
    };
    model_seams().variable_load_value = [](Variable* v, double x) {
        done.push_back("load " + reinterpret_cast<TestVariable*>(v)->name + " " + std::to_string(x));
    };
    TestVariable x{"x"}, y{"y"};
    int element = 0;
    m->addPendingFix(var(&x), nullptr);
    m->addPendingFix(var(&y), reinterpret_cast<ElemNode*>(&element));
    m->addValueRecord(var(&y), 2.5);
    // The first call empties the list, so the second one does nothing; the value records below
    // behave the same way.
    m->applyPendingFixes();
    m->applyPendingFixes();
    m->refreshValues();
    m->refreshValues();
    const std::vector<std::string> want = {"fix x", "fix y at element", "load y 2.500000"};
    EXPECT_EQ(done, want);
    EXPECT_EQ(dlog().liveVariables, 0);
}

struct EnboundCase {
    double weight;
    const char* name;
    int indexed;
    int dims;  // 0: no index value
    const char* want;
};

TEST_F(SolveTables, EnboundWarning) {
    // Static, because the lambdas below capture nothing and must read the current case from here.
    static EnboundCase c;
    static ElemValue value;
    model_seams().constraint_weight = [] { return c.weight; };
    model_seams().constraint_name = [] { return c.name; };
    model_seams().constraint_indexed = [] { return c.indexed; };
    model_seams().constraint_index_value = []() -> const ElemValue* { return c.dims ? &value : nullptr; };
    value = ElemValue(2, 0);
    value[0] = Value(2);
    value[1].setText("a");
    // A warning needs a weight above zero. A null or empty name prints as NONAME, an indexed
    // constraint without an index value as [*], and an unindexed one gets no brackets.
    const EnboundCase cases[] = {
        {2.0, "c", 1, 2, "\nEnboundWarning:\nc[2,a]\n"},
        {2.0, "", 1, 2, "\nEnboundWarning:\nNONAME[2,a]\n"},
        {2.0, nullptr, 0, 0, "\nEnboundWarning:\nNONAME\n"},
        {0.5, "c", 1, 0, "\nEnboundWarning:\nc[*]\n"},
        {-1.0, "c", 1, 2, ""},
        {0.0, "c", 1, 2, ""},
    };
    for (const EnboundCase& k : cases) {
        c = k;
        testing::internal::CaptureStdout();
        enbound_warning(1);
        // An argument of 0 prints nothing, so the captured text is that of the first call alone.
        enbound_warning(0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.want) << k.weight;
        // The test function returns 0 just where a warning was printed.
        EXPECT_EQ(enbound_test(), k.want[0] ? 0 : 1);
    }
    value = ElemValue();
}

}  // namespace
