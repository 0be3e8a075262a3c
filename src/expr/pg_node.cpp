// Program-graph nodes: names and operation entities.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "expr/ad.h"
#include "expr/deep_stack.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "runtime/buffer.h"
#include "runtime/msg.h"

TALVIK_POOLED_PLAIN_IMPL(PGExprName)
TALVIK_POOLED_PLAIN_IMPL(PGExprEntity)

LinearTermRecorder linear_term_recorder;

const char* pg_name_pool_copy(const char* text) {
    if (!text) return nullptr;
    if (!PGExprNameCharBuffer) {
        MsgStream << "pg_name_pool_copy: the name pool PGExprNameCharBuffer does not exist.\n";
        fatal_exit();
    }
    std::size_t n = std::strlen(text) + 1;
    char* p = PGExprNameCharBuffer->alloc(n);
    std::memcpy(p, text, n);
    return p;
}

namespace {

// Operation labels are the operators' names, a handful over all the rows:
// the name pool keeps one copy of each of the first kKeptLabels distinct
// ones (a label beyond them is copied each time).
constexpr int kKeptLabels = 16;
struct KeptLabels {
    std::uint64_t pool = 0;
    int count = 0;
    const char* copy[kKeptLabels] = {};
};

const char* pg_label_pool_copy(const char* text, bool* keptOut = nullptr) {
    if (!text || !PGExprNameCharBuffer) return pg_name_pool_copy(text);
    static KeptLabels kept;
    if (kept.pool != PGExprNameCharBuffer->serial()) {
        kept = KeptLabels();
        kept.pool = PGExprNameCharBuffer->serial();
    }
    // Labels are a few bytes long: compared in place, without a call.
    for (int i = 0; i < kept.count; ++i) {
        const char* a = kept.copy[i];
        const char* b = text;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) {
            if (keptOut) *keptOut = true;
            return kept.copy[i];
        }
    }
    const char* copy = pg_name_pool_copy(text);
    if (kept.count < kKeptLabels) {
        kept.copy[kept.count++] = copy;
        if (keptOut) *keptOut = true;
    }
    return copy;
}

// The label of an operation over e: where it is e's own name, the kept copy
// e holds from the same pool (the one pg_label_pool_copy would find again).
const char* pg_op_label(const char* label, EF* e) {
    if (!e || !label || label != e->name || !PGExprNameCharBuffer) return pg_label_pool_copy(label);
    const std::uint64_t pool = PGExprNameCharBuffer->serial();
    if (e->labelCopy && e->labelPool == pool && e->labelFor == label) return e->labelCopy;
    bool kept = false;
    const char* copy = pg_label_pool_copy(label, &kept);
    if (kept) {
        e->labelCopy = copy;
        e->labelFor = label;
        e->labelPool = pool;
    }
    return copy;
}

const char* or_empty(const char* s) { return s ? s : ""; }

// An entity's few arguments: a loop, not a copy call.
void copy_args(Arg** to, Arg* const* from, int count) {
    if (count > 8) {
        std::memcpy(to, from, sizeof(Arg*) * static_cast<size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i) to[i] = from[i];
}

void append_arg(int& count, ArgBlock& list, Arg* a) {
    list.grow(count + 1);
    list[count++] = a;
}

// The argument list a reduce pass collects into: one list per nesting depth,
// kept with its capacity for the next pass, so that reducing a node
// allocates no list of its own. (A pass continued on a fresh stack runs
// while its caller waits, so one set of lists serves the process.)
class ScratchArgList {
public:
    ScratchArgList() {
        if (depth_ == lists_.size()) lists_.push_back(std::make_unique<ArgBlock>());
        list_ = lists_[depth_++].get();
    }
    ~ScratchArgList() { --depth_; }
    ScratchArgList(const ScratchArgList&) = delete;
    ScratchArgList& operator=(const ScratchArgList&) = delete;
    ArgBlock& get() { return *list_; }

private:
    ArgBlock* list_;
    static std::vector<std::unique_ptr<ArgBlock>> lists_;
    static std::size_t depth_;
};
std::vector<std::unique_ptr<ArgBlock>> ScratchArgList::lists_;
std::size_t ScratchArgList::depth_ = 0;

bool is_liftable_ef(EF* ef);

// The node whose reduce() runs next from simplify's root down a chain that
// keeps it as it is: the root name, then operations of one argument that
// are no sum, product or division (these lift or reweight their argument
// into their parent). Set by the caller just before the call, taken by the
// callee on entry. A pass continued on a fresh stack runs while its caller
// waits, so one variable serves the process.
PGExpr* sole_chain_node = nullptr;

bool keeps_sole_argument(EF* ef) {
    return ef != SumEF_instance && ef != ProdEF_instance && ef != DivEF_instance;
}

// Whether collecting the argument a into an operation with parentEF (flag
// as for collectArgs) keeps it as it is, now and for the rest of the pass
// that has just reduced everything below a.
bool arg_collects_as_it_is(Arg* a, EF* parentEF, int flag) {
    if (!a) return false;  // a missing argument is dropped
    if (a->type != ARG_EXPR) return true;
    PGExpr* e = static_cast<PGExprArg*>(a)->expr;
    // Kept as an argument (a super node known not constant); while its
    // constancy is still unknown, a later look may find it constant.
    if (e->keepsAsArg()) return e->constState == 0;
    if (e->extractsArg()) return false;
    // Lifted now, or a shared name that would be lifted once the other
    // holders let go of it, which a later step of the pass may do.
    return !lifts_into(e, parentEF, flag, true);
}

void print_indent(int level) {
    for (int i = 0; i < level; ++i) MsgStream << "  ";
}

// The base text of a value: empty when null, none when the subtree holds
// text, else the number as a standard stream writes it.
const char* base_value_text(PGExpr* e, int size, char* buf) {
    if (size <= 0) return buf;
    if (e->isNull()) {
        buf[0] = '\0';
        return buf;
    }
    if (e->countTextArgs() > 0) return nullptr;
    std::snprintf(buf, size, "%g", e->getValue());
    return buf;
}

}  // namespace

