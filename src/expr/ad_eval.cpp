// Evaluation on the set-up tape: value serials, lazy (on-demand)
// evaluation, forward closures with the index sort, the gradient structure
// and the gradient values in forward mode.
//
// The closures and the gradient structure are built over all parents, so
// that they never depend on which branch a junction took when they were
// built; only the value passes honour the lazy evaluation marks (a node that
// was not evaluated contributes and receives nothing, its elements are 0.0).
#include <algorithm>
#include <cstring>
#include <functional>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/deep_stack.h"
#include "expr/ef.h"
#include "expr/pgvar.h"
#include "runtime/msg.h"

// Computes function values and first derivatives on a tape whose sons have lower indices than
// their parents. Changing a variable raises valueSerial; node values, local gradients and gradient
// elements keep the serial they were made at and are redone when it differs. Values come from a
// pass over all nodes or, in lazy mode, from a recursion that marks what it reached. evalAllFuncs
// takes one variable at a time through its sorted closure, while evalGradient sweeps back from one
// function. These walks share marks, lists and stamps and must not be interleaved. The variable
// below names the node in evaluation, else it is -1.
int ad_current_node = -1;

namespace {
// Park-Miller minimal standard generator (Schrage's method) of the pivots.
int pivot_seed = 1;
const int kModulus = 2147483647;
const int kMultiplier = 48271;
const int kQuotient = kModulus / kMultiplier;   // 44488
const int kRemainder = kModulus % kMultiplier;  // 3399

// Multiplies the seed by 48271 modulo 2147483647 without leaving the range of a 32-bit int. Seed
// 44488 gives 48271*0 - 3399*1 = -3399, and adding the modulus gives 2147480248. The result stays
// between 1 and 2147483646, because a seed of 0 cannot arise from 1.
int next_pivot_random() {
    int s = kMultiplier * (pivot_seed % kQuotient) - kRemainder * (pivot_seed / kQuotient);
    if (s < 1) s += kModulus;
    pivot_seed = s;
    return s;
}

}  // namespace

// ------------------------------------------------------------ setup hooks

void AD::afterSetupEval() {
    const int total = nVar + nExpr;
    // -1 stands for not computed, so the first request after a setup redoes these results.
    ev.localGradSerial = ev.gradSerial = ev.localHessSerial = ev.hessSerial = -1;
    ev.touched.resize(0);
    // evalOnDemand marks constants too, and an entry enters the list once between two clearings,
    // so variables, nodes and constants together bound its length.
    ev.touched.resize(total + nPGDouble);
    ev.nTouched = 0;
    if (ev.lazy) {
        ev.marks.resize(0);
        ev.marks.resize(total + nPGDouble);
    }
    ad_current_node = -1;
    setupSdpElements();
}

void AD::releaseEvalStructures() {
    const bool lazy = ev.lazy;
    // The stamp counter has to outlive the reset: sortStamp is not part of ev and still holds old
    // stamps, which a counter started afresh would meet again. lazy survives as well although its
    // marks are dropped, so afterSetupEval must run before the next evaluation to allocate them.
    const int stamp = ev.sortStampValue;
    ev = ADEvalData();
    ev.lazy = lazy;
    ev.sortStampValue = stamp;
    gradStructBuilt = false;
    hessStructBuilt = false;
    ngelm = 0;
    nhelm = 0;
}

// ------------------------------------------------------------------ values

void AD::loadVarValues() {
    // The tape works on its own copy of the variable values. A value written straight into a
    // variable object reaches it here, not through setVarValue, which compares with the copy once
    // the data is set.
    for (int i = 0; i < nVar; ++i)
        if (DataIsSet) values[i] = variables[i]->value;
    ++valueSerial;
}

// Returns 1 if the value changed and 0 if it was x already; in that case the serial stays and
// computed results remain valid. NaN is unequal to itself, so setting it counts as a change even
// when repeated.
int AD::setVarValue(int i, double x) {
    if (!DataIsSet) {
        if (variables[i]->value == x) return 0;
        variables[i]->value = x;
        ++valueSerial;
        return 1;
    }
    if (values[i] == x) return 0;
    ++valueSerial;
    values[i] = x;
    variables[i]->value = x;
    return 1;
}

