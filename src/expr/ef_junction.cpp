// The junction and external functions.
#include "expr/ef_junction.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "expr/ad.h"
#include "expr/pg.h"
#include "runtime/msg.h"

// Lets expressions pick one of two branches by the sign of a condition, and call a registered
// routine for a value, gradient or Hessian. Tape operands are stored in an order of their own,
// with sonPos giving the role of each, so values are scattered into natural order before use and
// derivatives are written back in stored order. The registered routine is shared by all external
// instances, which a map keeps by size until they are released.
EF* JunctionEF_instance = nullptr;
EF* ExternalEF_instance = nullptr;

namespace {
// The then-branch (1) is taken when the condition is >= 0; a negative or
// not-a-number condition takes the else-branch (2).
inline int branch_of(double condition) { return condition >= 0.0 ? 1 : 2; }

// Effective values in natural order.
inline void natural(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, const double* values,
                    double* w) {
    // Scatters by role: with sonPos {2, 0, 1} the first stored operand lands in w[2]. The buffer w
    // needs n entries.
    for (int i = 0; i < n; ++i) w[sonPos[i]] = sonCoef[i] * values[sonIndex[i]];
}
}  // namespace

// ----------------------------------------------------------------- Junction

double JunctionEF::eval(int, ArgBlock& args) {
    // Only the chosen argument is evaluated, so a branch that is undefined under this condition is
    // never computed.
    return branch_of(args[0]->eval()) == 1 ? args[1]->eval() : args[2]->eval();
}

double JunctionEF::evalByDouble(int, Block<double>& v) { return branch_of(v[0]) == 1 ? v[1] : v[2]; }

double JunctionEF::ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                          const double* values, double* work) {
    natural(n, sonPos, sonIndex, sonCoef, values, work);
    return branch_of(work[0]) == 1 ? work[1] : work[2];
}

void JunctionEF::operandsToEvaluate(AD* engine, int, int* sonIndex, double* sonCoef, int& count, int*& list,
                                    int* sonPos) {
    // Stored positions of the roles (the third entry is assumed for the
    // role not found among the first two).
    int role[3] = {2, 2, 2};
    // Inverts sonPos: {2, 0, 1} gives role[0] = 1 and role[2] = 0, while role[1] keeps the default
    // 2.
    role[sonPos[1]] = 1;
    role[sonPos[0]] = 0;
    count = 1;
    list = new int[1];
    const int c = role[0];
    // The coefficient belongs in the test because it can flip the sign: a value of 3 with
    // coefficient -1 gives -3 and selects the else-branch.
    const double condition = engine->evalOnDemand(sonIndex[c]) * sonCoef[c];
    list[0] = sonIndex[branch_of(condition) == 1 ? role[1] : role[2]];
}

void JunctionEF::ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int,
                        const double* values, double* g, double*, double*) {
    int c = -1;
    for (int i = 0; i < n; ++i)
        if (sonPos[i] == 0) {
            c = i;
            break;
        }
    // Without an operand of role 0 no branch can be chosen, and going on would index the arrays
    // with -1.
    if (c < 0) {
        std::fflush(stdout);
        std::fputs("JunctionEF::ADgrad impossible.\n", stderr);
        fatal_exit();
    }
    const int k = branch_of(sonCoef[c] * values[sonIndex[c]]);
    // branch_of answers 1 or 2, which are also the role numbers of the branches, so k compares
    // directly with sonPos. The derivative of the taken branch is its coefficient; the condition
    // and the other branch get 0.
    for (int i = 0; i < n; ++i) g[i] = sonPos[i] == k ? sonCoef[i] : 0.0;
}

void JunctionEF::ADhessPattern(int n, const int*, int* pattern, int*) {
    for (int i = 0; i < n * n; ++i) pattern[i] = 0;
}

int JunctionEF::isOperandActive(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                                const double* values, double* work, int operand) {
    natural(n, sonPos, sonIndex, sonCoef, values, work);
    // Turns the operand's index into its stored position; the third position is assumed without a
    // test.
    const int stored = sonIndex[0] == operand ? 0 : (sonIndex[1] == operand ? 1 : 2);
    const int r = sonPos[stored];
    // The condition has derivative 0 in ADgrad, so it is reported as inactive.
    if (r == 0) return 0;
    return r == branch_of(work[0]) ? 1 : 0;
}