bool reduce_left_fixed = false;
bool reduce_pass_unsure = false;

bool lifts_into_unsorted(PGExpr* e, EF* parentEF, int flag, bool anyHolders) {
    return e->getEF() == parentEF && (flag != 1 || e->nArg() <= 1) && (anyHolders || e->getRef_count() <= 1) &&
           !e->isNull();
}

// ------------------------------------------------------------------ PGExpr

PGExpr::~PGExpr() {}
const char* PGExpr::getLabel() { return ""; }
bool PGExpr::isNull() { return false; }
const char* PGExpr::getName() { return ""; }
double PGExpr::getValue() { return 0.0; }
const char* PGExpr::getValueText(int size, char* buf) { return base_value_text(this, size, buf); }
PGVar* PGExpr::asVariable() { return nullptr; }
void PGExpr::appendAsArg(EF*, int& count, ArgBlock& list) { append_arg(count, list, new PGExprArg(this, 1.0)); }
bool PGExpr::isConstant() { return false; }
int PGExpr::countTextArgs() { return 0; }
int PGExpr::nArg() { return 0; }
Arg* PGExpr::getArg(int) { return nullptr; }
void PGExpr::incRef_count() {}
void PGExpr::decRef_count() {}
int PGExpr::getRef_count() { return 1; }
PGExpr* PGExpr::clone() { return nullptr; }
PGExpr* PGExpr::shallowClone() { return this; }
Arg* PGExpr::argToWeightedClone(double) { return nullptr; }
void PGExpr::resetMarkOfTerminationNode() {}
PGExpr* PGExpr::expand() { return this; }
void PGExpr::TDgetLinearCoef(PGExpr*, int&, ExprBlock&, ExprBlock&) {}
void PGExpr::TDgetLinearCoefVal(double, AD*) {}
Arg* PGExpr::takeConstantArg() { return nullptr; }
PGExpr* PGExpr::resolveAlias() { return nullptr; }
bool PGExpr::isTerminationNode() { return false; }
bool PGExpr::isSuper() { return false; }
EF* PGExpr::getEF() { return nullptr; }
PGExpr* PGExpr::release() { return nullptr; }
int PGExpr::markTermination() { return dependsOnTermination; }
int PGExpr::reduce() { return 0; }
PGExpr* PGExpr::collectArgs(double, EF*, int&, ArgBlock&, int) { return nullptr; }
Arg* PGExpr::extractArg() { return nullptr; }
bool PGExpr::extractsArg() { return false; }
bool PGExpr::keepsAsArg() { return false; }
int PGExpr::getDegree() { return 0; }
void PGExpr::collectUndefinedNames(int&, ExprBlock&) {}
void PGExpr::print(int) {}
void PGExpr::describeFromTape(int) {}

// -------------------------------------------------------------- PGExprName

PGExprName::PGExprName(const char* n) : name(pg_name_pool_copy(n)) {}

PGExprName::PGExprName(Arg* def) : ref_count(-1), definition(def) {}

