/*
 * Keeps one expression graph with replaceable leaves and uses it for many sets of arguments. A
 * mold simplifies its root and sorts it into a constant, linear or general form; instantiate()
 * then wraps the arguments in a contents record and yields a number, a sum of components or a
 * super node. A super node pairs the mold with counted contents, which own the arguments, while
 * the leaves merely point at them. As the leaves are shared by all super nodes of a mold, the
 * right contents must be bound before the graph is read. Serial numbers tell bind() whether that
 * is already so.
 */
#include "expr/pg_mold.h"

#include <cstdio>

#include "expr/ef.h"
#include "expr/pgvar.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"

TALVIK_POOLED_TRACKED_IMPL(PGExprMold)
TALVIK_POOLED_TRACKED_IMPL(PGExprMoldConts)
TALVIK_POOLED_TRACKED_IMPL(PGExprSuper)

namespace {
int g_noSimplify = 0;
// Counts the molds that went through simplify(); those built while simplification is off are left
// out.
int g_moldCounter = 0;
// Shared by all contents and incremented before use, so serials start at 1 and cannot equal the -1
// that marks an unbound mold.
int g_contsSerial = 0;

void append_arg(int& count, ArgBlock& list, Arg* a) {
    list.grow(count + 1);
    list[count++] = a;
}

// The tape marks of the leaf-dependent part under a node.
void reset_node_tape_marks(PGExpr* node) {
    // Works like PGExprArg::resetTapeMarks() but starts from a node. Parts that do not depend on a
    // leaf are skipped and keep their marks.
    if (!node || !node->dependsOnTermination) return;
    const int n = node->nArg();
    for (int i = 0; i < n; ++i)
        if (Arg* a = node->getArg(i)) a->resetTapeMarks();
    node->order = -1;
    node->ad = nullptr;
}
}  // namespace

void set_mold_no_simplify(int on) { g_noSimplify = on; }
int mold_counter() { return g_moldCounter; }

// ------------------------------------------------------------------ contents

PGExprMoldConts::PGExprMoldConts(int count, Arg** in) : n(count), serial(++g_contsSerial) {
    args.resize(n > 0 ? n : 1);
    // The pointers are taken over, not copied: the destructor deletes the arguments, so the caller
    // must not free them.
    for (int i = 0; i < n; ++i) args[i] = in[i];
}

PGExprMoldConts::~PGExprMoldConts() {
    if (pg_pools_closing) return;  // the pools go as a whole
    for (int i = 0; i < n; ++i) {
        if (!args[i]) continue;
        args[i]->release();
        delete args[i];
    }
}

// Only counts. Deleting at zero is left to the holder, as in ~PGExprSuper().
void PGExprMoldConts::decRef() {
    if (--ref_count < 0) {
        MsgStream << "PGExprMoldConts::decRef_count impossible. ref_count = " << ref_count << "\n";
        fatal_exit();
    }
}

// Deletes the contents at a count of 0 as well as 1, without lowering it first. That lets
// instantiate() drop contents no super node has taken.
PGExprMoldConts* PGExprMoldConts::release() {
    if (ref_count > 1) return this;
    delete this;
    return nullptr;
}

void PGExprMoldConts::reduce() {
    // Contents can be shared by several super nodes, for example the components of one sum, so the
    // work is done once.
    if (reduced) return;
    // Runs inside a pass of the graph that holds the super node: its
    // doubt stays and gains this one's.
    const bool outerUnsure = reduce_pass_unsure;
    bool unsure = false;
    // Repeats the pass over all arguments until nothing calls for another. A change that left its
    // result final needs no new pass by itself, but a change in a pass that was also unsure does.
    // If pass one changes an argument without reduce_left_fixed and pass two changes nothing, the
    // loop ends after two.
    for (bool changed = true; changed;) {
        changed = false;
        reduce_pass_unsure = false;
        bool any = false;
        for (int i = 0; i < n; ++i) {
            if (args[i] && args[i]->reduce()) {
                any = true;
                if (!reduce_left_fixed) changed = true;
            }
        }
        if (any && reduce_pass_unsure) changed = true;
        unsure = unsure || reduce_pass_unsure;
    }
    reduce_pass_unsure = outerUnsure || unsure;
    // The argument pointers are the same but the graphs under them may have changed. A fresh
    // serial makes the next bind() run in full and clear the old tape marks.
    serial = ++g_contsSerial;
    reduced = 1;
}

