// Linear, quadratic and constant parts of the functions; the after-setup
// constancy and degree analyses; the linear extraction for the weighted
// constraint solver; the semidefinite elements' constants at setup.
#include <cmath>
#include <cstdio>
#include <utility>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/deep_stack.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"

// degree, TDgetLinearCoefAndConstant and setupSdpElements set this for their own work and then put
// the old value back. TDentryLinearCoef takes its rule from it, while const_after and degree_after
// get the rule as an argument.
bool ad_fixed_variable_rule = false;

namespace {

[[noreturn]] void bad_function(const char* what, int f, int nFunc) {
    MsgStream << what << f << " nFunc = " << nFunc << "\n";
    fatal_exit();
}

// Memo vector of nVar + nExpr entries, new entries -1.
// Sized to the entries exactly: the memos live as long as the set-up form.
void ensure_memo(Block<int>& memo, int n) {
    // capacity doubles as the count of initialized entries, so the fill runs to the real capacity,
    // not to n. Stopping at n could leave entries that a later, larger request takes for
    // initialized.
    if (memo.capacity >= n) return;
    const int64_t old = memo.capacity;
    memo.resize(n);
    for (int64_t i = old; i < memo.capacity; ++i) memo[i] = -1;
}

bool fixed_var(PGVar* v) { return v->fixState != 0 && v->fixedAsConstant != 0; }

// Constancy of unified entry e after setup.
bool const_after(AD* a, int e, bool rule, Block<int>& memo) {
    // A number is constant, a variable only when it is fixed and the rule is on, a node when its
    // graph sons are. The memo holds -1 for unknown, 0 for not constant and 1 for constant, and
    // serves one rule only: 2 * z with z fixed is constant with the rule and not without it.
    const int total = a->nVar + a->nExpr;
    if (e >= total) return true;
    if (e < a->nVar) return rule && fixed_var(a->variables[e]);
    if (memo[e] >= 0) return memo[e] == 1;
    bool c = true;
    const int* idx = a->rec.sonIndex[e];
    const int* typ = a->rec.sonType[e - a->nVar];
    for (int k = 0; k < a->rec.nNonConst[e] && c; ++k)
        if (graph_son(typ[k])) c = deep_call([&]() { return const_after(a, idx[k], rule, memo); });
    memo[e] = c ? 1 : 0;
    return c;
}

// Polynomial degree built from the sons: the largest for a sum, the total for a product, the
// numerator's for a quotient with constant denominator, 3 for other functions that vary. So x * y
// + z gives max(2, 1) = 2, x * y / 4 gives 2 and x / y gives 3. Products are not capped: x * x * x
// * x gives 4. Both memos must belong to the same rule.
int degree_after(AD* a, int e, bool rule, Block<int>& cmemo, Block<int>& dmemo) {
    const int total = a->nVar + a->nExpr;
    if (e >= total) return 0;
    // Constancy is settled first, so under the rule a node over fixed variables has degree 0
    // whatever its function.
    if (const_after(a, e, rule, cmemo)) return 0;
    if (e < a->nVar) return 1;
    if (dmemo[e] >= 0) return dmemo[e];
    EF* ef = a->rec.ef[e - a->nVar];
    const int n = a->rec.nSons[e];
    const int* idx = a->rec.sonIndex[e];
    const int* pos = a->rec.sonPos[e];
    const int* typ = a->rec.sonType[e - a->nVar];
    int d = 0;
    if (ef != SumEF_instance && ef != ProdEF_instance && ef != DivEF_instance) {
        // Not constant, so some variable or node son is not constant.
        d = 3;
    } else if (n > 0) {
        int first = 0;
        bool laterNonZero = false;
        for (int k = 0; k < n; ++k) {
            int s = 0;
            if (graph_son(typ[k])) s = deep_call([&]() { return degree_after(a, idx[k], rule, cmemo, dmemo); });
            if (ef == SumEF_instance) {
                if (s > d) d = s;
            } else if (ef == ProdEF_instance) {
                d += s;
            } else if (pos[k] == 0) {
                first = s;
            } else if (s != 0) {
                laterNonZero = true;
            }
        }
        if (ef == DivEF_instance) d = laterNonZero ? 3 : first;
    }
    dmemo[e] = d;
    return d;
}

// The marks and touched list of an analysis, swapped in for the regular ones.
struct SwappedMarks {
    // Gives an analysis its own evaluation marks for as long as the object lives. The destructor
    // swaps the regular ones back on each way out of the scope, so the analysis's touched list
    // must be read before that.
    AD* a;
    Block<unsigned char> marks;
    Block<int> touched;
    int nTouched;
    explicit SwappedMarks(AD* ad) : a(ad), marks(ad->nVar + ad->nExpr + ad->nPGDouble),
                                    touched(ad->nVar + ad->nExpr + ad->nPGDouble), nTouched(0) {
        std::swap(a->ev.marks, marks);
        std::swap(a->ev.touched, touched);
        std::swap(a->ev.nTouched, nTouched);
    }
    ~SwappedMarks() {
        std::swap(a->ev.marks, marks);
        std::swap(a->ev.touched, touched);
        std::swap(a->ev.nTouched, nTouched);
    }
};
}  // namespace