PGExprName::~PGExprName() {
    if (ref_count >= 0) delete definition;
}

static void drop_definition(Arg*& def) {
    if (!def) return;
    def->release();
    delete def;
    def = nullptr;
}

void PGExprName::setDefinition(PGVar* v) {
    drop_definition(definition);
    definition = new PGVarArg(v, 1.0);
}

void PGExprName::setDefinition(PGExpr* e) {
    drop_definition(definition);
    Arg* c = e->takeConstantArg();
    if (c) {
        definition = c;
        delete e;
    } else {
        definition = new PGExprArg(e, 1.0);
    }
}

void PGExprName::setDefinitionPlain(PGExpr* e) {
    drop_definition(definition);
    definition = new PGExprArg(e, 1.0);
}

const char* PGExprName::getLabel() {
    if (isTerminationNode()) return "term.Node";
    return or_empty(name);
}

bool PGExprName::isNull() { return definition == nullptr && ad == nullptr; }

const char* PGExprName::getName() { return isTerminationNode() ? "" : or_empty(name); }

double PGExprName::getValue() {
    if (isNull() || order == -20) return 0.0;
    if (ad && order >= 0) return ad->eval(this);
    return definition ? definition->eval() : 0.0;
}

const char* PGExprName::getValueText(int size, char* buf) {
    if (definition && countTextArgs() > 0) return definition->getValueText(size, buf);
    return base_value_text(this, size, buf);
}

PGVar* PGExprName::asVariable() {
    if (ad && order >= 0) return ad->EquivAsPGVar(this);
    return definition ? definition->asVariable() : nullptr;
}

void PGExprName::appendAsArg(EF*, int& count, ArgBlock& list) {
    append_arg(count, list, new PGExprArg(this, 1.0));
}

bool PGExprName::isConstant() {
    if (constState != -1 && dependsOnTermination == 0) return constState == 1;
    bool c;
    if (!definition && !(ad && order >= 0))
        c = false;
    else if (ad && order >= 0)
        c = ad->EquivAsConst(this);
    else
        c = definition->isConstant();
    constState = c ? 1 : 0;
    return c;
}

int PGExprName::countTextArgs() { return definition ? definition->countTextArgs() : 0; }
int PGExprName::nArg() { return definition ? 1 : 0; }

Arg* PGExprName::getArg(int i) {
    if (i != 0) {
        MsgStream << "PGExprName::getArg impossible. i = " << i << "\n";
        fatal_exit();
    }
    return definition;
}

void PGExprName::incRef_count() { ++ref_count; }

void PGExprName::decRef_count() {
    --ref_count;
    if (ref_count < 0) {
        MsgStream << "PGExprName::decRef_count impossible. ref_count = " << ref_count << "\n";
        fatal_exit();
    }
}

int PGExprName::getRef_count() { return ref_count; }

PGExpr* PGExprName::clone() {
    PGExprName* n = new PGExprName(static_cast<const char*>(nullptr));
    n->definition = argToWeightedClone(1.0);
    return n;
}

PGExpr* PGExprName::shallowClone() { return this; }

Arg* PGExprName::argToWeightedClone(double w) {
    if (!definition) return nullptr;
    Arg* a = isTerminationNode() ? definition->shallowClone() : definition->clone();
    if (w != 1.0) a->coef *= w;
    return a;
}

void PGExprName::resetMarkOfTerminationNode() {
    if (definition) definition->resetMarkOfTerminationNode();
}

PGExpr* PGExprName::expand() {
    if (definition) definition->expand();
    return this;
}

void PGExprName::TDgetLinearCoef(PGExpr* coef, int& count, ExprBlock& coefs, ExprBlock& terms) {
    if (definition) definition->TDgetLinearCoef(coef, count, coefs, terms);
}

void PGExprName::TDgetLinearCoefVal(double c, AD* sink) {
    if (ad && order >= 0) {
        ad->TDgetLinearCoefVal(c, this);
        return;
    }
    if (definition && !definition->isConstant()) definition->TDgetLinearCoefVal(c, sink);
}

PGExpr* PGExprName::resolveAlias() {
    PGExprName* cur = this;
    for (;;) {
        Arg* d = cur->definition;
        if (!d || d->type != ARG_EXPR || d->coef != 1.0) break;
        PGExprName* next = dynamic_cast<PGExprName*>(static_cast<PGExprArg*>(d)->expr);
        if (!next || next == cur) break;
        cur = next;
    }
    return cur;
}

