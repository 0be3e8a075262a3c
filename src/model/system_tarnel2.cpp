/*
 * Builds one small optimisation model and solves it while its object is being constructed. The
 * declaring statements make local modelling objects, copy them into the model's members and enter
 * them for output; later statements combine the same locals into an objective and constraints.
 * Order matters: sets come before their elements, elements before whatever they index, and the
 * solve comes last.
 */
#include "model/system_tarnel2.h"

#include "expr/equation_name_node.h"
#include "kelvo/kelvo_prm.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/run_model.h"
#include "model/set.h"
#include "runtime/pool_registry.h"
#include "runtime/run_info.h"

// ---------------------------------------------------------------- members

ParameterMember::ParameterMember(SystemInterface* m) : ModelMember(m) {
    value.forExpression(&parameter, 0, this);
    dual.forExpression(&parameter, 1, this);
}

// Takes over only the node and index, then binds both entries again so that they refer to the new
// node.
ParameterMember& ParameterMember::operator=(const Parameter& p) {
    parameter.node = p.node;
    parameter.index = p.index;
    value.forExpression(&parameter, 0, this);
    dual.forExpression(&parameter, 1, this);
    assigned = 1;
    return *this;
}

IntegerVariableMember::IntegerVariableMember(SystemInterface* m) : ModelMember(m) {}

// The member owns a heap copy of v, so the previous copy goes first and all five entries are bound
// to the new one.
IntegerVariableMember& IntegerVariableMember::operator=(const IntegerVariable& v) {
    delete variable;
    variable = new IntegerVariable(v);
    // Selectors 2, 3 and 4 fill entries 0, 1 and 2; the two expression entries follow at 3 and 4.
    for (int a = 2; a <= 4; ++a) entries[a - 2].forVariable(variable, a, this);
    entries[3].forExpression(variable, 0, this);
    entries[4].forExpression(variable, 1, this);
    assigned = 1;
    return *this;
}

IntegerVariableMember::~IntegerVariableMember() { delete variable; }

// The objective starts without a node; assignment supplies one and binds the entries again.
ObjectiveMember::ObjectiveMember(SystemInterface* m) : ModelMember(m), objective(nullptr, 0) {
    value.forExpression(&objective, 0, this);
    dual.forExpression(&objective, 1, this);
}

ObjectiveMember& ObjectiveMember::operator=(const Objective& o) {
    objective.node = o.node;
    objective.index = o.index;
    value.forExpression(&objective, 0, this);
    dual.forExpression(&objective, 1, this);
    assigned = 1;
    return *this;
}

// ---------------------------------------------------------------- the model

namespace {
const char* const kFile = "tarnel2.tvk";

// The comparisons and the objective build equation nodes through seams that
// the equation code binds when it is linked; this reference links it.
__attribute__((used)) EquationNameNode* (*const kEquationNodes)(int, ExprNode*, ElemNode*,
                                                                 const char*) = &create_equation_for_expr;
}  // namespace

// The members must be constructed before statements() runs, since it assigns to them; end()
// follows only after the solve in there has returned.
System_tarnel2::System_tarnel2()
    : SystemInterface("tarnel2"),
      City(this),
      i(this),
      City2(this),
      j(this),
      cost(this),
      x(this),
      y(this),
      objective(this) {
    statements();
    end();
}

// The statements of the model source; their locals end with the block.
void System_tarnel2::statements() {
    set_source_position(2, kFile);
    Set l_City(ArgumentList(bind(keywords().name, "City")));
    City = l_City;
    l_City.entryOutput();

    set_source_position(3, kFile);
    Element l_i(bind(keywords().set, l_City), bind(keywords().name, "i"));
    i = l_i;
    l_i.entryOutput();

    set_source_position(4, kFile);
    Set l_City2(ArgumentList(bind(keywords().name, "City2")));
    City2 = l_City2;
    l_City2.entryOutput();

    set_source_position(5, kFile);
    Element l_j(bind(keywords().set, l_City2), bind(keywords().name, "j"));
    j = l_j;
    l_j.entryOutput();

    set_source_position(8, kFile);
    // The inner parentheses make l_i, l_j one argument through an overloaded comma; the built-in
    // comma would yield l_j alone.
    Parameter l_cost(ArgumentList(bind(keywords().name, "cost"), bind(keywords().index, (l_i, l_j))));
    cost = l_cost;
    l_cost.entryOutput();

    set_source_position(12, kFile);
    IntegerVariable l_x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, l_i),
                                     bind(keywords().type, talvik_type_object(3))));
    x = l_x;
    l_x.entryOutput();

    set_source_position(13, kFile);
    IntegerVariable l_y(ArgumentList(bind(keywords().name, "y"), bind(keywords().index, l_j),
                                     bind(keywords().type, talvik_type_object(3))));
    y = l_y;
    l_y.entryOutput();

    set_source_position(18, kFile);
    Objective l_objective(ArgumentList(bind(keywords().name, "地点数"), bind(keywords().type, talvik_type_object(1)),
                                       bind(keywords().target, Parameter(80000))));
    objective = l_objective;
    l_objective.entryOutput();

    set_source_position(19, kFile);
    // A product of two sums of variables, so the objective is of degree 2, not linear.
    l_objective = sum(l_x[l_i], l_i) * sum(l_y[l_j], l_j);

    set_source_position(21, kFile);
    // Set ahead of solveDefault() below. The parameter is global, so the value outlives this
    // model.
    g_kelvoPrm.maxtim = 600.0;

    // The comparison is evaluated for its effect of building the constraint; its result is
    // dropped. A sum of 0 violates it, a sum of 1 just meets it.
    set_source_position(29, kFile);
    (void)(1.0 <= sum(l_x[l_i], l_i));

    set_source_position(30, kFile);
    (void)(1.0 <= sum(l_y[l_j], l_j));

    // No sum here, so the condition is stated per pair of elements: cost 1 with x = y = 1 gives
    // the excluded total 3, while cost 0 gives 2 and passes.
    set_source_position(33, kFile);
    (void)(l_cost[(l_i, l_j)] + l_x[l_i] + l_y[l_j] != 3.0);

    set_source_position(35, kFile);
    SystemInterface::solveDefault();
}

// The driver is bound first because the constructor already solves; afterwards the model is only
// deleted.
void run_model() {
    bind_solve_driver();
    System_tarnel2* model = new System_tarnel2();
    delete model;
}