// ------------------------------------------------------------------ molds

PGExprMold::PGExprMold(PGExpr* root, int n, PGExprName* const* in, const int* leafKinds) : nLeaves(n), root_(root) {
    leaves.resize(n > 0 ? n : 1);
    for (int i = 0; i < n; ++i) {
        leaves[i] = in[i];
        // The mold keeps a count and a termination mark on each leaf; the destructor takes both
        // back.
        leaves[i]->incRef_count();
        leaves[i]->markAsTermination();
    }
    if (!g_noSimplify) {
        ++g_moldCounter;
        simplify(root_);
    }
    resetConstState(root_);
    if (n > 0) {
        arg = new PGExprArg(root_, 1.0);
        buildForms(leafKinds);
        if (!linear) {
            arg->markTermination();
        } else {
            // resetLeafTapeMarks() later walks these same bodies and relies on the dependence
            // marks set here.
            for (int k = 0; k < linear->nCoefs; ++k) linear->bodies[k]->markTermination();
        }
    } else {
        // Without leaves nothing varies, so one counted name around the root serves every
        // instantiate() call.
        pg = new PGExprName(static_cast<const char*>(nullptr));
        pg->incRef_count();
        pg->setDefinitionPlain(root_);
    }
    // buildForms() examined the graph under temporary leaf definitions, so constancy remembered
    // from then must not outlive them.
    resetConstState(root_);
}

// Chooses the form by giving the leaves temporary definitions: a leaf with a nonzero kind becomes
// the constant 0, the others fresh variables. Degree 0 in those variables makes the constant form;
// otherwise the root is split into coefficients and bodies. A root 2*x + 3*y gives coefficients 2
// and 3 with the leaves x and y as bodies. If neither form fits, both pointers stay unset and the
// general form applies.
void PGExprMold::buildForms(const int* leafKinds) {
    Block<PGVar*> temps(nLeaves);
    for (int i = 0; i < nLeaves; ++i) {
        if (leafKinds && leafKinds[i]) {
            leaves[i]->setDefinitionRaw(new PGDoubleArg(0.0));
        } else {
            temps[i] = new PGVar("leaf", 0.0);
            leaves[i]->setDefinitionRaw(new PGVarArg(temps[i], 1.0));
        }
    }
    if (root_->getDegree() != 0) {
        int count = 0;
        ExprBlock coefs, bodies;
        root_->TDgetLinearCoef(new PGExprEntity(1.0), count, coefs, bodies);
        // A single term whose body is the root itself is no real split, so it falls back to the
        // general form.
        const bool saysNothing = count == 1 && bodies[0] == root_;
        if (count > 0 && !saysNothing) {
            linear = new PGExprLinearMold();
            linear->mold = this;
            linear->root = root_;
            linear->nCoefs = count;
            linear->coefs.resize(count);
            linear->bodies.resize(count);
            for (int k = 0; k < count; ++k) {
                linear->coefs[k] = coefs[k];
                linear->bodies[k] = leafOfBody(bodies[k], temps);
            }
        }
    } else {
        constant = new PGExprConstMold();
        constant->body = root_;
    }
    for (int i = 0; i < nLeaves; ++i) {
        // The definition goes before its variable, because ~PGVarArg() still lowers the variable's
        // count.
        delete leaves[i]->definition;
        leaves[i]->setDefinitionRaw(nullptr);
        delete temps[i];
    }
}

// A body that stands for a temporary variable stands for its leaf: the leaf
// is the body (the name made for the variable is given up).
PGExpr* PGExprMold::leafOfBody(PGExpr* body, const Block<PGVar*>& temps) {
    auto* name = dynamic_cast<PGExprName*>(body);
    if (!name || !name->definition || name->definition->type != ARG_VAR) return body;
    PGVar* v = name->definition->asVariable();
    for (int i = 0; i < nLeaves; ++i) {
        // The first test keeps a null v from matching an empty slot. v is null when the variable
        // argument carries a weight other than 1.
        if (temps[i] && temps[i] == v) {
            delete name;
            return leaves[i];
        }
    }
    return body;
}

// Clears the leaf pointers without deleting anything, as the arguments belong to the contents. It
// must run before bound contents are freed, or the leaves would point at deleted arguments.
void PGExprMold::unbind() {
    for (int i = 0; i < nLeaves; ++i) leaves[i]->setDefinitionRaw(nullptr);
    bound = nullptr;
    boundSerial = -1;
}

