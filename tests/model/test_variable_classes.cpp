// Variables, integer variables with their per-solve records, the
// program-graph node array, materialising and fixing, declared as the
// compiled model declares them in a started runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expr/expr_name_node.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_value.h"
#include "graph/plain_area_cond.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/bound.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/pg_node_array.h"
#include "model/set.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "model/variable.h"
#include "one_group_double.h"
#include "runtime/death_text.h"
#include "runtime/pool_registry.h"
#include "support/runtime_run.h"

namespace {

// The per-solve step of the expansion, as the module runs it: each record
// enters one discrete entry per element of its index (or one for a
// scalar), the four numbers read from its bound parameters.
void apply_double(IntegerInfo* info, System* m) {
    // Pairs each of the four parameters with the element at and evaluates it there; a null at
    // leaves the index out, which is what the scalar branch needs.
    auto numbers = [&](ElemNode* at, double* four) {
        for (int k = 0; k < 4; ++k) four[k] = Parameter(Expression(*info->params[k], at)).value();
    };
    double f[4];
    // A record without an index gives one entry, so its numbers are read once and the position
    // passed on is 0.
    if (!info->index) {
        numbers(nullptr, f);
        m->addDiscreteVariable(f[0], f[1], f[2], f[3], info->kind, info->until, 0);
        return;
    }
    IndexArea area(info->index->node);
    // The cursor has to be started with first() before next() can advance it, hence the split on
    // i; both leave the current element in v.
    IndexAreaCursor c(&area);
    ElemValue v;
    for (int i = 0; i < c.size(); ++i) {
        if (i == 0)
            c.first(v);
        else
            c.next(v);
        // The element is wrapped in a constant node because a parameter takes its index as a node,
        // not as a plain value. For three cities this runs three times and enters positions 0, 1
        // and 2.
        numbers(new ConstElemNodeGeneral(v), f);
        m->addDiscreteVariable(f[0], f[1], f[2], f[3], info->kind, info->until, i);
    }
}

// Runs each test in a started runtime with the one-group bindings in place and apply_double as the
// per-solve step of integer variables. The seam tables are global, so the fixture keeps copies and
// puts them back afterwards; otherwise later tests would inherit the bindings.
class VariableClasses : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        // Both tables are copied before bind() and before the assignment below, so the copies hold
        // the state from before this fixture's own changes.
        savedAreas_ = index_area_seams();
        savedVars_ = variable_seams();
        onegroup::bind();
        // Comes after bind(), so apply_double is the step in force whatever bind() has put there.
        variable_seams().integer_info_apply = apply_double;
    }
    void TearDown() override {
        // The variable seams go back before the base teardown and the index area seams after it,
        // so the runtime is still taken down with the area functions that the test used.
        variable_seams() = savedVars_;
        RuntimeRun::TearDown();
        index_area_seams() = savedAreas_;
    }
    // ASSERT_NE returns from the function it stands in, which is why this one returns void. A
    // missing file therefore ends the helper and records a failure, but the calling test goes on
    // to its next statement.
    static void read(const char* file) {
        const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/" + file;
        FILE* in = std::fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr) << path;
        read_data_file(in, path.c_str());
        std::fclose(in);
    }
    // The module's discrete table made for n solver variables.
    static System* solve_table(int n) {
        System* m = current_system();
        m->solverVariableCount = n;
        // The reset is also what fills the table: the tests find their entries right after this
        // call. The variable count is set first, so the reset works with the new size.
        m->resetDiscreteVariableTable();
        return m;
    }
    IndexAreaSeams savedAreas_;
    VariableSeams savedVars_;
};

// Collects the variables already made for a node, in the order of its set. Empty cells are
// dropped, so a place in the result equals a place in the set only when no cell is empty; the
// tests check the size before they index the result.
std::vector<PGVar*> vars_of(ExprNode* node) {
    std::vector<PGVar*> out;
    ExprEntryTable* t = node->asExprNameNode()->varEntries.table(0);
    if (!t) return out;
    // A table without a set belongs to a scalar and has a single cell.
    const int n = t->set ? t->set->getnElem() : 1;
    for (int i = 0; i < n; ++i)
        if (t->cells[i]) out.push_back(static_cast<PGVar*>(t->cells[i]));
    return out;
}

// ---- integer variables ----