// ------------------------------------------------------------------ entry

int AD::entryLinearPart(int f, double scale, PGExpr* e, double& constant) {
    // Only the last function can take terms: they go to the end of the list, and writing the start
    // of row f + 1 closes the row. A null expression returns before that and leaves constant as
    // the caller set it.
    if (f != nFunc - 1) bad_function("entryLinearPart: invalid iFunc = ", f, nFunc);
    if (e->isNull()) return 0;
    const int from = linRowStart[f];
    e->TDgetLinearCoefVal(scale, this);
    // The value of e with its linear variables at zero is its constant.
    const int n = nlelm - from;
    // All values are saved before any is zeroed. A variable may stand in more than one term, and
    // doing both in one pass would save 0.0 at its second place. For e = 3x + 4 with scale 2,
    // getValue at x = 0 is 4 and constant becomes 8.
    Block<double> saved(n > 0 ? n : 1);
    for (int k = 0; k < n; ++k) saved[k] = variables[linVar[from + k]]->value;
    for (int k = 0; k < n; ++k) variables[linVar[from + k]]->value = 0.0;
    constant = e->getValue() * scale;
    for (int k = n - 1; k >= 0; --k) variables[linVar[from + k]]->value = saved[k];
    linRowStart[f + 1] = nlelm;
    return 0;
}

void AD::entryLinearExpr(int f, double scale, CPResult* t, double& constant) {
    // Each scaled term is sorted by its arguments: no variable in the first place adds to
    // constant, a variable there alone makes a linear term, two variables make a quadratic one.
    constant = 0.0;
    Block<Arg*> pair(2);
    const int n = t->termCount();
    for (int k = 0; k < n; ++k) {
        double c = 0.0;
        t->term(k, pair, c);
        const double w = c * scale;
        PGVar* v0 = pair[0] ? pair[0]->asVariable() : nullptr;
        PGVar* v1 = pair[1] ? pair[1]->asVariable() : nullptr;
        if (!v0)
            constant += w;
        else if (!v1)
            v0->addLinearTerm(w, this);
        else
            entryQuadraticCoef(f, v0, v1, w);
    }
    linRowStart[f + 1] = nlelm;
}

void AD::entryQuadraticCoef(int f, PGVar* a, PGVar* b, double w) {
    if (w == 0.0) return;
    if (f != nFunc - 1) bad_function("entryQuadraticCoef: invalid iFunc = ", f, nFunc);
    quadRowStart.grow(f + 2);
    // Functions since the last one with quadratic terms get empty rows. With 3 elements,
    // lastQuadFunc = 0 and f = 2, the starts of functions 1 and 2 become 3, and the end of row 2
    // becomes 4 once this term is stored.
    if (lastQuadFunc < f) {
        for (int g = lastQuadFunc + 1; g <= f; ++g) quadRowStart[g] = nQuadElem;
        lastQuadFunc = f;
    }
    // order is read only after both variables have been entered into this engine. The smaller one
    // goes first, so x * y and y * x are stored alike; equal pairs are not merged.
    a->enterIntoAD(this);
    b->enterIntoAD(this);
    const int i = a->order < b->order ? a->order : b->order;
    const int k = a->order < b->order ? b->order : a->order;
    quadVar1.grow(nQuadElem + 1);
    quadVar2.grow(nQuadElem + 1);
    quadCoef.grow(nQuadElem + 1);
    quadVar1[nQuadElem] = i;
    quadVar2[nQuadElem] = k;
    quadCoef[nQuadElem] = w;
    ++nQuadElem;
    quadRowStart[f + 1] = nQuadElem;
}

