/*
 * States and solves a small binary model over pairs of cities, all within the constructor of one
 * class. Three rows are stated for every pair (i, j), each multiplied by a polynomial in the
 * pair's cost that is 1 or 0, so the data switches rows on and off without any condition on the
 * index. The solve driver is bound before the object is built, because building it solves it.
 */
#include "models/tarnel2_rows_model.h"

#include "expr/ef.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/set.h"
#include "model/solve_driver.h"
#include "model/system_interface.h"
#include "model/variable.h"
#include "runtime/run_info.h"

namespace {

class System_tarnel2_rows : public SystemInterface {
public:
    System_tarnel2_rows() : SystemInterface("tarnel2_rows") {
        const char* f = "tarnel2_rows.tvk";
        set_source_position(2, f);
        Set l_City(ArgumentList(bind(keywords().name, "City")));
        l_City.entryOutput();
        Element l_i(bind(keywords().set, l_City), bind(keywords().name, "i"));
        l_i.entryOutput();
        set_source_position(3, f);
        Set l_City2(ArgumentList(bind(keywords().name, "City2")));
        l_City2.entryOutput();
        Element l_j(bind(keywords().set, l_City2), bind(keywords().name, "j"));
        l_j.entryOutput();
        set_source_position(4, f);
        Parameter l_cost(ArgumentList(bind(keywords().name, "cost"), bind(keywords().index, (l_i, l_j))));
        l_cost.entryOutput();
        set_source_position(5, f);
        IntegerVariable l_x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, l_i),
                                         bind(keywords().type, talvik_type_object(3))));
        l_x.entryOutput();
        IntegerVariable l_y(ArgumentList(bind(keywords().name, "y"), bind(keywords().index, l_j),
                                         bind(keywords().type, talvik_type_object(3))));
        l_y.entryOutput();
        set_source_position(6, f);
        Objective l_objective(
            ArgumentList(bind(keywords().name, "objective"), bind(keywords().type, talvik_type_object(1))));
        l_objective.entryOutput();
        // A product of two sums, hence quadratic: two chosen x and three chosen y give 6.
        l_objective = sum(l_x[l_i], l_i) * sum(l_y[l_j], l_j);
        set_source_position(7, f);
        (void)(1.0 <= sum(l_x[l_i], l_i));
        (void)(1.0 <= sum(l_y[l_j], l_j));
        // Each row below has coefficient 1 for the one cost it stands for
        // and 0 for the other three (Lagrange polynomials over 0..3), so a
        // pair (i, j) keeps exactly the row of its cost.
        set_source_position(8, f);
        // Costs outside 0 to 3 break the switching: at c = 4 the factors below are 4, -6 and 4,
        // not 0 or 1.
        Parameter c = l_cost[(l_i, l_j)];
        // c = 1 gives 0.5 * 1 * (-1) * (-2) = 1; at 0, 2 and 3 one factor is zero and the row
        // reads 0 <= 1.
        Expression one = Parameter(0.5) * c * (c - Parameter(2.0)) * (c - Parameter(3.0));
        // c = 2 gives -0.5 * 2 * 1 * (-1) = 1; otherwise the row reads 0 == 0.
        Expression two = Parameter(-0.5) * c * (c - Parameter(1.0)) * (c - Parameter(3.0));
        // c = 3 gives 3 * 2 * 1 / 6 = 1. This factor stands on both sides of its row, so a
        // switched-off row reads 0 <= 0 and not 1 <= 0.
        Expression three = Expression(DivEF_instance, c * (c - Parameter(1.0)) * (c - Parameter(2.0)),
                                      Parameter(6.0));
        (void)(one * (l_x[l_i] + l_y[l_j]) <= Parameter(1.0));
        (void)(two * (l_x[l_i] - l_y[l_j]) == 0.0);
        (void)(three <= three * (l_x[l_i] + l_y[l_j]));
        set_source_position(9, f);
        // Solving and ending happen while the local sets and variables are still alive.
        SystemInterface::solve(&l_objective);
        end();
    }
};

}  // namespace

void run_tarnel2_rows_model() {
    bind_solve_driver();
    System_tarnel2_rows* model = new System_tarnel2_rows();
    delete model;
}
