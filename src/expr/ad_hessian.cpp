// Second derivatives of the tape parts: start roots, reverse closures, the
// lower-triangle structure of the Lagrangian Hessian, its values by
// forward-over-reverse sweeps (ghAD) and the per-function Hessians.
//
// As for the gradients, the structure is built over all sons whatever the
// lazy marks say; the value sweeps skip the nodes that were not evaluated.
#include <algorithm>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "runtime/msg.h"

// A variable, or a sum whose only non-constant son is a variable alias.
bool AD::isVarAlias(int e) {
    // Steps down through nested sums instead of recursing: a sum over a sum over x3 takes two
    // steps and answers true. Coefficients are not looked at, because a scaled variable still has
    // no second derivative.
    for (;;) {
        if (e < nVar) return true;
        if (rec.ef[e - nVar] != SumEF_instance) return false;
        const int* typ = rec.sonType[e - nVar];
        int only = -1;
        int count = 0;
        for (int k = 0; k < rec.nNonConst[e]; ++k) {
            if (typ[k] == SON_TEXT) continue;
            ++count;
            only = rec.sonIndex[e][k];
        }
        if (count != 1) return false;
        e = only;
    }
}

// Dissolves the top-level sums of every function into start nodes, each
// carrying its function's root and its weight.
void AD::computeStartRoots() {
    ensureParents();
    const int total = nVar + nExpr;
    ev.startRoot.resize(0);
    ev.startRoot.resize(total);
    ev.startCoef.resize(0);
    ev.startCoef.resize(total);
    // From here on startRoot has three states: -10 for a node never reached, -1 for a sum that was
    // dissolved, and otherwise the index of the function root the node starts for. Later code
    // tests only for the sign.
    for (int e = 0; e < total; ++e) {
        ev.startRoot[e] = -10;
        ev.startCoef[e] = 0.0;
    }
    ev.levelA.resize(0);
    ev.levelA.resize(total);
    ev.levelB.resize(0);
    ev.levelB.resize(total);
    int* cur = ev.levelA.data;
    int* next = ev.levelB.data;
    int nCur = 0;
    for (int f = nFunc - 1; f >= 0; --f) {
        const int r = rootIndex(f);
        ev.startRoot[r] = r;
        ev.startCoef[r] = 1.0;
        cur[nCur++] = r;
    }
    while (nCur > 0) {
        int nNext = 0;
        for (int q = 0; q < nCur; ++q) {
            const int u = cur[q];
            const int* idx = rec.sonIndex[u];
            const int* typ = rec.sonType[u - nVar];
            const int nc = rec.nNonConst[u];
            // A node has a single startRoot and startCoef slot, so a son with several parents
            // could not hold a weight for each of them. One such son keeps the whole sum intact as
            // a start node; shared variable aliases do not matter because they get no slot.
            bool shared = false;
            for (int k = 0; k < nc && !shared; ++k)
                if (graph_son(typ[k]) && nParents(idx[k]) > 1 && !isVarAlias(idx[k])) shared = true;
            if (shared || rec.ef[u - nVar] != SumEF_instance) continue;
            for (int k = 0; k < nc; ++k) {
                if (!graph_son(typ[k])) continue;
                const int s = idx[k];
                // An alias is linear in its variable and adds nothing to second derivatives, so it
                // does not become a start node.
                if (isVarAlias(s)) continue;
                ev.startRoot[s] = ev.startRoot[u];
                // Weights multiply along the path from the root: a son with coefficient 2 under
                // the root gets 2 * 1, and a son with coefficient 3 below that one gets 3 * 2 = 6.
                ev.startCoef[s] = rec.sonCoef[u][k] * ev.startCoef[u];
                next[nNext++] = s;
            }
            // The sons now carry the weight of this sum; leaving it a start node as well would
            // count its contribution twice.
            ev.startRoot[u] = -1;
        }
        std::swap(cur, next);
        nCur = nNext;
    }
}