void AD::entryConstPart(int f, double c) {
    if (c == 0.0) return;  // a NaN is recorded
    constPartFunc.grow(nConstPart + 1);
    constPartValue.grow(nConstPart + 1);
    // evalLinCore finds the constant through constPartPos alone, so a function's constant has to
    // arrive in one call. A second entry would replace the first there, while getLinearElem would
    // list both.
    constPartFunc[nConstPart] = f;
    constPartValue[nConstPart] = c;
    constPartPos[f] = nConstPart++;
}

void AD::appendLinearTerms(int nRows, int nPerRow, Block<int>& rows, Block<int>& vars, double scale,
                           Block<double>& coefs) {
    // Opens a gap of nPerRow places at the end of each listed row and fills it. The rows must be
    // valid and distinct and the old starts must account for all nlelm terms, else the program
    // stops before anything moves. With starts 0, 2, 3, rows = 0 and nPerRow = 2, the new starts
    // are 0, 4, 5: function 1's term moves from place 2 to 4, and the new ones land on 2 and 3.
    Block<int> listed(nFunc > 0 ? nFunc : 1);
    bool ok = nRows >= 0 && nPerRow >= 0;
    for (int r = 0; r < nRows && ok; ++r) {
        const int f = rows[r];
        if (f < 0 || f >= nFunc || listed[f]) ok = false;
        else listed[f] = 1;
    }
    Block<int> newStart(nFunc + 1);
    if (ok) {
        newStart[0] = 0;
        for (int f = 0; f < nFunc; ++f)
            newStart[f + 1] = newStart[f] + (linRowStart[f + 1] - linRowStart[f]) + (listed[f] ? nPerRow : 0);
        ok = newStart[nFunc] == nlelm + nRows * nPerRow && linRowStart[nFunc] == nlelm;
    }
    if (!ok) {
        MsgStream << "Impossible.\n";
        fatal_exit();
    }
    const int total = newStart[nFunc];
    linVar.grow(total);
    linCoef.grow(total);
    // Terms only move up, so both loops run from the back; from the front, a moved term could
    // overwrite one not yet copied. linRowStart keeps the old starts until the new terms are in,
    // because the next loop reads them too.
    for (int f = nFunc - 1; f >= 0; --f) {
        const int os = linRowStart[f];
        const int shift = newStart[f] - os;
        if (shift == 0) continue;
        for (int e = linRowStart[f + 1] - 1; e >= os; --e) {
            linVar[e + shift] = linVar[e];
            linCoef[e + shift] = linCoef[e];
        }
    }
    for (int r = 0; r < nRows; ++r) {
        const int f = rows[r];
        const int at = newStart[f] + (linRowStart[f + 1] - linRowStart[f]);
        for (int k = 0; k < nPerRow; ++k) {
            linVar[at + k] = vars[int64_t(r) * nPerRow + k];
            linCoef[at + k] = coefs[int64_t(r) * nPerRow + k] * scale;
        }
    }
    for (int f = 0; f <= nFunc; ++f) linRowStart[f] = newStart[f];
    nlelm = total;
    if (DataIsSet) {
        // getLinearElem reads the function of a term from linFunc, so after set-up it has to be
        // rebuilt for the shifted places.
        linFunc.resize(nlelm);
        for (int f = 0; f < nFunc; ++f)
            for (int e = linRowStart[f]; e < linRowStart[f + 1]; ++e) linFunc[e] = f;
    }
}

