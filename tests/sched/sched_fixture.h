// A started runtime in which a test declares a small scheduling model from
// data text, as a compiled model does, and runs the validation's steps in
// the driver's order.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "model/argument.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/sched_decls.h"
#include "model/sched_problem.h"
#include "model/set.h"
#include "runtime/death_text.h"
#include "support/runtime_run.h"

class SchedModel : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    static void data(const std::string& text) { read_data_text(text.c_str()); }

    static Set set(const char* name) { return Set(ArgumentList(bind(keywords().name, name))); }
    static Set indexed_set(const char* name, const Element& over) {
        return Set(ArgumentList(bind(keywords().name, name), bind(keywords().index, over)));
    }
    static Element element(const Set& s, const char* name) {
        return Element(bind(keywords().set, s), bind(keywords().name, name));
    }

    // One ResourceRequire over (mode, resource, duration) and one
    // ResourceCapacity over (resource, time), named req and cap; capRes,
    // when given, is the capacity's resource element instead of r.
    static void resources(const Element& m, const Element& r, const Element& d, const Element& t,
                          const Element* capRes = nullptr) {
        ArgumentList req(bind(keywords().name, "req"), bind(keywords().mode, m), bind(keywords().resource, r));
        req.append(bind(keywords().duration, d));
        ResourceRequire q(req);
        ResourceCapacity c(
            ArgumentList(bind(keywords().name, "cap"), bind(keywords().resource, capRes ? *capRes : r),
                         bind(keywords().timeStep, t)));
    }

    // Steps 2 to 4 of the validation.
    static SchedulingProblemData* expand() {
        SchedulingProblemData* s = scheduling_model();
        s->resetDerivedData();
        s->buildModeAndResourceSets();
        s->expandActivities();
        return s;
    }
};

// The common small model: jobs 2 and 3 with modes, one resource R over
// time 0..3, durations 0..2.
constexpr const char* kSmallData =
    "Job = 1 2 3 4 ; Inner = 2 3 ; Mode = a b c ; JobMode = [2] a b [3] c ;"
    " Res = R ; Offset = 0 1 2 ; Time = 0 1 2 3 ;"
    " req = [a R 1] 1 [b R 2] 2 [c R 1] 3 ; cap = [R 0] 4 [R 1] 4 [R 2] 4 [R 3] 4 ;";