PGExprMold::~PGExprMold() {
    if (pg_pools_closing) {
        // The pooled parts go with their pools; the forms are plain heap records.
        delete linear;
        delete constant;
        return;
    }
    // Comes first so that no leaf is let go while its definition still points at an argument owned
    // by some contents.
    unbind();
    for (int i = 0; i < nLeaves; ++i) {
        leaves[i]->unmarkTermination();
        leaves[i]->decRef_count();
    }
    if (pg) pg->decRef_count();
    delete linear;
    delete constant;
    if (arg) {
        arg->release();
        delete arg;
    }
}

void PGExprMold::resetLeafTapeMarks() {
    if (linear) {
        for (int k = 0; k < linear->nCoefs; ++k) reset_node_tape_marks(linear->bodies[k]);
    } else if (arg) {
        arg->resetTapeMarks();
    }
}

bool PGExprMold::bind(PGExprMoldConts* conts) {
    // Compares serials, not addresses: new contents may get the memory of freed ones, and reduce()
    // renews the serial in place.
    if (!conts || boundSerial == conts->serial) return false;
    for (int i = 0; i < nLeaves && i < conts->n; ++i) leaves[i]->setDefinitionRaw(conts->args[i]);
    // order and ad were set for the previous arguments, so they have to be cleared whenever the
    // leaves change.
    resetLeafTapeMarks();
    bound = conts;
    boundSerial = conts->serial;
    return true;
}

// A negative topNum stands for the whole root, otherwise for one linear component, which needs the
// linear form. Both ways return a new argument, so each super node can delete its own. The
// coefficient is evaluated here, hence the mold must be bound already.
Arg* PGExprMold::makeEquivArg(int topNum) {
    if (topNum < 0) return arg->makeWeighted(1.0);
    return new PGExprArg(linear->bodies[topNum], linear->coefs[topNum]->getValue());
}

// Adds one super node per component and then the constant part. For 2*x + 3*y + 5 the list gains
// two super nodes and the number 5. The body marks are set just for evaluating c0 and must be back
// at -1 before the bodies are used again.
void PGExprMold::appendComponents(PGExprMoldConts* conts, int& count, ArgBlock& list) {
    for (int k = 0; k < linear->nCoefs; ++k) linear->bodies[k]->order = -20;
    const double c0 = root_->getValue();
    for (int k = 0; k < linear->nCoefs; ++k) linear->bodies[k]->order = -1;
    for (int k = 0; k < linear->nCoefs; ++k) {
        // A coefficient that evaluates to 0 gets no super node and so takes no count on the
        // contents.
        if (linear->coefs[k]->getValue() == 0.0) continue;
        append_arg(count, list, new PGExprArg(new PGExprSuper(this, k, conts), 1.0));
    }
    if (c0 != 0.0) append_arg(count, list, new PGDoubleArg(c0));
}

// With leaves, the arguments in args pass to the new contents, so the caller gives them up. A mold
// without leaves returns its shared pg and does not touch them.
PGExpr* PGExprMold::instantiate(int n, Arg** args) {
    if (nLeaves == 0) return pg;
    auto* conts = new PGExprMoldConts(n, args);
    bind(conts);
    if (constant) {
        // The value is read while the leaves are bound. Unbinding then has to come before
        // release(), which deletes the arguments they point at.
        const double v = constant->body->getValue();
        unbind();
        conts->release();
        return new PGExprEntity(v);
    }
    if (linear) {
        int count = 0;
        ArgBlock list;
        appendComponents(conts, count, list);
        // No component took the contents, for instance when all coefficients evaluate to 0, so
        // they are dropped here.
        if (conts->ref_count == 0) {
            unbind();
            conts->release();
        }
        return new PGExprEntity(SumEF_instance, count, list.data);
    }
    return new PGExprSuper(this, -1, conts);
}

// Adds the same components as instantiate(), but to the caller's own list instead of a new sum.
// Valid for molds in linear form; others stop the program.
void PGExprMold::enbodyLinearComponents(int n, Arg** args, int& count, ArgBlock& list) {
    if (!linear) {
        MsgStream << "PGExprMold::enbodyLinearComponents" << " this mold is not expressed linear combinations.\n";
        fatal_exit();
    }
    auto* conts = new PGExprMoldConts(n, args);
    bind(conts);
    // Room for all components plus the constant part: count 3 with two coefficients asks for 6
    // entries.
    list.grow(count + linear->nCoefs + 1);
    appendComponents(conts, count, list);
    if (conts->ref_count == 0) {
        unbind();
        conts->release();
    }
}