// Step 2 of the reverse closure: the sons of the entries from position
// `from` on, restricted to jMax >= j.
void AD::reverseExtend(int j, int from) {
    ensureWalkVectors();
    int* list = reverseList.data;
    int* mark = reverseMarks.data;
    int len = ev.reverseLen;
    int nv = ev.reverseVars;
    // The list is its own work queue: len grows while head advances, so newly added nodes are
    // expanded too. The caller must already have stored and marked the seeds and set reverseLen
    // and reverseVars.
    for (int head = from; head < len; ++head) {
        const int u = list[head];
        if (u < nVar) continue;
        const int* idx = rec.sonIndex[u];
        const int* typ = rec.sonType[u - nVar];
        for (int k = 0; k < rec.nNonConst[u]; ++k) {
            if (!graph_son(typ[k])) continue;
            const int s = idx[k];
            // Marks hold the column number, so moving to the next column needs no clearing. A node
            // enters at most once per column, however many parents lead to it.
            if (jMax[s] < j || mark[s] == j) continue;
            mark[s] = j;
            list[len++] = s;
            if (s < nVar) ++nv;
        }
    }
    ev.reverseLen = len;
    ev.reverseVars = nv;
}

// Collects the nodes that the second-order sweep of column j visits: the start nodes that depend
// on variable j, then their descendants with jMax >= j. Without the cache it reads the current
// forward list, so forwardClosure(j) must have run just before. The cached path only redirects
// revList and leaves reverseMarks untouched.
void AD::reverseClosure(int j) {
    ensureWalkVectors();
    if (ev.revCached) {
        const std::int64_t b = ev.revStart[j];
        ev.revList = ev.revCache.data + b;
        ev.reverseLen = static_cast<int>(ev.revStart[j + 1] - b);
        ev.reverseVars = ev.revVars[j];
        return;
    }
    int* list = reverseList.data;
    int len = 0;
    int nv = 0;
    for (int t = ev.forwardLen - 1; t >= 0; --t) {
        const int v = ev.fwdList[t];
        if (ev.startRoot[v] < 0) continue;
        reverseMarks[v] = j;
        list[len++] = v;
        if (v < nVar) ++nv;
    }
    ev.reverseLen = len;
    ev.reverseVars = nv;
    reverseExtend(j, 0);
    // Descending order puts the variables, whose indices lie below nVar, in the last reverseVars
    // positions, and lets a sweep finish the parents of a node before the node itself. Both the
    // structure pass and the value sweeps depend on this.
    sortIndices(true, ev.reverseLen, list);
    ev.revList = list;
}

// Refreshes the local Hessian blocks at the current values. The local gradients are passed to
// ADhess, so callers bring them up to date first. In lazy mode, unevaluated nodes keep whatever
// their block held before, which is why the sweeps must skip them.
void AD::computeLocalHessians() {
    const int total = nVar + nExpr;
    for (int u = nVar; u < total; ++u) {
        if (ev.lhStart[u] < 0) continue;
        if (ev.lazy && ev.marks[u] == 0) continue;
        rec.ef[u - nVar]->ADhess(rec.nSons[u], rec.sonPos[u], rec.sonIndex[u], rec.sonCoef[u], u, values.data,
                                 ev.lg.data + ev.lgStart[u], ev.lh.data + ev.lhStart[u], argWork.data,
                                 ev.work2.data, ev.hessWork.data);
    }
    ev.localHessSerial = valueSerial;
}