void AD::bumpValueSerial() { ++valueSerial; }

void AD::startLazy() {
    ev.lazy = true;
    ev.marks.resize(0);
    ev.marks.resize(nVar + nExpr + nPGDouble);
    ev.nTouched = 0;
    // The node values were computed without marks: the next evaluation of
    // all nodes must set them.
    valuesSerial = -1;
}

// Marks are 1.0 exactly at the entries of the touched list.
void AD::clearTouchedMarks() {
    for (int t = 0; t < ev.nTouched; ++t) ev.marks[ev.touched[t]] = 0;
    ev.nTouched = 0;
}

void AD::clearEvalMarks() {
    // Sweeps the whole array instead of following the touched list, so the marks end up 0 whatever
    // that list says.
    ev.nTouched = 0;
    if (ev.lazy) {
        const int64_t n = ev.marks.capacity;
        for (int64_t i = 0; i < n; ++i) ev.marks[i] = 0;
        // The marks no longer tell the active nodes.
        valuesSerial = -1;
    }
}

void AD::resetNodeValues() {
    clearEvalMarks();
    ad_current_node = -1;
}

// Returns the value of entry v after evaluating what it needs below it. The mark is set on entry,
// so a node shared by several parents is computed once until the marks are cleared. The caller
// must clear marks left from an older serial first, or stale values are returned. Variables and
// constants are marked too, which evalGradient relies on to tell the reached sons.
double AD::evalOnDemand(int v) {
    if (ev.marks[v] == 1) return values[v];
    ev.marks[v] = 1;
    ev.touched[ev.nTouched++] = v;
    if (v < nVar || v >= nVar + nExpr) return values[v];
    const int node = v - nVar;
    const int n = rec.nSons[v];
    int* idx = rec.sonIndex[v];
    const int* typ = rec.sonType[node];
    // In this mode the graph sons are all evaluated; otherwise the operator names the operands it
    // needs, so that an untaken branch is left alone.
    if (wcsp_mode) {
        for (int k = 0; k < rec.nNonConst[v]; ++k)
            if (graph_son(typ[k]) && ev.marks[idx[k]] != 1)
                deep_call([&]() { return evalOnDemand(idx[k]); });
    } else {
        int count = 0;
        int* list = nullptr;
        rec.ef[node]->operandsToEvaluate(this, n, idx, rec.sonCoef[v], count, list, rec.sonPos[v]);
        // The types run parallel to idx, so they can be tested just when the operator handed back
        // idx itself. A list of its own is checked for negative entries instead and is deleted
        // here.
        if (list == idx) {
            for (int k = 0; k < count; ++k)
                if (graph_son(typ[k]) && ev.marks[idx[k]] != 1)
                    deep_call([&]() { return evalOnDemand(idx[k]); });
        } else {
            for (int k = 0; k < count; ++k)
                if (list[k] >= 0 && ev.marks[list[k]] != 1) deep_call([&]() { return evalOnDemand(list[k]); });
            delete[] list;
        }
    }
    if (ev.saveOld) ev.saveOld[v] = values[v];
    // Set after the sons are done, because a nested call that evaluates a node ends by putting
    // this back to -1.
    ad_current_node = v;
    values[v] = rec.ef[node]->ADeval(n, rec.sonPos[v], idx, rec.sonCoef[v], values.data, argWork.data);
    ad_current_node = -1;
    return values[v];
}

void AD::evalAllNodes() {
    const int total = nVar + nExpr;
    if (!ev.lazy) {
        // Ascending order is enough here, since a node's sons come before it on the tape.
        for (int u = nVar; u < total; ++u) {
            ad_current_node = u;
            values[u] = rec.ef[u - nVar]->ADeval(rec.nSons[u], rec.sonPos[u], rec.sonIndex[u], rec.sonCoef[u],
                                                 values.data, argWork.data);
        }
        ad_current_node = -1;
    } else {
        // The marks are cleared before the roots are evaluated but not after: until the next
        // change they tell which nodes are active, and the gradient passes read them. Nodes shared
        // by several roots are computed once.
        clearTouchedMarks();
        for (int f = nFunc - 1; f >= 0; --f) evalOnDemand(rootIndex(f));
    }
    ADSdpData* sdp = host ? host->sdpData() : nullptr;
    if (sdp) sdp->evalElements(values.data + nVar);
    valuesSerial = valueSerial;
}