// --------------------------------------------------------------- analyses

bool AD::entryIsConstant(int e, bool fixedRule) {
    // One memo for each rule, since a node may be constant under one and not under the other.
    Block<int>& memo = ev.constMemo[fixedRule ? 1 : 0];
    ensure_memo(memo, nVar + nExpr);
    return const_after(this, e, fixedRule, memo);
}

int AD::entryDegree(int e, bool fixedRule) {
    const int r = fixedRule ? 1 : 0;
    ensure_memo(ev.constMemo[r], nVar + nExpr);
    ensure_memo(ev.degreeMemo[r], nVar + nExpr);
    return degree_after(this, e, fixedRule, ev.constMemo[r], ev.degreeMemo[r]);
}

int AD::degree(int f, bool fixedRule) {
    if (f < 0 || f >= nFunc) {
        MsgStream << "AD::degree invalid num.\n";
        fatal_exit();
    }
    const bool saved = ad_fixed_variable_rule;
    ad_fixed_variable_rule = fixedRule;
    int d = entryDegree(rootIndex(f), fixedRule);
    ad_fixed_variable_rule = saved;
    // The tape degree leaves out the quadratic terms kept apart from it, so they lift a result
    // below 2 to 2. The least answer is 1, even for a constant function. quadRowStart is filled
    // only up to lastQuadFunc + 1, hence the test of f before it is indexed.
    if (d < 2) d = nQuadElem > 0 && f <= lastQuadFunc && quadRowStart[f + 1] > quadRowStart[f] ? 2 : 1;
    return d;
}

// ------------------------------------------------------------------ values

double AD::evalLinCore(int f) {
    if (f < 0 || f >= nFunc) bad_function("evalLinCore::invalid iFunc = ", f, nFunc);
    // A negative constPartPos means that no constant was recorded for f.
    double s = constPartPos[f] >= 0 ? constPartValue[constPartPos[f]] : 0.0;
    const int end = linRowStart[f + 1];
    if (DataIsSet) {
        for (int e = linRowStart[f]; e < end; ++e) s += linCoef[e] * values[linVar[e]];
    } else {
        // Before the first setup there is no value array.
        for (int e = linRowStart[f]; e < end; ++e) s += linCoef[e] * variables[linVar[e]]->value;
    }
    return s;
}

double AD::evalQuadCore(int f) {
    if (f < 0 || f >= nFunc) bad_function("evalQuadCore::invalid iFunc = ", f, nFunc);
    // Functions after lastQuadFunc have no row starts to read. Coefficients are used as stored,
    // without a factor of one half: 3 * x * x at x = 2 gives 12.
    if (f > lastQuadFunc || nQuadElem == 0) return 0.0;
    double s = 0.0;
    for (int e = quadRowStart[f]; e < quadRowStart[f + 1]; ++e) {
        const double xi = DataIsSet ? values[quadVar1[e]] : variables[quadVar1[e]]->value;
        const double xk = DataIsSet ? values[quadVar2[e]] : variables[quadVar2[e]]->value;
        s += quadCoef[e] * xi * xk;
    }
    return s;
}

double AD::evalLinearPartBeforeSetup(int f) {
    if (DataIsSet) {
        MsgStream << "Impossible. DataIsSet = " << (DataIsSet ? 1 : 0) << "\n" << "iFunc = " << f << "\n";
        fatal_exit();
    }
    return evalLinCore(f);
}

// A negative f gives 0.0 here, where the core versions would stop the program.
double AD::evalLinearPart(int f) { return f < 0 ? 0.0 : evalLinCore(f); }
double AD::evalQuadraticPart(int f) { return f < 0 ? 0.0 : evalQuadCore(f); }

bool AD::existLinearPartCore(int f) {
    if (f < 0 || f >= nFunc) bad_function("existLinearPartCore::invalid iFunc = ", f, nFunc);
    return linRowStart[f + 1] > linRowStart[f];
}

bool AD::existLinearPart(int f) {
    if (f < 0 || f >= nFunc) bad_function("evalLinCore::invalid iFunc = ", f, nFunc);
    return linRowStart[f + 1] > linRowStart[f];
}