// Builds everything about the Hessian that does not depend on the values: block offsets, start
// roots, cached reverse closures and the row list of each column. The gradient structure, jMax and
// the start roots must exist before the column loop, since the closures read them.
void AD::buildHessStructure() {
    ensureWalkVectors();
    ensureParents();
    if (!gradStructBuilt) buildGradStructure();
    buildJMax();
    const int total = nVar + nExpr;
    ev.lhStart.resize(0);
    ev.lhStart.resize(total);
    int64_t off = 0;
    ev.maxHessSquare = 0;
    for (int u = 0; u < total; ++u) {
        // Blocks are packed one after another: nodes with 2 and 3 sons start at 0 and 4, for 13
        // entries in total. The offset is 64-bit because the squares add up quickly.
        ev.lhStart[u] = -1;
        if (u < nVar || !rec.ef[u - nVar]->hasHessian()) continue;
        const int n = rec.nSons[u];
        ev.lhStart[u] = off;
        off += int64_t(n) * n;
        if (n * n > ev.maxHessSquare) ev.maxHessSquare = n * n;
    }
    ev.lh.resize(0);
    ev.lh.resize(off);
    const int sq = ev.maxHessSquare > 0 ? ev.maxHessSquare : 1;
    ev.hessPattern.resize(0);
    ev.hessPattern.resize(sq);
    ev.hessPatternWork.resize(0);
    ev.hessPatternWork.resize(sq);
    ev.hessWork.resize(0);
    ev.hessWork.resize(sq);
    // Columns are stamped from 0 upwards, so stamps left by an earlier walk would pass for visited
    // nodes; -1 matches no column.
    for (int e = 0; e < total; ++e) reverseMarks[e] = forwardMarks[e] = -1;

    computeStartRoots();
    ev.structMarks.resize(0);
    ev.structMarks.resize(total);
    ev.adj1.resize(0);
    ev.adj1.resize(total);
    ev.adj2.resize(0);
    ev.adj2.resize(total);
    for (int e = 0; e < total; ++e) {
        ev.structMarks[e] = -1;
        sortStamp[e] = -1;
    }
    // The blocks were just reallocated, so local Hessians from before the rebuild no longer count
    // as current.
    ev.localHessSerial = -1;

    nhelm = 0;
    ev.colStart.resize(0);
    ev.colStart.resize(nVar + 1);
    // Must be off during the loop, or reverseClosure would return lists of the previous structure.
    ev.revCached = false;
    bool caching = true;
    const std::int64_t limit = closureCacheLimit();
    std::int64_t cached = 0;
    ev.revStart.resize(0);
    ev.revStart.resize(nVar + 1);
    ev.revVars.resize(0);
    ev.revVars.resize(nVar > 0 ? nVar : 1);
    for (int j = 0; j < nVar; ++j) {
        forwardClosure(j);
        reverseClosure(j);
        // The cache is all or nothing: the first column that does not fit discards what was
        // stored, and from then on the closures are recomputed for each column.
        if (caching && cached + ev.reverseLen <= limit) {
            ev.revCache.grow(cached + ev.reverseLen);
            for (int t = 0; t < ev.reverseLen; ++t) ev.revCache[cached + t] = ev.revList[t];
            ev.revStart[j] = cached;
            ev.revVars[j] = ev.reverseVars;
            cached += ev.reverseLen;
        } else if (caching) {
            caching = false;
            ev.revCache.resize(0);
        }
        ev.colStart[j] = nhelm;
        // Structure pass of column j: which second-order adjoints can be non-zero.
        const int len = ev.reverseLen;
        for (int t = 0; t < len; ++t) {
            const int u = ev.revList[t];
            if (u < nVar) continue;
            // A mark equal to j says that the second-order adjoint of u may be non-zero. It then
            // flows to the sons through the local gradient, even where u has no local Hessian.
            const bool carry = ev.structMarks[u] == j;
            const int n = rec.nSons[u];
            const int* idx = rec.sonIndex[u];
            const int* typ = rec.sonType[u - nVar];
            const bool hasLH = ev.lhStart[u] >= 0;
            int npairs = 0;
            // Local curvature counts only if u depends on variable j. The pairs are the sons that
            // carry a tangent. For u = x0 * x1 in column 0 the pair is x0, and the pattern entry
            // for (x0, x1) marks x1, giving row 1.
            if (forwardMarks[u] == j) {
                if (hasLH)
                    rec.ef[u - nVar]->ADhessPattern(n, rec.sonPos[u], ev.hessPattern.data, ev.hessPatternWork.data);
                for (int k = 0; k < rec.nNonConst[u]; ++k)
                    if (graph_son(typ[k]) && forwardMarks[idx[k]] == j) ev.pairPos[npairs++] = k;
            }
            for (int m = 0; m < rec.nNonConst[u]; ++m) {
                if (!graph_son(typ[m])) continue;
                const int s = idx[m];
                if (jMax[s] < j) continue;
                // Decided per son: a son is marked only for its own pattern entries.
                bool local = false;
                if (hasLH)
                    for (int q = 0; q < npairs && !local; ++q)
                        if (ev.hessPattern[ev.pairPos[q] + n * m] != 0) local = true;
                if (carry || local) ev.structMarks[s] = j;
            }
        }
        const int nv = ev.reverseVars;
        // Room for all variables of the list is reserved, but only the marked ones are stored. The
        // rows of a column therefore descend, like the list they come from.
        ev.hessRow.grow(nhelm + nv);
        for (int t = len - nv; t < len; ++t) {
            const int i = ev.revList[t];
            if (ev.structMarks[i] == j) ev.hessRow[nhelm++] = i;
        }
    }
    // The closing entry makes colStart[j + 1] valid as the end of the last column too.
    ev.colStart[nVar] = nhelm;
    if (caching) {
        ev.revStart[nVar] = cached;
        ev.revCached = true;
    }
    ev.hessVal.resize(0);
    ev.hessVal.resize(nhelm);
    ev.hessSerial = -1;
    hessStructBuilt = true;
}