void AD::ensureFreshValues() {
    if (valuesSerial != valueSerial) evalAllNodes();
}

void AD::updateFuncValues() { ensureFreshValues(); }

// Evaluates f alone and leaves lazy mode switched on. valuesSerial is not advanced, because the
// other nodes may still be stale, so a second call at the same serial computes again unless all
// nodes were evaluated meanwhile.
double AD::evalFunction(int f) {
    if (!ev.lazy) startLazy();
    const int r = rootIndex(f);
    if (valuesSerial == valueSerial) return values[r];
    // Marks left by an evaluation at an older serial would hand out stale values.
    clearTouchedMarks();
    double v = evalOnDemand(r);
    clearTouchedMarks();
    return v;
}

// Evaluates f through a node list prepared by the caller, without marks or recursion. The list has
// to contain what f depends on, sons before parents, as unified indices of nodes; nothing here
// checks this.
double AD::evalFunctionInOrder(int f, const int* nodes, int count) {
    if (!ev.lazy) startLazy();
    const int r = rootIndex(f);
    if (valuesSerial == valueSerial) return values[r];
    clearTouchedMarks();
    for (int k = 0; k < count; ++k) {
        const int v = nodes[k];
        if (ev.saveOld) ev.saveOld[v] = values[v];
        ad_current_node = v;
        values[v] = rec.ef[v - nVar]->ADeval(rec.nSons[v], rec.sonPos[v], rec.sonIndex[v], rec.sonCoef[v], values.data,
                                             argWork.data);
        ad_current_node = -1;
    }
    return values[r];
}

// Reads the stored value without evaluating, so updateFuncValues has to come first after a change.
double AD::getFuncVal(int f) { return values[rootIndex(f)]; }

double AD::evalSetUpEntry(int i) {
    if (!ev.lazy) {
        ensureFreshValues();
        return values[i];
    }
    // An equal serial is not enough in lazy mode: an entry on an untaken branch has no mark and
    // must be computed now.
    if (valuesSerial == valueSerial && ev.marks[i] == 1) return values[i];
    if (valuesSerial != valueSerial) clearTouchedMarks();
    // Entries marked by the last evaluation of all nodes keep their marks.
    const int keep = ev.nTouched;
    double v = evalOnDemand(i);
    // Takes back just the marks this call added. With keep 10 and three new entries, places 10 to
    // 12 are cleared and the active set of the full evaluation stays intact.
    for (int t = keep; t < ev.nTouched; ++t) ev.marks[ev.touched[t]] = 0;
    ev.nTouched = keep;
    return v;
}

// ------------------------------------------------------------- index sort

void AD::quicksortRange(bool descending, int* a, int lo, int hi) {
    // Partitions around a random pivot, recurses into the left part and loops on the right one. A
    // range of one entry or none is left as it is.
    while (lo < hi) {
        const int span = hi - lo + 1;
        const int s = next_pivot_random();
        // Maps s to an offset from 0 to span - 1. For span 3 the divisor is 2147483646/3 + 1 =
        // 715827883, and even the largest s, 2147483646, gives 2; the added 1 keeps it from
        // reaching 3.
        const int p = lo + s / ((kModulus - 1) / span + 1);
        int t = a[lo];
        a[lo] = a[p];
        a[p] = t;
        const int pivot = a[lo];
        int m = lo;
        for (int i = lo + 1; i <= hi; ++i) {
            if (descending ? a[i] > pivot : a[i] < pivot) {
                ++m;
                t = a[m];
                a[m] = a[i];
                a[i] = t;
            }
        }
        t = a[lo];
        a[lo] = a[m];
        a[m] = t;
        quicksortRange(descending, a, lo, m - 1);
        lo = m + 1;
    }
}