bool AD::existQuadraticPartCore(int f) {
    if (f < 0 || f >= nFunc) bad_function("existQuadraticPartCore::invalid iFunc = ", f, nFunc);
    return f <= lastQuadFunc && nQuadElem > 0 && quadRowStart[f + 1] > quadRowStart[f];
}

bool AD::existQuadraticPartBeforeSetup(int f) {
    if (f < 0 || f >= nFunc) bad_function("existQuadraticPartBeforeSetup::invalid iFunc = ", f, nFunc);
    return f <= lastQuadFunc && nQuadElem > 0 && quadRowStart[f + 1] > quadRowStart[f];
}

int AD::getNumLinearElems() { return nlelm + nConstPart; }

void AD::getLinearElem(int e, int& f, int& var, double& value) {
    // Terms are numbered first and constant parts after them: with nlelm = 10, element 12 is
    // constant part 2, given with var = -1.
    if (e < nlelm) {
        f = linFunc[e];
        var = linVar[e];
        value = linCoef[e];
        return;
    }
    const int k = e - nlelm;
    f = constPartFunc[k];
    var = -1;
    value = constPartValue[k];
}

void AD::getQuadElems(int* func, int* var1, int* var2, double* value) {
    int f = 0;
    // f follows e upward and passes over empty rows. A square is given with twice its coefficient
    // and a mixed product with its own, which makes value the second derivative: 3 * x * x gives 6
    // and 3 * x * y gives 3.
    for (int e = 0; e < nQuadElem; ++e) {
        while (f < lastQuadFunc && e >= quadRowStart[f + 1]) ++f;
        func[e] = f;
        var1[e] = quadVar1[e];
        var2[e] = quadVar2[e];
        value[e] = quadVar1[e] == quadVar2[e] ? 2.0 * quadCoef[e] : quadCoef[e];
    }
}

// ------------------------------------------- linear extraction (weighted CSP)

void AD::TDentryLinearCoef(int key, Block<int>& constancy, Block<int>& degrees, double scale, int entry, int& count,
                           Block<int>& keys, Block<int>& vars, Block<double>& coefs) {
    // Carries scale from the entry down to its variables and appends a (key, variable,
    // coefficient) triple at each. Products and quotients have one varying son and are followed in
    // the loop; a sum branches and recurses. For (3x + y) * 2 / 4, scale is 0.5 on reaching the
    // sum, which yields 1.5 for x and 0.5 for y. A variable met twice gives two triples. The
    // entry's degree must not exceed 1, and both memos must belong to the current rule.
    const bool rule = ad_fixed_variable_rule;
    const int total = nVar + nExpr;
    while (entry >= nVar && entry < total) {
        // A constant part adds no coefficient; the caller gets its value by evaluating the whole
        // son with the free variables at zero.
        if (const_after(this, entry, rule, constancy)) return;
        EF* ef = rec.ef[entry - nVar];
        const int n = rec.nSons[entry];
        const int* idx = rec.sonIndex[entry];
        const int* pos = rec.sonPos[entry];
        const int* typ = rec.sonType[entry - nVar];
        const double* coef = rec.sonCoef[entry];
        if (ef == SumEF_instance) {
            for (int k = 0; k < n; ++k)
                if (graph_son(typ[k]) && !const_after(this, idx[k], rule, constancy))
                    deep_call([&]() {
                        TDentryLinearCoef(key, constancy, degrees, scale * coef[k], idx[k], count, keys, vars, coefs);
                    });
            return;
        }
        if (ef == ProdEF_instance) {
            int next = -1;
            for (int k = 0; k < n; ++k) {
                if (typ[k] == SON_TEXT) continue;
                // The one varying son becomes the next entry, and the values of the others are
                // multiplied into scale, each with its coefficient.
                if (graph_son(typ[k]) && degree_after(this, idx[k], rule, constancy, degrees) >= 1) {
                    if (next >= 0) {
                        MsgStream << "void AD::TDentryLinearCoef impossible, # of non-constant son of Prod op >= 2\n";
                        fatal_exit();
                    }
                    next = idx[k];
                    scale *= coef[k];
                } else {
                    scale *= coef[k] * (typ[k] == SON_NUMBER ? values[idx[k]] : evalOnDemand(idx[k]));
                }
            }
            entry = next;
            continue;
        }
        if (ef == DivEF_instance) {
            int num = -1, den = -1;
            for (int k = 0; k < n; ++k) {
                if (pos[k] == 0) num = k;
                else if (pos[k] == 1) den = k;
            }
            const bool denConst = den < 0 || !graph_son(typ[den]) || const_after(this, idx[den], rule, constancy);
            if (num < 0 || !denConst) {
                const int d1 = num >= 0 && graph_son(typ[num]) ? degree_after(this, idx[num], rule, constancy, degrees) : 0;
                const int d2 = den >= 0 && graph_son(typ[den]) ? degree_after(this, idx[den], rule, constancy, degrees) : 0;
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "void AD::TDentryLinearCoef impossible, operand of Div op invalid degree(#1)=%d, "
                              "degree(#2)=%d\n",
                              d1, d2);
                MsgStream << buf;
                fatal_exit();
            }
            const double dv =
                den < 0 ? 1.0 : coef[den] * (typ[den] == SON_NUMBER ? values[idx[den]] : evalOnDemand(idx[den]));
            scale = scale * coef[num] / dv;
            entry = graph_son(typ[num]) ? idx[num] : -1;
            continue;
        }
        char buf[200];
        std::snprintf(buf, sizeof buf, "void AD::TDentryLinearCoef impossible, ef->getName() = %s\n", ef->getName());
        MsgStream << buf;
        fatal_exit();
    }
    keys.grow(count + 1);
    vars.grow(count + 1);
    coefs.grow(count + 1);
    keys[count] = key;
    vars[count] = entry;
    coefs[count] = scale;
    ++count;
}