// Counts structural elements, so entries that happen to be zero at the current point are included.
int AD::getNumHessElems() {
    if (!hessStructBuilt) buildHessStructure();
    return nhelm;
}

// Element e must lie in 0 .. nhelm - 1. The value is what the last ghAD stored; nothing is
// evaluated here.
void AD::getHessElem(int e, int& row, int& col, double& value) {
    if (!hessStructBuilt) buildHessStructure();
    // The column whose range holds e: the first j with e < colStart[j + 1].
    const int* starts = ev.colStart.data;
    // Empty columns are skipped by the strict comparison: with starts 0, 2, 2, 5 and e = 2, the
    // first end above 2 is 5, so the column is 2 and not the empty column 1.
    col = static_cast<int>(std::upper_bound(starts + 1, starts + nVar + 1, e) - (starts + 1));
    row = ev.hessRow[e];
    value = ev.hessVal[e];
}

// Second-order sweep of column j over the reverse list. Seeds: kind 0 the
// semidefinite weights, kind 1 startCoef times y of the start node's
// function, kind 2 startCoef for the start nodes of function `func`.
void AD::secondOrderSweep(int j, int seedKind, const double* y, int func) {
    const int len = ev.reverseLen;
    const int* list = ev.revList;
    const int firstRoot = nVar + nExpr - nFunc;
    ADSdpData* sdp = seedKind == 0 && host ? host->sdpData() : nullptr;
    double* a1 = ev.adj1.data;
    double* a2 = ev.adj2.data;
    // Only listed nodes are reset; other adjoints still hold values of earlier columns. That is
    // harmless because the sweep adds only to sons with jMax >= j, and the closure has put those
    // in the list.
    for (int t = 0; t < len; ++t) {
        const int u = list[t];
        double seed = 0.0;
        const int sr = ev.startRoot[u];
        if (seedKind == 0) {
            seed = sdp ? sdp->zmapGet(u) : 0.0;
        } else if (sr >= 0) {
            if (seedKind == 1)
                seed = ev.startCoef[u] * y[sr - firstRoot];
            else if (sr - firstRoot == func)
                seed = ev.startCoef[u];
        }
        a1[u] = seed;
        a2[u] = 0.0;
    }
    const bool lazy = ev.lazy;
    const unsigned char* marks = ev.marks.data;
    // The tangents must belong to column j, so gradientValues(j, ...) has to run before the sweep.
    const double* tan = ev.tangent.data;
    for (int t = 0; t < len; ++t) {
        const int u = list[t];
        if (u < nVar) continue;
        if (lazy && marks[u] == 0) continue;
        const double f1 = a1[u];
        const double f2 = a2[u];
        if (f1 == 0.0 && f2 == 0.0) continue;
        const int n = rec.nSons[u];
        const int nc = rec.nNonConst[u];
        const int* idx = rec.sonIndex[u];
        const int* typ = rec.sonType[u - nVar];
        const double* g = ev.lg.data + ev.lgStart[u];
        const double* H = ev.lhStart[u] >= 0 ? ev.lh.data + ev.lhStart[u] : nullptr;
        int npairs = 0;
        // The pairs feed only h, which is multiplied by f1, so they are not gathered when f1 is
        // zero or u does not depend on variable j.
        if (H && forwardMarks[u] == j && nc > 0 && f1 != 0.0) {
            for (int k = 0; k < nc; ++k) {
                if (!graph_son(typ[k]) || forwardMarks[idx[k]] != j) continue;
                ev.pairPos[npairs] = k;
                ev.pairIdx[npairs] = idx[k];
                ++npairs;
            }
        }
        for (int m = 0; m < nc; ++m) {
            if (!graph_son(typ[m])) continue;
            const int s = idx[m];
            if (jMax[s] < j) continue;
            if (lazy && marks[s] == 0) continue;
            double h = 0.0;
            // h is the derivative of the local gradient entry g[m] along variable j. For u = x0 *
            // x1 with f1 = 2 in column 0, the tangent of x0 is 1 and the mixed entry is 1, so x1
            // receives a2 = 1 * 2 = 2, the element in row 1.
            for (int q = 0; q < npairs; ++q) h += H[ev.pairPos[q] + n * m] * tan[ev.pairIdx[q]];
            a2[s] += h * f1 + f2 * g[m];
            a1[s] += f1 * g[m];
        }
    }
}

