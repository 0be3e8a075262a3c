/*
 * Turns the current System into the tables of a weighted-CSP search and supplies the row packing
 * they rest on. The translation gives the functions roles, fixes binaries by their bounds, joins
 * the members of a value group into one variable whose value picks a member, and numbers the
 * possible values as slots. Linear coefficients are then spread over these slots and packed into
 * compressed rows. Results go both to the caller's WcspProblem and to the shared WcspBuild, which
 * also holds the inputs of the constraints' preprocessing until they are released.
 */
#include "wcsp/wcsp_translate.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "expr/ad.h"
#include "expr/pgvar.h"
#include "kelvo/kelvo_prm.h"
#include "model/problem_facts.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "wcsp/wcsp_nonlinear.h"
#include "wcsp/wcsp_tables.h"

namespace {

// Function bound kinds.
constexpr int kLower = 0, kUpper = 1, kRange = 2, kEqual = 3, kFree = 4, kMin = 5, kMax = 6, kAllDiff = 7,
              kValueGroup = 8;
// Roles of a function.
constexpr int kNotTranslated = -1, kGroupRow = -2, kAllDiffRow = -3;

// Has one entry per engine node as of the last resetLocalMap, so it must be reset again once the
// graph has grown.
std::vector<int> g_localMap;

// Default stream formatting keeps six significant digits: 0.25 gives "0.25", but 1234567 gives
// "1.23457e+06". Good enough for messages, not for reading a value back.
std::string number_text(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// A null name turns into an empty string, because building a std::string from a null pointer is
// undefined.
std::string var_name(const System* m, int x) {
    const char* n = m->getVarName(x);
    return n ? n : "";
}

std::string func_name(const System* m, int f) {
    const char* n = m->getFuncName(f);
    return n ? n : "";
}

void impossible(const char* text) {
    MsgStream << text;
    fatal_exit();
}

// Fixed states of binaries.
constexpr int kFreeState = 0, kFixed0 = 1, kFixed1 = 2;

// The domain values of x in declaration order; empty without a domain.
bool domain_values(System* m, int x, std::vector<double>& values) {
    int count = 0;
    if (m->getVarDomain(x, &count) == 0) return false;
    // The caller reuses one vector for successive variables, so the values of the previous one
    // must go first.
    values.clear();
    PGVar* v = m->getVarPGVar(x);
    const int* table = v ? v->getDomainTable() : nullptr;
    // Without a table the values are the indexes themselves: a count of 3 gives 0, 1, 2.
    for (int k = 0; k < count; ++k) values.push_back(table ? static_cast<double>(table[k]) : static_cast<double>(k));
    return true;
}

}  // namespace

int wcsp_bound_kind(const Bound* b) {
    const ModelSeams& s = model_seams();
    return b && s.bound_kind ? s.bound_kind(b) : kFree;
}

void wcsp_bound_limits(const Bound* b, double* lower, double* upper) {
    *lower = -std::numeric_limits<double>::infinity();
    *upper = std::numeric_limits<double>::infinity();
    const ModelSeams& s = model_seams();
    if (b && s.bound_limits) s.bound_limits(b, lower, upper);
}

std::vector<int>& wcsp_local_map() { return g_localMap; }

void wcsp_release_preprocess_data() {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity. The
    // map and the nonlinear forms are released even when there is no build.
    std::vector<int>().swap(g_localMap);
    wcsp_nonlinear_release_forms();
    WcspBuild* b = wcsp_build();
    if (!b) return;
    // Read only while the constraints build their own data.
    std::vector<double>().swap(b->constantTerm);
    std::vector<int>().swap(b->slotCoefStart);
    std::vector<int>().swap(b->slotCoefSlot);
    std::vector<double>().swap(b->slotCoefValue);
    std::vector<int>().swap(b->quadraticFunctionOf);
    std::vector<int>().swap(b->quadFunc);
    std::vector<int>().swap(b->quadVar1);
    std::vector<int>().swap(b->quadVar2);
    std::vector<double>().swap(b->quadCoef);
}

void resetLocalMap() {
    System* m = current_system();
    const AD* ad = m ? m->ad : nullptr;
    // Variables, expressions and constants share one numbering, so the map needs the sum of the
    // three counts. Without a System or an engine it becomes empty.
    const size_t nodes = ad ? static_cast<size_t>(ad->nVar + ad->nExpr + ad->nPGDouble) : 0;
    g_localMap.assign(nodes, -1);
}

// ------------------------------------------------------------------ packing

void quicksort_keys(int* keys, int lo, int hi, double* vals) {
    // Partitions around the middle key, parked at lo: during the scan keys[lo+1..last] are below
    // the pivot, and the final swap puts the pivot at last. Taking the middle key splits sorted
    // input evenly. Keys equal to the pivot go to its right and their order is not kept, so the
    // vals of equal keys may change places. An empty or one-element range returns at once.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        std::swap(keys[lo], keys[mid]);
        if (vals) std::swap(vals[lo], vals[mid]);
        const int pivot = keys[lo];
        int last = lo;
        for (int i = lo + 1; i <= hi; ++i)
            if (keys[i] < pivot) {
                ++last;
                std::swap(keys[last], keys[i]);
                if (vals) std::swap(vals[last], vals[i]);
            }
        std::swap(keys[lo], keys[last]);
        if (vals) std::swap(vals[lo], vals[last]);
        // The smaller side recursively keeps the depth logarithmic.
        if (last - lo < hi - last) {
            quicksort_keys(keys, lo, last - 1, vals);
            lo = last + 1;
        } else {
            quicksort_keys(keys, last + 1, hi, vals);
            hi = last - 1;
        }
    }
}