TEST_F(VariableClasses, IntegerVariableKindsAndDefaultNumbers) {
    IntegerVariable n(ArgumentList(bind(keywords().name, "n")));
    IntegerInfo* info = n.info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, 1);
    EXPECT_EQ(info->until, 0);
    EXPECT_EQ(info->index, nullptr);
    EXPECT_EQ(info->node, n.node);
    EXPECT_EQ(n.node->asExprNameNode()->getExprType(), ExprNameNode::kindVariable);
    // The order is that of the entry's fields a, b, c and d, since apply_double passes params[0]
    // to params[3] on in turn.
    const double expected[4] = {0, -1, -1, 0};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(info->params[k]->value(), expected[k]) << k;

    // Type object 3 gives kind 2, against kind 1 when no type is bound; until is kept in the
    // record as given.
    IntegerVariable semi(ArgumentList(bind(keywords().name, "s"), bind(keywords().type, talvik_type_object(3)),
                                      bind(keywords().until, 4)));
    EXPECT_EQ(semi.info()->kind, 2);
    EXPECT_EQ(semi.info()->until, 4);

    // Both are the module's per-solve objects: one entry each per solve.
    System* m = solve_table(2);
    EXPECT_EQ(m->discreteCount, 1 + 1);
    EXPECT_EQ(m->discreteEntries[0].kind, 1);
    EXPECT_DOUBLE_EQ(m->discreteEntries[0].a, 0.0);
    EXPECT_DOUBLE_EQ(m->discreteEntries[0].b, -1.0);
    EXPECT_DOUBLE_EQ(m->discreteEntries[0].c, -1.0);
    EXPECT_EQ(m->discreteEntries[1].kind, 2);
    // The until number 4 arrives in the entry's type field: apply_double hands it over straight
    // after the kind.
    EXPECT_EQ(m->discreteEntries[1].type, 4);
    // A second solve enters them again, not twice.
    solve_table(2);
    EXPECT_EQ(m->discreteCount, 2);
}

TEST_F(VariableClasses, IndexedIntegerVariableHasItsNumbersPerElement) {
    // The checks below rest on City having three elements in this data file.
    read("set_element_model.dat");
    Set S(ArgumentList(bind(keywords().name, "City")));
    Element s(bind(keywords().set, S), bind(keywords().name, "s"));
    IntegerVariable y(ArgumentList(bind(keywords().name, "y"), bind(keywords().index, s)));
    IntegerInfo* info = y.info();
    ASSERT_NE(info->index, nullptr);
    EXPECT_EQ(info->index->node, s.node);
    for (int k = 0; k < 4; ++k) {
        // The variable makes its own bound parameters, all named "**" and indexed like y. The
        // record points at the same nodes, so a value assigned through the variable is seen by the
        // record without any copying.
        ExprNameNode* p = y.bounds[k].parameter.node->asExprNameNode();
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->getName(), "**");
        ASSERT_NE(p->getDeclaredArea(), nullptr);
        EXPECT_EQ(info->params[k]->node, p);
    }
    System* m = solve_table(3);
    ASSERT_EQ(m->discreteCount, 3);
    for (int i = 0; i < 3; ++i) {
        // Entries follow the element order, so the three cities give 0, 1, 2.
        EXPECT_EQ(m->discreteIndex[i], i);
        EXPECT_DOUBLE_EQ(m->discreteEntries[i].a, 0.0);
        EXPECT_DOUBLE_EQ(m->discreteEntries[i].b, -1.0);
        EXPECT_DOUBLE_EQ(m->discreteEntries[i].d, 0.0);
    }
    // A bound parameter assigned later reaches the next solve's entries.
    y[s].bounds[3].parameter = Parameter(8);
    // The record is not touched between the solves. The reset reads params[3] again for each city,
    // and the assignment through y[s] covered them all, so d changes from 0 to 8 in three entries.
    solve_table(3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(m->discreteEntries[i].d, 8.0);
}