// Splits the sons of node u into coefficients and constants. The first n - constPartLength sons
// are arguments: each gives its value with the free variables at zero, and its coefficients as
// triples keyed by its position. The remaining sons give only a value, in constants. An argument
// 3x + 2y + 5 yields 5 and the coefficients 3 and 2; with y fixed at 4 it yields 13 and the 3
// alone. False means that a son of higher degree was met, and the outputs are then incomplete.
bool AD::TDgetLinearCoefAndConstant(int u, int constPartLength, Block<double>& constants, int& nArgs,
                                    Block<double>& argConstants, int& count, Block<int>& keys, Block<int>& vars,
                                    Block<double>& coefs) {
    const int total = nVar + nExpr;
    Block<int> cmemo(total);
    Block<int> dmemo(total);
    for (int e = 0; e < total; ++e) cmemo[e] = dmemo[e] = -1;
    SwappedMarks swapped(this);
    // Node values overwritten by the evaluations below are put back afterwards.
    Block<double> oldValues(total + nPGDouble);
    ev.saveOld = oldValues.data;
    const int n = rec.nSons[u];
    nArgs = n - constPartLength;
    argConstants.grow(nArgs > 0 ? nArgs : 1);
    Block<double> varValues(nVar > 0 ? nVar : 1);
    for (int i = 0; i < nVar; ++i) {
        varValues[i] = values[i];
        // Fixed variables count as constants and keep their values.
        if (!fixed_var(variables[i])) values[i] = 0.0;
    }
    count = 0;
    const bool savedRule = ad_fixed_variable_rule;
    ad_fixed_variable_rule = true;
    bool ok = true;
    const int* idx = rec.sonIndex[u];
    const int* typ = rec.sonType[u - nVar];
    const double* coef = rec.sonCoef[u];
    for (int k = 0; k < n && ok; ++k) {
        const int s = idx[k];
        if (graph_son(typ[k])) {
            const_after(this, s, true, cmemo);
            // Refusing degree 2 and above here is what lets TDentryLinearCoef treat a second
            // varying factor as impossible.
            if (degree_after(this, s, true, cmemo, dmemo) > 1) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%d th component is not linear\n", k);
                MsgStream << buf;
                ok = false;
                break;
            }
        }
        const double v = typ[k] == SON_TEXT ? 0.0 : coef[k] * (typ[k] == SON_NUMBER ? values[s] : evalOnDemand(s));
        if (k < nArgs) {
            argConstants[k] = v;
            if (graph_son(typ[k])) TDentryLinearCoef(k, cmemo, dmemo, coef[k], s, count, keys, vars, coefs);
        } else {
            if (k - nArgs >= constPartLength) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "ip-n = %d, constPartLength = %d, Impossible\n", k - nArgs,
                              constPartLength);
                MsgStream << buf;
                fatal_exit();
            }
            constants.grow(k - nArgs + 1);
            constants[k - nArgs] = v;
        }
    }
    ad_fixed_variable_rule = savedRule;
    // The touched list is read before swapped gives it back. Only nodes are restored from
    // oldValues; the variables come back from varValues. saveOld is cleared because its buffer
    // ends with this call.
    for (int t = 0; t < ev.nTouched; ++t) {
        const int e = ev.touched[t];
        if (e >= nVar && e < total) values[e] = oldValues[e];
    }
    ev.saveOld = nullptr;
    for (int i = 0; i < nVar; ++i) values[i] = varValues[i];
    // Whatever was derived during the walk is stale.
    ++valueSerial;
    return ok;
}

