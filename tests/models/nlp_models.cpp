/*
 * Holds a set of small nonlinear models that are chosen by name and then run. A model is a class
 * whose constructor does all the work: it declares the data objects, states objective and
 * constraints, solves and ends. Comparisons between expressions state constraints as a side
 * effect, so their results are cast to void. select_nlp_model() stores the matching runner in
 * g_chosen and run_nlp_model() calls it, so the selection has to come first.
 */
#include "models/nlp_models.h"

#include <cstring>

#include "expr/ef_aggregate.h"
#include "expr/ef_numeric.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "graph/index_area.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/set.h"
#include "model/solve_driver.h"
#include "model/system_interface.h"
#include "model/variable.h"
#include "runtime/run_info.h"

namespace {

// The part every model begins with: the index set, its element and x[I].
struct Declared {
    // Handles returned by value. Models use x with a named element for a single variable and with
    // i for a statement over the whole set.
    Set I;
    Element i;
    Variable x;
};

// The set comes before its element and the element before x, as each is bound into the next. The
// number of variables is that of the elements in I's data, which must include the names "1", "2"
// and so on that a model asks for.
Declared declare_x(const char* file) {
    set_source_position(2, file);
    Set l_I(ArgumentList(bind(keywords().name, "I")));
    l_I.entryOutput();
    Element l_i(bind(keywords().set, l_I), bind(keywords().name, "i"));
    l_i.entryOutput();
    set_source_position(3, file);
    Variable l_x(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, l_i)));
    l_x.entryOutput();
    return Declared{l_I, l_i, l_x};
}

// Uses source position 4 for every model; statements that follow set their own.
Objective declare_objective(const char* file) {
    set_source_position(4, file);
    Objective l_f(ArgumentList(bind(keywords().name, "f"), bind(keywords().type, talvik_type_object(0))));
    l_f.entryOutput();
    return l_f;
}

// Makes an element from its name, so that d.x[at("2")] is the one variable x["2"].
Element at(const char* e) { return Element(e); }
// The square is built as a product, so it stays a polynomial term and not a call of a power
// function.
Expression sq(const Expression& a) { return a * a; }