bool PGExprName::isTerminationNode() { return name == reinterpret_cast<const char*>(this); }

void PGExprName::Tsort(AD* engine) { PGExpr::Tsort(engine); }

EF* PGExprName::getEF() { return SumEF_instance; }

PGExpr* PGExprName::release() {
    if (ref_count > 1 && order < 0) return this;
    drop_definition(definition);
    if (ref_count > 1) return this;
    delete this;
    return nullptr;
}

int PGExprName::markTermination() {
    int m = isTerminationNode() ? 1 : 0;
    if (definition && definition->markTermination()) m = 1;
    dependsOnTermination = m;
    return m;
}

int PGExprName::reduce() {
    const bool onChain = sole_chain_node == this;
    sole_chain_node = nullptr;
    // No definition, or a variable, number or text: the pass would collect
    // the definition as it is and find nothing below it to reduce.
    if (!definition || definition->type != ARG_EXPR) return 0;
    Arg* old = definition;
    int oldNumber = old ? old->number : -1;
    int count = 0;
    ScratchArgList scratch;
    ArgBlock& list = scratch.get();
    collectArgs(1.0, SumEF_instance, count, list, 1);
    if (count > 1) {
        MsgStream << "Impossible. na = " << count << "in PGExprName::reduce \n";
        fatal_exit();
    }
    definition = count == 1 ? list[0] : nullptr;
    int changed = 0;
    bool belowFixed = true;
    if (definition) {
        if (onChain && definition->type == ARG_EXPR) sole_chain_node = static_cast<PGExprArg*>(definition)->expr;
        if (definition->reduce()) {
            changed = 1;
            belowFixed = reduce_left_fixed;
        }
        sole_chain_node = nullptr;
    }
    // Compare serial numbers, not addresses: a freed argument's address may
    // be handed out again for its replacement.
    if (definition != old || (definition ? definition->number : -1) != oldNumber) changed = 1;
    if (changed)
        reduce_left_fixed = belowFixed && (!definition || arg_collects_as_it_is(definition, SumEF_instance, 1));
    return changed;
}

PGExpr* PGExprName::collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) {
    if (definition) {
        Arg* d = definition;
        definition = nullptr;
        d->collectArgs(coef, parentEF, count, list, flag);
    }
    return ref_count >= 2 ? this : nullptr;
}

Arg* PGExprName::extractArg() {
    if (!(isConstant() && countTextArgs() == 0)) return nullptr;
    // The caller frees a name it holds alone right after: a plain number
    // that is the definition moves over instead of a copy of its value.
    if (ref_count <= 1 && order == -1 && definition && definition->type == ARG_DOUBLE && definition->coef == 1.0 &&
        static_cast<PGDoubleArg*>(definition)->index < 0) {
        Arg* d = definition;
        definition = nullptr;
        return d;
    }
    return new PGDoubleArg(getValue());
}

bool PGExprName::extractsArg() { return isConstant() && countTextArgs() == 0; }

int PGExprName::getDegree() {
    if (ad && order >= 0) return ad->degree(this);
    return definition ? definition->getDegree() : 0;
}

void PGExprName::collectUndefinedNames(int& count, ExprBlock& list) {
    if (isNull()) {
        list.grow(count + 1);
        list[count++] = this;
    } else if (definition) {
        definition->collectUndefinedNames(count, list);
    }
}

void PGExprName::print(int level) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s[Name(rc=%d)(%p)]", getLabel(), ref_count, static_cast<void*>(this));
    print_indent(level < 0 ? 0 : level);
    MsgStream << buf;
    if (level < 0) {
        MsgStream << ";";
        return;
    }
    if (ad && order >= 0) {
        MsgStream << "{ ad#" << order << "; }\n";
    } else if (!definition) {
        MsgStream << "{ NULL; }\n";
    } else {
        MsgStream << "{\n";
        definition->print(level + 1);
        print_indent(level);
        MsgStream << "}\n";
    }
}

// The node as the tape writes it, once the tape is set up; for the root of
// `function` followed by that function's quadratic, linear and constant parts.
void PGExprName::describeFromTape(int function) {
    if (!ad || !ad->DataIsSet || order < 0 || order >= ad->nExpr || ad->nodes[order] != this) return;
    const int u = ad->nVar + order;
    const bool empty = ad->printNode(u, true);
    if (function >= 0 && function < ad->nFunc && ad->rootIndex(function) == u) ad->printFunctionParts(function, empty);
}

// ------------------------------------------------------------ PGExprEntity

