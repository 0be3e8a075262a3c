// A decision variable of the program graph: what variable arguments point
// at and what the AD engine lists as its variables.
#pragma once
#include "runtime/block.h"
#include "runtime/pooled.h"

class AD;
class ConstSetNode;
class PGExpr;

class PGVar {
    TALVIK_POOLED_CLASS(PGVar)
public:
    char* name;                 // owned copy, may be null
    int serial;
    int ref_count = 0;
    int initialOrder = -1;      // positive when an initial processing order is given
    double value;
    int order = -1;             // engine index (adIndex), -1 before registration
    int fixState = 0;           // the `fixed` flag of the fix operation
    int fixMarkAux = -1;
    int sysIndex = -1;          // solverIndex
    int sysIndex2 = -1;         // recordIndex
    int fixedAsConstant = 0;    // second fix mark
    ConstSetNode* domain = nullptr;
    int domainSymbolic = 0;
    int* domainTable = nullptr;
    double boundWeight = 0.0;   // weight of the variable's bound
    double fixWeight = -1.0;    // fixing weight, -1 hard
    char* initText = nullptr;   // initial value as text, owned
    double initValue = 0.0;     // initial value as a number
    unsigned char initialised = 0;
    unsigned char scheduleResult = 0;  // value written by a schedule hand-back
    int schedFixed = 0;         // fixed flag of the scheduling objects
    int kind = 6;

    static int nextSerial;

    PGVar(const char* name, double value);
    ~PGVar();
    PGVar(const PGVar&) = delete;
    PGVar& operator=(const PGVar&) = delete;

    double* getValuePtr() { return &value; }
    double getValue() const { return value; }
    double setValue(const double* v) { value = *v; return value; }
    void setValue(double v) { value = v; }
    const char* getName() const;

    void incRef_count() { ++ref_count; }
    void decRef_count();
    int getRef_count() const { return ref_count; }

    void enterIntoAD(AD* engine);
    void addLinearTerm(double coef, AD* engine);
    void TDgetLinearCoef(PGExpr* term, int& count, Block<PGExpr*>& coefs, Block<PGExpr*>& terms);
    int markFixedAsConstant() { fixState = 1; fixedAsConstant = 1; return 1; }

    void setDomain(int symbolic, ConstSetNode* set, int* table) {
        domainSymbolic = symbolic;
        domain = set;
        domainTable = table;
    }
    int getDomainKind(int& n);
    int* getDomainTable() { return domainTable; }
    // Position of a value in the numeric domain, -1 when absent.
    int positionOfValue(double v);
    bool valueOfPosition(double position, double& value);
    int getValAndRange(int position, const char** text, char*& range);

    int adIndex() const { return order; }
    int getSysIndex() const { return sysIndex; }
    int setSysIndex(int i) { sysIndex = i; return i; }
    bool setSysIndex2(int i);

    void print(int newline);
};
