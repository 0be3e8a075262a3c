// Program-graph arguments: a coefficient with an expression, a variable, a
// number or a text.
#include <cstdio>
#include <cstring>
#include <string>

#include "expr/ad.h"
#include "expr/deep_stack.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/pg_set.h"
#include "io/data_input.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"

TALVIK_POOLED_PLAIN_IMPL(PGExprArg)
TALVIK_POOLED_PLAIN_IMPL(PGVarArg)
TALVIK_POOLED_PLAIN_IMPL(PGDoubleArg)
TALVIK_POOLED_PLAIN_IMPL(PGCharArg)

TALVIK_POOLED_PLAIN_IMPL(PGSetArgPGSet)

int Arg::newNo = 0;

namespace {
void print_indent(int level) {
    for (int i = 0; i < level; ++i) MsgStream << "  ";
}

// A coefficient expression carrying the argument's weight.
PGExpr* weighted_coef(PGExpr* coefExpr, double coef) {
    // Any weight other than exactly 1.0, 0 included, allocates a new entity over coefExpr. At 1.0
    // the caller gets its own node back.
    if (coef == 1.0) return coefExpr;
    return new PGExprEntity(coefExpr, coef);
}
}  // namespace

// --------------------------------------------------------------------- Arg

Arg::Arg(int t, double c) : type(t), number(newNo++), coef(c) {}

Arg::~Arg() {}

// The default branch also names any type outside the three cases, so an unexpected type shows up
// as CharArg in the error messages below.
const char* Arg::typeName() const {
    switch (type) {
        case ARG_EXPR: return "ExprArg";
        case ARG_VAR: return "VarArg";
        case ARG_DOUBLE: return "DoubleArg";
        default: return "CharArg";
    }
}

// Arguments with a linear form override this and the numeric variant below; for the others the
// call ends the program.
void Arg::TDgetLinearCoef(PGExpr*, int&, ExprBlock&, ExprBlock&) {
    MsgStream << "TDgetLinearCoef called for invalid type of Arg(" << typeName() << ")\n";
    fatal_exit();
}

void Arg::TDgetLinearCoefVal(double, AD*) {
    MsgStream << "TDgetLinearCoefVal called for invalid type of Arg(" << typeName() << ")\n";
    fatal_exit();
}

void Arg::describe(int) { writeCoefficient(coef, true); }
void Arg::release() {}

double Arg::eval() {
    if (message1(18)) MsgStream << "Arg::eval() called";
    fatal_exit();
}

// Formats whatever eval() gives for the concrete type, with the six significant digits of %g, so
// 1234567 comes out as 1.23457e+06. With size <= 0 the buffer is left untouched, without even a
// terminator.
const char* Arg::getValueText(int size, char* buf) {
    if (size <= 0) return buf;
    std::snprintf(buf, size, "%g", eval());
    return buf;
}

void Arg::expand() {}
Arg* Arg::asConstantArg() { return nullptr; }

void Arg::resetMarkOfTerminationNode() {
    MsgStream << "resetMarkOfTerminationNode is only valid for PGExprArg.\n";
    fatal_exit();
}

void Arg::enterIntoTape(AD*) {}
int Arg::getTapeIndex() { return 0; }
void Arg::resetTapeMarks() {}
PGVar* Arg::asVariable() { return nullptr; }
bool Arg::isConstant() { return false; }
int Arg::countTextArgs() { return 0; }
int Arg::markTermination() { return 0; }

// Multiplies this weight into the caller's running product, so a chain of arguments accumulates
// its factors. A null c skips the product and just finds the argument.
Arg* Arg::getArgADEffective(double* c) {
    if (c) *c *= coef;
    return this;
}

void Arg::resetConstState() {}
void Arg::clearConstMark() {}

// count is the number of used entries, so the list grows to hold one more before the write. The
// list then holds this very object, not a copy.
PGExpr* Arg::appendToList(int& count, ArgBlock& list) {
    list.grow(count + 1);
    list[count++] = this;
    return nullptr;
}

