/*
 * Builds one of three small nonlinear problems and solves it inside the constructor. The
 * constructor declares x1 and x2 and hands them to p21(), or adds x3 and x4 and calls four().
 * Either method states its objective and rows, then solves before returning. Evaluating a
 * comparison is what enters a constraint, even where the result is discarded, so the rows must
 * precede the solve.
 */
#include "models/small_nlp_models.h"

#include "expr/equation_node.h"
#include "model/argument.h"
#include "model/expression.h"
#include "model/variable.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "smallnlp.tvk";

Variable declare(const char* name) { return Variable(ArgumentList(bind(keywords().name, name))); }
Parameter c(double v) { return Parameter(v); }
}  // namespace

System_smallnlp::System_smallnlp(int problem) : SystemInterface("smallnlp") {
    set_source_position(2, kFile);
    Variable x1 = declare("x1");
    x1.entryOutput();
    Variable x2 = declare("x2");
    x2.entryOutput();
    if (problem == P21) {
        p21(x1, x2);
    } else {
        set_source_position(3, kFile);
        Variable x3 = declare("x3");
        x3.entryOutput();
        Variable x4 = declare("x4");
        x4.entryOutput();
        four(problem, x1, x2, x3, x4);
    }
    end();
}

void System_smallnlp::p21(Variable& x1, Variable& x2) {
    set_source_position(4, kFile);
    Objective f(ArgumentList(bind(keywords().name, "f"), bind(keywords().type, talvik_type_object(0))));
    f.entryOutput();
    set_source_position(6, kFile);
    // At (2, 0) this is 0.04 + 0 - 100 = -99.96; the row below then has 20 against 10, so only
    // x1's lower bound is tight.
    f = c(0.01) * x1 * x1 + x2 * x2 - c(100.0);
    set_source_position(7, kFile);
    (void)(10.0 <= c(10.0) * x1 - x2);
    set_source_position(8, kFile);
    (void)(2.0 <= x1);
    (void)(x1 <= c(50.0));
    (void)(-50.0 <= x2);
    (void)(x2 <= c(50.0));
    set_source_position(12, kFile);
    SystemInterface::solve(&f);
}

void System_smallnlp::four(int problem, Variable& x1, Variable& x2, Variable& x3, Variable& x4) {
    set_source_position(4, kFile);
    Objective f(ArgumentList(bind(keywords().name, "f"), bind(keywords().type, talvik_type_object(0))));
    f.entryOutput();

    switch (problem) {
    case P71: {
        set_source_position(6, kFile);
        f = x1 * x4 * (x1 + x2 + x3) + x3;
        set_source_position(7, kFile);
        (void)(25.0 <= x1 * x2 * x3 * x4);
        set_source_position(8, kFile);
        // An equality: both ends 40.
        Constraint sphere = (40.0 <= x1 * x1 + x2 * x2 + x3 * x3 + x4 * x4);
        // The comparison supplied only the lower end, so without this call the row would be a
        // plain >= 40.
        sphere.equation->addBound(0, c(40.0).node, nullptr);
        set_source_position(9, kFile);
        // Pointers let the loop bound the caller's variables themselves, not copies.
        for (Variable* v : {&x1, &x2, &x3, &x4}) {
            (void)(1.0 <= *v);
            (void)(*v <= c(5.0));
        }
        set_source_position(10, kFile);
        // This start meets the product row exactly (25) but not the sphere, where 1 + 25 + 25 + 1
        // = 52.
        x1.loadValue(1.0);
        x2.loadValue(5.0);
        x3.loadValue(5.0);
        x4.loadValue(1.0);
        break;
    }
    // Takes P76 and any number other than P21 and P71.
    default:
        set_source_position(6, kFile);
        f = x1 * x1 + c(0.5) * x2 * x2 + x3 * x3 + c(0.5) * x4 * x4 - x1 * x3 + x3 * x4 - x1 - c(3.0) * x2 + x3 - x4;
        set_source_position(7, kFile);
        (void)(x1 + c(2.0) * x2 + x3 + x4 <= c(5.0));
        set_source_position(8, kFile);
        (void)(c(3.0) * x1 + x2 + c(2.0) * x3 - x4 <= c(4.0));
        set_source_position(9, kFile);
        (void)(1.5 <= x2 + c(4.0) * x3);
        set_source_position(10, kFile);
        for (Variable* v : {&x1, &x2, &x3, &x4}) (void)(0.0 <= *v);
        break;
    }
    set_source_position(12, kFile);
    SystemInterface::solve(&f);
}