void pack_triplets(int keepDuplicates, int r, int t, const int* rows, const int* cols, const double* vals,
                   int* count, int* rowStart, int* colsOut, double* valsOut) {
    // Counting sort by row, done inside rowStart. For rows {1,0,1} and r = 2 the counts are
    // {1,2,0}, the running sums {1,3,3}, and the backward placement lowers them to the row starts
    // {0,1,3}. The last entry is never counted or lowered, so it stays at t and closes the last
    // row.
    for (int i = 0; i <= r; ++i) rowStart[i] = 0;
    for (int k = 0; k < t; ++k) {
        // Checked before the count, as a bad row would write outside rowStart.
        if (rows[k] < 0 || rows[k] >= r) {
            MsgStream << " i = " << rows[k] << ", n = " << r << ", impossible \n";
            fatal_exit();
        }
        ++rowStart[rows[k]];
    }
    for (int i = 1; i <= r; ++i) rowStart[i] += rowStart[i - 1];
    // Walking the triplets backwards keeps each row in input order.
    for (int k = t - 1; k >= 0; --k) {
        const int p = --rowStart[rows[k]];
        colsOut[p] = cols[k];
        if (vals && valsOut) valsOut[p] = vals[k];
    }
    if (r == 0) {
        *count = 0;
        return;
    }
    double* v = vals && valsOut ? valsOut : nullptr;
    int out = 0;
    // Sorts and compacts in place. The write position out never passes the read position p, so no
    // unread entry is overwritten. rowStart[i] may be replaced here because first and end were
    // read before, and rowStart[i + 1] still holds its old value for the next round.
    for (int i = 0; i < r; ++i) {
        const int first = rowStart[i], end = rowStart[i + 1];
        if (end - first > 1) quicksort_keys(colsOut, first, end - 1, v);
        rowStart[i] = out;
        const int rowFirst = out;
        for (int p = first; p < end; ++p) {
            // Sorting made equal columns neighbours, so comparing with the last written one is
            // enough. The rowFirst test stops a merge with the previous row: columns {5,5} with
            // values {1,3} become one 5 with value 4, while a 5 ending the row before stays
            // separate.
            if (!keepDuplicates && out > rowFirst && colsOut[out - 1] == colsOut[p]) {
                if (v) v[out - 1] += v[p];
                continue;
            }
            colsOut[out] = colsOut[p];
            if (v) v[out] = v[p];
            ++out;
        }
    }
    rowStart[r] = out;
    *count = out;
}

void pack_triplets_alloc(int keepDuplicates, int r, int t, const int* rows, const int* cols,
                         const double* vals, int* count, std::vector<int>& rowStart,
                         std::vector<int>& colsOut, std::vector<double>* valsOut) {
    // Sized for the worst case, in which nothing merges, and cut to the real count after packing.
    // When vals or valsOut is null, valsOut is left as it was.
    rowStart.assign(static_cast<size_t>(r) + 1, 0);
    colsOut.assign(static_cast<size_t>(t), 0);
    double* v = nullptr;
    if (vals && valsOut) {
        valsOut->assign(static_cast<size_t>(t), 0.0);
        v = valsOut->data();
    }
    pack_triplets(keepDuplicates, r, t, rows, cols, vals, count, rowStart.data(), colsOut.data(), v);
    colsOut.resize(static_cast<size_t>(*count));
    if (v) valsOut->resize(static_cast<size_t>(*count));
}

