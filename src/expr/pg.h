// The program graph: operation and name nodes (PGExpr family) and their
// arguments (Arg family). Expressions with fixed indices evaluate into it;
// it is simplified once per function and sorted into the AD tape.
#pragma once
#include <cstdint>

#include "runtime/block.h"
#include "runtime/pooled.h"

class AD;
class ConstSetNode;
class EF;
class EFSet;
class PGSet;
class PGSetArgPGSet;
class PGVar;
class PGExpr;
class PGExprName;
class PGExprEntity;
class Arg;

// Copy of a text in the program graph's name pool (null stays null); the
// copies live as long as the pool.
const char* pg_name_pool_copy(const char* text);

typedef Block<Arg*> ArgBlock;
typedef Block<PGExpr*> ExprBlock;

// Argument types.
enum { ARG_EXPR = 0, ARG_VAR = 1, ARG_DOUBLE = 2, ARG_CHAR = 3 };

class PGExpr {
public:
    // The narrow fields share one word after the vtable pointer (24 bytes).
    int order = -1;                        // tape position; -1 unsorted, -10 function root being entered
    std::int16_t constState = -1;          // isConstant cache: -1 unknown, 0 no, 1 yes
    std::int16_t dependsOnTermination = 0;  // 0 or 1
    AD* ad = nullptr;                      // engine the node was sorted into

    PGExpr() {}
    PGExpr(const PGExpr&) = delete;
    PGExpr& operator=(const PGExpr&) = delete;

    // Slots in order.
    virtual ~PGExpr();
    virtual void describe(int level) = 0;
    virtual const char* getLabel();
    virtual bool isNull();
    virtual const char* getName();
    virtual double getValue();
    virtual const char* getValueText(int size, char* buf);
    virtual PGVar* asVariable();
    virtual void appendAsArg(EF* parentEF, int& count, ArgBlock& list);
    virtual bool isConstant();
    virtual int countTextArgs();
    virtual int nArg();
    virtual Arg* getArg(int i);
    virtual void incRef_count();
    virtual void decRef_count();
    virtual int getRef_count();
    virtual PGExpr* clone();
    virtual PGExpr* shallowClone();
    virtual Arg* argToWeightedClone(double w);
    virtual void resetMarkOfTerminationNode();
    virtual PGExpr* expand();
    virtual void TDgetLinearCoef(PGExpr* coef, int& count, ExprBlock& coefs, ExprBlock& terms);
    virtual void TDgetLinearCoefVal(double c, AD* sink);
    virtual Arg* takeConstantArg();
    virtual PGExpr* resolveAlias();
    virtual bool isTerminationNode();
    virtual bool isSuper();
    virtual void Tsort(AD* engine);
    virtual EF* getEF();
    virtual PGExpr* release();
    virtual int markTermination();
    virtual int reduce();
    virtual PGExpr* collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag);
    // The argument that stands for the node in its parent, or null; the
    // caller releases the node right after one is handed over.
    virtual Arg* extractArg();
    // Whether extractArg would hand an argument over; changes nothing but
    // the constancy marks.
    virtual bool extractsArg();
    virtual bool keepsAsArg();
    virtual int getDegree();
    virtual void collectUndefinedNames(int& count, ExprBlock& list);
    virtual void print(int level);
    virtual void describeFromTape(int function);
    // The node as a name or an operation, else null (a virtual call where
    // walks over many nodes would otherwise pay a dynamic_cast each).
    virtual PGExprName* asName() { return nullptr; }
    virtual PGExprEntity* asEntity() { return nullptr; }

protected:
    // Writes the node's record into the engine's tape (Tsort steps 3-7).
    void sortInto(AD* engine);
};

class PGExprName : public PGExpr {
    TALVIK_POOLED_CLASS(PGExprName)
public:
    const char* name = nullptr;
    int ref_count = 0;
    Arg* definition = nullptr;

    explicit PGExprName(const char* name);
    // A temporary, uncounted name around a definition it does not own.
    explicit PGExprName(Arg* definition);

    void setDefinition(PGVar* v);
    void setDefinition(PGExpr* e);
    void setDefinitionPlain(PGExpr* e);
    void setDefinitionRaw(Arg* a) { definition = a; }
    void markAsTermination() { name = reinterpret_cast<const char*>(this); }
    void unmarkTermination() { name = nullptr; }

