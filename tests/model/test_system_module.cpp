// Module life, the current module, serials, the registers with their save
// and restore, the module lists and the data-name tests.
#include <cstring>
#include <string>

#include "io/table_writer.h"
#include "io/value_stream.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/param_arrays.h"
#include "kelvo/result_hooks.h"
#include "runtime/death_text.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"
#include "support/test_support.h"
#include "system_doubles.h"

namespace {

using namespace modeltest;
using ModuleLife = ModuleTest;
using Registers = ModuleTest;
using DataNames = ModuleTest;

// Constructing a System is enough to make it current. The inner module therefore displaces root
// without any call, and root has to be put back by hand.
TEST_F(ModuleLife, NewModuleIsCurrentAtOnceAndSerialsCountUp) {
    System root("ROOT");
    EXPECT_EQ(current_system(), &root);
    EXPECT_STREQ(root.name, "ROOT");
    // Cleared first, so the 1 read inside the scope can only come from constructing model.
    set_progress_flag(0);
    {
        System model(nullptr);
        EXPECT_EQ(current_system(), &model);
        EXPECT_EQ(model.name, nullptr);
        EXPECT_EQ(progress_flag(), 1);
        double a, b, c;
        model.getEntityDefaults(&a, &b, &c);
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(b, 0.0);
        EXPECT_EQ(c, 1.0);
        // Must run before model goes out of scope. Destroying the current module leaves no current
        // module, as the next test checks, and does not bring back the earlier one.
        set_current_system(&root);
    }
    // The call returns the value before counting up. If s0 is 10, the next two calls give 11, and
    // 12, and object_serial() then reads 13, the number still to be handed out.
    const int s0 = next_object_serial();
    EXPECT_EQ(next_object_serial(), s0 + 1);
    EXPECT_EQ(next_object_serial(), s0 + 2);
    EXPECT_EQ(object_serial(), s0 + 3);

    char* copy = root.copyName();
    EXPECT_STREQ(copy, "ROOT");
    EXPECT_NE(copy, root.name);
}

TEST_F(ModuleLife, DestroyingAModuleReleasesWhatItHolds) {
    TestVariable x{"x"};
    {
        System m("M");
        // The int must come from the heap because the module deletes its entries when it dies. The
        // return value is the entry's position, 0 to 4 here.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(m.addOutputEntry(reinterpret_cast<OutputEntry*>(new int(i))), i);
        m.addValueRecord(var(&x), 3.0);
        m.addPendingFix(var(&x), nullptr);
        m.addPendingFix(var(&x), nullptr);
        m.solverVariableCount = 2;
        m.resetDiscreteVariableTable();
        m.addDiscreteVariable(0, 1, 1, 0, 1, 2, 1);
        m.addDataFileName("a.dat");
        kelvoResult* r1 = new kelvoResult();
        r1->setProblemName("first");
        m.setResult(r1);
        // Set between the two setResult calls, so that lastResultEquationCount has a value of its
        // own to pick up. r1 belongs to the module by now and must not be used after the second
        // call.
        m.equationCount = 3;
        m.setResult(new kelvoResult());  // the first record is freed
        EXPECT_EQ(m.lastResultEquationCount, 3);
        // Matches the three calls that were given x: one value record and two pending fixes. The
        // repeated fix is not merged with the first.
        EXPECT_EQ(dlog().liveVariables, 3);
    }
    EXPECT_EQ(current_system(), nullptr);
    EXPECT_EQ(dlog().entriesDeleted, 5);
    EXPECT_EQ(dlog().liveVariables, 0);
    // The flag must be down again once the destructor is through, or later code would still
    // believe that entries are being deleted.
    EXPECT_FALSE(deleting_output_entries());
}

TEST_F(ModuleLife, ResultWritersReadTheCurrentModule) {
    // The hooks have to be bound before they are read. The ASSERT below ends the test instead of
    // calling through a null pointer.
    bind_system_result_hooks();
    ResultHooks& h = result_hooks();
    ASSERT_NE(h.current_module_name, nullptr);
    System m("model");
    m.addDataFileName("one.dat");
    m.addDataFileName("two.csv");
    EXPECT_STREQ(h.current_module_name(), "model");
    ASSERT_EQ(h.data_file_count(), 2);
    EXPECT_STREQ(h.data_file_name(1), "two.csv");
    // Two names occupy indexes 0 and 1, so 2 is the first index past the end and gives null.
    EXPECT_EQ(h.data_file_name(2), nullptr);
    EXPECT_EQ(h.set_all_var_values, &set_all_var_values);
}

TEST_F(Registers, DeclarationRegisteredTwiceIsKeptOnce) {
    // The ints only lend two distinct addresses. Both hold 0 and both are kept, so the register
    // tells declarations apart by pointer and not by content.
    int nodes[2] = {0, 0};
    auto* a = reinterpret_cast<ExprNameNode*>(&nodes[0]);
    auto* b = reinterpret_cast<ExprNameNode*>(&nodes[1]);
    register_variable_declaration(a);
    register_variable_declaration(b);
    register_variable_declaration(a);
    ASSERT_EQ(variable_declaration_count(), 2);
    EXPECT_EQ(variable_declaration_at(0), a);
    EXPECT_EQ(variable_declaration_at(1), b);
}

TEST_F(Registers, SaveOnOneModuleRestoreGivesBackTheRegisters) {
    System root("ROOT");
    read_data_text("p = 1 ; q = 2 ;");
    ASSERT_EQ(dataObjects().count(), 2);
    ValueStream* p = dataObjects().at(0);

    TestEquation cond{"c"}, pending{"e"};
    auto* decl = reinterpret_cast<ExprNameNode*>(&cond);
    auto* elem = reinterpret_cast<ElemNode*>(&pending);
    register_variable_declaration(decl);
    // Comes before the pending element and the anonymous equation because push_cond_row empties
    // both of those registers. In the other order neither would be left to save.
    push_cond_row(en(&cond));
    push_pending_elem(elem);
    set_object_serial(41);
    set_equation_serial(7);
    TestEquation anon{"anon"};
    entry_to_eeqs(en(&anon));
    saveGlobals(&root);

    // The model's module changes every register.
    System model("model");
    // These values differ from the saved 41 and 7, so a restore that skipped a serial would show
    // up below.
    set_object_serial(100);
    set_equation_serial(200);
    register_variable_declaration(reinterpret_cast<ExprNameNode*>(&anon));
    push_pending_elem(reinterpret_cast<ElemNode*>(&anon));
    read_data_text("r = 3 ;");
    ASSERT_EQ(dataObjects().count(), 3);
    ValueStream* r = dataObjects().at(2);

    restoreGlobals(&root);
    EXPECT_EQ(dataObjects().count(), 2);
    EXPECT_EQ(dataObjects().at(0), p);
    EXPECT_EQ(find_data_object_index("q", 0), 1);
    EXPECT_EQ(find_data_object_index("r", 0), -1);
    // Gives 41 itself, since the serial is returned before it is raised.
    EXPECT_EQ(next_object_serial(), 41);
    EXPECT_EQ(equation_serial(), 7);
    ASSERT_EQ(variable_declaration_count(), 1);
    EXPECT_EQ(variable_declaration_at(0), decl);
    ASSERT_EQ(cond_row_count(), 1);
    EXPECT_EQ(cond_row_at(0), en(&cond));
    ASSERT_EQ(pending_elem_count(), 1);
    EXPECT_EQ(pending_elem_at(0), elem);
    // The anonymous equation was pending at the time of the save, yet the register is empty after
    // the restore.
    EXPECT_EQ(eeqs_count(), 0);
    // The restored list still answers its own registration test.
    register_variable_declaration(decl);
    EXPECT_EQ(variable_declaration_count(), 1);

    delete r;  // read after the save, so no longer in the run's list
}

TEST_F(Registers, TwoSavesWithoutEmptyingEEqsAppendTwice) {
    System m("M");
    TestArea area{1, 5};
    TestEquation a{"a"}, b{"b"};
    b.area = &area;
    // Must be set before the entries: entry_to_eeqs stamps the current line and file on the
    // equation.
    set_source_position(12, "model.tvk");
    entry_to_eeqs(en(&a));
    entry_to_eeqs(en(&b));
    EXPECT_EQ(a.line, 12);
    EXPECT_EQ(a.file, "model.tvk");
    // An equation without an area still takes a slot in the area list, holding null, so equations
    // and areas stay matched by index.
    EXPECT_EQ(eeqs_area_at(0), nullptr);
    ASSERT_NE(eeqs_area_at(1), nullptr);
    EXPECT_NE(eeqs_area_at(1), ia(&area));  // a copy
    EXPECT_EQ(ta(eeqs_area_at(1))->key, 5);

    saveGlobals(&m);
    saveGlobals(&m);
    // Saving appends to what the module already holds, so two equations saved twice give a, b, a,
    // b.
    ASSERT_EQ(m.savedEquationCount, 4);
    EXPECT_EQ(m.savedEquations[0], en(&a));
    EXPECT_EQ(m.savedEquations[1], en(&b));
    EXPECT_EQ(m.savedEquations[2], en(&a));
    EXPECT_EQ(m.savedEquations[3], en(&b));
    // The save stores the register's own area pointer and makes no second copy.
    EXPECT_EQ(m.savedEquationAreas[3], eeqs_area_at(1));
    EXPECT_EQ(eeqs_count(), 2);  // the register itself stays
}

TEST_F(Registers, ProcessEEqsNamesEachPendingEquation) {
    System m("M");
    TestEquation e0{"e0"}, e1{"e1"}, e2{"e2"}, body{"body"};
    e0.rowFunction = {0};
    push_system_equation(en(&e0));
    push_system_equation(en(&e1));
    TestArea area{2, 1};
    body.area = &area;
    entry_to_eeqs(en(&body));
    entry_to_eeqs(en(&e2));
    // Read beforehand so that the check holds for whatever serial the test starts with.
    const int serial = equation_serial();
    processEEqs();
    EXPECT_EQ(eeqs_count(), 0);
    EXPECT_EQ(equation_serial(), serial + 2);
    // Each equation is named and defined before the next one is taken, in order of entry. Both
    // names carry the number 3, so it is the text before the # that keeps them apart.
    const std::vector<std::string> want = {
        "named body#3 | equation with no name created in processEEqs | area",
        "define body#3 := body with area",
        "named e2#3 | equation with no name created in processEEqs | no area",
        "define e2#3 := e2",
    };
    EXPECT_EQ(dlog().events, want);
    // Only the two pushed equations count; the two made by processEEqs do not raise it.
    EXPECT_EQ(m.equationCount, 2);
}

TEST_F(Registers, AnonymousEquationNamesAreCutOnACharacterBoundary) {
    System m("M");
    std::string kanji;
    for (int i = 0; i < 400; ++i) kanji += "式";  // 1200 bytes
    TestEquation e{kanji};
    entry_to_eeqs(en(&e));
    processEEqs();
    ASSERT_EQ(dlog().madeEquations.size(), 1u);
    const std::string& got = dlog().madeEquations[0]->name;
    // The name stops at 1023 bytes, 341 times 3, so the # and number that normally end it are cut
    // off too.
    EXPECT_EQ(got, kanji.substr(0, 1023));  // 341 whole characters
}

TEST_F(Registers, PushSystemEquationAndCondRow) {
    System m("M");
    TestEquation a{"a"}, b{"b"}, c{"c"}, anon{"anon"};
    push_pending_elem(reinterpret_cast<ElemNode*>(&a));
    entry_to_eeqs(en(&anon));
    push_cond_row(en(&a));
    EXPECT_EQ(eeqs_count(), 0);  // processed first
    EXPECT_EQ(pending_elem_count(), 0);
    push_cond_row(en(&b));
    push_cond_row(en(&c));
    // Taking out the middle row closes the gap, and c moves from index 2 to 1.
    remove_from_cond_row(en(&b));
    ASSERT_EQ(cond_row_count(), 2);
    EXPECT_EQ(cond_row_at(0), en(&a));
    EXPECT_EQ(cond_row_at(1), en(&c));
    remove_from_cond_row(en(&b));  // not there: nothing happens
    EXPECT_EQ(cond_row_count(), 2);

    // An equation counts as referring to an element when both have the same address. Casting &c to
    // an element therefore makes c the only match.
    model_seams().equation_refers_to = [](const EquationNode* e, const ElemNode* el) {
        return reinterpret_cast<const void*>(e) == reinterpret_cast<const void*>(el) ? 1 : 0;
    };
    model_seams().equation_describe = [](const EquationNode* e) { std::cout << te(e)->name << "\n"; };
    // The trace is compared below, so the detail switch must be on before the reduction, and
    // capturing must start before it as well.
    set_message_detail_switch(1);
    testing::internal::CaptureStdout();
    reduce_cond_row(reinterpret_cast<ElemNode*>(&c));
    const std::string trace = testing::internal::GetCapturedStdout();
    set_message_detail_switch(0);
    // Rows that refer to the element are dropped and listed between the braces. Of a and c only c
    // matches, so a stays and is not printed.
    EXPECT_EQ(trace, "reduceCondRow:reduced{\nc\n}\n");
    ASSERT_EQ(cond_row_count(), 1);
    EXPECT_EQ(cond_row_at(0), en(&a));
    reduce_cond_row(reinterpret_cast<ElemNode*>(&b));  // nothing refers to b
    EXPECT_EQ(cond_row_count(), 1);
}

using RegistersDeath = ModuleTest;

// Only the equation entered last can be taken out. Removing b works while it is on top; asking for
// a while b lies above it ends in the fatal message.
TEST_F(RegistersDeath, RemoveFromEEqsOfANonTopEquation) {
    System m("M");
    TestEquation a{"a"}, b{"b"};
    entry_to_eeqs(en(&a));
    entry_to_eeqs(en(&b));
    remove_from_eeqs(en(&b));
    EXPECT_EQ(eeqs_count(), 1);
    entry_to_eeqs(en(&b));
    EXPECT_FATAL_TEXT(remove_from_eeqs(en(&a)), "removeFromEEqs: impossible. Rhs of append is not top of EEqs.\n");
}

// An equation that has both an area and a nonzero unmatched count is refused on entry with a fatal
// message.
TEST_F(RegistersDeath, UnmatchedElementsInANewConstraintsArea) {
    System m("M");
    TestArea area{1, 1};
    TestEquation bad{"bad"};
    bad.area = &area;
    bad.unmatched = 1;
    EXPECT_FATAL_TEXT(entry_to_eeqs(en(&bad)), "element report Equation\n");
}

// The whole prefix "iobject_" marks an internal name, so "iobj_x" is still a user name. The data
// name must match exactly: prefix, then the given name, then ".dat", with nothing more on either
// side.
TEST_F(DataNames, UserAndInternalNames) {
    EXPECT_FALSE(is_user_object_name("iobject_x"));
    EXPECT_TRUE(is_user_object_name("iobj_x"));
    EXPECT_TRUE(is_user_object_name("x"));
    EXPECT_TRUE(is_internal_data_name("iobject_A.dat", "A"));
    EXPECT_FALSE(is_internal_data_name("iobject_A.dat", "B"));
    EXPECT_FALSE(is_internal_data_name("iobject_A.datx", "A"));
    EXPECT_FALSE(is_internal_data_name("iobject_AB.dat", "A"));
}

// Two objects share the name and the later one wins, so the reader delivers "b" and nothing of
// "method = simplex".
TEST_F(DataNames, LastParameterObjectGivesItsTextAsItIs) {
    reset_parameter_state();
    read_data_text("kelvo.prm = \"method = simplex\" ; kelvo.prm = \"b\" ;");
    apply_parameter_data_object();
    ASSERT_TRUE(parameter_text_placed());
    char record[16];
    int eof = 0;
    read_memory_line(record, &eof, static_cast<int>(sizeof record));
    EXPECT_EQ(eof, 0);
    // The record is padded with blanks to its full 16 characters and has no terminator, so the
    // string is built with an explicit length: 1 letter plus 15 blanks.
    EXPECT_EQ(std::string(record, sizeof record), "b" + std::string(15, ' '));
    read_memory_line(record, &eof, static_cast<int>(sizeof record));
    EXPECT_EQ(eof, 1);
    reset_parameter_state();
}

TEST_F(DataNames, WithoutAParameterObjectTheReaderIsNotCalled) {
    reset_parameter_state();
    // Each name is only a part of "kelvo.prm", and neither is accepted in its place.
    read_data_text("kelvo = \"x\" ; prm = \"y\" ;");
    apply_parameter_data_object();
    EXPECT_FALSE(parameter_text_placed());
}

}  // namespace