PGExprEntity::PGExprEntity(PGExpr* e, double c) : ef(SumEF_instance) {
    name = pg_name_pool_copy(e->getLabel());
    args.resize(1);
    args[0] = new PGExprArg(e, c);
    narg = 1;
}

PGExprEntity::PGExprEntity(double v) : ef(SumEF_instance) {
    args.resize(1);
    args[0] = new PGDoubleArg(v);
    narg = 1;
}

PGExprEntity::PGExprEntity(const char* text, int copy) : ef(SumEF_instance) {
    args.resize(1);
    args[0] = new PGCharArg(copy ? pg_name_pool_copy(text) : text);
    narg = 1;
}

void PGExprEntity::takeOperands(EF* opEF, int n, PGExpr* const* operands) {
    // The operands append their arguments to a scratch list that keeps its
    // capacity; the entity's own list is then allocated once, exactly.
    ScratchArgList scratch;
    ArgBlock& list = scratch.get();
    int count = 0;
    for (int i = 0; i < n; ++i) operands[i]->appendAsArg(opEF, count, list);
    args.resizeUninit(count);
    copy_args(args.data, list.data, count);
    narg = count;
}

PGExprEntity::PGExprEntity(const char* label, EF* e, PGExpr* a) : name(pg_op_label(label, e)), ef(e) {
    takeOperands(e, 1, &a);
}

PGExprEntity::PGExprEntity(const char* label, EF* e, PGExpr* a, PGExpr* b)
    : name(pg_op_label(label, e)), ef(e) {
    PGExpr* const operands[2] = {a, b};
    takeOperands(e, 2, operands);
    if (e == SubEF_instance) {
        ef = SumEF_instance;
        if (narg > 1) args[1]->coef = -args[1]->coef;
    }
}

PGExprEntity::PGExprEntity(const char* label, EF* e, PGExpr* a, Arg* b) : name(pg_op_label(label, e)), ef(e) {
    ScratchArgList scratch;
    ArgBlock& list = scratch.get();
    int count = 0;
    a->appendAsArg(e, count, list);
    append_arg(count, list, b);
    args.resizeUninit(count);
    copy_args(args.data, list.data, count);
    narg = count;
    if (e == SubEF_instance) {
        ef = SumEF_instance;
        if (narg > 1) args[1]->coef = -args[1]->coef;
    }
}

PGExprEntity::PGExprEntity(const char* label, EF* e, PGExpr* a, PGExpr* b, PGExpr* c)
    : name(pg_op_label(label, e)), ef(e) {
    PGExpr* const operands[3] = {a, b, c};
    takeOperands(e, 3, operands);
}

PGExprEntity::PGExprEntity(const char* label, EF* e, PGExpr* a, PGExpr* b, PGExpr* c, PGExpr* d)
    : name(pg_op_label(label, e)), ef(e) {
    PGExpr* const operands[4] = {a, b, c, d};
    takeOperands(e, 4, operands);
}

PGExprEntity::PGExprEntity(const char* label, EF* e, int n, PGExpr** operands)
    : name(pg_op_label(label, e)), ef(e) {
    takeOperands(e, n, operands);
}

PGExprEntity::PGExprEntity(EF* e, int n, Arg** argsIn) : name(pg_label_pool_copy("Created from Mold")), ef(e) {
    args.resize(n);
    for (int i = 0; i < n; ++i) args[i] = argsIn[i];
    narg = n;
}

PGExprEntity::PGExprEntity(const PGExprEntity& other, int) : PGExpr(), name(other.name), ef(other.ef) {
    args.resize(other.narg);
    for (int i = 0; i < other.narg; ++i) args[i] = nullptr;
    narg = other.narg;
}

PGExprEntity::~PGExprEntity() {
    for (int i = 0; i < narg; ++i) delete args[i];
}

PGExprEntity* makeProduct(PGExpr* a, PGExpr* b) { return new PGExprEntity(nullptr, ProdEF_instance, a, b); }
PGExprEntity* makeQuotient(PGExpr* a, PGExpr* b) { return new PGExprEntity(nullptr, DivEF_instance, a, b); }
PGExprEntity* makeWeightedEntity(PGExpr* e, double c) { return new PGExprEntity(e, c); }

const char* PGExprEntity::getLabel() { return or_empty(name); }
bool PGExprEntity::isNull() { return narg == 0; }
const char* PGExprEntity::getName() { return or_empty(name); }

double PGExprEntity::getValue() {
    if (isNull() || order == -20) return 0.0;
    return ef->eval(narg, args);
}