// Puts this argument into the list as one entry, scaled by c. With c other than 1 a weighted
// replacement is listed and this object is deleted, so a caller must not touch the argument after
// the call. For example, coef 2 with c 3 leaves an entry with coef 6.
PGExpr* Arg::collectArgs(double c, EF*, int& count, ArgBlock& list, int) {
    Arg* a = this;
    if (c != 1.0) {
        Arg* w = makeWeighted(c);
        // A text argument answers itself: it must not be freed then.
        if (w != this) {
            // The replacement exists before this delete. For an expression argument it already
            // holds its own count on the shared expression, which therefore survives.
            delete this;
            a = w;
        }
    }
    return a->appendToList(count, list);
}

void Arg::collectUndefinedNames(int&, ExprBlock&) {}
int Arg::reduce() { return 0; }
int Arg::getDegree() { return 0; }
void Arg::print(int) {}

// --------------------------------------------------------------- PGExprArg

PGExprArg::PGExprArg(PGExpr* e, double c) : Arg(ARG_EXPR, c), expr(e) {
    // Each argument holds one count on its expression; the destructor gives it back.
    if (expr) expr->incRef_count();
}

PGExprArg::~PGExprArg() {
    if (!expr || pg_pools_closing) return;
    PGExpr* e = expr;
    e->decRef_count();
    // The last holder deletes the expression. That can run down through nested arguments and
    // expressions, so it goes through deep_call like the other descents.
    if (e->getRef_count() == 0) deep_call([e]() { delete e; });
}

// Passes the weight down as an expression: the incoming coefficient is wrapped with coef, and the
// expression below adds its terms to coefs and terms under that product.
void PGExprArg::TDgetLinearCoef(PGExpr* coefExpr, int& count, ExprBlock& coefs, ExprBlock& terms) {
    PGExpr* w = weighted_coef(coefExpr, coef);
    deep_call([&]() { expr->TDgetLinearCoef(w, count, coefs, terms); });
}

// Numeric counterpart of the above: weights multiply on the way down, so coef 2 reached with c 3
// passes 6 to the expression.
void PGExprArg::TDgetLinearCoefVal(double c, AD* sink) {
    double w = coef * c;
    deep_call([&]() { expr->TDgetLinearCoefVal(w, sink); });
}

void PGExprArg::describe(int level) {
    writeCoefficient(coef, true);
    writeToken("(");
    if (expr) {
        deep_call([&]() { expr->describe(level); });
    } else if (level >= 0) {
        writeTokens("<NULL>", " ");
    } else {
        writeToken("<NULL>");
    }
    writeToken(")");
}

void PGExprArg::release() {
    // release() may delete the expression and return null, or return it when others still hold it.
    // Storing the result keeps the destructor from touching a deleted node.
    if (expr) expr = deep_call([this]() { return expr->release(); });
}

double PGExprArg::eval() {
    if (!expr) return 0.0;
    return coef * deep_call([this]() { return expr->getValue(); });
}

const char* PGExprArg::getValueText(int size, char* buf) {
    if (!expr) {
        if (size > 0) buf[0] = '\0';
        return buf;
    }
    return expr->getValueText(size, buf);
}

Arg* PGExprArg::clone() {
    PGExpr* e = deep_call([this]() { return expr->clone(); });
    return new PGExprArg(e, coef);
}

Arg* PGExprArg::shallowClone() {
    PGExpr* e = deep_call([this]() { return expr->shallowClone(); });
    return new PGExprArg(e, coef);
}

void PGExprArg::expand() {
    PGExpr* e2 = deep_call([this]() { return expr->expand(); });
    // An expression that expands to itself must stop here. Going on would drop its count first,
    // and with a single holder would delete the node about to be stored.
    if (e2 == expr) return;
    PGExpr* old = expr;
    old->decRef_count();
    if (old->getRef_count() == 0) delete old;
    e2->incRef_count();
    expr = e2;
}