void PGExprMold::print(int level) {
    MsgStream << "PGExprMold(number of leaves =" << nLeaves << "){\n";
    if (nLeaves == 0) {
        MsgStream << "<<No Leaves>>\n" << "pg:\n";
        if (pg) pg->print(level);
    } else if (constant) {
        MsgStream << "<<equivAsConst>>\n" << "PGExprConstMold\n" << "<top is NULL>\n" << "body{\n";
        constant->body->print(level);
        MsgStream << "}\n";
    } else if (linear) {
        MsgStream << "<<equivAsLinear>>\n" << "PGExprLinearMold(nCoefs = " << linear->nCoefs << "){\n"
                  << "<top is NULL>\n";
        for (int k = 0; k < linear->nCoefs; ++k) {
            MsgStream << "coef#" << k << "{\n";
            linear->coefs[k]->print(level);
            MsgStream << "}\n" << "body#" << k << "{\n";
            linear->bodies[k]->print(level);
            MsgStream << "}\n";
        }
        MsgStream << "}\n";
    } else {
        MsgStream << "<<GeneralForm>>\n" << "arg:\n";
        arg->print(level);
    }
    for (int i = 0; i < nLeaves; ++i) {
        MsgStream << "leaf#" << i << ": ";
        leaves[i]->print(level);
    }
    MsgStream << "}\n";
}

// ------------------------------------------------------------------ super nodes

namespace {
// A temporary, uncounted name around the node's equivalent argument, with
// the node's contents bound into the mold.
struct Temporary {
    PGExprName name;
    // The comma operator runs bind() first and then passes equivArg on. Another super node of the
    // same mold may have rebound the leaves since the last query, so each query through this
    // struct binds again.
    explicit Temporary(PGExprSuper* s) : name((s->mold->bind(s->conts), s->equivArg)) {}
};

[[noreturn]] void stop(const char* text) {
    MsgStream << text;
    fatal_exit();
}
}  // namespace

PGExprSuper::PGExprSuper(PGExprMold* m, int top, PGExprMoldConts* c) : topNum(top), mold(m), conts(c) {
    // Binding precedes makeEquivArg(), which may evaluate a coefficient that reads the leaves.
    mold->bind(conts);
    equivArg = mold->makeEquivArg(topNum);
    conts->incRef();
}

PGExprSuper::~PGExprSuper() {
    if (pg_pools_closing) return;
    // equivArg is null once collectArgs() has handed it over.
    if (equivArg) {
        equivArg->release();
        delete equivArg;
    }
    conts->decRef();
    if (conts->ref_count == 0) {
        // The leaves are cleared just when they point into these contents; a binding made since by
        // another super node stays intact.
        if (mold->bound == conts) {
            mold->bound = nullptr;
            mold->boundSerial = -1;
            for (int i = 0; i < mold->nLeaves; ++i) mold->leaves[i]->setDefinitionRaw(nullptr);
        }
        delete conts;
    }
}

void PGExprSuper::describe(int) {
    Temporary t(this);
    t.name.describe(0);
}
const char* PGExprSuper::getLabel() { return "SuperNode"; }
bool PGExprSuper::isNull() {
    Temporary t(this);
    return t.name.isNull();
}
const char* PGExprSuper::getName() {
    Temporary t(this);
    return t.name.getName();
}
double PGExprSuper::getValue() {
    Temporary t(this);
    return t.name.getValue();
}
const char* PGExprSuper::getValueText(int size, char* buf) {
    Temporary t(this);
    return t.name.getValueText(size, buf);
}
PGVar* PGExprSuper::asVariable() {
    Temporary t(this);
    return t.name.asVariable();
}
void PGExprSuper::appendAsArg(EF*, int& count, ArgBlock& list) { append_arg(count, list, new PGExprArg(this, 1.0)); }