// Compares the multipliers exactly, without a tolerance. It says nothing about the point, so ghAD
// checks the value serial as well. A dimension mismatch ends the program.
bool AD::yIsUptoDate(int m, const double* y) {
    if (m != nFunc) {
        MsgStream << "yIsUptoDate:Dimension of y differs from nFunc \n";
        MsgStream << " m  = " << m << "\n";
        MsgStream << " nFunc = " << nFunc << "\n";
        fatal_exit();
    }
    // Before the first Hessian there are none: they read as zeros.
    const bool saved = savedMultipliers.capacity >= nFunc;
    for (int f = 0; f < nFunc; ++f)
        if (y[f] != (saved ? savedMultipliers[f] : 0.0)) return false;
    return true;
}

// Computes gradient and Hessian values of the Lagrangian with multipliers y in one pass over the
// columns. It returns at once if neither the point nor y has changed since the last call.
// Otherwise values, local gradients and local Hessians are refreshed in that order, each needing
// the one before.
void AD::ghAD(int m, const double* y) {
    ensureWalkVectors();
    ensureParents();
    if (!hessStructBuilt) buildHessStructure();
    if (m != nFunc) {
        MsgStream << "ghAD:Dimension of y differs from M() \n";
        MsgStream << " m   = " << m << "\n";
        MsgStream << " NumFuncs() = " << nFunc << "\n";
        fatal_exit();
    }
    if (ev.hessSerial == valueSerial && yIsUptoDate(m, y)) return;
    ensureFreshValues();
    if (ev.localGradSerial != valueSerial) computeLocalGradients();
    if (ev.localHessSerial != valueSerial) computeLocalHessians();
    const int total = nVar + nExpr;
    // The previous call stamped the same column numbers, so old marks would make nodes look
    // visited already.
    for (int e = 0; e < total; ++e) forwardMarks[e] = reverseMarks[e] = ev.structMarks[e] = -1;
    ADSdpData* sdp = host ? host->sdpData() : nullptr;
    if (sdp) sdp->initEvalWork(1);
    int gcursor = 0;
    int hcursor = 0;
    for (int j = 0; j < nVar; ++j) {
        forwardClosure(j);
        reverseClosure(j);
        if (sdp) sdp->zmapClear();
        gradientValues(j, gcursor);
        const int len = ev.reverseLen;
        const int nv = ev.reverseVars;
        const int end = ev.colStart[j + 1];
        if (sdp) {
            // The semidefinite part is swept first and its entries are taken at once, because the
            // next sweep overwrites the same adjoint arrays. This loop leaves hcursor alone, as
            // the merge below still needs it.
            secondOrderSweep(j, 0, y, -1);
            for (int e = hcursor; e < end; ++e) sdp->addXhEntry(ev.hessRow[e], j, ev.adj2[ev.hessRow[e]]);
        }
        secondOrderSweep(j, 1, y, -1);
        // Rows descend both in the column and among the list's variables.
        int t = len - nv;
        // Merges two descending lists: with rows 7, 4 and list variables 7, 5, 4 the inner loop
        // steps over 5. A row missing from the list gets zero.
        for (; hcursor < end; ++hcursor) {
            const int row = ev.hessRow[hcursor];
            while (t < len && ev.revList[t] > row) ++t;
            ev.hessVal[hcursor] = (t < len && ev.revList[t] == row) ? ev.adj2[row] : 0.0;
        }
    }
    if (sdp) sdp->storeXh(1);
    // The column loop also ran gradientValues for all variables, so the gradient elements are
    // current as well.
    ev.gradSerial = valueSerial;
    ev.hessSerial = valueSerial;
    savedMultipliers.resizeUninit(nFunc);
    for (int f = 0; f < nFunc; ++f) savedMultipliers[f] = y[f];
}