const char* PGExprEntity::getValueText(int size, char* buf) {
    if (!isNull() && countTextArgs() > 0) return ef->toText(narg, args, size, buf);
    return base_value_text(this, size, buf);
}

PGVar* PGExprEntity::asVariable() {
    if (narg == 1 && (ef == SumEF_instance || ef == ProdEF_instance)) return args[0]->asVariable();
    return nullptr;
}

namespace {
bool is_liftable_ef(EF* ef) {
    return ef && (ef == SumEF_instance || ef == ProdEF_instance || ef == AllDiffEF_instance ||
                  ef == ValGroupEF_instance || ef == MaxNEF_instance);
}
}  // namespace

void PGExprEntity::appendAsArg(EF* parentEF, int& count, ArgBlock& list) {
    bool lift = is_liftable_ef(ef) && (narg == 1 || ef == parentEF);
    if (!lift) {
        append_arg(count, list, new PGExprArg(this, 1.0));
        return;
    }
    for (int i = 0; i < narg; ++i) {
        append_arg(count, list, args[i]);
        args[i] = nullptr;
    }
    delete this;
}

bool PGExprEntity::isConstant() {
    if (constState != -1 && dependsOnTermination == 0) return constState == 1;
    bool c = true;
    for (int i = 0; i < narg; ++i) {
        if (!args[i]->isConstant()) {
            c = false;
            break;
        }
    }
    constState = c ? 1 : 0;
    return c;
}

int PGExprEntity::countTextArgs() {
    int n = 0;
    for (int i = 0; i < narg; ++i)
        if (args[i]) n += args[i]->countTextArgs();
    return n;
}

int PGExprEntity::nArg() { return narg; }

Arg* PGExprEntity::getArg(int i) {
    if (i < 0 || i >= narg) {
        MsgStream << "PGExprEntity::getArg impossible. i = " << i << "\n";
        fatal_exit();
    }
    return args[i];
}

PGExpr* PGExprEntity::clone() {
    PGExprEntity* c = new PGExprEntity(*this, 0);
    for (int i = 0; i < narg; ++i) c->args[i] = args[i]->clone();
    return c;
}

PGExpr* PGExprEntity::shallowClone() {
    PGExprEntity* c = new PGExprEntity(*this, 0);
    for (int i = 0; i < narg; ++i) c->args[i] = args[i]->shallowClone();
    return c;
}

Arg* PGExprEntity::argToWeightedClone(double w) { return new PGExprArg(clone(), w); }

void PGExprEntity::resetMarkOfTerminationNode() {
    for (int i = 0; i < narg; ++i) args[i]->resetMarkOfTerminationNode();
}

PGExpr* PGExprEntity::expand() {
    for (int i = 0; i < narg; ++i) args[i]->expand();
    return this;
}

void PGExprEntity::TDgetLinearCoef(PGExpr* coef, int& count, ExprBlock& coefs, ExprBlock& terms) {
    if (ef->TDgetLinearCoef(narg, args, coef, count, coefs, terms) != 0) {
        coefs.grow(count + 1);
        terms.grow(count + 1);
        coefs[count] = coef;
        terms[count] = this;
        ++count;
    }
}

void PGExprEntity::TDgetLinearCoefVal(double c, AD* sink) {
    if (ef->TDgetLinearCoefVal(narg, args, c, sink) != 0) {
        MsgStream << "PGExprEntity::TDgetLinearCoefVal() Impossible.\n";
        print(0);
        MsgStream << " cannot supposed to be linear.\n";
        fatal_exit();
    }
}

Arg* PGExprEntity::takeConstantArg() {
    if (narg == 1 && args[0] && args[0]->asConstantArg()) {
        Arg* a = args[0];
        args[0] = nullptr;
        return a;
    }
    return nullptr;
}

void PGExprEntity::Tsort(AD* engine) { PGExpr::Tsort(engine); }

EF* PGExprEntity::getEF() { return ef; }

PGExpr* PGExprEntity::release() {
    for (int i = 0; i < narg; ++i) {
        if (args[i]) {
            args[i]->release();
            delete args[i];
            args[i] = nullptr;
        }
    }
    delete this;
    return nullptr;
}

int PGExprEntity::markTermination() {
    int m = 0;
    for (int i = 0; i < narg; ++i)
        if (args[i]->markTermination()) m = 1;
    dependsOnTermination = m;
    return m;
}