void wcsp_pack_into_blocks(int keepDuplicates, int r, int t, const int* rows, const int* cols,
                           const double* vals, int* count, Block<int>& rowStart, Block<int>& colsOut,
                           Block<double>& valsOut) {
    // The blocks are not trimmed afterwards: entries from *count on are leftovers. valsOut is
    // sized even without vals, but then nothing is written to it.
    rowStart.resize(static_cast<std::int64_t>(r) + 1);
    colsOut.resize(t);
    valsOut.resize(t);
    pack_triplets(keepDuplicates, r, t, rows, cols, vals, count, rowStart.data, colsOut.data,
                  vals ? valsOut.data : nullptr);
}

// Kinds 0 to 3 are lower, upper, range and equal; another kind keeps the whole list. The order is
// kept, so the position in the result can serve as the value index. Values {1,3,5} with range
// [2,5] give {3,5}. Equality is exact, without tolerance.
std::vector<double> filter_domain_by_bound(int n, const double* values, int kind, double lower, double upper) {
    std::vector<double> kept;
    for (int k = 0; k < n; ++k) {
        const double v = values[k];
        bool keep = true;
        switch (kind) {
        case 0: keep = v >= lower; break;
        case 1: keep = v <= upper; break;
        case 2: keep = lower <= v && v <= upper; break;
        case 3: keep = v == lower; break;
        default: break;
        }
        if (keep) kept.push_back(v);
    }
    return kept;
}

// t goes into the heading alone; the entries printed are those between the row starts. The number
// after # is the position in the packed arrays, so it runs on from row to row.
void dispPack(const char* title, int r, int t, const int* rowStart, const int* cols, const double* vals) {
    char buf[64];
    MsgStream << "dispPack: " << title << "\n";
    MsgStream << "dispPack: n = " << r << ", nelm= " << t << "\n";
    for (int i = 0; i < r; ++i) {
        std::snprintf(buf, sizeof buf, "row#%3d", i);
        MsgStream << buf;
        for (int p = rowStart[i]; p < rowStart[i + 1]; ++p) {
            std::snprintf(buf, sizeof buf, "%3d(#%3d) ", cols[p], p);
            MsgStream << buf;
            if (vals) {
                std::snprintf(buf, sizeof buf, "%10.3f ", vals[p]);
                MsgStream << buf;
            }
        }
        MsgStream << "\n";
    }
}

// -------------------------------------------------------------- translation

namespace {
int translate(WcspProblem& out);
}

int wcsp_translate_model(WcspProblem& out) {
    // translate may stop halfway with the build and the tables partly filled, so the refusal is
    // cleaned up here, in one place. The subject is copied by value first, so that it outlives the
    // freeing of the globals, and is then written back.
    const int rc = translate(out);
    if (rc != 0) {
        // A refusal leaves no partial tables behind; the subject stays.
        out = WcspProblem();
        std::string subject = wcsp_error_subject();
        wcsp_free_globals();
        wcsp_error_subject_text() = subject;
    }
    return rc;
}