bool PGExprSuper::isConstant() {
    // constState is negative while unknown, 0 for not constant and 1 for constant, so the graph is
    // examined once.
    if (constState >= 0) return constState == 1;
    Temporary t(this);
    if (t.name.isConstant()) {
        constState = 1;
        // The value must be taken before equivArg is deleted, as the temporary name reads through
        // it. The number then replaces it, and extractArg() and collectArgs() depend on that.
        const double v = t.name.getValue();
        equivArg->release();
        delete equivArg;
        equivArg = new PGDoubleArg(v);
    } else {
        constState = 0;
        clearConstMark(&t.name);
    }
    return constState == 1;
}

int PGExprSuper::countTextArgs() {
    Temporary t(this);
    return t.name.countTextArgs();
}

Arg* PGExprSuper::getArg(int i) {
    if (i != 0) {
        MsgStream << "PGExprSuper:: i = " << i << " (not zero).\n";
        fatal_exit();
    }
    // A caller may walk from the result into the shared graph, so this node's contents are bound
    // first. They hold until the mold is bound to others.
    bindOwn();
    return equivArg;
}

void PGExprSuper::decRef_count() {
    if (--ref_count < 0) {
        MsgStream << "PGExprSuper::decRef_count impossible. ref_count = " << ref_count << "\n";
        fatal_exit();
    }
}

PGExpr* PGExprSuper::clone() { stop("PGExprSuper::clone should not be called.\n"); }
Arg* PGExprSuper::argToWeightedClone(double) { stop("PGExprSuper::argToWeightedClone() should not be called.\n"); }
PGExpr* PGExprSuper::expand() {
    MsgStream << "PGExprSuper::expand() should not be called.\n" << "   ( now this is obsolete.) \n";
    fatal_exit();
}
void PGExprSuper::TDgetLinearCoef(PGExpr*, int&, ExprBlock&, ExprBlock&) {
    stop("PGExprSuper::TDgetLinearCoef should not be called.\n");
}
void PGExprSuper::TDgetLinearCoefVal(double c, AD* sink) {
    Temporary t(this);
    t.name.TDgetLinearCoefVal(c, sink);
}
void PGExprSuper::Tsort(AD*) { stop("PGExprSuper::Tsort should not be called.\n"); }
EF* PGExprSuper::getEF() { return SumEF_instance; }

PGExpr* PGExprSuper::release() {
    // A holder must store the returned pointer, as PGExprArg::release() does, since null means
    // this node is gone.
    if (ref_count > 1) return this;
    delete this;
    return nullptr;
}

// Stops the marking of an outer mold here. Its resetTapeMarks() therefore does not descend into
// this node either.
int PGExprSuper::markTermination() {
    dependsOnTermination = 0;
    return 0;
}

// Returns 0 whatever happened, so the enclosing pass sees no change; the contents run their own
// passes to the end.
int PGExprSuper::reduce() {
    conts->reduce();
    return 0;
}

PGExpr* PGExprSuper::collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) {
    if (constState != 1) {
        MsgStream << "PGExprSuper::collectArgs() should not be called.\n"
                  << "isConst = " << constState << "\n"
                  << "    ( this is termination node for cleaning process. ) \n";
        fatal_exit();
    }
    if (!equivArg) stop("PGExprSuper::collectArgs Impossible. equivArg is null.\n");
    // The call either lists equivArg or deletes it, so the pointer is cleared next. The null
    // result tells PGExprArg::collectArgs() to delete this node.
    equivArg->collectArgs(coef, parentEF, count, list, flag);
    equivArg = nullptr;
    return nullptr;
}

Arg* PGExprSuper::extractArg() {
    if (constState != 1) {
        MsgStream << "PGExprSuper::extractArg() should not be called.\n"
                  << "isConst = " << constState << "\n"
                  << "    ( this is termination node for cleaning process. ) \n";
        fatal_exit();
    }
    // Hands out a separate argument, so this node can still delete its own equivArg.
    return equivArg->makeWeighted(1.0);
}

int PGExprSuper::getDegree() {
    Temporary t(this);
    return t.name.getDegree();
}

void PGExprSuper::collectUndefinedNames(int& count, ExprBlock& list) {
    Temporary t(this);
    t.name.collectUndefinedNames(count, list);
}

// Prints addresses and counts without binding the mold or descending, so printing leaves the
// current binding alone.
void PGExprSuper::print(int level) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "PGExprSuper[%p](rc = %d,mold = %p, TopNum = %d)", static_cast<void*>(this),
                  ref_count, static_cast<void*>(mold), topNum);
    MsgStream << buf;
    if (level >= 0) MsgStream << "\n";
}