int PGExprEntity::reduce() {
    const bool onChain = sole_chain_node == this;
    sole_chain_node = nullptr;
    bool droppedZero = false;
    int oldCount = narg;
    bool hadArgs = narg > 0;
    // Serial numbers of the arguments before the pass: a replaced argument
    // may reuse a freed address, its number is never reused.
    int keepSmall[8];
    Block<int> keepBig;
    int* keep = keepSmall;
    if (oldCount > 8) {
        keepBig.resize(oldCount);
        keep = keepBig.data;
    }
    for (int i = 0; i < oldCount; ++i) keep[i] = args[i] ? args[i]->number : -1;

    int count = 0;
    ScratchArgList scratch;
    ArgBlock& list = scratch.get();
    collectArgs(1.0, ef, count, list, 0);

    // Merge number arguments of sums and products.
    if ((ef == SumEF_instance || ef == ProdEF_instance) && count >= 2) {
        bool sum = ef == SumEF_instance;
        int w = 0;
        int nConst = 0;
        for (int i = 0; i < count; ++i) {
            Arg* a = list[i];
            if (a->asConstantArg()) {
                if (sum && a->eval() == 0.0) {
                    delete a;
                    continue;
                }
                ++nConst;
            }
            list[w++] = a;
        }
        count = w;
        if (nConst >= 2) {
            double acc = sum ? 0.0 : 1.0;
            w = 0;
            for (int i = 0; i < count; ++i) {
                Arg* a = list[i];
                if (a->asConstantArg()) {
                    double v = a->eval();
                    acc = sum ? acc + v : acc * v;
                    delete a;
                } else {
                    list[w++] = a;
                }
            }
            // Numbers that cancel beside two or more other arguments: the
            // next pass would drop the zero and nothing reads it before, as
            // this sum is known not constant and its holder keeps it as it
            // is; the only other effect of that pass is to report a change,
            // and with a chain of one-argument holders no later argument
            // waits for the next pass. So drop it now.
            if (sum && acc == 0.0 && w >= 2 && onChain && constState == 0 && dependsOnTermination == 0)
                droppedZero = true;
            else
                list[w++] = new PGDoubleArg(acc);
            count = w;
        }
    }

    args.resizeUninit(count);  // every slot is written below
    for (int i = 0; i < count; ++i) args[i] = list[i];
    narg = count;

    int changed = 0;
    bool belowFixed = true;  // every argument reduced so far is at its fixed point
    const bool passOn = onChain && narg == 1 && keeps_sole_argument(ef);
    int i = 0;
    for (; i < narg && !changed; ++i) {
        if (args[i]->type != ARG_EXPR) continue;  // a variable, number or text has nothing to reduce
        if (passOn) sole_chain_node = static_cast<PGExprArg*>(args[i])->expr;
        if (args[i]->reduce()) {
            changed = 1;
            belowFixed = reduce_left_fixed;
        }
        sole_chain_node = nullptr;
    }
    // The pass stops at the first argument that changed: an operation after
    // it waits for the next pass (a number or a variable has nothing to do).
    for (; i < narg && belowFixed; ++i)
        if (args[i]->type == ARG_EXPR) belowFixed = false;
    if (count != oldCount || droppedZero) changed = 1;
    for (int j = 0; j < count && !changed; ++j)
        if (args[j]->number != keep[j]) changed = 1;

    if (hadArgs && count == 0) {
        args.resize(1);
        args[0] = new PGDoubleArg(0.0);
        narg = 1;
    }
    if (changed) reduce_left_fixed = belowFixed && collectsAsItIs();
    return changed;
}

bool PGExprEntity::collectsAsItIs() {
    // The numbers of a sum or product of two or more arguments merge: a
    // zero leaves a sum, two numbers become one.
    const bool merges = (ef == SumEF_instance || ef == ProdEF_instance) && narg >= 2;
    int nConst = 0;
    for (int i = 0; i < narg; ++i) {
        Arg* a = args[i];
        if (!arg_collects_as_it_is(a, ef, 0)) return false;
        if (merges && a->asConstantArg()) {
            if (ef == SumEF_instance && a->eval() == 0.0) return false;
            if (++nConst >= 2) return false;
        }
    }
    return true;
}

PGExpr* PGExprEntity::collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) {
    for (int i = 0; i < narg; ++i) {
        Arg* a = args[i];
        args[i] = nullptr;
        if (a) a->collectArgs(coef, parentEF, count, list, flag);
    }
    return nullptr;
}

namespace {
enum { kExtractNone = 0, kExtractValue, kExtractSole, kExtractZero, kExtractWeighted };
}

