/*
 * Turns model statements into nodes of the expression graph, handing back light handles that pair
 * a node with an optional index element. Keyword declarations go through declare(), which picks
 * the node type and attaches the domain, integer record or data. Assignment gives the left node a
 * definition and returns a handle that hides it until that handle dies. Equations and output
 * entries are made through the pointers in expression_seams(), which have to be set before the
 * statements that need them. An Objective gets its equation in enter(), called from the
 * constructor in derivative-free mode and from assignment otherwise.
 */
#include "model/expression.h"

#include <cstring>

#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "expr/pg.h"
#include "graph/arc.h"
#include "graph/ef_operators.h"
#include "graph/index_area.h"
#include "graph/map_entity.h"
#include "graph/set_name_node.h"
#include "model/argument.h"
#include "model/element.h"
#include "model/expression_nodes.h"
#include "model/problem_facts.h"
#include "model/sched_problem.h"
#include "model/set.h"
#include "model/system.h"
#include "model/variable.h"
#include "runtime/dfo_mode.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

// The local static is built on the first call, so code in another file can set the pointers during
// static initialization whatever the file order.
ExpressionSeams& expression_seams() {
    static ExpressionSeams s;
    return s;
}

namespace {

// The derivative-free objective of the run; at most one.
int g_dfo_objectives = 0;

// A fresh run may declare its own.
void clear_dfo_objectives() { g_dfo_objectives = 0; }
// The comma expression yields 0, which lets the clearing function be registered from a variable's
// initializer without an explicit call elsewhere.
[[maybe_unused]] const int g_dfo_clear_bound = (talvik_bind_pooled_holder_clear(clear_dfo_objectives), 0);

}  // namespace

int dfo_objective_count() { return g_dfo_objectives; }

namespace {

// The node type a declaration kind gives its declared node.
int node_kind_of(int kind) {
    // Kinds without a case keep their own number as the node type, so kExprParameter gives type 2.
    // Renumbering ExpressionKind would therefore change the types of declared nodes.
    switch (kind) {
    case kExprVariable:
    case kExprRegisteredVariable:
    case kExprIntegerVariable:
    case kExprOtherVariable:
        return ExprNameNode::kindVariable;
    case kExprDiscreteVariable:
        return ExprNameNode::kindDiscrete;
    case kExprScheduling:
        return ExprNameNode::kindParameter;
    default:
        return kind;
    }
}

void note_kind(int kind) {
    if (kind == kExprVariable) model_declares_variable = 1;
    if (kind == kExprIntegerVariable) model_declares_integer_variable = 1;
}

[[noreturn]] void type_error(const char* where) {
    if (message1(169)) MsgStream << where;
    fatal_exit();
}

}  // namespace

// ---------------------------------------------------------------- Expression

Expression::Expression() : node(new ExprNameNode(ExprNameNode::kindExpression, nullptr, nullptr, nullptr, nullptr, 0)) {}

// Unlike the other declaring constructors this one skips note_kind() and makes no IntegerInfo, so
// the flags for declared variables stay as they were.
Expression::Expression(int kind, const char* name, IndexArea* area)
    : node(new ExprNameNode(node_kind_of(kind), name, nullptr, area, nullptr, 0)) {}

Expression::Expression(ExprNode* n, ElemNode* i) : node(n), index(i) {}

// declaredInfo travels along, so a restricted handle still reaches the integer record of its
// declaration.
Expression::Expression(const Expression& e, ElemNode* i) : node(e.node), index(i), declaredInfo(e.declaredInfo) {}

Expression::Expression(int kind) {
    note_kind(kind);
    node = new ExprNameNode(node_kind_of(kind), nullptr, nullptr, nullptr, nullptr, 0);
    if (kind == kExprIntegerVariable) {
        declaredInfo = new IntegerInfo(node, 1, 0);
        if (System* m = current_system()) m->addPerSolveObject(declaredInfo);
    }
}

Expression::Expression(int kind, const ArgumentList& args) { declare(kind, args); }