// ----------------------------------------------------------------- External

namespace {
void no_routine(int, double*, int, double*, double*, double*, double*) {}
// Never null, so the call sites need no test; with the default routine the zeroed outputs simply
// stay 0.
ExternalRoutine external_routine = no_routine;

double call_for_value(int n, double* x, int m, double* p) {
    double f = 0.0;
    external_routine(n, x, m, p, &f, nullptr, nullptr);
    return f;
}
}  // namespace

void set_external_routine(ExternalRoutine routine) { external_routine = routine ? routine : no_routine; }

ExternalEF::ExternalEF(int n, int m) : EF("External"), n_(n), m_(m), x(n), p(m) {}
ExternalEF::~ExternalEF() {}

namespace {
std::map<std::pair<int, int>, std::unique_ptr<ExternalEF>> external_by_size;
}  // namespace

ExternalEF* external_ef_for(int n, int m) {
    // operator[] adds an empty slot for a new size, and the reference lets the new instance go
    // straight into it. The map keeps ownership of the returned pointer.
    std::unique_ptr<ExternalEF>& slot = external_by_size[{n, m}];
    if (!slot) slot.reset(new ExternalEF(n, m));
    return slot.get();
}

// Pointers obtained from external_ef_for dangle after this call.
void external_ef_release() { external_by_size.clear(); }

double ExternalEF::eval(int, ArgBlock& args) {
    for (int j = 0; j < n_; ++j) x[j] = args[j]->eval();
    for (int j = 0; j < m_; ++j) p[j] = args[n_ + j]->eval();
    return call_for_value(n_, x.data, m_, p.data);
}

double ExternalEF::evalByDouble(int, Block<double>& v) {
    for (int j = 0; j < n_; ++j) x[j] = v[j];
    for (int j = 0; j < m_; ++j) p[j] = v[n_ + j];
    return call_for_value(n_, x.data, m_, p.data);
}

double ExternalEF::ADeval(int n, const int* sonPos, const int* sonIndex, const double* sonCoef,
                          const double* values, double* work) {
    natural(n, sonPos, sonIndex, sonCoef, values, work);
    // Natural order puts the n_ variables first, so the parameters start at work + n_ and no copy
    // into x and p is needed.
    return call_for_value(n_, work, m_, work + n_);
}

void ExternalEF::ADgrad(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int,
                        const double* values, double* g, double* work, double* work2) {
    natural(n, sonPos, sonIndex, sonCoef, values, work);
    const int total = n_ + m_;
    for (int j = 0; j < total; ++j) work2[j] = 0.0;
    external_routine(n_, work, m_, work + n_, nullptr, work2, nullptr);
    // Parameters have no derivative.
    for (int j = n_; j < total; ++j) work2[j] = 0.0;
    // Goes back to stored order and applies the chain rule for the coefficient.
    for (int i = 0; i < n; ++i) g[i] = work2[sonPos[i]] * sonCoef[i];
}

void ExternalEF::ADhess(int n, const int* sonPos, const int* sonIndex, const double* sonCoef, int,
                        const double* values, const double*, double* h, double* work, double*, double* work3) {
    // The routine fills an n_ by n_ matrix while h is n by n, so the two sizes must agree before
    // any index is mapped.
    if (n != n_ + m_) {
        MsgStream << "Impossible, narg = " << n << ", n_+m_ = " << (n_ + m_) << "\n";
        fatal_exit();
    }
    natural(n, sonPos, sonIndex, sonCoef, values, work);
    for (int j = 0; j < n_ * n_; ++j) work3[j] = 0.0;
    external_routine(n_, work, m_, work + n_, nullptr, nullptr, work3);
    for (int i = 0; i < n * n; ++i) h[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        // Rows and columns of parameters keep the 0 written above.
        if (sonPos[i] >= n_) continue;
        for (int j = 0; j < n; ++j) {
            if (sonPos[j] >= n_) continue;
            // Each operand contributes its own coefficient: coefficients 2 and -1 turn a routine
            // entry of 5 into -10.
            h[i * n + j] = work3[sonPos[i] * n_ + sonPos[j]] * sonCoef[i] * sonCoef[j];
        }
    }
}

void ExternalEF::ADhessPattern(int n, const int*, int* pattern, int*) {
    for (int i = 0; i < n * n; ++i) pattern[i] = 1;
}