void PGExprArg::resetMarkOfTerminationNode() {
    deep_call([this]() { expr->resetMarkOfTerminationNode(); });
}

void PGExprArg::enterIntoTape(AD* engine) {
    deep_call([this, engine]() { expr->Tsort(engine); });
}

int PGExprArg::getTapeIndex() { return expr->order; }

void PGExprArg::resetTapeMarks() {
    // Parts that do not depend on a termination node keep their marks, and the walk does not enter
    // them.
    if (!expr || !expr->dependsOnTermination) return;
    deep_call([this]() {
        int n = expr->nArg();
        for (int i = 0; i < n; ++i) {
            Arg* a = expr->getArg(i);
            if (a) a->resetTapeMarks();
        }
    });
    expr->order = -1;
    expr->ad = nullptr;
}

// A weighted variable such as 2*x is no plain variable, so any coef but 1.0 answers null.
PGVar* PGExprArg::asVariable() {
    if (coef != 1.0 || !expr) return nullptr;
    return deep_call([this]() { return expr->asVariable(); });
}

bool PGExprArg::isConstant() {
    if (!expr) return true;
    return deep_call([this]() { return expr->isConstant(); });
}

int PGExprArg::countTextArgs() {
    if (!expr) return 0;
    return deep_call([this]() { return expr->countTextArgs(); });
}

int PGExprArg::markTermination() {
    return deep_call([this]() { return expr->markTermination(); });
}

// Termination and super nodes are looked through to their argument 0, multiplying weights on the
// way. With c at 1, coef 2 here and coef 3 on the inner argument, c ends at 6 and the inner
// argument is returned.
Arg* PGExprArg::getArgADEffective(double* c) {
    if (c) *c *= coef;
    if (expr->isTerminationNode() || expr->isSuper()) {
        Arg* a0 = expr->nArg() > 0 ? expr->getArg(0) : nullptr;
        if (!a0) {
            MsgStream << "PGExprArg::getArgADEffective impossible." << " contents's arg is null. \n";
            fatal_exit();
        }
        return a0->getArgADEffective(c);
    }
    return this;
}

void PGExprArg::resetConstState() {
    // The leading :: picks the free function; the member of the same name would hide it.
    deep_call([this]() { ::resetConstState(expr); });
}

void PGExprArg::clearConstMark() {}

// Flattens this argument into the parent's list by one of three ways: replace it by an extracted
// argument, lift the expression's own arguments, or keep it whole. In each case this object ends
// up either in the list or deleted, so the caller must drop its pointer.
PGExpr* PGExprArg::collectArgs(double c, EF* parentEF, int& count, ArgBlock& list, int flag) {
    return deep_call([&]() -> PGExpr* {
        if (expr->keepsAsArg()) {
            // A super node whose constancy is not known yet: a later look
            // may find it constant, and the next pass would take it apart.
            if (expr->constState != 0) reduce_pass_unsure = true;
            return Arg::collectArgs(c, parentEF, count, list, flag);
        }

        Arg* r = expr->extractArg();
        if (r) {
            // The expression is given up before this object goes. If release() hands back a node
            // still shared, the destructor drops this argument's count on it.
            expr = expr->release();
            // The weight has to be copied out, since it is needed after the delete. With coef 2
            // and c 3 the extracted argument is collected with 6.
            double a = coef;
            delete this;
            return r->collectArgs(a * c, parentEF, count, list, flag);
        }

        const bool liftable = lifts_into(expr, parentEF, flag, true);
        // Lifting moves the node's arguments into the parent's list, so it needs this argument to
        // be the sole holder.
        if (liftable && expr->getRef_count() <= 1) {
            // Entries before start belong to siblings collected earlier and must not receive this
            // weight.
            int start = count;
            PGExpr* res = expr->collectArgs(1.0, parentEF, count, list, flag);
            double w = coef * c;
            if (w != 1.0) {
                // In a sum the weight goes to each lifted term: 2*(a + 3*b) becomes 2*a + 6*b.
                // Under another operator just the first entry takes it: 2*(a*b) becomes (2*a)*b,
                // while weighting both would give 4*a*b.
                if (parentEF == SumEF_instance) {
                    for (int i = start; i < count; ++i) list[i]->coef *= w;
                } else if (count > start) {
                    list[start]->coef *= w;
                }
            }
            // A null result means the node has handed everything over, so it is deleted here.
            // Clearing the pointer keeps the destructor away from it.
            if (!res) {
                delete expr;
                expr = nullptr;
            }
            delete this;
            return nullptr;
        }
        // Kept only as other holders share it: one of them may let go of
        // it later in the pass, and the next pass would lift it.
        if (liftable) reduce_pass_unsure = true;
        return Arg::collectArgs(c, parentEF, count, list, flag);
    });
}