TEST_F(VariableClasses, CopiesShareTheRecordAndRestrictionsRestrictTheBounds) {
    read("set_element_model.dat");
    Set S(ArgumentList(bind(keywords().name, "City")));
    Element s(bind(keywords().set, S), bind(keywords().name, "s"));
    IntegerVariable y(ArgumentList(bind(keywords().name, "y"), bind(keywords().index, s)));
    // A copy shares the record and the node but gets bound parameter nodes of its own, so bounds
    // of the copy are not those that the record reads.
    IntegerVariable copy(y);
    EXPECT_EQ(copy.info(), y.info());
    EXPECT_EQ(copy.node, y.node);
    EXPECT_NE(copy.bounds[0].parameter.node, y.bounds[0].parameter.node);  // new, empty ones
    Element kyoto("Kyoto");
    // Restricting keeps the original bound parameters, unlike copying, and adds the element as
    // their index. What is read or assigned through at.bounds therefore concerns y's own numbers
    // at Kyoto.
    IntegerVariable at = y[kyoto];
    EXPECT_EQ(at.info(), y.info());
    EXPECT_EQ(at.index, kyoto.node);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(at.bounds[k].indexed, 1);
        EXPECT_EQ(at.bounds[k].parameter.node, y.bounds[k].parameter.node);
        EXPECT_EQ(at.bounds[k].parameter.index, kyoto.node);
    }
}

// ---- the node array ----

TEST_F(VariableClasses, NodeArraySearchOfAMissingNodeStops) {
    PGNodeArray a;
    ElemValue key("a");
    // With a last argument of 0 the search only looks up, and a miss is fatal; with 1, as below,
    // it makes the slot, which can then be filled.
    EXPECT_FATAL_TEXT(a.search(key, 1, nullptr, 0), "PGNodeArray:search desired PGNode not found.\nev:");
    int node = 0;
    *a.search(key, 1, nullptr, 1) = &node;
    EXPECT_EQ(*a.search(key, 1, nullptr, 0), &node);
    // Row 1 exists by now, so this covers a missing key within a row, where the first search met
    // an array with no rows.
    EXPECT_FATAL_TEXT(a.search(ElemValue("b"), 1, nullptr, 0), "PGNodeArray:search desired PGNode not found.\n");
}

TEST_F(VariableClasses, NodeArrayIteratorSkipsMissingRowsAndEmptySlotsInKeyOrder) {
    auto* shared = new ConstSetNodeGeneral();
    // The insertion order c, a, b, d differs from the key order on purpose of the check below. The
    // last argument of slot() is the key's place in this order (c 0, a 1, b 2) or -1 where the
    // caller gives none.
    for (const char* k : {"c", "a", "b", "d"}) shared->addElem(new ConstElemNodeGeneral(k));
    PGNodeArray a;
    int n[6] = {};
    // Row 0 and row 2 are missing; row 1 over the shared set with "d" empty.
    *a.slot(1, ElemValue("c"), shared, 0) = &n[0];
    *a.slot(1, ElemValue("a"), shared, 1) = &n[1];
    *a.slot(1, ElemValue("b"), shared, -1) = &n[2];
    // Row 3: a scalar definition.
    *a.slot(3, ElemValue(), nullptr, -1) = &n[3];
    // Row 4: shared, then a key outside it makes the row's set its own.
    *a.slot(4, ElemValue("b"), shared, 2) = &n[4];
    *a.slot(4, ElemValue("z"), shared, -1) = &n[5];
    ASSERT_NE(a.row(4), nullptr);
    // The own set starts from the keys that have a node, not from all of the shared set: "b" and
    // then "z" make 2, not 5. Row 1 keeps using the shared set, which must not gain "z".
    EXPECT_EQ(a.row(4)->ownSet, 1);
    EXPECT_NE(a.row(4)->keySet, shared);
    EXPECT_EQ(a.row(4)->keySet->getnElem(), 2);  // the key with a node, then the new one
    EXPECT_EQ(a.row(1)->keySet, shared);
    EXPECT_EQ(a.row(2), nullptr);
    // A later new key goes into the row's own set.
    int extra = 0;
    *a.slot(4, ElemValue("y"), shared, -1) = &extra;
    // Now "b", "z" and "y".
    EXPECT_EQ(a.row(4)->keySet->getnElem(), 3);

    PGNodeArrayIterator it(a);
    std::vector<void*> seen;
    // Null marks the end of the walk, so an empty slot must be skipped and not returned, or the
    // loop would stop at it.
    for (void* p = it.first(); p; p = it.next()) seen.push_back(p);
    // Row 1 gives a, b, c, which are n[1], n[2], n[0], and passes over "d". Row 3 gives its
    // scalar. Row 4 gives b, y, z, so extra comes before n[5] although it was added after it.
    const std::vector<void*> expected = {&n[1], &n[2], &n[0], &n[3], &n[4], &extra, &n[5]};
    EXPECT_EQ(seen, expected);
    // Once finished, the iterator stays at its end.
    EXPECT_EQ(it.next(), nullptr);

    PGNodeArray empty;
    PGNodeArrayIterator none(empty);
    EXPECT_EQ(none.first(), nullptr);
    delete shared;
}