void AD::sortIndices(bool descending, int n, int* list) {
    if (n <= 1) return;
    const int total = nVar + nExpr;
    // A list longer than a third of the tape is sorted by sweeping the tape: with total 10, four
    // entries take the sweep and three do not. The entries must be distinct, because the sweep
    // writes a stamped index once however often it was listed.
    bool inTape = n > total / 3;
    // The stamp sweep only knows the variables and nodes.
    for (int k = 0; k < n && inTape; ++k)
        if (list[k] < 0 || list[k] >= total) inTape = false;
    if (!inTape) {
        // Plain ints: any sort gives the same list, and the short lists of
        // one function's closure are sorted far faster without drawing a
        // random pivot per partition.
        if (descending)
            std::sort(list, list + n, std::greater<int>());
        else
            std::sort(list, list + n);
        return;
    }
    ensureWalkVectors();
    const int stamp = ++ev.sortStampValue;
    for (int k = 0; k < n; ++k) sortStamp[list[k]] = stamp;
    int w = 0;
    if (descending) {
        for (int e = total - 1; e >= 0 && w < n; --e)
            if (sortStamp[e] == stamp) list[w++] = e;
    } else {
        for (int e = 0; e < total && w < n; ++e)
            if (sortStamp[e] == stamp) list[w++] = e;
    }
}

// --------------------------------------------------------------- closures

// Entries of the unified index that the closure caches may hold together.
long long ad_closure_cache_entries = -1;

// A setting of 0 or more is used as it stands, and 0 keeps no closures. Otherwise the limit is 16
// entries per variable and node, but at least 4194304: a total of 100000 gets 4194304, a total of
// 1000000 gets 16000000.
std::int64_t AD::closureCacheLimit() const {
    if (ad_closure_cache_entries >= 0) return ad_closure_cache_entries;
    const std::int64_t total = nVar + nExpr;
    const std::int64_t floor = std::int64_t(1) << 22;
    return 16 * total > floor ? 16 * total : floor;
}

// Leaves in ev.fwdList the entries that depend on variable j, with j first and ascending, and so
// with sons before parents. Roots have the highest indices and form the last forwardRoots entries:
// with nVar 3, nExpr 5 and nFunc 2, the list 0, 4, 6, 7 ends in two roots. fwdList points into the
// cache or into forwardList, so the next call may replace what it shows.
void AD::forwardClosure(int j, bool setMarks) {
    ensureParents();
    if (ev.fwdCached) {
        const std::int64_t b = ev.fwdStart[j];
        const int len = static_cast<int>(ev.fwdStart[j + 1] - b);
        ev.fwdList = ev.fwdCache.data + b;
        ev.forwardLen = len;
        ev.forwardRoots = ev.fwdRoots[j];
        if (setMarks)
            for (int t = 0; t < len; ++t) forwardMarks[ev.fwdList[t]] = j;
        return;
    }
    const int firstRoot = nVar + nExpr - nFunc;
    int* list = forwardList.data;
    int* mark = forwardMarks.data;
    int len = 1;
    int roots = 0;
    list[0] = j;
    mark[j] = j;
    for (int head = 0; head < len; ++head) {
        const int v = list[head];
        const int* par = parentIndex.data + parentStart[v];
        const int np = parentStart[v + 1] - parentStart[v];
        for (int q = 0; q < np; ++q) {
            const int p = par[q];
            // The marks must not hold j from an earlier walk, or parents would be missed; the
            // callers set them to -1 before a round over the variables.
            if (mark[p] == j) continue;
            mark[p] = j;
            list[len++] = p;
            if (p >= firstRoot) ++roots;
        }
    }
    sortIndices(false, len, list);
    ev.fwdList = list;
    ev.forwardLen = len;
    ev.forwardRoots = roots;
}

// --------------------------------------------------------------- gradients