    ~PGExprName() override;
    void describe(int level) override;
    const char* getLabel() override;
    bool isNull() override;
    const char* getName() override;
    double getValue() override;
    const char* getValueText(int size, char* buf) override;
    PGVar* asVariable() override;
    void appendAsArg(EF* parentEF, int& count, ArgBlock& list) override;
    bool isConstant() override;
    int countTextArgs() override;
    int nArg() override;
    Arg* getArg(int i) override;
    void incRef_count() override;
    void decRef_count() override;
    int getRef_count() override;
    PGExpr* clone() override;
    PGExpr* shallowClone() override;
    Arg* argToWeightedClone(double w) override;
    void resetMarkOfTerminationNode() override;
    PGExpr* expand() override;
    void TDgetLinearCoef(PGExpr* coef, int& count, ExprBlock& coefs, ExprBlock& terms) override;
    void TDgetLinearCoefVal(double c, AD* sink) override;
    PGExpr* resolveAlias() override;
    bool isTerminationNode() override;
    void Tsort(AD* engine) override;
    EF* getEF() override;
    PGExpr* release() override;
    int markTermination() override;
    int reduce() override;
    PGExpr* collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) override;
    Arg* extractArg() override;
    bool extractsArg() override;
    int getDegree() override;
    void collectUndefinedNames(int& count, ExprBlock& list) override;
    void print(int level) override;
    void describeFromTape(int function) override;
    PGExprName* asName() override { return this; }
};

class PGExprEntity : public PGExpr {
    TALVIK_POOLED_CLASS(PGExprEntity)
public:
    const char* name = nullptr;
    EF* ef = nullptr;
    int narg = 0;
    ArgBlock args;

    // One-argument weighted form: sum of c * e.
    PGExprEntity(PGExpr* e, double c);
    // Constant forms.
    explicit PGExprEntity(double v);
    PGExprEntity(const char* text, int copy);
    // Operation forms; operands are appended by their appendAsArg.
    PGExprEntity(const char* label, EF* ef, PGExpr* a);
    PGExprEntity(const char* label, EF* ef, PGExpr* a, PGExpr* b);
    // The same with a number argument for b: what a one-argument constant
    // operation would hand over when lifted into this one.
    PGExprEntity(const char* label, EF* ef, PGExpr* a, Arg* b);
    PGExprEntity(const char* label, EF* ef, PGExpr* a, PGExpr* b, PGExpr* c);
    PGExprEntity(const char* label, EF* ef, PGExpr* a, PGExpr* b, PGExpr* c, PGExpr* d);
    PGExprEntity(const char* label, EF* ef, int n, PGExpr** operands);
    // Built from a mold: the n arguments are taken over as they are.
    PGExprEntity(EF* ef, int n, Arg** argsIn);
    // Copy for clone and shallowClone: same label, EF and count; the caller fills the arguments.
    PGExprEntity(const PGExprEntity& other, int);

    ~PGExprEntity() override;
    void describe(int level) override;
    const char* getLabel() override;
    bool isNull() override;
    const char* getName() override;
    double getValue() override;
    const char* getValueText(int size, char* buf) override;
    PGVar* asVariable() override;
    void appendAsArg(EF* parentEF, int& count, ArgBlock& list) override;
    bool isConstant() override;
    int countTextArgs() override;
    int nArg() override;
    Arg* getArg(int i) override;
    PGExpr* clone() override;
    PGExpr* shallowClone() override;
    Arg* argToWeightedClone(double w) override;
    void resetMarkOfTerminationNode() override;
    PGExpr* expand() override;
    void TDgetLinearCoef(PGExpr* coef, int& count, ExprBlock& coefs, ExprBlock& terms) override;
    void TDgetLinearCoefVal(double c, AD* sink) override;
    Arg* takeConstantArg() override;
    void Tsort(AD* engine) override;
    EF* getEF() override;
    PGExpr* release() override;
    int markTermination() override;
    int reduce() override;
    PGExpr* collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) override;
    Arg* extractArg() override;
    bool extractsArg() override;
    int getDegree() override;
    void collectUndefinedNames(int& count, ExprBlock& list) override;
    void print(int level) override;
    PGExprEntity* asEntity() override { return this; }

private:
    // The rule of extractArg that applies (0: none); for a weighted
    // argument, k is its position and factor its weight.
    int extractRule(int& k, double& factor);
    // Whether a reduce pass now would keep the arguments as they are.
    bool collectsAsItIs();
    // Appends the operands' arguments and keeps exactly them as args.
    void takeOperands(EF* opEF, int n, PGExpr* const* operands);
};

PGExprEntity* makeProduct(PGExpr* a, PGExpr* b);
PGExprEntity* makeQuotient(PGExpr* a, PGExpr* b);
PGExprEntity* makeWeightedEntity(PGExpr* e, double c);

