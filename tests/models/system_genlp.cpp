#include "models/system_genlp.h"

#include "expr/equation_entity_node.h"
#include "expr/equation_name_node.h"
#include "expr/equation_node.h"
#include "graph/cp_equation_area.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/set.h"
#include "model/solve_driver.h"
#include "model/variable.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "genlp.tvk";

// An equation made from an expression takes its statement's place, as the
// model's constraints do, so that messages about it name genlp.tvk and the line.
void take_source_position(EquationNameNode* eq) {
    if (!eq || eq->nDefs <= 0 || !eq->defs[0]->arc->target) return;
    if (EquationEntityNode* body = eq->defs[0]->arc->target->asEquationEntityNode()) {
        body->setLine(current_source_line());
        body->setFileName(current_source_file());
    }
}

Set declare_set(const char* name) { return Set(ArgumentList(bind(keywords().name, name))); }
Set declare_subset(const char* name, const Set& of) {
    return Set(ArgumentList(bind(keywords().name, name), bind(keywords().superSet, of)));
}
Element declare_element(const Set& over, const char* name) {
    return Element(bind(keywords().set, over), bind(keywords().name, name));
}
Parameter declare_parameter(const char* name, const Element& index) {
    return Parameter(ArgumentList(bind(keywords().name, name), bind(keywords().index, index)));
}

// The solve statement's driver when the data ask for MPS output: the
// problem is written instead of solved, and a file that could not be
// written makes the run fail.
void write_mps_instead(int objectiveIndex) {
    if (!solve_driver_write_mps(objectiveIndex, nullptr)) set_error_status();
}
}  // namespace

System_genlp::System_genlp() : SystemInterface("genlp") {
    statements();
    end();
}