void AD::computeLocalGradients() {
    const int total = nVar + nExpr;
    for (int u = nVar; u < total; ++u) {
        // Skipped nodes keep old numbers in lg. That does no harm, because gradientValues passes
        // over the same unmarked nodes.
        if (ev.lazy && ev.marks[u] == 0) continue;
        rec.ef[u - nVar]->ADgrad(rec.nSons[u], rec.sonPos[u], rec.sonIndex[u], rec.sonCoef[u], u, values.data,
                                 ev.lg.data + ev.lgStart[u], argWork.data, ev.work2.data);
    }
    ev.localGradSerial = valueSerial;
}

void AD::buildGradStructure() {
    ensureParents();
    const int total = nVar + nExpr;
    ev.lgStart.resizeUninit(total + 1);
    int64_t off = 0;
    for (int u = 0; u < total; ++u) {
        // The partials of node u fill nSons[u] places from here on. Son counts 0, 0, 2, 3 give the
        // starts 0, 0, 0, 2 and the total 5.
        ev.lgStart[u] = off;
        off += rec.nSons[u];
    }
    ev.lgStart[total] = off;
    ev.lg.resize(0);
    ev.lg.resize(off);
    ev.pairPos.resize(maxNonConst);
    ev.pairIdx.resize(maxNonConst);
    ev.work2.resize(0);
    ev.work2.resize(maxSons);
    ev.tangent.resize(0);
    ev.tangent.resize(total);
    ev.localGradSerial = -1;
    // One clearing serves the whole loop below, because the closure of each variable marks with
    // its own index.
    for (int e = 0; e < total; ++e) forwardMarks[e] = -1;

    ngelm = 0;
    const int firstRoot = nVar + nExpr - nFunc;
    // The sorted closures are kept for the value passes while they fit.
    ev.fwdCached = false;
    bool caching = true;
    const std::int64_t limit = closureCacheLimit();
    std::int64_t cached = 0;
    ev.fwdStart.resize(0);
    ev.fwdStart.resize(nVar + 1);
    ev.fwdRoots.resize(0);
    ev.fwdRoots.resize(nVar > 0 ? nVar : 1);
    for (int j = 0; j < nVar; ++j) {
        forwardClosure(j);
        const int len = ev.forwardLen;
        const int roots = ev.forwardRoots;
        ev.gradFunc.grow(ngelm + roots);
        ev.gradVar.grow(ngelm + roots);
        // Elements are listed by variable and, within it, by ascending function; gradientValues
        // steps through them in this order. forwardList can be read directly because fwdCached is
        // false during the build.
        for (int t = len - roots; t < len; ++t) {
            ev.gradFunc[ngelm] = forwardList[t] - firstRoot;
            ev.gradVar[ngelm] = j;
            ++ngelm;
        }
        if (caching && cached + len <= limit) {
            ev.fwdCache.grow(cached + len);
            for (int t = 0; t < len; ++t) ev.fwdCache[cached + t] = forwardList[t];
            ev.fwdStart[j] = cached;
            ev.fwdRoots[j] = roots;
            cached += len;
        } else if (caching) {
            // Caching is all or nothing: fwdCached speaks for the whole set of variables, so the
            // first closure that does not fit drops those already kept.
            caching = false;
            ev.fwdCache.resize(0);
        }
    }
    if (caching) {
        ev.fwdStart[nVar] = cached;
        ev.fwdCached = true;
    }
    // The lists grew by doubling; they keep exactly what they hold.
    ev.gradFunc.resize(ngelm);
    ev.gradVar.resize(ngelm);
    if (caching) ev.fwdCache.resize(cached);
    ev.gradVal.resize(0);
    ev.gradVal.resize(ngelm);
    ev.gradSerial = -1;
    gradStructBuilt = true;
}

int AD::getNumGradElems() {
    if (!gradStructBuilt) buildGradStructure();
    return ngelm;
}