// The operand's index moves into the new node; the resulting handle is itself unrestricted.
Expression::Expression(EF* op, const Expression& a) : node(new ExprEntityNode(op, a.node, a.index)) {}

Expression::Expression(EF* op, const Expression& a, const Element& over)
    : node(new ExprEntityNode(op, a.node, a.index, over.node, nullptr)) {}

Expression::Expression(EF* op, const Expression& a, const Expression& b)
    : node(new ExprEntityNode(op, a.node, a.index, b.node, b.index)) {}

void Expression::declare(int kind, const ArgumentList& args) {
    note_kind(kind);
    // These kinds leave node null, so the handle must be given a node before anything dereferences
    // it.
    if (kind > kExprDfoObjective || kind == kExprGenerated) return;
    if (kind == kExprDfoObjective) {
        if (g_dfo_objectives > 0) {
            if (message1(1044)) MsgStream << "<<DFO error>> Two or more DfoObjective defined\n";
            fatal_exit();
        }
        const char* prog = args.getDfoprog();
        if (!prog) {
            message1(1043);
            fatal_exit();
        }
        ++g_dfo_objectives;
        node = new ExprEntityNode(dfofunc_instance(prog, 0));
        return;
    }
    const char* name = args.getName();
    if (kind == kExprRandom) {
        UniformDistribution* dist = args.getDist();
        node = new ExprNameNode(ExprNameNode::kindRandom, name, args.getDescription(), args.getIndex(),
                                dist ? new_random_expr(dist) : nullptr, 0);
        return;
    }
    if (kind == kExprDiscreteVariable) {
        const Set* domain = args.getDomain();
        if (!domain) {
            if (message2(239, name)) MsgStream << "DiscreteVariable(" << (name ? name : "") << ")'s comes without domain.";
            fatal_exit();
        }
        if (domain->index) {
            if (message2(240, name))
                MsgStream << "DiscreteVariable(" << (name ? name : "") << ")'s domain should not be indexed.";
            fatal_exit();
        }
    }
    // Type -1 means the argument was not given and leaves 2. Accepted codes 2 to 5 are stored one
    // lower: the default is recorded as 1, type 5 as 4, and type 1 stops the run.
    int code = 2;
    if (kind == kExprIntegerVariable) {
        const int t = args.getType();
        if (t != -1) code = t;
        if (code < 2 || code > 5) type_error("in Expression::getArguments()\n");
    }
    // A scheduling declaration's index is the product of its role arguments.
    IndexArea* area = kind == kExprScheduling ? SchedulingProblemData::buildRoleIndex(args, nullptr) : args.getIndex();
    auto* declared = new ExprNameNode(node_kind_of(kind), name, args.getDescription(), area, nullptr, 0);
    node = declared;
    if (kind == kExprDiscreteVariable) declared->setDomain(args.getDomain()->node);
    if (kind == kExprIntegerVariable) {
        declaredInfo = new IntegerInfo(node, code - 1, args.getUntil());
        if (System* m = current_system()) m->addPerSolveObject(declaredInfo);
    }
    if (const Parameter* data = args.getData()) {
        // Unrestricted data whose node was declared over an area supplies a definition over that
        // same area. A constant has no name node and a scalar has no area, so both take the plain
        // assignment below, as does data that carries an index.
        ExprNameNode* source = data->node ? data->node->asExprNameNode() : nullptr;
        IndexArea* area = source ? source->getDeclaredArea() : nullptr;
        if (!data->index && area)
            declared->addDefinition(new ExprArc(data->node, area->member ? area->member->target : nullptr), area);
        else
            declared->assign(nullptr, data->node, data->index);
    }
}

AssignedExpression Expression::operator=(const Expression& right) {
    if (this != &right) node->assign(index, right.node, right.index);
    // The copy constructor is deleted, so the result is built directly in the caller and the
    // definition is stepped back and forward exactly once.
    return AssignedExpression(*this);
}

