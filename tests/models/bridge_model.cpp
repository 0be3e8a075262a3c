/*
 * Declares the set, variables and two objectives, states the formulas of the chosen shape, fixes
 * p, solves for the cost and ends the model, all within the constructor. A comparison of
 * expressions states a constraint as a side effect, so its result is cast to void. The source
 * position is set before the statement it belongs to.
 */
#include "models/bridge_model.h"

#include "model/argument.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/set.h"
#include "model/solve_driver.h"
#include "model/variable.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "bridge.tvk";
}

System_bridge::System_bridge(int shape) : SystemInterface("bridge") {
    set_source_position(2, kFile);
    Set l_S(ArgumentList(bind(keywords().name, "S")));
    l_S.entryOutput();

    set_source_position(3, kFile);
    Element l_i(bind(keywords().set, l_S), bind(keywords().name, "i"));
    l_i.entryOutput();

    set_source_position(4, kFile);
    Variable l_x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, l_i)));
    l_x.entryOutput();

    set_source_position(5, kFile);
    Variable l_y(ArgumentList(bind(keywords().name, "y")));
    l_y.entryOutput();

    set_source_position(6, kFile);
    Variable l_p(ArgumentList(bind(keywords().name, "p")));
    l_p.entryOutput();

    set_source_position(8, kFile);
    Objective l_aux(ArgumentList(bind(keywords().name, "aux"), bind(keywords().type, talvik_type_object(0))));
    l_aux.entryOutput();

    set_source_position(9, kFile);
    Objective l_cost(ArgumentList(bind(keywords().name, "cost"), bind(keywords().type, talvik_type_object(0))));
    l_cost.entryOutput();

    set_source_position(11, kFile);
    l_aux = sum(l_x[l_i], l_i) * l_y + Parameter(5.0) * l_y;

    switch (shape) {
    case Linear:
        set_source_position(13, kFile);
        l_cost = sum(l_x[l_i], l_i) + Parameter(2.0) * l_y + Parameter(3.0) * l_p;
        set_source_position(14, kFile);
        (void)(1.0 <= l_x[l_i] + l_y + Parameter(4.0));
        set_source_position(15, kFile);
        (void)(sum(l_x[l_i], l_i) - l_y <= Parameter(10.0) * l_p);
        break;
    case Quadratic:
        set_source_position(13, kFile);
        l_cost = sum(l_x[l_i], l_i) * l_y + l_p * l_y + Parameter(7.0);
        set_source_position(14, kFile);
        (void)((l_x[l_i] + l_p) * (l_y - l_x[l_i]) <= Parameter(4.0));
        set_source_position(15, kFile);
        (void)(1.0 <= l_x[l_i] * l_x[l_i] + Parameter(3.0) * l_y);
        // The product of two sums has a term for each pair of elements: three elements give nine
        // products.
        set_source_position(16, kFile);
        (void)(sum(l_x[l_i], l_i) * sum(l_x[l_i], l_i) <= Parameter(20.0));
        set_source_position(17, kFile);
        (void)(sum(l_x[l_i], l_i) - l_y <= Parameter(10.0) * l_p);
        break;
    // Takes Nonlinear and also a shape outside the enum. The cost has degree three through x * x *
    // y.
    default:
        set_source_position(13, kFile);
        l_cost = sum(l_x[l_i] * l_x[l_i] * l_y, l_i) + l_p * l_y;
        set_source_position(14, kFile);
        (void)(l_x[l_i] * l_p <= Parameter(4.0) + l_y);
        set_source_position(15, kFile);
        (void)(sum(l_x[l_i], l_i) - l_y <= Parameter(10.0) * l_p);
        break;
    }

    set_source_position(18, kFile);
    // The value is loaded first because fixing holds p at its current value. With p at 2, a row
    // such as sum(x) - y <= 10 p amounts to sum(x) - y <= 20.
    l_p.loadValue(2.0);
    fix_variable(l_p);

    set_source_position(20, kFile);
    SystemInterface::solve(&l_cost);
    end();
}