bool AD::gradPattern(std::vector<int>& funcs, std::vector<int>& vars) {
    // Lists the same pairs as the gradient structure, in the same order, without building it. On
    // false, funcs and vars are untouched and the caller has to go another way; this happens when
    // the structure exists, the data is not set or the walk gets too long.
    if (gradStructBuilt || !DataIsSet) return false;
    const int total = nVar + nExpr;
    const int firstRoot = total - nFunc;
    std::int64_t links = 0;
    for (int u = nVar; u < total; ++u) links += rec.nNonConst[u];
    // In a tape whose rows share no nodes every link is walked once.
    const std::int64_t budget = 4 * links + total + 64;
    std::int64_t walked = 0;
    Block<int> stamp;
    stamp.resizeUninit(total);
    for (int e = 0; e < total; ++e) stamp[e] = -1;
    Block<int> stack;
    stack.resizeUninit(nExpr > 0 ? nExpr : 1);
    // Variables of each root in root order: (root, variable) pairs.
    Block<int> pairRoot, pairVar;
    std::int64_t nPairs = 0;
    Block<int> perVar;
    perVar.resize(nVar + 1);
    for (int r = firstRoot; r < total; ++r) {
        int top = 0;
        stack[top++] = r;
        // The root's own index serves as its stamp, so the array need not be cleared between
        // roots.
        stamp[r] = r;
        while (top > 0) {
            const int u = stack[--top];
            const int* idx = rec.sonIndex[u];
            const int* typ = rec.sonType[u - nVar];
            const int n = rec.nNonConst[u];
            walked += n;
            for (int k = 0; k < n; ++k) {
                if (!graph_son(typ[k])) continue;
                const int v = idx[k];
                if (stamp[v] == r) continue;
                stamp[v] = r;
                if (v >= nVar) {
                    stack[top++] = v;
                    continue;
                }
                // One test covers both lists, as they grow by the same requests.
                if (nPairs == pairRoot.capacity) {
                    pairRoot.grow(nPairs < 1024 ? 1024 : nPairs + 1);
                    pairVar.grow(nPairs < 1024 ? 1024 : nPairs + 1);
                }
                pairRoot[nPairs] = r - firstRoot;
                pairVar[nPairs] = v;
                ++nPairs;
                // Counted one place further on, so that the running sum turns counts into starts:
                // two pairs for variable 0 and one for variable 1 give 0, 2, 1 and then 0, 2, 3,
                // where variable 1 starts at place 2.
                ++perVar[v + 1];
            }
        }
        if (walked > budget) return false;
    }
    // The walk's arrays go before the lists are made.
    stamp = Block<int>();
    stack = Block<int>();
    // Stable counting sort by variable: each variable's roots stay ascending.
    for (int j = 0; j < nVar; ++j) perVar[j + 1] += perVar[j];
    funcs.resize(static_cast<size_t>(nPairs));
    vars.resize(static_cast<size_t>(nPairs));
    for (std::int64_t p = 0; p < nPairs; ++p) {
        const int j = pairVar[p];
        const int at = perVar[j]++;
        funcs[at] = pairRoot[p];
        vars[at] = j;
    }
    return true;
}

void AD::releaseGradStructure() {
    // Does nothing while the Hessian structure exists. The parent lists go as well, and with
    // parentsBuilt false ensureParents has to make them again before the next walk upwards.
    if (!gradStructBuilt || hessStructBuilt) return;
    ev.lgStart = Block<std::int64_t>();
    ev.lg = Block<double>();
    ev.pairPos = Block<int>();
    ev.pairIdx = Block<int>();
    ev.work2 = Block<double>();
    ev.tangent = Block<double>();
    ev.fwdCache = Block<int>();
    ev.fwdStart = Block<std::int64_t>();
    ev.fwdRoots = Block<int>();
    ev.fwdCached = false;
    ev.fwdList = nullptr;
    ev.forwardLen = 0;
    ev.forwardRoots = 0;
    ev.gradFunc = Block<int>();
    ev.gradVar = Block<int>();
    ev.gradVal = Block<double>();
    ev.localGradSerial = -1;
    ev.gradSerial = -1;
    ngelm = 0;
    gradStructBuilt = false;
    parentStart = Block<int>();
    parentIndex = Block<int>();
    parentSonPos = Block<int>();
    forwardList = Block<int>();
    forwardMarks = Block<int>();
    parentsBuilt = false;
}