AssignedExpression Expression::operator=(int value) {
    // p dies on return, but handles do not own nodes, so the constant stays valid as the
    // right-hand side.
    Parameter p(value);
    return *this = static_cast<const Expression&>(p);
}

AssignedExpression::AssignedExpression(const Expression& e) : Expression(e) { node->popDefinition(); }

AssignedExpression::~AssignedExpression() { node->pushDefinition(); }

// The new index replaces an earlier one instead of combining with it; several indices have to come
// as one tuple element.
Expression Expression::operator[](const Element& e) const { return Expression(*this, e.node); }

int Expression::entryOutput() const {
    return expression_seams().entry_output ? expression_seams().entry_output(*this) : -1;
}

// ---------------------------------------------------------------- Parameter

Parameter::Parameter() : Expression(kExprParameter, nullptr, nullptr) {}

Parameter::Parameter(const ArgumentList& args) : Expression(kExprParameter, args) {
    // Runs after the base constructor, so the hook sees the node with its data already attached.
    if (expression_seams().report_assignment) expression_seams().report_assignment(*this, args, "Parameter");
}

Parameter::Parameter(int value) : Expression(new_constant_expr(static_cast<double>(value))) {}

Parameter::Parameter(double value) : Expression(new_constant_expr(value)) {}

Parameter Parameter::operator[](const Element& e) const { return Parameter(Expression(*this, e.node)); }

double Parameter::value() const {
    PGExpr* g = node->eval(index, -1, 1, nullptr);
    // The reference keeps the result alive while it is read; the number is copied out before the
    // reference is dropped.
    g->incRef_count();
    const double v = g->getValue();
    g->decRef_count();
    return v;
}

