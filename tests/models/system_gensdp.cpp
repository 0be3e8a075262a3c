/*
 * Builds a semidefinite problem out of sets, elements, parameters and variables, then solves it.
 * The constructor does the whole run: statements() declares the data objects, states the bounds,
 * objective, matrix rows and diagonal rows, and ends with the solve; end() follows. Each
 * relational expression states a row by being evaluated, which is why its result is thrown away.
 * The elements steer the sums: those drawn from VP visit just the variables listed for one
 * position, so sparse data gives short sums.
 */
#include "models/system_gensdp.h"

#include "expr/ef_aggregate.h"
#include "expr/equation_name_node.h"
#include "expr/equation_node.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/set.h"
#include "model/solve_driver.h"
#include "model/variable.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "gensdp.tvk";

// A dimension of 1 is left out of the argument list instead of being passed, so only sets of pairs
// or triples carry a dim argument.
Set declare_set(const char* name, int dim = 1) {
    if (dim == 1) return Set(ArgumentList(bind(keywords().name, name)));
    return Set(ArgumentList(bind(keywords().name, name), bind(keywords().dim, dim)));
}
Set declare_indexed_set(const char* name, const Element& index, int dim = 1) {
    if (dim == 1) return Set(ArgumentList(bind(keywords().name, name), bind(keywords().index, index)));
    return Set(ArgumentList(bind(keywords().name, name), bind(keywords().index, index), bind(keywords().dim, dim)));
}
Set declare_subset(const char* name, const Set& of) {
    return Set(ArgumentList(bind(keywords().name, name), bind(keywords().superSet, of)));
}
Element declare_element(const Set& over, const char* name) {
    return Element(bind(keywords().set, over), bind(keywords().name, name));
}
Parameter declare_parameter(const char* name, const Element& index) {
    return Parameter(ArgumentList(bind(keywords().name, name), bind(keywords().index, index)));
}

// A symmetric matrix member "name[over] = entry as a matrix over the
// positions element": a generated expression whose definition carries the
// entry expression as a matrix over the positions' tuples (row halves,
// column halves).
Expression matrix_member(const char* name, const Element& over, const Expression& entry, const Element& positions) {
    // The node and its definition below each get an IndexArea of their own over the same element;
    // the two objects are not shared.
    auto* node = new ExprNameNode(ExprNameNode::kindGenerated, nullptr, nullptr, new IndexArea(over.node), nullptr, 1);
    node->setName(name);
    // The entry keeps its own index beside the positions element: one says what the expression
    // still depends on, the other which positions are spread out into the matrix.
    auto* body = new ExprEntityNode(AsMatrixEF_instance, entry.node, entry.index, positions.node, nullptr);
    node->addDefinition(new ExprArc(body, nullptr), new IndexArea(over.node));
    return Expression(node);
}
}  // namespace

// The sets, parameters and variables are locals of statements(), so they are already destroyed
// when end() runs.
System_gensdp::System_gensdp() : SystemInterface("gensdp") {
    statements();
    end();
}

void System_gensdp::statements() {
    // Positions refer to gensdp.tvk and apply to the statements after them. They need not rise: 5
    // is set before 3 and 4 here.
    set_source_position(2, kFile);
    Set l_Var = declare_set("Var");
    Element l_v = declare_element(l_Var, "v");
    Set l_V0 = declare_set("V0");
    Element l_v0 = declare_element(l_V0, "v0");
    Set l_Z0 = declare_subset("Z0", l_V0);
    Element l_z = declare_element(l_Z0, "z");
    set_source_position(5, kFile);
    Set l_XL = declare_subset("XL", l_Var);
    Element l_xl = declare_element(l_XL, "xl");
    Set l_XU = declare_subset("XU", l_Var);
    Element l_xu = declare_element(l_XU, "xu");
    set_source_position(3, kFile);
    Set l_Blk = declare_set("Blk");
    Element l_b = declare_element(l_Blk, "b");
    Set l_PB = declare_subset("PB", l_Blk);
    Element l_pb = declare_element(l_PB, "pb");
    set_source_position(4, kFile);
    Set l_Idx = declare_set("Idx");
    Element l_i = declare_element(l_Idx, "i");
    Element l_j = declare_element(l_Idx, "j");

    set_source_position(6, kFile);
    // Members of Pos are pairs, so (pb, ij) fills the three index places b, i, j of VP and F.
    Set l_Pos = declare_indexed_set("Pos", l_pb, 2);
    Element l_ij = declare_element(l_Pos[l_pb], "ij");
    Set l_DB = declare_set("DB", 3);
    Element l_bii = declare_element(l_DB, "bii");
    Set l_VP = declare_indexed_set("VP", (l_b, l_i, l_j));
    Element l_w = declare_element(l_VP[(l_pb, l_ij)], "w");
    // A member of DB is a triple, so bii alone fills all three index places of VP, as it does in F
    // below.
    Element l_wd = declare_element(l_VP[l_bii], "wd");

    set_source_position(10, kFile);
    Parameter l_bsize = declare_parameter("bsize", l_b);
    Parameter l_c = declare_parameter("c", l_v);
    // The first index runs over V0, which has the extra member 0, so one parameter holds both the
    // coefficient matrices and the constant one.
    Parameter l_F = declare_parameter("F", (l_v0, l_b, l_i, l_j));
    (void)l_bsize;
    set_source_position(11, kFile);
    Parameter l_lo = declare_parameter("lo", l_xl);
    Parameter l_up = declare_parameter("up", l_xu);

    set_source_position(13, kFile);
    Variable l_x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, l_v)));

    // Bounds of the variables in XL and XU (none by default: free).
    set_source_position(14, kFile);
    (void)(l_lo[l_xl] <= l_x[l_xl]);
    (void)(l_x[l_xu] <= l_up[l_xu]);

    set_source_position(15, kFile);
    {
        Expression body = sum(l_c[l_v] * l_x[l_v], l_v);
        create_equation_for_expr(1, body.node, body.index, "obj");
    }

    // M[pb] = (sum_{w in VP[pb,ij]} F[w,pb,ij] x[w] - F[z,pb,ij], z in Z0) as a
    // matrix over ij in Pos[pb];  0 <= M[pb].
    set_source_position(18, kFile);
    // Z0 holds just 0, so the sum over z has one term and takes F_0 out of the same parameter.
    // With F[1,b,1,2] = 3, F[2,b,1,2] = 1 and F[0,b,1,2] = 2, the entry at (1, 2) is 3 x[1] + x[2]
    // - 2.
    Expression l_M = matrix_member(
        "M", l_pb, sum(l_F[(l_w, l_pb, l_ij)] * l_x[l_w], l_w) - sum(l_F[(l_z, l_pb, l_ij)], l_z), l_ij);
    set_source_position(20, kFile);
    (void)(0.0 <= l_M[l_pb]);

    // Diagonal blocks: one row per diagonal position.
    set_source_position(23, kFile);
    (void)(0.0 <= sum(l_F[(l_wd, l_bii)] * l_x[l_wd], l_wd) - sum(l_F[(l_z, l_bii)], l_z));

    set_source_position(25, kFile);
    // Comes after every row and the objective, since the solve works on what has been stated up to
    // here.
    SystemInterface::solveDefault();
}

void run_gensdp_model() {
    // The driver has to be bound first because the constructor itself solves; nothing is left to
    // call on the object afterwards.
    bind_solve_driver();
    System_gensdp* model = new System_gensdp();
    delete model;
}
