// Doubles for the model classes the module reaches through its seams
// (bound records, equation nodes, index areas, output entries, variable
// objects), and a fixture that binds them around each test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/data_front.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "support/runtime_pools.h"

namespace modeltest {

// Replaces the model classes by small structs and binds functions for them into the table that
// `model_seams` returns. The opaque pointers handed to the module really point to these structs,
// and the inline helpers cast between the two. The bound functions either work on the struct or
// record the call in the shared log from `dlog`. Such a pointer is valid only for these functions,
// so a member of the real class must not be called on it. `ModuleTest` binds everything before a
// test and removes it afterwards.
struct TestBound {
    int kind;
    int oldKind;
    double lo, hi;
};
inline TestBound* tb(Bound* b) { return reinterpret_cast<TestBound*>(b); }
inline const TestBound* tb(const Bound* b) { return reinterpret_cast<const TestBound*>(b); }
// The record is allocated with new and belongs to the caller until `bound_delete` releases it.
// Both kinds start out equal.
inline Bound* make_bound(int kind, double lo = 0.0, double hi = 0.0) {
    return reinterpret_cast<Bound*>(new TestBound{kind, kind, lo, hi});
}

struct TestArea {
    int dim;
    int key;  // areas with equal keys are the same
    bool global = false;
};
inline IndexArea* ia(TestArea* a) { return reinterpret_cast<IndexArea*>(a); }
inline TestArea* ta(IndexArea* a) { return reinterpret_cast<TestArea*>(a); }
inline const TestArea* ta(const IndexArea* a) { return reinterpret_cast<const TestArea*>(a); }

struct TestEquation {
    explicit TestEquation(std::string n = "", std::vector<int> rows = {})
        : name(std::move(n)), rowFunction(std::move(rows)) {}
    std::string name;
    std::vector<int> rowFunction;  // per row: function number or negative
    int newDefinitions = 0;
    TestArea* area = nullptr;
    int unmatched = 0;
    // Recognisable start values for the line and file, so a test can tell whether
    // `equation_set_source` was called.
    int line = -2;
    std::string file = "(unset)";
};
inline EquationNode* en(TestEquation* e) { return reinterpret_cast<EquationNode*>(e); }
inline TestEquation* te(EquationNode* e) { return reinterpret_cast<TestEquation*>(e); }
inline const TestEquation* te(const EquationNode* e) { return reinterpret_cast<const TestEquation*>(e); }

// What the doubles saw.
struct DoubleLog {
    // One text per logged call, in call order, so a test can check the sequence as well as the
    // content.
    std::vector<std::string> events;
    int areasDeleted = 0;
    int entriesDeleted = 0;
    int variablesDeleted = 0;
    // Goes up with each copy and down with each delete. An object the test made itself is not
    // counted in, so copying it once and deleting both leaves -1.
    int liveVariables = 0;
    // The log owns these objects. Holding them by unique_ptr keeps the pointers handed out valid
    // while the vector grows, until the log is reset for the next test.
    std::vector<std::unique_ptr<TestEquation>> madeEquations;
    std::vector<std::unique_ptr<TestArea>> areas;
};
inline DoubleLog& dlog() {
    // A static inside an inline function is one object for the whole program, so test files that
    // include this header share the same log.
    static DoubleLog l;
    return l;
}

struct TestVariable {
    std::string name;
};
inline Variable* var(TestVariable* v) { return reinterpret_cast<Variable*>(v); }

inline void bind_doubles() {
    ModelSeams& s = model_seams();
    // Starting from a fresh table drops whatever an earlier test replaced in it.
    s = ModelSeams();
    s.bound_kind = [](const Bound* b) { return tb(b)->kind; };
    s.bound_old_kind = [](const Bound* b) { return tb(b)->oldKind; };
    s.bound_set_kinds = [](Bound* b, int k, int o) {
        tb(b)->kind = k;
        tb(b)->oldKind = o;
    };
    s.bound_delete = [](Bound* b) { delete tb(b); };
    s.bound_merge = [](Bound* b, const Bound* o, const char** text) {
        TestBound* x = tb(b);
        const TestBound* y = tb(o);
        *text = nullptr;
        // A bound of kind 4 has no range of its own to keep and takes over kind and limits from
        // the other. Its old kind stays as it was.
        if (x->kind == 4) {
            x->kind = y->kind;
            x->lo = y->lo;
            x->hi = y->hi;
            return;
        }
        // Otherwise the ranges are intersected: [0, 10] with [5, 20] gives [5, 10]. With [12, 20]
        // it gives 12 and 10, which is reported as a conflict, and the crossed limits stay in the
        // record.
        if (y->lo > x->lo) x->lo = y->lo;
        if (y->hi < x->hi) x->hi = y->hi;
        if (x->lo > x->hi) *text = "conflict";
    };
    s.bound_contains = [](const Bound* b, double v) { return v >= tb(b)->lo && v <= tb(b)->hi ? 1 : 0; };

    // The text belongs to the equation's own string, so it is valid only while the equation lives
    // and keeps its name.
    s.equation_name = [](const EquationNode* e) { return te(e)->name.c_str(); };
    s.equation_row_count = [](const EquationNode* e) { return static_cast<int>(te(e)->rowFunction.size()); };
    s.equation_row_function = [](const EquationNode* e, int r) { return te(e)->rowFunction[r]; };
    s.equation_free_row = [](EquationNode* e, int r, int restore, System* m) {
        int f = te(e)->rowFunction[r];
        // A negative entry marks a row without a function, and there is nothing to free or restore
        // for it. Other rows call back into the System, so its function table really changes.
        if (f < 0) return;
        if (restore)
            m->restoreFunction(f);
        else
            m->freeFunction(f);
    };
    s.equation_has_new_definitions = [](const EquationNode* e) { return te(e)->newDefinitions; };
    s.equation_set_source = [](EquationNode* e, int line, const char* file) {
        te(e)->line = line;
        te(e)->file = file;
    };
    s.equation_index_area = [](const EquationNode* e) { return ia(te(e)->area); };
    s.equation_check_elements = [](EquationNode* e, IndexArea*) { return te(e)->unmatched; };
    s.element_report_close = [](const char* label) {
        std::cout << "element report " << label << "\n" << std::flush;
    };
    s.equation_anonymous_name = [](const EquationNode* e, int number, char* buf, int size) {
        // An equation "eq" with number 3 gives "eq#3". snprintf cuts a longer name to the buffer
        // size and still ends it with a zero.
        std::snprintf(buf, static_cast<std::size_t>(size), "%s#%d", te(e)->name.c_str(), number);
    };
    s.equation_name_node_new = [](const char* name, const char* description, IndexArea* area) {
        auto e = std::make_unique<TestEquation>();
        e->name = name;
        // The area is not stored in the new equation. Only the log tells whether one was passed.
        dlog().events.push_back(std::string("named ") + name + " | " + description + " | " +
                                (area ? "area" : "no area"));
        dlog().madeEquations.push_back(std::move(e));
        return en(dlog().madeEquations.back().get());
    };
    s.equation_add_definition = [](EquationNode* named, EquationNode* body, IndexArea* copy) {
        dlog().events.push_back("define " + te(named)->name + " := " + te(body)->name +
                                (copy ? " with area" : ""));
    };
    s.index_area_copy = [](IndexArea* a) {
        // The copy is owned by the log and not by the caller, which is why `index_area_delete`
        // below does not free it.
        dlog().areas.push_back(std::make_unique<TestArea>(*ta(a)));
        return ia(dlog().areas.back().get());
    };
    s.index_area_is_global = [](const IndexArea* a) { return ta(a)->global ? 1 : 0; };
    s.index_area_same = [](const IndexArea* a, const IndexArea* b) { return ta(a)->key == ta(b)->key ? 1 : 0; };
    s.index_area_signature = [](const IndexArea* a) { return static_cast<unsigned long>(ta(a)->dim); };
    s.index_area_delete = [](IndexArea* a) {
        ++dlog().areasDeleted;
        // The struct stays readable after the delete, so a test can still look at it. Two deleted
        // areas compare as the same, because both then have this key.
        ta(a)->key = -999;  // marks it as freed
    };
    s.empty_index_area = []() {
        // Each call returns the same object, so callers may compare its address.
        static TestArea empty{0, -1};
        return ia(&empty);
    };
    s.output_entry_delete = [](OutputEntry* e) {
        ++dlog().entriesDeleted;
        // Tests must pass entries that were allocated as a single int with new.
        delete reinterpret_cast<int*>(e);
    };
    s.variable_copy = [](const Variable* v) {
        ++dlog().liveVariables;
        return var(new TestVariable(*reinterpret_cast<const TestVariable*>(v)));
    };
    s.variable_delete = [](Variable* v) {
        --dlog().liveVariables;
        ++dlog().variablesDeleted;
        // Only a TestVariable allocated with new may arrive here, either a copy from above or one
        // the test created itself.
        delete reinterpret_cast<TestVariable*>(v);
    };
}

// Pools, the doubles and empty registers around each test.
class ModuleTest : public RuntimePools {
protected:
    void SetUp() override {
        // The pools come first, so they exist before any model code runs.
        RuntimePools::SetUp();
        dlog() = DoubleLog();
        bind_doubles();
        reset_model_registers();
        dataObjects().clear();
    }
    void TearDown() override {
        // The doubles stay bound until the registers and data objects are empty, so deletions set
        // off by the clean-up still reach them. The pools go last, in reverse of SetUp.
        set_current_system(nullptr);
        reset_model_registers();
        dataObjects().clear();
        reset_model_seams();
        RuntimePools::TearDown();
    }
};

// Inside a death test: the message stream writes to standard output.
inline void stdout_to_stderr() {
    // Text still waiting in the buffers must go out first, or it would end up in the redirected
    // output.
    std::cout.flush();
    std::fflush(stdout);
    // Death tests match their pattern against standard error only, so standard output is pointed
    // there. It is not restored, since the child process ends with the test.
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace modeltest