// ------------------------------------------------ semidefinite elements

double AD::sdpConstantPart(int e, Block<int>& constMemo, Block<double>& partMemo) {
    // Adds up what is constant in e, with variables counting as 0.0 even when fixed. Only sums are
    // opened; other nodes that vary give 0.0. For 2x + 12 + 5 it adds 0, 12 and 5 to 17. The
    // values of constant nodes are read, not computed, so e must have been evaluated before.
    const int total = nVar + nExpr;
    if (e >= total) return values[e];
    if (e < nVar) return 0.0;
    EF* ef = rec.ef[e - nVar];
    if (!ef) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "EF is empty num = %d.\n", e);
        MsgStream << buf;
        fatal_exit();
    }
    if (const_after(this, e, false, constMemo)) return values[e];
    const int n = rec.nSons[e];
    if (ef != SumEF_instance || n == 0) return 0.0;
    (void)partMemo;
    double s = 0.0;
    const int* idx = rec.sonIndex[e];
    const int* typ = rec.sonType[e - nVar];
    const double* coef = rec.sonCoef[e];
    for (int k = 0; k < n; ++k) {
        if (typ[k] == SON_TEXT) continue;
        s += coef[k] * deep_call([&]() { return sdpConstantPart(idx[k], constMemo, partMemo); });
    }
    return s;
}

void AD::setupSdpElements() {
    // Hands each element that has an expression its constant part and degree. setupStr comes
    // first, since the element count and tape positions are asked of the structure it builds, and
    // spreadConstants last, when all constants are set.
    ADSdpData* sdp = host ? host->sdpData() : nullptr;
    if (!sdp) return;
    sdp->setupStr(nExpr);
    const int total = nVar + nExpr;
    SwappedMarks swapped(this);
    Block<int> cmemo(total);
    Block<int> dmemo(total);
    // The degree treats fixed variables as constants and the constant part does not, so each needs
    // its own constancy memo; a shared one would mix the answers of the two rules.
    Block<int> plainMemo(total);
    Block<double> partMemo(1);
    for (int e = 0; e < total; ++e) cmemo[e] = dmemo[e] = plainMemo[e] = -1;
    const int len = sdp->getLenstr();
    for (int i = 0; i < len; ++i) {
        const int p = sdp->getStrOrder(i);
        if (p < 0) continue;
        const int e = nVar + p;
        const bool savedRule = ad_fixed_variable_rule;
        ad_fixed_variable_rule = true;
        const_after(this, e, true, cmemo);
        const int d = degree_after(this, e, true, cmemo, dmemo);
        ad_fixed_variable_rule = savedRule;
        evalOnDemand(e);
        sdp->set_aConst(i, sdpConstantPart(e, plainMemo, partMemo), d);
    }
    sdp->spreadConstants();
}