void System_genlp::statements() {
    set_source_position(2, kFile);
    Set l_Row = declare_set("Row");
    Element l_r = declare_element(l_Row, "r");
    set_source_position(3, kFile);
    Set l_RG = declare_subset("RG", l_Row);
    Element l_g = declare_element(l_RG, "g");
    Set l_RL = declare_subset("RL", l_Row);
    Element l_l = declare_element(l_RL, "l");
    Set l_RR = declare_subset("RR", l_Row);
    Element l_e = declare_element(l_RR, "e");
    Set l_RN = declare_subset("RN", l_Row);
    Element l_n = declare_element(l_RN, "n");

    set_source_position(6, kFile);
    Set l_Col = declare_set("Col");
    Element l_j = declare_element(l_Col, "j");
    Element l_j2 = declare_element(l_Col, "j2");
    set_source_position(7, kFile);
    Set l_Cnt = declare_subset("Cnt", l_Col);
    Element l_c = declare_element(l_Cnt, "c");
    Element l_c2 = declare_element(l_Cnt, "c2");
    Set l_Int = declare_subset("Int", l_Col);
    Element l_k = declare_element(l_Int, "k");
    Element l_k2 = declare_element(l_Int, "k2");
    set_source_position(8, kFile);
    Set l_Par = declare_subset("Par", l_Cnt);
    Element l_pv = declare_element(l_Par, "pv");
    set_source_position(9, kFile);
    Set l_XL = declare_subset("XL", l_Cnt);
    Element l_xl = declare_element(l_XL, "xl");
    Set l_XU = declare_subset("XU", l_Cnt);
    Element l_xu = declare_element(l_XU, "xu");
    Set l_YL = declare_subset("YL", l_Int);
    Element l_yl = declare_element(l_YL, "yl");
    Set l_YU = declare_subset("YU", l_Int);
    Element l_yu = declare_element(l_YU, "yu");

    set_source_position(12, kFile);
    Parameter l_A = declare_parameter("A", (l_r, l_j));
    Parameter l_cost = declare_parameter("cost", l_j);
    Parameter l_rlo = declare_parameter("rlo", l_r);
    Parameter l_rup = declare_parameter("rup", l_r);
    Parameter l_lo = declare_parameter("lo", l_j);
    Parameter l_up = declare_parameter("up", l_j);
    Parameter l_Q = declare_parameter("Q", (l_j, l_j2));
    Parameter l_Qd = declare_parameter("Qd", l_j);
    set_source_position(16, kFile);
    Parameter l_objconst(ArgumentList(bind(keywords().name, "objconst")));
    Parameter l_sense(ArgumentList(bind(keywords().name, "sense")));
    Parameter l_mpsout(ArgumentList(bind(keywords().name, "mpsout")));

    set_source_position(19, kFile);
    Variable l_x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, l_c)));
    IntegerVariable l_y(ArgumentList(bind(keywords().name, "y"), bind(keywords().index, l_k),
                                     bind(keywords().type, talvik_type_object(2))));

    // Free rows and the objective are objective equations over their
    // expressions, entered as such so that they expand by plan like the
    // constraints (linear in the nonzeros). The solve takes the last
    // objective; the free rows are free rows during it.
    set_source_position(24, kFile);
    {
        Expression body = sum(l_A[(l_n, l_c)] * l_x[l_c], l_c) + sum(l_A[(l_n, l_k)] * l_y[l_k], l_k);
        take_source_position(create_equation_for_expr(1, body.node, body.index, "free"));
    }
    set_source_position(26, kFile);
    {
        Expression body = sum(l_cost[l_c] * l_x[l_c], l_c) + sum(l_cost[l_k] * l_y[l_k], l_k) + l_objconst +
                          sum(l_Q[(l_c, l_c2)] * l_x[l_c] * l_x[l_c2], (l_c, l_c2)) +
                          sum(l_Q[(l_c, l_k)] * l_x[l_c] * l_y[l_k], (l_c, l_k)) +
                          sum(l_Q[(l_k, l_c)] * l_y[l_k] * l_x[l_c], (l_k, l_c)) +
                          sum(l_Q[(l_k, l_k2)] * l_y[l_k] * l_y[l_k2], (l_k, l_k2)) +
                          Parameter(0.5) * (sum(l_Qd[l_c] * l_x[l_c] * l_x[l_c], l_c) +
                                            sum(l_Qd[l_k] * l_y[l_k] * l_y[l_k], l_k));
        // Objective kinds: 1 minimise, 2 maximise. A sense other than 1 or
        // -1 (0 when not given) is refused rather than read as minimise.
        const double sense = l_sense.value();
        if (sense != 0.0 && sense != 1.0 && sense != -1.0) {
            MsgStream << "genlp: sense = " << sense << ": 1 (minimise) or -1 (maximise) expected\n";
            fatal_exit();
        }
        take_source_position(create_equation_for_expr(l_sense.value() < 0 ? 2 : 1, body.node, body.index, "obj"));
    }

    // Each row's body carries a zero constant term: a definition whose every
    // row is one variable with coefficient 1 would otherwise be entered as
    // bounds of those variables instead of rows.
    set_source_position(30, kFile);
    (void)(l_rlo[l_g] <=
           sum(l_A[(l_g, l_c)] * l_x[l_c], l_c) + sum(l_A[(l_g, l_k)] * l_y[l_k], l_k) + Parameter(0.0));
    set_source_position(31, kFile);
    (void)(sum(l_A[(l_l, l_c)] * l_x[l_c], l_c) + sum(l_A[(l_l, l_k)] * l_y[l_k], l_k) + Parameter(0.0) <=
           l_rup[l_l]);
    set_source_position(32, kFile);
    {
        Constraint range = (l_rlo[l_e] <= sum(l_A[(l_e, l_c)] * l_x[l_c], l_c) +
                                              sum(l_A[(l_e, l_k)] * l_y[l_k], l_k) + Parameter(0.0));
        range.equation->addBound(0, l_rup.node, l_e.node);  // ... <= rup[e]
    }

    set_source_position(35, kFile);
    (void)(l_lo[l_xl] <= l_x[l_xl]);
    set_source_position(36, kFile);
    (void)(l_x[l_xu] <= l_up[l_xu]);
    set_source_position(37, kFile);
    (void)(l_lo[l_yl] <= l_y[l_yl]);
    set_source_position(38, kFile);
    (void)(l_y[l_yu] <= l_up[l_yu]);

    // Parameter columns are fixed variables (at their bounds): the
    // parameters of a range analysis.
    set_source_position(40, kFile);
    l_x[l_pv].fix(1, nullptr);

    set_source_position(41, kFile);
    if (l_mpsout.value() != 0.0) {
        SolveSeams& seams = solve_seams();
        void (*const driver)(int) = seams.solve_driver;
        seams.solve_driver = write_mps_instead;
        SystemInterface::solveDefault();
        seams.solve_driver = driver;
    } else {
        SystemInterface::solveDefault();
    }
}

void run_genlp_model() {
    bind_solve_driver();
    System_genlp* model = new System_genlp();
    delete model;
}