class System_hs006 : public SystemInterface {
public:
    System_hs006() : SystemInterface("hs006") {
        const char* f = "hs006.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // The square is 0 at x1 = 1, and the constraint then asks for x2 = 1, so the least value
        // is 0 at (1, 1).
        l_f = sq(Parameter(1.0) - x1);
        set_source_position(6, f);
        (void)(Parameter(10.0) * (x2 - x1 * x1) == 0.0);
        set_source_position(7, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_hs007 : public SystemInterface {
public:
    System_hs007() : SystemInterface("hs007") {
        const char* f = "hs007.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // Functions have no operator, so the logarithm is built from its function object and
        // argument. At x1 = 0 the constraint leaves x2 * x2 = 3, and the objective is log(1) -
        // 1.732 = -1.732.
        l_f = Expression(LogEF_instance, Parameter(1.0) + x1 * x1) - x2;
        set_source_position(6, f);
        (void)(sq(Parameter(1.0) + x1 * x1) + x2 * x2 == 4.0);
        set_source_position(7, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_hs035 : public SystemInterface {
public:
    System_hs035() : SystemInterface("hs035") {
        const char* f = "hs035.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // At (4/3, 7/9, 4/9) the objective is 1/9 and the constraint is tight: 4/3 + 7/9 + 8/9 =
        // 3.
        l_f = Parameter(9.0) - Parameter(8.0) * x1 - Parameter(6.0) * x2 - Parameter(4.0) * x3 +
              Parameter(2.0) * x1 * x1 + Parameter(2.0) * x2 * x2 + x3 * x3 + Parameter(2.0) * x1 * x2 +
              Parameter(2.0) * x1 * x3;
        set_source_position(6, f);
        (void)(x1 + x2 + Parameter(2.0) * x3 <= Parameter(3.0));
        // With the set's element as index this states one lower bound for each variable.
        set_source_position(7, f);
        (void)(0.0 <= d.x[d.i]);
        set_source_position(8, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_hs039 : public SystemInterface {
public:
    System_hs039() : SystemInterface("hs039") {
        const char* f = "hs039.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")], x4 = d.x[at("4")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // The sign is turned by subtracting from a zero parameter. Adding the two constraints
        // gives x1^2 - x1^3 = x3^2 + x4^2, which cannot be negative, so x1 is at most 1 and the
        // objective at least -1, reached at (1, 1, 0, 0).
        l_f = Parameter(0.0) - x1;
        set_source_position(6, f);
        (void)(x2 - x1 * x1 * x1 - x3 * x3 == 0.0);
        set_source_position(7, f);
        (void)(x1 * x1 - x2 - x4 * x4 == 0.0);
        set_source_position(8, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_hs043 : public SystemInterface {
public:
    System_hs043() : SystemInterface("hs043") {
        const char* f = "hs043.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")], x4 = d.x[at("4")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // At (0, 1, 2, -1) this is 1 + 8 + 1 - 5 - 42 - 7 = -44. There the first and third
        // constraints are tight, with a right side of 0, and the second has 1 to spare.
        l_f = x1 * x1 + x2 * x2 + Parameter(2.0) * x3 * x3 + x4 * x4 - Parameter(5.0) * x1 -
              Parameter(5.0) * x2 - Parameter(21.0) * x3 + Parameter(7.0) * x4;
        set_source_position(6, f);
        (void)(0.0 <= Parameter(8.0) - x1 * x1 - x2 * x2 - x3 * x3 - x4 * x4 - x1 + x2 - x3 + x4);
        set_source_position(7, f);
        (void)(0.0 <= Parameter(10.0) - x1 * x1 - Parameter(2.0) * x2 * x2 - x3 * x3 -
                          Parameter(2.0) * x4 * x4 + x1 + x4);
        set_source_position(8, f);
        (void)(0.0 <= Parameter(5.0) - Parameter(2.0) * x1 * x1 - x2 * x2 - x3 * x3 - Parameter(2.0) * x1 + x2 +
                          x4);
        set_source_position(9, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_hs065 : public SystemInterface {
public:
    System_hs065() : SystemInterface("hs065") {
        const char* f = "hs065.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // Both parts of the sum would be 0 at x1 = x2 = x3 = 5, but the squares there add up to
        // 75, above the 48 allowed, so the optimum is above 0.
        l_f = sq(x1 - x2) + Expression(DivEF_instance, sq(x1 + x2 - Parameter(10.0)), Parameter(9.0)) +
              sq(x3 - Parameter(5.0));
        set_source_position(6, f);
        (void)(x1 * x1 + x2 * x2 + x3 * x3 <= Parameter(48.0));
        // One position serves all six bounds, as they belong to a single source line.
        set_source_position(7, f);
        (void)(-4.5 <= x1);
        (void)(x1 <= Parameter(4.5));
        (void)(-4.5 <= x2);
        (void)(x2 <= Parameter(4.5));
        (void)(-5.0 <= x3);
        (void)(x3 <= Parameter(5.0));
        set_source_position(8, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_hs071 : public SystemInterface {
public:
    System_hs071() : SystemInterface("hs071") {
        const char* f = "hs071.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")], x4 = d.x[at("4")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // At (1, 5, 5, 1) the value is 1 * 11 + 5 = 16 and the product constraint holds with 25,
        // but the squares add up to 52 instead of 40, so that point is not feasible.
        l_f = x1 * x4 * (x1 + x2 + x3) + x3;
        set_source_position(6, f);
        (void)(25.0 <= x1 * x2 * x3 * x4);
        // Inside sum() the element is used up, giving one constraint for the whole set; the bounds
        // after it leave the element free and so give one for each variable.
        set_source_position(7, f);
        (void)(sum(d.x[d.i] * d.x[d.i], d.i) == 40.0);
        set_source_position(8, f);
        (void)(1.0 <= d.x[d.i]);
        (void)(d.x[d.i] <= Parameter(5.0));
        set_source_position(9, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

// Models whose objective is times the data's weight w: the same optima in
// other units of the objective.
Expression weight(const char* file) {
    // Declares a scalar parameter whose value comes from the data. It has to be declared before
    // the objective formula that uses it.
    set_source_position(4, file);
    Parameter l_w(ArgumentList(bind(keywords().name, "w")));
    l_w.entryOutput();
    return l_w;
}

class System_hs071w : public SystemInterface {
public:
    System_hs071w() : SystemInterface("hs071w") {
        const char* f = "hs071w.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")], x4 = d.x[at("4")];
        Expression w = weight(f);
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // The factor covers the whole bracket. A positive w leaves the best point where it is and
        // scales the best value, so w = 1000 gives 1000 times the optimum for w = 1; the
        // constraints are not scaled.
        l_f = w * (x1 * x4 * (x1 + x2 + x3) + x3);
        set_source_position(6, f);
        (void)(25.0 <= x1 * x2 * x3 * x4);
        set_source_position(7, f);
        (void)(sum(d.x[d.i] * d.x[d.i], d.i) == 40.0);
        set_source_position(8, f);
        (void)(1.0 <= d.x[d.i]);
        (void)(d.x[d.i] <= Parameter(5.0));
        set_source_position(9, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

// min x1 x2 x3 x4 x5, sum x^2 == 10, x2 x3 - 5 x4 x5 == 0, x1^3 + x2^3 == -1
// (published optimum -2.9197004), the objective times w: its only term is
// of degree five.
class System_hs078w : public SystemInterface {
public:
    System_hs078w() : SystemInterface("hs078w") {
        const char* f = "hs078w.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")], x3 = d.x[at("3")], x4 = d.x[at("4")], x5 = d.x[at("5")];
        Expression w = weight(f);
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // The weight is the first factor of one long product, not a multiplier of a finished sum,
        // so it ends up as the coefficient of the single term.
        l_f = w * x1 * x2 * x3 * x4 * x5;
        set_source_position(6, f);
        (void)(sum(d.x[d.i] * d.x[d.i], d.i) == 10.0);
        set_source_position(7, f);
        (void)(x2 * x3 - Parameter(5.0) * x4 * x5 == 0.0);
        set_source_position(8, f);
        (void)(x1 * x1 * x1 + x2 * x2 * x2 == -1.0);
        set_source_position(9, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_nlpinf : public SystemInterface {
public:
    System_nlpinf() : SystemInterface("nlpinf") {
        const char* f = "nlpinf.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        l_f = x1 + x2;
        // A sum of squares is at least 0 and so cannot reach -1: no point is feasible, whatever
        // the bounds below allow.
        set_source_position(6, f);
        (void)(x1 * x1 + x2 * x2 <= Parameter(-1.0));
        set_source_position(7, f);
        (void)(0.0 <= d.x[d.i]);
        (void)(d.x[d.i] <= Parameter(1.0));
        set_source_position(8, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_nlpunb : public SystemInterface {
public:
    System_nlpunb() : SystemInterface("nlpunb") {
        const char* f = "nlpunb.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // With x2 = 0 the product constraint holds for every x1, so x1 = t gives -t and the
        // objective falls without limit.
        l_f = Parameter(0.0) - x1 - x2;
        set_source_position(6, f);
        (void)(x1 * x2 <= Parameter(1.0));
        set_source_position(7, f);
        (void)(0.0 <= d.x[d.i]);
        set_source_position(8, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

class System_chainros : public SystemInterface {
public:
    System_chainros() : SystemInterface("chainros") {
        const char* f = "chainros.tvk";
        Declared d = declare_x(f);
        set_source_position(5, f);
        Set l_L(ArgumentList(bind(keywords().name, "L"), bind(keywords().superSet, d.I)));
        l_L.entryOutput();
        Element l_l(bind(keywords().set, l_L), bind(keywords().name, "l"));
        l_l.entryOutput();
        set_source_position(6, f);
        // The values of nxt are names of elements, not quantities; asElement() turns them into an
        // index for x.
        Parameter l_nxt(ArgumentList(bind(keywords().name, "nxt"), bind(keywords().index, l_l)));
        l_nxt.entryOutput();
        set_source_position(7, f);
        // P is a set of its own, not part of I: its elements only number the pairs. The two ends
        // of pair p are named by u[p] and v[p].
        Set l_P(ArgumentList(bind(keywords().name, "P")));
        l_P.entryOutput();
        Element l_p(bind(keywords().set, l_P), bind(keywords().name, "p"));
        l_p.entryOutput();
        set_source_position(8, f);
        Parameter l_u(ArgumentList(bind(keywords().name, "u"), bind(keywords().index, l_p)));
        l_u.entryOutput();
        Parameter l_v(ArgumentList(bind(keywords().name, "v"), bind(keywords().index, l_p)));
        l_v.entryOutput();
        Objective l_f = declare_objective(f);
        set_source_position(10, f);
        // If nxt of "1" is 2, that term reads 100 (x2 - x1^2)^2 + (1 - x1)^2. With all variables
        // at 1 every term is 0.
        l_f = sum(Parameter(100.0) * sq(d.x[l_nxt[l_l].asElement()] - d.x[l_l] * d.x[l_l]) +
                      sq(Parameter(1.0) - d.x[l_l]),
                  l_l);
        // States one constraint per pair, keeping its two variables within a disc of radius 2; the
        // point of all ones gives 2 and satisfies it.
        set_source_position(11, f);
        (void)(sq(d.x[l_u[l_p].asElement()]) + sq(d.x[l_v[l_p].asElement()]) <= Parameter(4.0));
        set_source_position(12, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

// min sin x + sin(10x/3) over [2.7, 7.5]: local minima near 3.387, 5.146
// and 7.000, the global one -1.899599 at 5.145735.
class System_sinsum : public SystemInterface {
public:
    System_sinsum() : SystemInterface("sinsum") {
        const char* f = "sinsum.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // The inner argument is 10 * x1 divided by 3 through the division function, so no rounded
        // 3.333 enters the formula.
        l_f = Expression(SinEF_instance, x1) +
              Expression(SinEF_instance, Expression(DivEF_instance, Parameter(10.0) * x1, Parameter(3.0)));
        set_source_position(6, f);
        (void)(2.7 <= x1);
        (void)(x1 <= Parameter(7.5));
        set_source_position(7, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

// The unit disc misses the half-plane x1 + x2 >= 3: no point is feasible.
class System_discinf : public SystemInterface {
public:
    System_discinf() : SystemInterface("discinf") {
        const char* f = "discinf.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // On the unit disc the sum x1 + x2 is at most 1.414, at x1 = x2 = 0.707, so the demand of
        // 3 further down cannot be met.
        l_f = x1 + x2;
        set_source_position(6, f);
        (void)(x1 * x1 + x2 * x2 <= Parameter(1.0));
        set_source_position(7, f);
        (void)(3.0 <= x1 + x2);
        // The box is wide enough to hold the whole disc and part of the half-plane, so the
        // conflict lies between those two constraints and not in the bounds.
        set_source_position(8, f);
        (void)(-10.0 <= d.x[d.i]);
        (void)(d.x[d.i] <= Parameter(10.0));
        set_source_position(9, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

// One pool: feeds A (3 % sulphur, cost 6) and B (1 %, cost 16) into a pool
// of quality p in [1, 3]; feed C (2 %, cost 10) goes straight to the
// products X (at most 100, price 9, at most 2.5 %) and Y (at most 200,
// price 15, at most 1.5 %). x1..x7 = a, b, pool to X, pool to Y, C to X,
// C to Y, p. The optimum is -400 (all of Y from B and C).
class System_pool1 : public SystemInterface {
public:
    System_pool1() : SystemInterface("pool1") {
        const char* f = "pool1.tvk";
        Declared d = declare_x(f);
        Variable a = d.x[at("1")], b = d.x[at("2")], px = d.x[at("3")], py = d.x[at("4")],
                 cx = d.x[at("5")], cy = d.x[at("6")], p = d.x[at("7")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // Costs of the three feeds less the income from both products. With b = 100, py = 100 and
        // cy = 100 it is 1600 + 1000 - 3000 = -400.
        l_f = Parameter(6.0) * a + Parameter(16.0) * b + Parameter(10.0) * (cx + cy) -
              Parameter(9.0) * (px + cx) - Parameter(15.0) * (py + cy);
        // What flows into the pool flows out; nothing is stored.
        set_source_position(6, f);
        (void)(a + b - px - py == 0.0);
        // The sulphur balance fixes the quality p. For the flows above it reads 100 - 1 * 100 = 0,
        // so p is 1. The products of p with a flow make the model nonlinear.
        set_source_position(7, f);
        (void)(Parameter(3.0) * a + b - p * px - p * py == 0.0);
        // Product limits are stated as sulphur minus the permitted share of the total, which
        // avoids a division by a flow that may be 0. For Y this gives 100 + 200 - 1.5 * 200 = 0,
        // just within the limit.
        set_source_position(8, f);
        (void)(p * px + Parameter(2.0) * cx - Parameter(2.5) * (px + cx) <= Parameter(0.0));
        (void)(p * py + Parameter(2.0) * cy - Parameter(1.5) * (py + cy) <= Parameter(0.0));
        set_source_position(9, f);
        (void)(px + cx <= Parameter(100.0));
        (void)(py + cy <= Parameter(200.0));
        // The set-wide bounds 0 and 300 also fall on p, as it is the seventh element; the two
        // extra lines then narrow it to 1 to 3.
        set_source_position(10, f);
        (void)(0.0 <= d.x[d.i]);
        (void)(d.x[d.i] <= Parameter(300.0));
        (void)(1.0 <= p);
        (void)(p <= Parameter(3.0));
        set_source_position(11, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

// A symmetric matrix member "name[over] = entry as a matrix over the
// positions element" (as the semidefinite test model gensdp states its
// blocks).
Expression matrix_member(const char* name, const Element& over, const Expression& entry, const Element& positions) {
    // The node is put together by hand: a generated expression node indexed by over, whose one
    // definition applies the matrix function to entry along positions. Declaration and definition
    // each get an index area of their own over the same element. The returned expression carries
    // no index, so the caller writes M[b].
    auto* node = new ExprNameNode(ExprNameNode::kindGenerated, nullptr, nullptr, new IndexArea(over.node), nullptr, 1);
    node->setName(name);
    auto* body = new ExprEntityNode(AsMatrixEF_instance, entry.node, entry.index, positions.node, nullptr);
    node->addDefinition(new ExprArc(body, nullptr), new IndexArea(over.node));
    return Expression(node);
}

class System_nlsdp : public SystemInterface {
public:
    System_nlsdp() : SystemInterface("nlsdp") {
        const char* f = "nlsdp.tvk";
        Declared d = declare_x(f);
        Variable x1 = d.x[at("1")], x2 = d.x[at("2")];
        Objective l_f = declare_objective(f);
        set_source_position(5, f);
        // B numbers the matrix blocks, Idx the rows and columns.
        Set l_B(ArgumentList(bind(keywords().name, "B")));
        Element l_b(bind(keywords().set, l_B), bind(keywords().name, "b"));
        Set l_Idx(ArgumentList(bind(keywords().name, "Idx")));
        Element l_r(bind(keywords().set, l_Idx), bind(keywords().name, "r"));
        Element l_c(bind(keywords().set, l_Idx), bind(keywords().name, "c"));
        // For each block P holds the pairs of row and column that have an entry, hence dim 2 and
        // the index b; l_p then runs over the pairs of the current block only.
        Set l_P(ArgumentList(bind(keywords().name, "P"), bind(keywords().index, l_b), bind(keywords().dim, 2)));
        Element l_p(bind(keywords().set, l_P[l_b]), bind(keywords().name, "p"));
        set_source_position(6, f);
        // The inner brackets matter: the comma operator joins the three elements into a single
        // index, where bare commas would be read as further arguments.
        Parameter l_a(ArgumentList(bind(keywords().name, "a"), bind(keywords().index, (l_b, l_r, l_c))));
        Parameter l_q(ArgumentList(bind(keywords().name, "q"), bind(keywords().index, (l_b, l_r, l_c))));
        Parameter l_s(ArgumentList(bind(keywords().name, "s"), bind(keywords().index, (l_b, l_r, l_c))));
        set_source_position(7, f);
        l_f = x2 - x1;
        set_source_position(8, f);
        // A pair p fills the last two places of the three-part index, so a[(b, p)] stands for a[b,
        // r, c]. Each entry is a + q * x2 + s * x1 * x1, and the comparison with 0 after it
        // constrains the block as a matrix, not entry by entry.
        Expression l_M = matrix_member(
            "M", l_b, l_a[(l_b, l_p)] + l_q[(l_b, l_p)] * x2 + l_s[(l_b, l_p)] * x1 * x1, l_p);
        (void)(0.0 <= l_M[l_b]);
        set_source_position(9, f);
        SystemInterface::solve(&l_f);
        end();
    }
};

template <class M>
void run() {
    // The driver must be bound before the model is constructed, because the constructor already
    // solves. By the time new returns the run is over, so the object can be deleted at once.
    bind_solve_driver();
    M* model = new M();
    delete model;
}

}  // namespace

namespace {
// Null until a model has been selected, and then kept until another selection replaces it.
void (*g_chosen)() = nullptr;
}  // namespace

bool select_nlp_model(const char* name) {
    struct Entry {
        const char* name;
        void (*run)();
    };
    // Each model has its own instance of run(), so models of unrelated types fit one table of
    // plain function pointers. A new model needs an entry here to be selectable.
    static const Entry models[] = {
        {"hs006", run<System_hs006>}, {"hs007", run<System_hs007>},   {"hs035", run<System_hs035>},
        {"hs039", run<System_hs039>}, {"hs043", run<System_hs043>},   {"hs065", run<System_hs065>},
        {"hs071", run<System_hs071>}, {"hs071w", run<System_hs071w>}, {"hs078w", run<System_hs078w>},
        {"nlpinf", run<System_nlpinf>}, {"nlpunb", run<System_nlpunb>},
        {"chainros", run<System_chainros>}, {"sinsum", run<System_sinsum>}, {"discinf", run<System_discinf>},
        {"pool1", run<System_pool1>}, {"nlsdp", run<System_nlsdp>},
    };
    // Names must match exactly, including case. An unknown name returns false and leaves an
    // earlier selection in place.
    for (const Entry& e : models)
        if (std::strcmp(e.name, name) == 0) {
            g_chosen = e.run;
            return true;
        }
    return false;
}

void run_nlp_model() {
    // Does nothing without a selection. The selection is not cleared, so a second call runs the
    // same model again.
    if (g_chosen) g_chosen();
}