void AD::releaseDegreeMemos() {
    for (int r = 0; r < 2; ++r) {
        ev.constMemo[r] = Block<int>();
        ev.degreeMemo[r] = Block<int>();
    }
}

// Builds the structure if needed but computes no values: value is what the last evalAllFuncs
// stored. e must lie between 0 and ngelm - 1.
void AD::getGradElem(int e, int& f, int& j, double& value) {
    if (!gradStructBuilt) buildGradStructure();
    f = ev.gradFunc[e];
    j = ev.gradVar[e];
    value = ev.gradVal[e];
}

// Tangents of the forward list of j, then the values of j's elements (the
// reached roots, in the order the structure listed them).
void AD::gradientValues(int j, int& cursor) {
    // Works on the list that forwardClosure left for this same j, so the two calls belong
    // together.
    ensureParents();
    const int len = ev.forwardLen;
    const int* list = ev.fwdList;
    double* tan = ev.tangent.data;
    const bool lazy = ev.lazy;
    const unsigned char* marks = ev.marks.data;
    for (int t = 0; t < len; ++t) tan[list[t]] = 0.0;
    tan[j] = 1.0;
    // Ascending order means that tan[v] has received its last contribution before it is passed on
    // to the parents.
    for (int t = 0; t < len; ++t) {
        const int v = list[t];
        const double tv = tan[v];
        if (tv == 0.0) continue;
        // j is exempt because a variable may be unmarked; its parents are still tested one by one.
        if (lazy && v != j && marks[v] == 0) continue;
        const int b = parentStart[v];
        const int np = parentStart[v + 1] - b;
        for (int q = 0; q < np; ++q) {
            const int p = parentIndex[b + q];
            if (lazy && marks[p] == 0) continue;
            // A parent using v twice is listed once per son place, and both shares add up: for x*x
            // at x = 3 the two partials are 3 each and the tangent becomes 6.
            tan[p] += ev.lg[ev.lgStart[p] + parentSonPos[b + q]] * tv;
        }
    }
    const int firstRoot = nVar + nExpr - nFunc;
    // cursor runs on from one variable to the next, so the variables have to be taken in ascending
    // order, as the structure listed them.
    for (int t = len - ev.forwardRoots; t < len && cursor < ngelm && ev.gradVar[cursor] == j; ++t) {
        const int r = list[t];
        ev.gradVal[cursor] = (ev.gradFunc[cursor] == r - firstRoot) ? tan[r] : 0.0;
        ++cursor;
    }
    ADSdpData* sdp = host ? host->sdpData() : nullptr;
    if (sdp)
        for (int t = 0; t < len; ++t)
            if (list[t] != j) sdp->addXhTerms(nVar, j, list[t], tan[list[t]]);
}

void AD::evalAllFuncs() {
    if (!gradStructBuilt) buildGradStructure();
    if (ev.gradSerial == valueSerial) return;
    // The order matters: local gradients are taken at the node values, and the tangents are built
    // from the local gradients.
    ensureFreshValues();
    if (ev.localGradSerial != valueSerial) computeLocalGradients();
    // Building a closure compares the marks with j; kept closures need none.
    if (!ev.fwdCached) {
        const int total = nVar + nExpr;
        for (int e = 0; e < total; ++e) forwardMarks[e] = -1;
    }
    ADSdpData* sdp = host ? host->sdpData() : nullptr;
    if (sdp) sdp->initEvalWork(0);
    int cursor = 0;
    for (int j = 0; j < nVar; ++j) {
        forwardClosure(j, false);
        gradientValues(j, cursor);
    }
    ev.gradSerial = valueSerial;
    if (sdp) sdp->storeXh(0);
}