// Graph utilities.
// Runs reduce passes over the node until a pass changes nothing or is
// known to have left the tree at its fixed point (see reduce_left_fixed);
// the tree is the one of passes run until one changes nothing. Returns the
// passes run.
int simplify(PGExpr* node);
// Set by a reduce() that returns 1: true when another pass over the same
// node would change nothing (the pass left every argument below as the
// next pass would collect it). A pass that returns 0 leaves its node at
// the fixed point and does not set it. A pass continued on a fresh stack
// runs while its caller waits, so one variable serves the process.
extern bool reduce_left_fixed;
// Set during a pass that kept an argument which a later step of the same
// pass may make collectable (a shared name whose other holders may let go,
// a super node of unknown constancy): reduce_left_fixed is not to be
// trusted for that pass.
extern bool reduce_pass_unsure;
extern EF* SumEF_instance;
extern EF* ProdEF_instance;
// Whether a reduce pass of an operation with parentEF (flag 1: of a name)
// lifts the arguments of e into its own: e is an unshared, unsorted sum or
// product of the same kind. With anyHolders, the holders are not counted.
bool lifts_into_unsorted(PGExpr* e, EF* parentEF, int flag, bool anyHolders);
inline bool lifts_into(PGExpr* e, EF* parentEF, int flag, bool anyHolders = false) {
    return (parentEF == SumEF_instance || parentEF == ProdEF_instance) && e->order < 0 &&
           lifts_into_unsorted(e, parentEF, flag, anyHolders);
}
void resetConstState(PGExpr* node);
void clearConstMark(PGExpr* node);
PGVar* getSingleLinearTerm(PGExpr* node, double& coef);
// After the engine's setup: frees the definition below every function root
// that only the engine holds. The tape answers such a root's value, degree,
// constancy and variable from then on, and the root keeps its name.
// Returns the roots released.
int release_entered_definitions(AD* ad);
// Before setup: the same for the functions entered from firstFunc on, as
// soon as their rows are entered, so that the next rows are built in the
// memory their trees held. The record of every node is in the tape already;
// until setup, nothing reads a released root but its name and number.
int release_rows_entered_since(AD* ad, int firstFunc);

// The recording sink of getSingleLinearTerm: while on, linear terms are
// counted here instead of going to an engine.
struct LinearTermRecorder {
    bool on = false;
    int nTerms = 0;
    PGVar* last = nullptr;
    double coef = 0.0;
};
extern LinearTermRecorder linear_term_recorder;

// ---------------------------------------------------------------- arguments

class Arg {
public:
    int type;
    int number;
    double coef;
    static int newNo;

    Arg(int type, double coef);
    Arg(const Arg&) = default;
    Arg& operator=(const Arg&) = delete;

    // Slots in order.
    virtual void TDgetLinearCoef(PGExpr* coefExpr, int& count, ExprBlock& coefs, ExprBlock& terms);
    virtual void TDgetLinearCoefVal(double c, AD* sink);
    virtual void describe(int level);
    virtual void release();
    virtual ~Arg();
    virtual double eval();
    virtual const char* getValueText(int size, char* buf);
    virtual Arg* clone() = 0;
    virtual Arg* shallowClone() = 0;
    virtual void expand();
    virtual Arg* asConstantArg();
    virtual void resetMarkOfTerminationNode();
    virtual void enterIntoTape(AD* engine);
    virtual int getTapeIndex();
    virtual void resetTapeMarks();
    virtual PGVar* asVariable();
    virtual bool isConstant();
    virtual int countTextArgs();
    virtual int markTermination();
    virtual Arg* getArgADEffective(double* coef);
    virtual void resetConstState();
    virtual void clearConstMark();
    virtual PGExpr* collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag);
    virtual void collectUndefinedNames(int& count, ExprBlock& list);
    virtual Arg* makeWeighted(double w) = 0;
    virtual int reduce();
    virtual int getDegree();
    virtual void print(int level);

    const char* typeName() const;

protected:
    PGExpr* appendToList(int& count, ArgBlock& list);
};

class PGExprArg : public Arg {
    TALVIK_POOLED_CLASS(PGExprArg)
public:
    PGExpr* expr;
    PGExprArg(PGExpr* e, double c);
    ~PGExprArg() override;