namespace {

// At most 1023 bytes of text, cut before a partial UTF-8 character.
void copy_text_cut(char* dst, const char* src, std::size_t size) {
    std::size_t n = std::strlen(src);
    if (n >= size) {
        // src[n] is the first byte dropped. If it continues a character, n moves back to that
        // character's lead byte: with size 1024 and a two-byte character at offsets 1022 and 1023,
        // n goes from 1023 to 1022 and the whole character is left out.
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

namespace {

// The element of a parameter over the index element: a map "asElem" from
// the tuples of its area to the parameter's values there, looked up at the
// index element.
Element element_through_map(ExprNode* node, ElemNode* index) {
    auto* area = new IndexArea(index);
    auto* keys = new SetNameNode(SetNameNode::typeSet, nullptr, "artificalObject created in Parameter::asElement()",
                                 nullptr, nullptr, area->getDim(), nullptr);
    auto* values = new SetNameNode(SetNameNode::typeSet, nullptr, nullptr, nullptr, nullptr, 1, nullptr);
    // The map has to be filled before the lookup is useful: keys come from the index element's
    // area, values from the parameter at that index.
    MapEntity* map = make_map_entity("asElem", keys, values);
    map->EntryFromAsElement(area, new ExprArc(node, index));
    return Element(new MapEFElem(map), Element(index));
}

}  // namespace

Element Parameter::asElement() const {
    if (index) return element_through_map(node, index);
    ExprCollectLists lists;
    node->collectElemNameNodes(nullptr, lists);
    // Free elements are folded from the left, so i, j, k become ((i, j), k), and the parameter is
    // then looked up at that tuple. A single element is used as it is.
    if (lists.elems.count > 0) {
        Element product(lists.elems.nodes[0]);
        for (int i = 1; i < lists.elems.count; ++i) product = element_tuple(product, Element(lists.elems.nodes[i]));
        return element_through_map(node, product.node);
    }
    PGExpr* g = node->eval(nullptr, -1, 1, nullptr);
    g->incRef_count();
    // Read whole (up to a generous size), then cut to the element's limit.
    static char buf[4096];
    // Text wins over a number; when there are no text arguments, or no text comes back, the
    // numeric value is used.
    const char* text = g->countTextArgs() > 0 ? g->getValueText(sizeof buf, buf) : nullptr;
    Element e;
    if (text) {
        char cut[1024];
        copy_text_cut(cut, text, sizeof cut);
        e = Element(cut);
    } else {
        e = Element(g->getValue());
    }
    g->decRef_count();
    return e;
}

// ---------------------------------------------------------------- Objective

Objective::Objective(const char* n, int t) : Expression(kExprPlain), type(t), name(n) {}

Objective::Objective(const ArgumentList& args)
    : Expression(dfo_mode_enabled() ? kExprDfoObjective : kExprPlain, args) {
    const int t = args.getType();
    type = t == -1 ? 0 : t;
    if (type != 0 && type != 1) type_error("in Objective::getArguments()\n");
    name = args.getName();
    // Name, type and target must all be set before enter(), which copies them into the equation.
    if (const Parameter* p = args.getTarget())
        target = expression_seams().parameter_as_double ? expression_seams().parameter_as_double(*p) : p->value();
    if (dfo_mode_enabled()) enter();
}

Objective& Objective::operator=(const Expression& e) {
    if (dfo_mode_enabled()) {
        if (message1(1042)) MsgStream << "Objective can not be assigned";
        fatal_exit();
    }
    // entered starts at -1 and is never negative after enter(), so a second assignment stops here.
    if (entered >= 0) {
        if (message1(168)) MsgStream << "In Objective::getArguments\n";
        fatal_exit();
    }
    // The temporary returned here dies at the semicolon, so the new definition counts again by the
    // time enter() runs.
    Expression::operator=(e);
    enter();
    return *this;
}

void Objective::enter() {
    const ExpressionSeams& s = expression_seams();
    EquationNode* eq = s.objective ? s.objective(node, index, name, type == 0 ? 1 : 2) : nullptr;
    if (eq && s.objective_source) s.objective_source(eq, current_source_line(), current_source_file(), target);
    if (ExprNameNode* decl = node->asExprNameNode()) decl->setEquation(eq);
    System* m = current_system();
    // The position is that of the last equation: with five equations it is 4. Without a system, or
    // with a count of 0, it becomes 0 so that the objective still reads as entered.
    entered = m ? m->equationCount - 1 : 0;
    if (entered < 0) entered = 0;
}

// ---------------------------------------------------------------- arithmetic

Expression operator+(const Expression& a, const Expression& b) { return Expression(SumEF_instance, a, b); }
Expression operator-(const Expression& a, const Expression& b) { return Expression(SubEF_instance, a, b); }
Expression operator*(const Expression& a, const Expression& b) { return Expression(ProdEF_instance, a, b); }
// Shares its operator with operator+; the Element argument selects the constructor that stores the
// summation element instead of a second operand.
Expression sum(const Expression& a, const Element& over) { return Expression(SumEF_instance, a, over); }

namespace {

Constraint compare(const Expression& l, const Expression& r, int sense) {
    const ExpressionSeams& s = expression_seams();
    // Without a comparison hook the Constraint holds a null equation, which users of the result
    // must allow for.
    return Constraint(s.comparison ? s.comparison(l.node, l.index, r.node, r.index, sense) : nullptr);
}

}  // namespace

Constraint operator<=(const Expression& a, const Expression& b) { return compare(a, b, 0); }

Constraint operator==(const Expression& a, const Expression& b) { return compare(a, b, 2); }

Constraint operator!=(const Expression& a, const Expression& b) {
    // The senses cover only <=, >= and ==, so inequality is written as an equation: the not-zero
    // operator over the difference on the left, the constant 1 on the right.
    return compare(Expression(NotZeroEF_instance, a - b), Parameter(1.0), 2);
}

// The number stays on the left, so 3.0 <= x keeps sense 0 with 3 as the left operand.
Constraint operator<=(double a, const Expression& b) { return Parameter(a) <= b; }

Constraint operator!=(const Expression& a, double b) { return a != Parameter(b); }

Constraint operator==(const Expression& a, double b) { return a == Parameter(b); }