namespace {

int translate(WcspProblem& out) {
    out = WcspProblem();
    System* m = current_system();
    if (!m) return 51;
    // A reference to the shared error text: assigning to it before returning a nonzero code is how
    // a refusal names its subject.
    std::string& subject = wcsp_error_subject_text();

    // 2. Defaults of this solve.
    WcspDefaults& defs = wcsp_defaults();
    const kelvoPrm& prm = g_kelvoPrm;
    defs.objectiveTarget = prm.defaultObjectiveTarget;
    // Zero in a weight parameter means "not given" and keeps the present default; the quadratic
    // weight must even be positive. The target has no such marker and is copied as it is.
    if (prm.defaultObjectiveWeight != 0.0) defs.objectiveWeight = prm.defaultObjectiveWeight;
    if (prm.defaultObjectiveWeight_quad > 0.0) defs.objectiveWeightA = prm.defaultObjectiveWeight_quad;
    if (prm.defaultConstraintWeight != 0.0) defs.constraintWeight = prm.defaultConstraintWeight;
    const int objective = problem_facts().objectiveIndex;
    out.maximize = problem_facts().objectiveSense;

    WcspBuild& b = wcsp_new_build();
    const int F = m->NumFuncs();
    const int X = m->solverVarCount();
    b.F = F;
    b.X = X;

    // 3. Function roles.
    b.functionRole.assign(static_cast<size_t>(F), kNotTranslated);
    std::vector<int> funcKind(static_cast<size_t>(F));
    std::vector<int> groupOfRow(static_cast<size_t>(F), -1);
    std::vector<int> alldiffRows;
    int m_ = 0, v_ = 0;
    // Rows and the objective draw numbers from m_ in function order; the two group kinds get
    // negative roles and count on their own in groupOfRow. Kinds equal, all-different, minimized
    // objective, value group give roles 0, -3, 1, -2, with m_ = 2 and v_ = 1. A free, minimized or
    // maximized function that is not the objective keeps kNotTranslated, and its elements are
    // dropped later.
    for (int f = 0; f < F; ++f) {
        const int kind = wcsp_bound_kind(m->getFuncBound(f));
        funcKind[f] = kind;
        if (kind == kFree || kind == kMin || kind == kMax) {
            if (f == objective) {
                b.objectiveConstraint = m_;
                b.functionRole[f] = m_++;
                b.constraintFunction.push_back(f);
            }
        } else if (kind == kAllDiff) {
            b.functionRole[f] = kAllDiffRow;
            groupOfRow[f] = static_cast<int>(alldiffRows.size());
            alldiffRows.push_back(f);
        } else if (kind == kValueGroup) {
            b.functionRole[f] = kGroupRow;
            groupOfRow[f] = v_++;
        } else {
            b.functionRole[f] = m_++;
            b.constraintFunction.push_back(f);
        }
    }
    const int g_ = static_cast<int>(alldiffRows.size());
    b.m = m_;
    b.g = g_;
    b.v = v_;

    // 4. Fixed states.
    std::vector<int> fixedState(static_cast<size_t>(X), kFreeState);
    std::vector<char> hasDomain(static_cast<size_t>(X), 0);
    // Variables without a domain must be binary (type 2). Their bounds are reduced to a fixed
    // state: a lower limit of 0.5 leaves 1, an upper limit of 0.5 leaves 0. Variables with a
    // domain stay at kFreeState here; their bounds filter the domain in step 7.
    for (int x = 0; x < X; ++x) {
        int count = 0;
        if (m->getVarDomain(x, &count) != 0) {
            hasDomain[x] = 1;
            continue;
        }
        int typeWord = 0;
        double four[4];
        const int type = m->getVarTypeAndBounds(x, &typeWord, four);
        if (type == 0) {
            subject = var_name(m, x);
            return 46;
        }
        if (type != 2) {
            subject = var_name(m, x);
            return 47;
        }
        const Bound* bound = m->getVarBoundRec(x);
        double lo = 0.0, hi = 0.0;
        wcsp_bound_limits(bound, &lo, &hi);
        switch (wcsp_bound_kind(bound)) {
        case 0:
            if (lo > 0) fixedState[x] = kFixed1;
            break;
        case 1:
            if (hi < 1.0) fixedState[x] = kFixed0;
            break;
        case 2:
            if (lo > 0)
                fixedState[x] = kFixed1;
            else if (hi < 1.0)
                fixedState[x] = kFixed0;
            break;
        case 3:
            // An equality can fix a binary at exactly 0 or 1; another value such as 0.5 is refused
            // with 49.
            if (lo == 0.0) {
                fixedState[x] = kFixed0;
            } else if (lo == 1.0) {
                fixedState[x] = kFixed1;
            } else {
                subject = var_name(m, x);
                return 49;
            }
            break;
        default:
            break;
        }
    }

    // Element lists (solver numbers).
    const int nLin = m->getNumLinearElems();
    std::vector<int> linF(static_cast<size_t>(nLin)), linX(static_cast<size_t>(nLin));
    std::vector<double> linA(static_cast<size_t>(nLin));
    // The vectors are empty when there are no elements, so the call is skipped.
    if (nLin > 0) m->getLinearElems(linF.data(), linX.data(), linA.data());
    std::vector<int> grF, grX;
    std::vector<double> grA;
    m->getGradElemList(grF, grX, grA);
    const int nGrad = static_cast<int>(grF.size());
    // The copies above are all the translation and the search read of the
    // gradient structure; the degree memos served the problem facts, the
    // walks' work lists the sweeps. The engine builds each again when a
    // later step asks.
    if (m->ad) {
        m->ad->releaseGradStructure();
        m->ad->releaseDegreeMemos();
        m->ad->releaseWalkVectors();
    }

    // 5. Value groups.
    std::vector<int> pairGroup, pairVar;
    // Membership of a value group is read from the gradient list alone; coefficients play no part.
    // A negative variable number marks a constant element and is no member.
    for (int e = 0; e < nGrad; ++e) {
        const int f = grF[e];
        if (f < 0 || f >= F || b.functionRole[f] != kGroupRow || grX[e] < 0) continue;
        pairGroup.push_back(groupOfRow[f]);
        pairVar.push_back(grX[e]);
    }
    // Finds the member fixed at 1 in each group, which has to be known before the other members
    // are judged. A second, different one is refused with 50; the same variable listed twice
    // passes.
    std::vector<int> groupFixed(static_cast<size_t>(v_), -1);
    for (size_t p = 0; p < pairVar.size(); ++p) {
        const int x = pairVar[p], k = pairGroup[p];
        if (fixedState[x] != kFixed1 || groupFixed[k] == x) continue;
        if (groupFixed[k] >= 0) {
            subject = var_name(m, groupFixed[k]) + " and " + var_name(m, x);
            return 50;
        }
        groupFixed[k] = x;
    }
    std::vector<int> keptGroup, keptVar;
    // With a member fixed at 1, that one alone is kept and the others become fixed at 0. Otherwise
    // the free members are kept and those fixed at 0 drop out. Dropped members have no groupOf
    // entry unless another group keeps them, so step 7 makes them direct variables with one value.
    for (size_t p = 0; p < pairVar.size(); ++p) {
        const int x = pairVar[p], k = pairGroup[p];
        if (groupFixed[k] >= 0) {
            if (x == groupFixed[k]) {
                keptGroup.push_back(k);
                keptVar.push_back(x);
            } else {
                fixedState[x] = kFixed0;
            }
        } else if (fixedState[x] == kFreeState) {
            keptGroup.push_back(k);
            keptVar.push_back(x);
        }
    }
    int members = 0;
    // Merging duplicates matters here: a member listed twice in one group would otherwise look
    // like a member of two groups below and be refused with 48.
    pack_triplets_alloc(0, v_, static_cast<int>(keptVar.size()), keptGroup.data(), keptVar.data(), nullptr,
                        &members, b.groupMemberStart, b.groupMembers, nullptr);
    std::vector<int> groupOf(static_cast<size_t>(X), -1);
    for (int k = 0; k < v_; ++k) {
        // A group without members would be a variable without values, hence the refusal.
        if (b.groupMemberStart[k] == b.groupMemberStart[k + 1]) {
            subject = std::to_string(k) + "th selection statement";
            return 52;
        }
        for (int p = b.groupMemberStart[k]; p < b.groupMemberStart[k + 1]; ++p) {
            const int x = b.groupMembers[p];
            if (groupOf[x] >= 0) {
                subject = var_name(m, x);
                return 48;
            }
            groupOf[x] = k;
        }
    }

    // 6. Evaluation state.
    b.adValues = m->ad ? m->ad->getX() : nullptr;
    if (m->ad) m->ad->resetNodeValues();
    resetLocalMap();

    // 7. Direct variables.
    b.valueMap.assign(static_cast<size_t>(X), std::vector<double>());
    b.wcspVariableOf.assign(static_cast<size_t>(X), -1);
    b.memberSlot.assign(static_cast<size_t>(X), -1);
    b.pgVarOf.assign(static_cast<size_t>(X), nullptr);
    b.adPositionOf.assign(static_cast<size_t>(X), -1);
    std::vector<double> domain;
    int slots = 0;
    // Direct variables take the WCSP numbers below d, and the groups follow, so w < d later tells
    // the two apart. valueBase[w] is the first slot of w, and value t sits at slot valueBase[w] +
    // t.
    for (int x = 0; x < X; ++x) {
        b.pgVarOf[x] = m->getVarPGVar(x);
        if (b.pgVarOf[x]) b.adPositionOf[x] = b.pgVarOf[x]->adIndex();
        if (!hasDomain[x]) {
            if (groupOf[x] >= 0) continue;
            const int w = b.d++;
            b.wcspVariableOf[x] = w;
            b.modelVariableOf.push_back(x);
            b.valueBase.push_back(slots);
            // A binary takes two slots even when it is fixed; domainMax = 0 then keeps the second
            // one out of use.
            slots += 2;
            if (fixedState[x] == kFreeState) {
                b.domainMax.push_back(1);
                b.valueMap[x] = {0.0, 1.0};
            } else {
                b.domainMax.push_back(0);
                b.valueMap[x] = {fixedState[x] == kFixed1 ? 1.0 : 0.0};
            }
            continue;
        }
        domain_values(m, x, domain);
        const Bound* bound = m->getVarBoundRec(x);
        double lo = 0.0, hi = 0.0;
        wcsp_bound_limits(bound, &lo, &hi);
        // Values outside the bound are removed before numbering, so value indexes refer to the
        // filtered list, which is also what valueMap stores.
        std::vector<double> allowed =
            filter_domain_by_bound(static_cast<int>(domain.size()), domain.data(), wcsp_bound_kind(bound), lo, hi);
        if (allowed.empty()) {
            subject = var_name(m, x) + " 's bound: [" + number_text(lo) + "," + number_text(hi) +
                      "] and domain: {";
            for (size_t k = 0; k < domain.size(); ++k) {
                if (k) subject += ",";
                subject += number_text(domain[k]);
            }
            subject += "} conflicts.";
            return 67;
        }
        // A variable with a domain passes the group step as free, so its membership is caught
        // here, and it ends the run instead of returning a code.
        if (groupOf[x] >= 0) {
            MsgStream << "Error, discreteVariable(" << var_name(m, x).c_str() << ") cannot be value variable\n";
            fatal_exit();
        }
        const int w = b.d++;
        b.wcspVariableOf[x] = w;
        b.modelVariableOf.push_back(x);
        b.valueBase.push_back(slots);
        b.domainMax.push_back(static_cast<int>(allowed.size()) - 1);
        slots += static_cast<int>(allowed.size());
        b.valueMap[x] = std::move(allowed);
    }
    const int d = b.d;
    const int s0 = slots;
    // Value t of group k stands for its t-th kept member, and the member's slot is that value's
    // slot. With one direct binary (s0 = 2) and groups of 3 and 2 members, valueBase becomes
    // {0,2,5,7}, domainMax {1,2,1}, n = 3 and s = 7. The extra last entry closes the final slot
    // range.
    for (int k = 0; k < v_; ++k) {
        b.valueBase.push_back(s0 + b.groupMemberStart[k]);
        b.domainMax.push_back(b.groupMemberStart[k + 1] - b.groupMemberStart[k] - 1);
        for (int p = b.groupMemberStart[k]; p < b.groupMemberStart[k + 1]; ++p) {
            const int x = b.groupMembers[p];
            b.wcspVariableOf[x] = d + k;
            b.memberSlot[x] = s0 + p;
        }
    }
    b.n = d + v_;
    b.s = s0 + members;
    b.valueBase.push_back(b.s);

    // 8. Constraint functions of the groups.
    for (int k = 0; k < g_; ++k) b.constraintFunction.push_back(alldiffRows[k]);

    // 9. Weights.
    out.weight.assign(static_cast<size_t>(m_ + g_), 0.0);
    out.weightA.assign(static_cast<size_t>(m_ + g_), 0.0);
    out.weightB.assign(static_cast<size_t>(m_ + g_), 1.0);
    // Index c runs over the rows first and the all-different groups after them, matching
    // constraintFunction. For the objective, a nonzero quadratic weight replaces the linear part:
    // weightA takes it and weightB drops from 1 to 0.
    for (int c = 0; c < m_ + g_; ++c) {
        const int f = b.constraintFunction[c];
        if (c == b.objectiveConstraint) {
            out.weight[c] = defs.objectiveWeight;
            if (defs.objectiveWeightA == 0.0) {
                out.weightA[c] = 0.0;
                out.weightB[c] = 1.0;
            } else {
                out.weightA[c] = defs.objectiveWeightA;
                out.weightB[c] = 0.0;
            }
            continue;
        }
        double w = wcsp_registered_weight(f);
        // A registered weight of 0 means none was registered, so the default applies with the
        // plain linear shape.
        if (w == 0.0) {
            out.weight[c] = defs.constraintWeight;
            out.weightA[c] = 0.0;
            out.weightB[c] = 1.0;
        } else {
            out.weight[c] = w;
            out.weightA[c] = wcsp_registered_weight_a(f);
            out.weightB[c] = wcsp_registered_weight_b(f);
        }
        w = out.weight[c];
        // Among negative weights just -1 and -2 are accepted. The test also covers the default
        // weight, but not the objective, which has left the loop body already. Refusals are 54 for
        // a row and 53 for a group.
        if (w < 0.0 && w != -1.0 && w != -2.0) {
            subject = func_name(m, f) + " 's weight is " + number_text(w);
            return c < m_ ? 54 : 53;
        }
    }

    // 10. Elements: linear list, then gradient list.
    std::vector<int> cvRow, cvVar;           // constraint variable pairs
    std::vector<int> coRow, coSlot;          // coefficient entries
    std::vector<double> coVal;
    std::vector<int> adRow, adVar;           // all-different pairs
    b.constantTerm.assign(static_cast<size_t>(m_), 0.0);
    // Sends one element to the table its function needs. Constants add to constantTerm,
    // all-different rows collect plain variable pairs, and other rows get a variable pair plus, if
    // linear, slot coefficients.
    auto element = [&](int f, int x, double a, bool fromLinear) {
        if (f < 0 || f >= F) return;
        const int role = b.functionRole[f];
        if (x < 0) {
            if (role >= 0) b.constantTerm[role] += a;
            return;
        }
        if (role == kNotTranslated || role == kGroupRow) return;
        const int w = b.wcspVariableOf[x];
        if (role == kAllDiffRow) {
            if (w >= d) {
                MsgStream << "Error, value variable(num = " << w << ") should not appear in alldiff constraint\n";
                fatal_exit();
            }
            adRow.push_back(groupOfRow[f]);
            adVar.push_back(w);
            return;
        }
        cvRow.push_back(role);
        cvVar.push_back(w);
        // Gradient entries of a function that is not linear tell which variables occur in it, but
        // not a fixed coefficient, so no slot entry is made. Entries from the linear list keep
        // theirs.
        if (m->getFuncKind(f) != 0 && !fromLinear) return;
        // The product with the value is stored, so a choice of value needs a lookup and no
        // multiplication: coefficient 3 on values {1,4} at base 10 puts 3 in slot 10 and 12 in
        // slot 11. Choosing a group member sets it to 1, so its slot holds the coefficient itself.
        if (w < d) {
            const std::vector<double>& map = b.valueMap[x];
            for (int t = 0; t <= b.domainMax[w]; ++t) {
                coRow.push_back(role);
                coSlot.push_back(b.valueBase[w] + t);
                coVal.push_back(a * map[t]);
            }
        } else {
            coRow.push_back(role);
            coSlot.push_back(b.memberSlot[x]);
            coVal.push_back(a);
        }
    };
    for (int e = 0; e < nLin; ++e) element(linF[e], linX[e], linA[e], true);
    for (int e = 0; e < nGrad; ++e) element(grF[e], grX[e], grA[e], false);

    // 11. Quadratic elements.
    b.quadraticFunctionOf.assign(static_cast<size_t>(m_), -1);
    const int nQuad = m->getNumQuadElems();
    b.quadFunc.resize(static_cast<size_t>(nQuad));
    b.quadVar1.resize(static_cast<size_t>(nQuad));
    b.quadVar2.resize(static_cast<size_t>(nQuad));
    b.quadCoef.resize(static_cast<size_t>(nQuad));
    if (nQuad > 0) m->getQuadElems(b.quadFunc.data(), b.quadVar1.data(), b.quadVar2.data(), b.quadCoef.data());
    for (int e = 0; e < nQuad; ++e) {
        const int f = b.quadFunc[e];
        // All-different rows must still have their negative role here: quadraticFunctionOf and
        // constantTerm have m_ entries, and the final numbers m_ + k would index past them. That
        // is why those numbers are assigned at the very end.
        if (f < 0 || f >= F || b.functionRole[f] < 0) continue;
        const int c = b.functionRole[f];
        b.quadraticFunctionOf[c] = f;
        cvRow.push_back(c);
        cvVar.push_back(b.wcspVariableOf[b.quadVar1[e]]);
        if (b.quadVar2[e] != b.quadVar1[e]) {
            cvRow.push_back(c);
            cvVar.push_back(b.wcspVariableOf[b.quadVar2[e]]);
        }
    }

    // 12. Packing.
    int count = 0;
    // Two members of one group in the same row share a WCSP variable, so merging leaves it once in
    // rowVars. Their coefficients lie in different slots and stay apart; a sum is formed when one
    // slot occurs repeatedly, as when a variable is in both element lists.
    pack_triplets_alloc(0, m_, static_cast<int>(cvVar.size()), cvRow.data(), cvVar.data(), nullptr, &count,
                        out.rowStart, out.rowVars, nullptr);
    pack_triplets_alloc(0, m_, static_cast<int>(coSlot.size()), coRow.data(), coSlot.data(), coVal.data(), &count,
                        b.slotCoefStart, b.slotCoefSlot, &b.slotCoefValue);
    pack_triplets_alloc(0, g_, static_cast<int>(adVar.size()), adRow.data(), adVar.data(), nullptr, &count,
                        b.alldiffVarStart, b.alldiffVars, nullptr);
    out.groupStart = b.alldiffVarStart;
    out.groupVars = b.alldiffVars;

    // 13. Model variable of every AD position.
    const int nAd = m->ad ? m->ad->getNVar() : 0;
    b.modelVariableOfAdPosition.assign(static_cast<size_t>(nAd), -1);
    for (int x = 0; x < X; ++x)
        if (b.adPositionOf[x] >= 0 && b.adPositionOf[x] < nAd) b.modelVariableOfAdPosition[b.adPositionOf[x]] = x;

    // 14, 15. Kinds, bounds and the per-constraint tables.
    out.kind.resize(static_cast<size_t>(m_));
    out.boundType.resize(static_cast<size_t>(m_));
    out.lower.resize(static_cast<size_t>(m_));
    out.upper.resize(static_cast<size_t>(m_));
    for (int c = 0; c < m_; ++c) {
        const int f = b.constraintFunction[c];
        out.kind[c] = m->getFuncKind(f) == 0 ? 1 : 2;
        double lo = 0.0, hi = 0.0;
        wcsp_bound_limits(m->getFuncBound(f), &lo, &hi);
        // The default target goes in as the starting value of the lookup. It matters for an
        // objective alone, as the other kinds keep the limits of their bound record.
        double target = defs.objectiveTarget;
        wcsp_first_target(f, &target);
        int type = 0;
        // The type codes differ from the bound kinds: kind 0 (lower) becomes type 2, and kind 3
        // (equal) becomes type 0. A minimized objective is turned into an upper limit at the
        // target, a maximized one into a lower limit.
        switch (funcKind[f]) {
        case kLower: type = 2; break;
        case kUpper: type = 1; break;
        case kRange: type = 3; break;
        case kEqual: type = 0; break;
        case kMin:
            type = 4;
            hi = target;
            break;
        case kMax:
            type = 5;
            lo = target;
            break;
        default:
            impossible("Impossible, Unknown bound\n");
        }
        out.boundType[c] = type;
        out.lower[c] = lo;
        out.upper[c] = hi;
    }
    b.constraintLower = out.lower;
    b.constraintUpper = out.upper;
    b.constraintBoundType = out.boundType;
    b.constraintWeight = out.weight;
    b.constraintWeightA = out.weightA;
    b.constraintWeightB = out.weightB;
    b.constraintKind = out.kind;
    // The groups have no limits, but these tables share the index range m_ + g_ with the weights,
    // so zeros fill the tail. constraintKind keeps m_ entries.
    b.constraintLower.resize(static_cast<size_t>(m_ + g_), 0.0);
    b.constraintUpper.resize(static_cast<size_t>(m_ + g_), 0.0);
    b.constraintBoundType.resize(static_cast<size_t>(m_ + g_), 0);
    // functionValue is sized when the values are taken after the search.
    for (int k = 0; k < g_; ++k) b.functionRole[alldiffRows[k]] = m_ + k;

    out.n = b.n;
    out.largestIndex = b.domainMax;
    out.m = m_;
    out.g = g_;
    return 0;
}

}  // namespace