void PGExprArg::collectUndefinedNames(int& count, ExprBlock& list) {
    deep_call([&]() { expr->collectUndefinedNames(count, list); });
}

// The new argument shares the expression and counts it again; this one stays with its owner.
Arg* PGExprArg::makeWeighted(double w) { return new PGExprArg(expr, coef * w); }

int PGExprArg::reduce() {
    return deep_call([this]() { return expr->reduce(); });
}

int PGExprArg::getDegree() {
    if (!expr) return 0;
    return deep_call([this]() { return expr->getDegree(); });
}

void PGExprArg::print(int level) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "ExprArg(%g)(%p)\n", coef, static_cast<void*>(this));
    print_indent(level);
    MsgStream << buf;
    if (expr) deep_call([&]() { expr->print(level + 1); });
}

// ---------------------------------------------------------------- PGVarArg

PGVarArg::PGVarArg(PGVar* v, double c) : Arg(ARG_VAR, c), var(v) {
    if (var) var->incRef_count();
}

PGVarArg::~PGVarArg() {
    // Gives back the count taken in the constructor. Unlike an expression, the variable is not
    // deleted from here when the count reaches zero.
    if (var && !pg_pools_closing) var->decRef_count();
}

void PGVarArg::TDgetLinearCoef(PGExpr* coefExpr, int& count, ExprBlock& coefs, ExprBlock& terms) {
    var->TDgetLinearCoef(weighted_coef(coefExpr, coef), count, coefs, terms);
}

// Ends the numeric descent: c already holds the product of the weights above, and this coef is the
// last factor.
void PGVarArg::TDgetLinearCoefVal(double c, AD* sink) { var->addLinearTerm(coef * c, sink); }

void PGVarArg::describe(int) {
    writeCoefficient(coef, true);
    if (!var) writeToken("<NULL>");
}

double PGVarArg::eval() { return var ? coef * var->value : 0.0; }

Arg* PGVarArg::clone() {
    MsgStream << "PGVarArg::clone() should not be called.\n";
    fatal_exit();
}

Arg* PGVarArg::shallowClone() {
    MsgStream << "PGVarArg::shallowClone() should not be called.\n";
    fatal_exit();
}

void PGVarArg::enterIntoTape(AD* engine) { var->enterIntoAD(engine); }
int PGVarArg::getTapeIndex() { return var->order; }
void PGVarArg::resetTapeMarks() { var->order = -1; }
PGVar* PGVarArg::asVariable() { return coef == 1.0 ? var : nullptr; }
Arg* PGVarArg::makeWeighted(double w) { return new PGVarArg(var, coef * w); }

void PGVarArg::print(int level) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "VarArg(%g)[%s](%p)\n", coef, var ? var->getName() : "<NULL>",
                  static_cast<void*>(this));
    print_indent(level);
    MsgStream << buf;
}

// ------------------------------------------------------------- PGDoubleArg

PGDoubleArg::PGDoubleArg(double v) : Arg(ARG_DOUBLE, 1.0), value(v) {}

