// Variables of the program graph.
#include "expr/pgvar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "expr/ad.h"
#include "expr/pg.h"
#include "graph/const_set_node.h"
#include "runtime/names.h"
#include "runtime/msg.h"

TALVIK_POOLED_PLAIN_IMPL(PGVar)

int PGVar::nextSerial = 0;

// The name is duplicated, so the caller keeps its own string; a null name stays null. Serials
// follow the order of creation.
PGVar::PGVar(const char* n, double v) : name(n ? strdup(n) : nullptr), serial(nextSerial++), value(v) {}

// Both strings go to free, so initText must come from the malloc family too. The domain and its
// table are not released here.
PGVar::~PGVar() {
    std::free(name);
    std::free(initText);
}

const char* PGVar::getName() const { return name ? name : "<NONAME>"; }

// Reaching zero does not delete the variable; only a count below zero is fatal.
void PGVar::decRef_count() {
    --ref_count;
    if (ref_count < 0) {
        MsgStream << "PGVar::decRef_count impossible. ref_count = " << ref_count << "\n";
        fatal_exit();
    }
}

void PGVar::enterIntoAD(AD* engine) {
    if (order < 0) engine->registerVariable(this);
}

// While the recorder is on, nothing reaches the engine: consecutive terms of one variable merge,
// so x with 2 then 3 counts once with 5, but x, y, x counts three. Zero coefficients are counted
// as well.
void PGVar::addLinearTerm(double coef, AD* engine) {
    LinearTermRecorder& r = linear_term_recorder;
    if (r.on) {
        if (r.nTerms == 0 || r.last != this) {
            ++r.nTerms;
            r.last = this;
            r.coef = coef;
        } else {
            r.coef += coef;
        }
        return;
    }
    if (coef == 0.0) return;  // a NaN is kept
    // Registration comes first because order is the index used by the append.
    enterIntoAD(engine);
    engine->appendLinearElem(order, coef);
}

void PGVar::TDgetLinearCoef(PGExpr* term, int& count, Block<PGExpr*>& coefs, Block<PGExpr*>& terms) {
    // The term list receives a name node that stands for the variable.
    PGExprName* body = new PGExprName(name);
    body->setDefinition(this);
    // Both blocks grow together, so slot count pairs the coefficient with its variable.
    coefs.grow(count + 1);
    terms.grow(count + 1);
    coefs[count] = term;
    terms[count] = body;
    ++count;
    if (!name) {
        MsgStream << "PGVar::TDgetLinearCoef impossible. name is null.\n";
        fatal_exit();
    }
}

// Returns 0 without a domain, 1 for a numeric one and 2 for a symbolic one; n is -1 when there is
// none.
int PGVar::getDomainKind(int& n) {
    if (!domain) {
        n = -1;
        return 0;
    }
    n = domain->getnElem();
    return domainSymbolic ? 2 : 1;
}

int PGVar::positionOfValue(double v) {
    if (!domain || domainSymbolic || !domainTable) return -1;
    int n = domain->getnElem();
    // The match is exact and the first of equal entries wins: 2.9999 does not find 3.
    for (int i = 0; i < n; ++i)
        if (static_cast<double>(domainTable[i]) == v) return i;
    return -1;
}

bool PGVar::valueOfPosition(double position, double& out) {
    if (!domain || domainSymbolic || !domainTable) return false;
    int n = domain->getnElem();
    // A position outside the domain would read outside the table.
    if (!(position > -1.0 && position < static_cast<double>(n))) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", position);
        MsgStream << "PGVar::valueOfPosition Impossible. variable " << getName() << " position " << buf << "\n";
        fatal_exit();
    }
    // Truncation goes towards zero, which is why positions above -1 pass: -0.5 reads slot 0 and
    // 3.9 reads slot 3. A NaN fails the range test and is fatal.
    out = static_cast<double>(domainTable[static_cast<int>(std::trunc(position))]);
    return true;
}

int PGVar::getValAndRange(int position, const char** text, char*& range) {
    if (!domain) {
        std::cout << "getValAndRange called for non-DiscreteVariable\n";
        fatal_exit();
    }
    // A numeric domain leaves text and range untouched, and the result is 0 either way.
    if (domainSymbolic) {
        char buf[1024];
        buf[0] = '\0';
        ConstElemNode* e = domain->getElem(position);
        if (e) e->ContChar(sizeof buf, buf);
        *text = copy_name(buf);
        domain->describeAsRangeChar(range);
    }
    return 0;
}
// The first non-negative index sticks; later calls return false and change nothing.
bool PGVar::setSysIndex2(int i) {
    if (sysIndex2 >= 0) return false;
    sysIndex2 = i;
    return true;
}

void PGVar::print(int newline) {
    MsgStream << getName() << ";";
    if (newline >= 0) MsgStream << "\n";
}