// ---- materialising and fixing ----

TEST_F(VariableClasses, MaterialiseMakesEveryProgramGraphVariable) {
    read("set_element_model.dat");
    Set S(ArgumentList(bind(keywords().name, "City")));
    Element s(bind(keywords().set, S), bind(keywords().name, "s"));
    Variable x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, s)));
    // Declaring x makes no program-graph variables yet; they appear with materialise().
    EXPECT_TRUE(vars_of(x.node).empty());
    x.materialise(0);
    std::vector<PGVar*> vs = vars_of(x.node);
    ASSERT_EQ(vs.size(), 3u);
    EXPECT_STREQ(vs[0]->getName(), "x[Tokyo]");
    // Again: the same variables.
    x.materialise(0);
    // The vectors hold pointers, so equality means that the very same objects were kept, not equal
    // new ones.
    EXPECT_EQ(vars_of(x.node), vs);

    Variable z(ArgumentList(bind(keywords().name, "z")));
    z.materialise(0);
    EXPECT_EQ(vars_of(z.node).size(), 1u);
}

// The module's record of a variable: its bound and position.
void give_bound(System* m, PGVar* v, Bound* b) {
    // Takes the next free record number. Both arrays are grown to r + 1 before use, so index r is
    // valid, and sysIndex2 ties the variable to its record; fixing needs it to find the bound.
    const int r = m->variableRecordCount++;
    m->variableBounds.grow(r + 1);
    m->variableBounds[r] = b;
    m->variableValues.grow(r + 1);
    v->sysIndex2 = r;
}

TEST_F(VariableClasses, FixingChecksTheBoundAndMarksTheVariables) {
    read("set_element_model.dat");
    Set S(ArgumentList(bind(keywords().name, "City")));
    Element s(bind(keywords().set, S), bind(keywords().name, "s"));
    Variable x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, s)));
    x.materialise(0);
    std::vector<PGVar*> vs = vars_of(x.node);
    ASSERT_EQ(vs.size(), 3u);
    System* m = current_system();
    // Every variable gets a Bound object of its own, from 0 to 5, so the value 9 loaded later lies
    // outside it while the starting values of 0 lie inside.
    for (PGVar* v : vs) give_bound(m, v, new Bound(2, 0.0, 5.0));

    Element osaka("Osaka");
    // The restricted handle reaches only Osaka, the second city, so vs[1] changes and vs[0] stays
    // as it was.
    x[osaka].fix(1, m);
    EXPECT_EQ(vs[0]->fixState, 0);
    EXPECT_EQ(vs[1]->fixState, 1);
    x.fix(1, m);
    for (PGVar* v : vs) EXPECT_EQ(v->fixState, 1);
    x.fix(0, m);
    for (PGVar* v : vs) EXPECT_EQ(v->fixState, 0);

    // Loading a value reaches every variable the handle covers.
    x[osaka].loadValue(9.0);
    // Loading stores 9 although the upper bound is 5; the bound is looked at only when the
    // variable is fixed.
    EXPECT_DOUBLE_EQ(vs[1]->getValue(), 9.0);
    EXPECT_DOUBLE_EQ(vs[0]->getValue(), 0.0);
    // Fixing the whole of x meets Osaka's 9 against its bound of 5 and stops; the text says that
    // contradictory bounds were given for variable x.
    EXPECT_FATAL_TEXT(x.fix(1, m), "変数 x について矛盾した上下限が与えられました");
    // Unfixing does not look at the values.
    x.fix(0, m);
}

TEST_F(VariableClasses, FixingWithASelectionFixesWhereItHolds) {
    read("variable_model.dat");
    Set S(ArgumentList(bind(keywords().name, "City")));
    Set chosen(ArgumentList(bind(keywords().name, "Pick")));
    Element s(bind(keywords().set, S), bind(keywords().name, "s"));
    Variable x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, s)));
    x.materialise(0);
    std::vector<PGVar*> vs = vars_of(x.node);
    ASSERT_EQ(vs.size(), 3u);
    // s in Pick (Tokyo, Kyoto), over the restricted and the whole variable.
    x[s].fix(1, current_system(), new PlainAreaCondElemAndSet(theOps.belongTo, chosen.node, nullptr, s.node));
    // Cities come as Tokyo, Osaka, Kyoto, and Pick holds the first and last, hence 1, 0, 1.
    EXPECT_EQ(vs[0]->fixState, 1);
    EXPECT_EQ(vs[1]->fixState, 0);
    EXPECT_EQ(vs[2]->fixState, 1);
    // The same condition on x without an index. Osaka was never fixed, so freeing the two members
    // of Pick brings all three back to 0.
    x.fix(0, current_system(), new PlainAreaCondElemAndSet(theOps.belongTo, chosen.node, nullptr, s.node));
    for (PGVar* v : vs) EXPECT_EQ(v->fixState, 0);
}