// The value of function f and the gradient of its tape part, by a reverse
// sweep over the entries its evaluation reached.
const double* AD::evalGradient(int f) {
    ensureWalkVectors();
    // The returned array belongs to ev and is overwritten by the next call. Variables without a
    // share in the gradient read 0.0, and linear or quadratic terms held outside the tape are not
    // included.
    const int dim = nVar + nFunc;
    if (ev.denseGrad.capacity < dim) {
        ev.denseGrad.resize(0);
        ev.denseGrad.resize(dim);
        ev.denseSet.resize(0);
        ev.denseSet.resize(nVar > 0 ? nVar : 1);
        ev.nDenseSet = 0;
    }
    // Undoes just the entries the previous call filled, which is cheaper than clearing the whole
    // array for a function of few variables.
    for (int k = 0; k < ev.nDenseSet; ++k) ev.denseGrad[ev.denseSet[k]] = 0.0;
    ev.nDenseSet = 0;
    if (!ev.lazy) startLazy();
    const int total = nVar + nExpr;
    if (ev.tangent.capacity < total) {
        ev.tangent.resize(0);
        ev.tangent.resize(total);
    }
    if (ev.gradWork.capacity < 2 * maxSons) {
        ev.gradWork.resize(0);
        ev.gradWork.resize(2 * maxSons);
    }

    const int r = rootIndex(f);
    const bool fresh = valuesSerial != valueSerial;
    if (fresh) clearTouchedMarks();
    const int keep = ev.nTouched;
    evalOnDemand(r);

    // The entries below r that the evaluation reached, parents first.
    const int tag = -2 - f;
    // The tag is -2 for function 0 and -5 for function 3, so it differs from the idle mark -1 and
    // from marks of 0 or more.
    int len = 0;
    reverseList[len++] = r;
    reverseMarks[r] = tag;
    for (int head = 0; head < len; ++head) {
        const int u = reverseList[head];
        if (u < nVar) continue;
        const int* idx = rec.sonIndex[u];
        const int* typ = rec.sonType[u - nVar];
        for (int k = 0; k < rec.nNonConst[u]; ++k) {
            const int s = idx[k];
            if (!graph_son(typ[k]) || reverseMarks[s] == tag || ev.marks[s] != 1) continue;
            reverseMarks[s] = tag;
            reverseList[len++] = s;
        }
    }
    // Descending order puts parents before sons, so adj[u] is complete when u is reached. For x*y
    // at x = 2, y = 5 the root starts with 1 and passes 5 to x and 2 to y.
    sortIndices(true, len, reverseList.data);
    double* adj = ev.tangent.data;
    for (int t = 0; t < len; ++t) adj[reverseList[t]] = 0.0;
    adj[r] = 1.0;
    // Own local gradients when the structure's are not current.
    double* g = ev.gradWork.data;
    double* gwork = ev.gradWork.data + maxSons;
    const bool useStored = gradStructBuilt && ev.localGradSerial == valueSerial;
    for (int t = 0; t < len; ++t) {
        const int u = reverseList[t];
        // Reset before the early exits below, so that no entry of the list keeps its tag.
        reverseMarks[u] = -1;
        if (u < nVar) {
            if (adj[u] != 0.0) {
                ev.denseGrad[u] = adj[u];
                ev.denseSet[ev.nDenseSet++] = u;
            }
            continue;
        }
        const double a = adj[u];
        if (a == 0.0) continue;
        const double* gu;
        if (useStored) {
            gu = ev.lg.data + ev.lgStart[u];
        } else {
            // The first half of gradWork receives the partials and the second half is scratch
            // space, hence its length of twice maxSons.
            rec.ef[u - nVar]->ADgrad(rec.nSons[u], rec.sonPos[u], rec.sonIndex[u], rec.sonCoef[u], u, values.data,
                                     g, argWork.data, gwork);
            gu = g;
        }
        const int* idx = rec.sonIndex[u];
        const int* typ = rec.sonType[u - nVar];
        for (int k = 0; k < rec.nNonConst[u]; ++k)
            if (graph_son(typ[k]) && ev.marks[idx[k]] == 1) adj[idx[k]] += gu[k] * a;
    }
    // If the values were current on entry, the marks of the full evaluation survive; otherwise
    // keep is 0 and the marks set here all go.
    for (int t = keep; t < ev.nTouched; ++t) ev.marks[ev.touched[t]] = 0;
    ev.nTouched = keep;
    return ev.denseGrad.data;
}
