// The match function.
#include "expr/ef_match.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "expr/pg.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "runtime/msg.h"

TALVIK_POOLED_PLAIN_IMPL(MatchEF)

namespace {
const int kTextSize = 1024;

ConstSetNode* const_domain(SetNode* domain) {
    ConstSetNode* s = domain->asConstSetNode();
    return s ? s : domain->evalConstSet(nullptr);
}

// A number truncated towards zero, kept inside the int range (a
// not-a-number gives 0).
int truncated_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

MatchEF::MatchEF(int onEqual, SetNode* domain, int byElement)
    : EF("Match"), onEqual(onEqual), domain(domain), target(0), byElement(byElement) {}

MatchEF::~MatchEF() {}

MatchEF* MatchEF::resolve(PGExpr* rhs) {
    if (!byElement) {
        target = truncated_int(rhs->getValue());
    } else {
        char text[kTextSize];
        text[0] = '\0';
        rhs->getValueText(kTextSize, text);
        text[kTextSize - 1] = '\0';
        // The quotes of an element literal are dropped; an unquoted text is
        // taken as it is.
        char* t = text;
        std::size_t len = std::strlen(t);
        if (len >= 2 && (t[0] == '\'' || t[0] == '"') && t[len - 1] == t[0]) {
            t[len - 1] = '\0';
            ++t;
        }
        // The element of the text, of any number of components; the
        // temporary node goes back to its pool.
        ConstElemNode* elem = parseConstElemNode(t);
        const int pos = const_domain(domain)->getElemPos(elem->getElemValue());
        delete elem;
        if (pos < 0) {
            if (message3(234, t, domain)) {
                MsgStream << "MathExpression's rhs (" << t << ") does not exist in domain\n";
                domain->describe(1, -1);
            }
            fatal_exit();
        }
        target = pos;
    }
    // The pool ends the run when it cannot give an object.
    return new MatchEF(*this);
}

const char* MatchEF::targetText(int* onEqualOut) {
    static char buf[kTextSize];
    *onEqualOut = onEqual;
    buf[0] = '\0';
    if (byElement) {
        ConstElemNode* e = const_domain(domain)->getElem(target);
        if (e) e->ContChar(kTextSize, buf);
    } else {
        std::snprintf(buf, sizeof buf, "%d", target);
    }
    return buf;
}

double MatchEF::eval(int, ArgBlock& args) { return test(args[0]->eval()); }
double MatchEF::evalByDouble(int, Block<double>& v) { return test(v[0]); }

double MatchEF::ADeval(int, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                       double* work) {
    const double x = sonCoef[0] * values[sonIndex[0]];
    work[sonPos[0]] = x;
    return test(x);
}

void MatchEF::ADgrad(int, const int*, const int*, const double*, int, const double*, double* g, double*,
                     double*) {
    g[0] = 0.0;
}

void MatchEF::ADhessPattern(int n, const int*, int* pattern, int*) {
    for (int i = 0; i < n * n; ++i) pattern[i] = 0;
}