TEST_F(VariableClasses, UnfixingWithTheOverrideLeavesItFixed) {
    Variable x(ArgumentList(bind(keywords().name, "x")));
    x.materialise(0);
    std::vector<PGVar*> vs = vars_of(x.node);
    ASSERT_EQ(vs.size(), 1u);
    // The override is set on the node. No fix(1) comes before it, so the state of 1 seen after
    // fix(0) is due to the override and not to an earlier fixing.
    set_fix_override(x.node, 1);
    x.fix(0, current_system());
    EXPECT_EQ(vs[0]->fixState, 1);
    EXPECT_EQ(vs[0]->fixedAsConstant, 1);
    // With the override gone, the same call frees the variable again.
    set_fix_override(x.node, 0);
    x.fix(0, current_system());
    EXPECT_EQ(vs[0]->fixState, 0);
}

TEST_F(VariableClasses, ModuleSlotsCopyFixAndLoadThroughTheVariableClasses) {
    Variable x(ArgumentList(bind(keywords().name, "x")));
    x.materialise(0);
    PGVar* v = vars_of(x.node)[0];
    System* m = current_system();
    m->addValueRecord(&x, 4.5);
    ASSERT_EQ(m->valueRecordCount, 1);
    EXPECT_NE(m->valueRecordObjects[0], &x);  // the module keeps its own copy
    EXPECT_EQ(m->valueRecordObjects[0]->node, x.node);
    // Called with the stored copy, not with x: the copy has the same node, so the value still
    // reaches v.
    model_seams().variable_load_value(m->valueRecordObjects[0], 4.5);
    EXPECT_DOUBLE_EQ(v->getValue(), 4.5);
    m->addPendingFix(&x, nullptr);
    // Applying the queue also empties it, so a second call would not fix the variable again.
    m->applyPendingFixes();
    EXPECT_EQ(v->fixState, 1);
    EXPECT_EQ(m->pendingFixCount, 0);
}

}  // namespace

namespace {

// A run of the real classes: declarations bind index, superSet, type and
// target; the runtime restarts, they are bound again, the run ends and the
// process leaves with the keyword objects still alive.
[[noreturn]] void declare_restart_and_end() {
    for (int round = 0; round < 2; ++round) {
        talvik_start_root();
        onegroup::bind();
        // Read anew in both rounds, as the data belong to a runtime that ends with the round.
        // City's two elements lie within P, as the superSet binding below demands.
        read_data_text("City = Tokyo Osaka ; P = Tokyo Osaka Kyoto ;");
        Set P(ArgumentList(bind(keywords().name, "P")));
        Set city(ArgumentList(bind(keywords().name, "City"), bind(keywords().superSet, P)));
        Element c(bind(keywords().set, city), bind(keywords().name, "c"));
        IntegerVariable n(ArgumentList(bind(keywords().name, "n"), bind(keywords().index, c),
                                       bind(keywords().type, talvik_type_object(2))));
        Objective o(ArgumentList(bind(keywords().name, "o"), bind(keywords().target, Parameter(80000))));
        // The handles declared above are still in scope here, so their destructors run after the
        // runtime has ended.
        talvik_end_root();
    }
    // exit() runs the destructors of static objects, which is where the keyword objects are torn
    // down; a normal return would carry on with the test program.
    std::exit(0);
}

TEST(VariableClassesRun, DeclarationsAcrossARestartEndCleanly) {
    IndexAreaSeams saved = index_area_seams();
    // The function runs in a child process, so its exit cannot end the test program. It starts the
    // runtime itself, which is why this is a plain TEST without the fixture.
    EXPECT_EXIT(declare_restart_and_end(), testing::ExitedWithCode(0), "");
    index_area_seams() = saved;
}

}  // namespace