// Produces the lower-triangle elements of each function separately. Mode 1 writes them; other
// modes only add their number to *count. The counter is not reset here, so the caller sets its
// start, and the output arrays must have room from there. Functions with a non-zero skip entry are
// left out. No pattern test is applied, so reached variables are reported even with value zero.
void AD::funcHessians(int mode, const int* skip, int* count, int* funcOut, int* colOut, int* rowOut,
                      double* valueOut) {
    ensureWalkVectors();
    ensureParents();
    if (!hessStructBuilt) buildHessStructure();
    ensureFreshValues();
    if (ev.localGradSerial != valueSerial) computeLocalGradients();
    if (ev.localHessSerial != valueSerial) computeLocalHessians();
    const int total = nVar + nExpr;
    for (int e = 0; e < total; ++e) forwardMarks[e] = reverseMarks[e] = ev.structMarks[e] = -1;
    const bool fill = mode == 1;
    const int firstRoot = nVar + nExpr - nFunc;
    // Gradient values of a fill pass go to a private cursor over the
    // elements; they only leave the tangents behind.
    int gcursor = 0;
    for (int j = 0; j < nVar; ++j) {
        forwardClosure(j);
        if (fill) gradientValues(j, gcursor);
        // Start nodes of this column by function (taken from the end of the
        // forward list), as (function, sequence) keys.
        int nKeys = 0;
        ev.bucketKeys.grow(ev.forwardLen);
        for (int t = ev.forwardLen - 1; t >= 0; --t) {
            const int v = ev.fwdList[t];
            if (ev.startRoot[v] < 0) continue;
            const int f = ev.startRoot[v] - firstRoot;
            if (skip && skip[f] != 0) continue;
            // Sorting groups the start nodes by function and keeps their order within it. With
            // forwardLen 10, position 7 gets sequence 2, and the decoding below returns 10 - 1 - 2
            // = 7.
            ev.bucketKeys[nKeys++] = (static_cast<long long>(f) << 32) | static_cast<long long>(ev.forwardLen - 1 - t);
        }
        std::sort(ev.bucketKeys.data, ev.bucketKeys.data + nKeys);
        for (int b = 0; b < nKeys;) {
            const int f = static_cast<int>(ev.bucketKeys[b] >> 32);
            int len = 0;
            int nv = 0;
            for (; b < nKeys && static_cast<int>(ev.bucketKeys[b] >> 32) == f; ++b) {
                const int t = ev.forwardLen - 1 - static_cast<int>(ev.bucketKeys[b] & 0xffffffffLL);
                const int v = ev.fwdList[t];
                reverseMarks[v] = j;
                // The closure is built in the engine's own list even when cached closures exist,
                // since those mix the start nodes of all functions.
                reverseList[len++] = v;
                if (v < nVar) ++nv;
            }
            ev.reverseLen = len;
            ev.reverseVars = nv;
            reverseExtend(j, 0);
            len = ev.reverseLen;
            nv = ev.reverseVars;
            if (fill) {
                // Order matters only to the sweep and to finding the variables at the end; a
                // counting pass needs just nv and skips the sort.
                sortIndices(true, len, reverseList.data);
                ev.revList = reverseList.data;
                secondOrderSweep(j, 2, nullptr, f);
                for (int t = len - nv; t < len; ++t) {
                    const int i = reverseList[t];
                    funcOut[*count] = f;
                    colOut[*count] = j;
                    rowOut[*count] = i;
                    valueOut[*count] = ev.adj2[i];
                    ++*count;
                }
            } else {
                *count += nv;
            }
            // The next function of this column stamps with the same j, so the marks must be
            // cleared, or its closure would miss the nodes shared with this one.
            for (int t = 0; t < len; ++t) reverseMarks[reverseList[t]] = -1;
        }
    }
}