    void TDgetLinearCoef(PGExpr* coefExpr, int& count, ExprBlock& coefs, ExprBlock& terms) override;
    void TDgetLinearCoefVal(double c, AD* sink) override;
    void describe(int level) override;
    void release() override;
    double eval() override;
    const char* getValueText(int size, char* buf) override;
    Arg* clone() override;
    Arg* shallowClone() override;
    void expand() override;
    void resetMarkOfTerminationNode() override;
    void enterIntoTape(AD* engine) override;
    int getTapeIndex() override;
    void resetTapeMarks() override;
    PGVar* asVariable() override;
    bool isConstant() override;
    int countTextArgs() override;
    int markTermination() override;
    Arg* getArgADEffective(double* coef) override;
    void resetConstState() override;
    void clearConstMark() override;
    PGExpr* collectArgs(double coef, EF* parentEF, int& count, ArgBlock& list, int flag) override;
    void collectUndefinedNames(int& count, ExprBlock& list) override;
    Arg* makeWeighted(double w) override;
    int reduce() override;
    int getDegree() override;
    void print(int level) override;
};

class PGVarArg : public Arg {
    TALVIK_POOLED_CLASS(PGVarArg)
public:
    PGVar* var;
    PGVarArg(PGVar* v, double c);
    ~PGVarArg() override;

    void TDgetLinearCoef(PGExpr* coefExpr, int& count, ExprBlock& coefs, ExprBlock& terms) override;
    void TDgetLinearCoefVal(double c, AD* sink) override;
    void describe(int level) override;
    double eval() override;
    Arg* clone() override;
    Arg* shallowClone() override;
    void enterIntoTape(AD* engine) override;
    int getTapeIndex() override;
    void resetTapeMarks() override;
    PGVar* asVariable() override;
    bool isConstant() override { return false; }
    Arg* makeWeighted(double w) override;
    int getDegree() override { return 1; }
    void print(int level) override;
};

class PGDoubleArg : public Arg {
    TALVIK_POOLED_CLASS(PGDoubleArg)
public:
    double value;
    int index = -1;
    explicit PGDoubleArg(double v);

    void describe(int level) override;
    double eval() override;
    Arg* clone() override;
    Arg* shallowClone() override;
    Arg* asConstantArg() override { return this; }
    void enterIntoTape(AD* engine) override;
    int getTapeIndex() override { return index; }
    void resetTapeMarks() override { index = -1; }
    bool isConstant() override { return true; }
    Arg* makeWeighted(double w) override;
    void print(int level) override;
};

class PGCharArg : public Arg {
    TALVIK_POOLED_CLASS(PGCharArg)
public:
    const char* text;
    // Where a text of the data was read (null source: not known), so that
    // using it as a number names the data file and line.
    const char* dataSource = nullptr;
    int dataLine = 0;
    const char* dataName = nullptr;
    explicit PGCharArg(const char* t);
    // Names the place (the texts are copied into the name pool).
    void setDataPlace(const char* source, int line, const char* name);

    void describe(int level) override;
    double eval() override;
    const char* getValueText(int size, char* buf) override;
    Arg* clone() override;
    Arg* shallowClone() override;
    bool isConstant() override { return true; }
    // A text has no number: entering it into a function is the model error.
    void enterIntoTape(AD* engine) override;
    int countTextArgs() override { return 1; }
    Arg* makeWeighted(double w) override;
    void print(int level) override;
};

// Ends the run for a text value used where a number is needed: message 377
// "SOURCE:LINE: reason" when the data place is known (source not null),
// else message 199 with the text; `where` is the detail line's caller.
[[noreturn]] void text_value_as_number(const char* quotedText, const char* source, int line, const char* dataName,
                                       const char* where);

// A program-graph set as an operand of set operations.
class PGSetArg {
public:
    virtual ~PGSetArg() {}
    virtual void collectSetArgs(EFSet* op, int& count, Block<PGSetArgPGSet*>& list) = 0;
    virtual ConstSetNode* evalConst() = 0;
};

class PGSetArgPGSet : public PGSetArg {
    TALVIK_POOLED_CLASS(PGSetArgPGSet)
public:
    PGSet* set;
    explicit PGSetArgPGSet(PGSet* s) : set(s) {}
    // Lifts the operands of a set with the same operator, else appends itself.
    void collectSetArgs(EFSet* op, int& count, Block<PGSetArgPGSet*>& list) override;
    ConstSetNode* evalConst() override;
};

// Model-text writer (output on the message stream, wrapped at 70 columns).
extern int pg_writer_column;
void writeToken(const char* text);
void writeTokens(const char* a, const char* b);
void writeDouble(double v);
void writeInt(int i);
void writeCoefficient(double c, bool omitOne);