int PGExprEntity::extractRule(int& k, double& factor) {
    if (isConstant() && countTextArgs() == 0) return kExtractValue;
    if ((ef == ProdEF_instance || ef == SumEF_instance) && narg == 1)
        return args[0] ? kExtractSole : kExtractNone;
    if (ef == ProdEF_instance) {
        double prod = 1.0;
        int nonConst = 0;
        k = -1;
        for (int i = 0; i < narg; ++i) {
            if (args[i]->asConstantArg() || (args[i]->isConstant() && args[i]->countTextArgs() == 0)) {
                prod *= args[i]->eval();
            } else {
                ++nonConst;
                k = i;
            }
        }
        if (prod == 0.0) return kExtractZero;
        if (nonConst == 1) {
            factor = prod;
            return kExtractWeighted;
        }
        return kExtractNone;
    }
    if (ef == DivEF_instance && narg >= 2) {
        if (args[1]->isConstant() && args[1]->countTextArgs() == 0) {
            k = 0;
            factor = 1.0 / args[1]->eval();
            return kExtractWeighted;
        }
        if (args[0]->isConstant() && args[0]->countTextArgs() == 0 && args[0]->eval() == 0.0) return kExtractZero;
    }
    return kExtractNone;
}

Arg* PGExprEntity::extractArg() {
    int k = -1;
    double factor = 1.0;
    switch (extractRule(k, factor)) {
    case kExtractValue:
        return new PGDoubleArg(getValue());
    case kExtractSole: {
        Arg* a = args[0];
        args[0] = nullptr;
        return a;
    }
    case kExtractZero:
        return new PGDoubleArg(0.0);
    case kExtractWeighted: {
        Arg* r = args[k]->makeWeighted(factor);
        delete args[k];
        args[k] = nullptr;
        return r;
    }
    default:
        return nullptr;
    }
}

bool PGExprEntity::extractsArg() {
    int k = -1;
    double factor = 1.0;
    return extractRule(k, factor) != kExtractNone;
}

int PGExprEntity::getDegree() {
    if (isNull()) return 0;
    if (ef == SumEF_instance) {
        int d = 0;
        for (int i = 0; i < narg && d < 3; ++i) {
            int s = args[i]->getDegree();
            if (s > d) d = s;
        }
        return d >= 3 ? 3 : d;
    }
    if (ef == ProdEF_instance) {
        int d = 0;
        for (int i = 0; i < narg && d < 3; ++i) d += args[i]->getDegree();
        return d >= 3 ? 3 : d;
    }
    if (ef == DivEF_instance) {
        int d = args[0]->getDegree();
        for (int i = 1; i < narg && d < 3; ++i)
            if (args[i]->getDegree() != 0) d = 3;
        return d >= 3 ? 3 : d;
    }
    return 3;
}

void PGExprEntity::collectUndefinedNames(int& count, ExprBlock& list) {
    for (int i = 0; i < narg; ++i) args[i]->collectUndefinedNames(count, list);
}

void PGExprEntity::print(int level) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s[Entity(narg=%d)(%p)]", ef ? ef->name : "", narg,
                  static_cast<void*>(this));
    print_indent(level < 0 ? 0 : level);
    MsgStream << buf;
    if (level < 0) {
        MsgStream << ";";
        return;
    }
    MsgStream << "{\n";
    for (int i = 0; i < narg; ++i)
        if (args[i]) args[i]->print(level + 1);
    print_indent(level);
    MsgStream << "}\n";
}

// --------------------------------------------------------------- utilities

int simplify(PGExpr* node) {
    node->isConstant();
    int passes = 0;
    for (;;) {
        sole_chain_node = node;
        reduce_pass_unsure = false;
        const int changed = node->reduce();
        sole_chain_node = nullptr;
        ++passes;
        if (!changed || (reduce_left_fixed && !reduce_pass_unsure)) break;
    }
    return passes;
}

void resetConstState(PGExpr* node) {
    if (!node) return;
    node->constState = -1;
    int n = node->nArg();
    for (int i = 0; i < n; ++i) {
        Arg* a = node->getArg(i);
        if (a) a->resetConstState();
    }
}

// No operation of this system sets the mark this walk would clear.
void clearConstMark(PGExpr*) {}

PGVar* getSingleLinearTerm(PGExpr* node, double& coef) {
    LinearTermRecorder& r = linear_term_recorder;
    r.on = true;
    r.nTerms = 0;
    r.last = nullptr;
    r.coef = 0.0;
    node->TDgetLinearCoefVal(1.0, nullptr);
    r.on = false;
    if (r.nTerms == 1) {
        coef = r.coef;
        return r.last;
    }
    return nullptr;
}