namespace {

using namespace modeltest;
using NameLists = ModuleTest;

TEST_F(NameLists, EntriesThenTheEndMarkOnlyInFrontEndMode) {
    System m("M");
    testsupport::RecordingListener listener;
    set_aux_output_listener(&listener);
    // Static, so the lambda can reach it without a capture. It outlives a single run of the test
    // and is therefore cleared first.
    static std::vector<int> sent;
    sent.clear();
    model_seams().output_entry_send = [](OutputEntry* e, int index) {
        // Packs entry and argument into one number: entry 1 sent with 4 gives 104, entry 2 gives
        // 204. The index is the argument of writeNameLists, not the entry's position.
        sent.push_back(*reinterpret_cast<int*>(e) * 100 + index);
        return *reinterpret_cast<int*>(e) == 2 ? 1 : 0;
    };
    EXPECT_EQ(writeNameLists(3), 0);  // not in front-end mode
    EXPECT_TRUE(listener.log.empty());

    set_front_end_mode(1);
    EXPECT_EQ(writeNameLists(3), 0);  // nothing to send, still the end mark
    m.addOutputEntry(reinterpret_cast<OutputEntry*>(new int(1)));
    m.addOutputEntry(reinterpret_cast<OutputEntry*>(new int(2)));
    EXPECT_EQ(writeNameLists(4), 1);
    set_front_end_mode(0);
    // The listener is a local object and has to be detached before it goes out of scope.
    set_aux_output_listener(nullptr);
    EXPECT_EQ(sent, (std::vector<int>{104, 204}));
    // One end mark for each call made in front-end mode, including the one without entries; the
    // first call left nothing.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"names|3|", "names|4|"}));
}

}  // namespace

namespace {

using namespace modeltest;

TEST_F(NameLists, WcspTableIsWrittenAsCsvWhenItHasRows) {
    System m("M");
    testsupport::TempDir dir;
    static TableWriter table;
    table.clear();
    result_hooks().wcsp_output_table = [] { return &table; };
    set_result_path(dir.path().c_str());
    set_front_end_mode(1);
    const std::string file = dir.path() + "/wcspout.csv";
    EXPECT_EQ(writeNameLists(0), 0);  // empty table: no file
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    // Both cells go into row 0, and this single row is enough for the file to be written and for
    // the call to return 1.
    table.setCell(0, "NAME", "c1");
    table.setCell(0, "VALUE", "3");
    EXPECT_EQ(writeNameLists(1), 1);
    set_front_end_mode(0);
    set_result_path(".");
    // The mode, path and hook are shared state, so they are put back before the file is checked.
    result_hooks().wcsp_output_table = nullptr;
    const std::string text = testsupport::read_file(file);
    EXPECT_NE(text.find("c1"), std::string::npos);
    EXPECT_NE(text.find("3"), std::string::npos);
}

}  // namespace