void PGDoubleArg::describe(int) {
    writeCoefficient(coef, true);
    writeCoefficient(value, false);
    writeToken(" ");
}

double PGDoubleArg::eval() { return coef * value; }
Arg* PGDoubleArg::clone() { return new PGDoubleArg(*this); }
Arg* PGDoubleArg::shallowClone() { return new PGDoubleArg(*this); }

void PGDoubleArg::enterIntoTape(AD* engine) {
    // A negative index means the number is not on the tape yet, so repeated calls add one
    // constant. The bare value is entered, without coef.
    if (index < 0) index = engine->addConstant(value);
}

// Folds all factors into the value and starts again with coef 1: coef 2, value 3 and w 4 give a
// number of 24.
Arg* PGDoubleArg::makeWeighted(double w) { return new PGDoubleArg(coef * w * value); }

void PGDoubleArg::print(int level) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%3g (%p)\n", eval(), static_cast<void*>(this));
    print_indent(level);
    MsgStream << buf;
}

// --------------------------------------------------------------- PGCharArg

PGCharArg::PGCharArg(const char* t) : Arg(ARG_CHAR, 1.0), text(t) {}

void PGCharArg::describe(int) {
    writeCoefficient(coef, true);
    writeToken(text ? text : "");
    writeToken(";\n");
}

void PGCharArg::setDataPlace(const char* source, int line, const char* name) {
    dataSource = pg_name_pool_copy(source ? source : "");
    dataLine = line;
    dataName = pg_name_pool_copy(name ? name : "");
}

// Needs no return statement, as the helper ends in fatal_exit() at the latest.
double PGCharArg::eval() { text_value_as_number(text, dataSource, dataLine, dataName, "PGCharArg::eval() is not defined."); }

void text_value_as_number(const char* quotedText, const char* source, int line, const char* dataName,
                          const char* where) {
    // With a known source the message points to the input, for example: text 'abc' of the data "p"
    // where a number is needed. The middle part is left out when the data has no name. Without a
    // source the general message with where is used.
    if (source) {
        std::string reason = std::string("text ") + (quotedText ? quotedText : "");
        if (dataName && *dataName) reason += std::string(" of the data \"") + dataName + "\"";
        data_input_fault(source, line, reason + " where a number is needed");
    }
    if (message2(199, quotedText ? quotedText : "")) MsgStream << where;
    fatal_exit();
}

// Text cannot take part in differentiation, so eval() is called for its error stop.
void PGCharArg::enterIntoTape(AD*) { eval(); }

const char* PGCharArg::getValueText(int size, char* buf) {
    if (size <= 0) return buf;
    // Text that does not fit is cut and still terminated: size 4 turns hello into hel.
    std::snprintf(buf, size, "%s", text ? text : "");
    return buf;
}

Arg* PGCharArg::clone() { return new PGCharArg(*this); }
Arg* PGCharArg::shallowClone() { return new PGCharArg(*this); }
// Returns this object itself and ignores the weight. Code that deletes the original after
// weighting must compare the pointers first, as Arg::collectArgs() does.
Arg* PGCharArg::makeWeighted(double) { return this; }

void PGCharArg::print(int level) {
    print_indent(level);
    MsgStream << (text ? text : "") << ";\n";
}

// ----------------------------------------------------------- PGSetArgPGSet

void PGSetArgPGSet::collectSetArgs(EFSet* op, int& count, Block<PGSetArgPGSet*>& list) {
    // Nested sets with the same operator are flattened, so op(op(a, b), c) lists a, b, c. A set
    // with another operator, or a null set or op, is listed as one entry. The nested arguments are
    // listed by pointer and stay in their sets.
    if (set && op && set->op == op) {
        for (int i = 0; i < set->nArg; ++i) set->args[i]->collectSetArgs(op, count, list);
        return;
    }
    list.grow(count + 1);
    list[count++] = this;
}

ConstSetNode* PGSetArgPGSet::evalConst() { return set->evalConst(); }
