/*
 * Turns symmetric matrix constraints into a flat list of lower-triangle elements and, at each
 * derivative evaluation, into coefficient entries sorted by matrix and variable. setupStr runs
 * first and numbers the elements; set_aConst and spreadConstants then supply their constant parts.
 * An evaluation opens with initEvalWork, gathers entries through addXhTerms and closes with
 * storeXh, which appends the constants and sorts. Fixing a variable later, or switching the
 * nonlinear mode, redoes that last step from saved counts. The switch, dual matrix and z map are
 * shared by the whole program, so evaluations using the dual must not interleave.
 */
#include "model/sdp_data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "expr/pg.h"
#include "kelvo/data_pool.h"
#include "model/system.h"
#include "runtime/msg.h"

namespace {

constexpr const char* kSource = "SDPData.cc";

// Flushes stdout before leaving, so that the message is written out before fatal_exit ends the
// run.
[[noreturn]] void stop(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
    fatal_exit();
}

// Program-wide state shared by every SDPData: the nonlinear switch, the
// dual matrix with its block offsets and dimensions, the Z-seed map.
int g_nonlinear = 0;
// Borrowed from the data pool: initEvalWork fetches it and a rebuild with the dual sets it back to
// null, so it is valid only during one evaluation.
const double* g_dual = nullptr;
std::vector<long long> g_offset;
std::vector<int> g_dim;
std::map<int, double> g_zmap;

// Indexed by degree 0 to 3; get_Name_Val_Type maps every degree outside that range to the last
// word.
const char* const kDegreeWords[] = {"CONSTANT", "LINEAR", "QUADRATIC", "NONLINEAR"};

}  // namespace

// ---------------------------------------------------------------- SdpMatrix

void SdpMatrix::setDimension(int d) {
    dimension = d;
    // Forgets the diagonal slots recorded so far, so the dimension has to be set before the
    // entries are placed.
    diagEntry.assign(d, -1);
}

// Stores the position in the lower triangle: (1, 4) is kept as (4, 1).
void SdpMatrix::placeEntry(int r, int c, PGExpr* e) {
    if (r < c) std::swap(r, c);
    // Must come before the push_back below: the current size is the index this entry is about to
    // get.
    if (r == c && r < dimension) diagEntry[r] = static_cast<int>(exprs.size());
    rowPos.push_back(r);
    colPos.push_back(c);
    exprs.push_back(e);
}

void SdpMatrix::setupElems(int b, int& count, std::vector<int>& rows, std::vector<int>& cols,
                           std::vector<int>& ord, std::vector<double>& consts, std::vector<const char*>& names) {
    if (funcNo < 0) stop("Try to setup Matrix that is not entried as SDP constraint\n");
    // Sized for the case that no position repeats; the surplus is cut off at the end once count is
    // known.
    const std::size_t need = static_cast<std::size_t>(b) + exprs.size();
    rows.resize(need);
    cols.resize(need);
    ord.resize(need);
    consts.resize(need);
    names.resize(need);
    elemNo.assign(exprs.size(), -1);
    count = 0;
    std::set<std::pair<int, int>> seen;
    for (std::size_t k = 0; k < exprs.size(); ++k) {
        const int hi = std::max(rowPos[k], colPos[k]), lo = std::min(rowPos[k], colPos[k]);
        // A position already seen gets no element of its own and keeps elemNo -1, which
        // spreadConstants skips. The key is (larger, smaller), so (2, 1) and (1, 2) count as the
        // same position.
        if (!seen.insert({hi, lo}).second) continue;
        const int e = b + count;
        elemNo[k] = e;
        rows[e] = hi;
        cols[e] = lo;
        PGExpr* x = exprs[k];
        names[e] = x ? x->getName() : nullptr;
        // Order -1 marks an element without a function number: its value is fixed here, 0.0 for a
        // null expression. Other elements start at constant 0.0 and receive theirs through
        // set_aConst.
        if (!x || x->order < 0) {
            ord[e] = -1;
            consts[e] = x ? x->getValue() : 0.0;
        } else {
            ord[e] = x->order;
            consts[e] = 0.0;
        }
        ++count;
    }
    rows.resize(static_cast<std::size_t>(b) + count);
    cols.resize(rows.size());
    ord.resize(rows.size());
    consts.resize(rows.size());
    names.resize(rows.size());
}

// The result is written back into consts, so a second call without fresh set_aConst values would
// subtract rhs twice. With rhs 1, a diagonal element x + 4 ends up with constant 3; off-diagonal
// constants stay as they were.
void SdpMatrix::spreadConstants(std::vector<double>& consts, const std::vector<int>& degs) {
    constants.assign(exprs.size(), 0.0);
    degrees.assign(exprs.size(), 0);
    for (std::size_t k = 0; k < exprs.size(); ++k)
        if (elemNo[k] >= 0) {
            constants[k] = consts[elemNo[k]];
            degrees[k] = degs[elemNo[k]];
        }
    for (int p = 0; p < dimension; ++p)
        if (diagEntry[p] >= 0) constants[diagEntry[p]] -= rhs;
    for (std::size_t k = 0; k < exprs.size(); ++k)
        if (elemNo[k] >= 0) consts[elemNo[k]] = constants[k];
}

// ---------------------------------------------------------------- SDPData

SDPData::~SDPData() {
    // The names leave the pool before the arrays registered under them are freed, so that no
    // lookup can reach dead memory. The flag is set only once rebuild has registered them.
    if (hessianItems) {
        DataPool* pool = DataPool::instance();
        for (const char* name : {"nexh", "xhrow", "xhcol", "xhval"}) pool->remove(name, kSource, __LINE__);
        delete[] xhrow;
        delete[] xhcol;
        delete[] xhval;
    }
    for (SdpMatrix* m : registered) delete m;
}

// Takes ownership: the destructor deletes each registered pointer, so a matrix may be added only
// once. Its top node must already be set, as it is the lookup key; a later matrix with the same
// top node replaces the earlier one in the lookup.
int SDPData::addMatrix(SdpMatrix* m) {
    const int serial = static_cast<int>(registered.size());
    registered.push_back(m);
    serialByTop[m->getTopNode()] = serial;
    return serial;
}

SdpMatrix* SDPData::findMatrix(PGExpr* top) const {
    // A part of a constraint names the matrix's node through plain names
    // (coefficient 1): follow them.
    for (int step = 0; top && step < 64; ++step) {
        // Tested before following the name, so a node that is itself registered wins over its
        // definition. The step limit ends the walk even if the definitions form a loop.
        auto it = serialByTop.find(top);
        if (it != serialByTop.end()) return registered[it->second];
        auto* name = dynamic_cast<PGExprName*>(top);
        auto* arg = name ? dynamic_cast<PGExprArg*>(name->definition) : nullptr;
        if (!arg || arg->coef != 1.0) return nullptr;
        top = arg->expr;
    }
    return nullptr;
}

// Matrices whose index is still negative are left out, so matrix number m means a position in
// entered, not the serial from addMatrix. Calling this again rebuilds the elements and clears
// their degrees, values and shifts.
void SDPData::setupStr(int nFunc) {
    entered.clear();
    for (SdpMatrix* m : registered)
        if (m->getIndex() >= 0) entered.push_back(m);
    nmat = static_cast<int>(entered.size());
    elemStart.assign(static_cast<std::size_t>(nmat) + 1, 0);
    elemRow.clear();
    elemCol.clear();
    order.clear();
    constant.clear();
    elemName.clear();
    elemMatrix.clear();
    int b = 0;
    for (int m = 0; m < nmat; ++m) {
        elemStart[m] = b;
        int c = 0;
        entered[m]->setupElems(b, c, elemRow, elemCol, order, constant, elemName);
        // resize fills only the newly added slots with m, which labels this matrix's elements and
        // leaves the earlier ones alone.
        elemMatrix.resize(static_cast<std::size_t>(b) + c, m);
        b += c;
    }
    elemStart[nmat] = lenstr = b;
    degree.assign(lenstr, 0);
    // Inverse of order: from a function number to the elements it computes. One function may serve
    // several elements, and addXhTerms visits them all.
    elemsByFunction.clear();
    for (int e = 0; e < lenstr; ++e) {
        if (order[e] == -1) continue;
        if (order[e] < 0 || order[e] >= nFunc) stop("SDPData::setupStr order[%d] = %d, Impossible\n", e, order[e]);
        elemsByFunction[order[e]].push_back(e);
    }
    elemValue.assign(lenstr, 0.0);
    shift.assign(lenstr, 0.0);
}

int SDPData::getStrOrder(int i) {
    if (i < 0 || i >= lenstr) stop("getStrOrder:: i = %d (lenstr = %d)\n", i, lenstr);
    return order[i];
}

void SDPData::set_aConst(int i, double c, int d) {
    if (i < 0 || i >= lenstr) stop("set_aConst:: i = %d (lenstr = %d)\n", i, lenstr);
    constant[i] = c;
    degree[i] = d;
}

void SDPData::spreadConstants() {
    for (SdpMatrix* m : entered) m->spreadConstants(constant, degree);
}

void SDPData::evalElements(const double* y) {
    for (int e = 0; e < lenstr; ++e) {
        // The constant already had rhs taken off by spreadConstants, so only values read from y
        // need the subtraction below. With y = 5 and rhs = 2, a diagonal element gets 3.
        if (order[e] < 0) {
            elemValue[e] = constant[e];
            continue;
        }
        elemValue[e] = y[order[e]];
        if (elemRow[e] == elemCol[e]) elemValue[e] -= entered[elemMatrix[e]]->getRhs();
    }
}

// Clears the entries and shifts but keeps fixedValues, from which addXhTerms builds the shifts
// anew, and extendedHessian, whose pairs are overwritten in place.
void SDPData::initEvalWork(int withDual) {
    present.clear();
    ngelem = 0;
    entMatrix.clear();
    entVar.clear();
    entRow.clear();
    entCol.clear();
    entValue.clear();
    entCount.assign(nmat, 0);
    savedCounts.assign(nmat, 0);
    entStart.assign(static_cast<std::size_t>(nmat) + 1, 0);
    collecting = 1;
    shift.assign(lenstr, 0.0);
    if (!withDual) return;
    DataPool* pool = DataPool::instance();
    g_dual = pool->exists("zz") ? pool->get("zz", kSource, __LINE__)->doubleArray() : nullptr;
    if (!g_dual) return;
    const int nblk = *pool->get("nblk", kSource, __LINE__)->intValue();
    const int* adim = pool->get("adim", kSource, __LINE__)->intArray();
    g_offset.assign(nblk, 0);
    g_dim.assign(adim, adim + nblk);
    // Blocks lie one after another as full squares: dimensions 2 and 3 give offsets 0 and 4. The
    // sum is kept in 64 bits because squared dimensions can exceed int.
    long long o = 0;
    for (int k = 0; k < nblk; ++k) {
        g_offset[k] = o;
        o += static_cast<long long>(adim[k]) * adim[k];
    }
}

void SDPData::appendEntry(int m, int var, int row, int col, double value) {
    entMatrix.push_back(m);
    entVar.push_back(var);
    entRow.push_back(row);
    entCol.push_back(col);
    entValue.push_back(value);
    ++entCount[m];
    ++ngelem;
}

// Handles one derivative d of function number entry - nVar with respect to variable j, for each
// element that function computes. Calls outside initEvalWork and the next rebuild are ignored. A
// negative j adds to the z map only.
void SDPData::addXhTerms(int nVar, int j, int entry, double d) {
    if (collecting != 1) return;
    auto it = elemsByFunction.find(entry - nVar);
    if (it == elemsByFunction.end()) return;
    for (int e : it->second) {
        if (e < 0) continue;
        const int m = elemMatrix[e];
        if (g_dual && m < static_cast<int>(g_dim.size())) {
            const long long p = g_offset[m] + static_cast<long long>(g_dim[m]) * elemRow[e] + elemCol[e];
            // Only the lower triangle is listed, so an off-diagonal element stands for two equal
            // positions of the symmetric matrix and counts double.
            const double w = elemRow[e] == elemCol[e] ? 1.0 : 2.0;
            g_zmap[entry] += g_dual[p] * w;
        }
        if (j < 0) continue;
        // Fixed values and entries use solver variable numbers, as the
        // gradient elements do; j is the expression-graph index.
        const System* sys = current_system();
        const int sv = sys ? sys->solverNumberOf(j) : j;
        auto fixed = fixedValues.find(sv);
        if (fixed != fixedValues.end()) {
            // A fixed variable yields no entry; its term joins the element's constant. Coefficient
            // 2 and value 3 add 6 to the shift.
            shift[e] += fixed->second * d;
            continue;
        }
        // Entries are 1-based throughout, which leaves variable number 0 free to mark constants.
        appendEntry(m, sv + 1, elemRow[e] + 1, elemCol[e] + 1, d);
    }
}

void SDPData::addXhEntry(int a, int b, double value) {
    // The sweep passes expression-graph indices; the pairs are kept by
    // solver variable number, as the entries are, and only for variables
    // of the solve.
    const System* sys = current_system();
    if (sys) {
        a = sys->solverNumberOf(a);
        b = sys->solverNumberOf(b);
        const int n = sys->solverVarCount();
        if (a >= n || b >= n) return;
    }
    if (a < 0 || b < 0) return;
    // Keyed as (larger, smaller), so both orders of a pair meet in one item; a repeated pair
    // overwrites the value instead of adding to it.
    extendedHessian[{std::max(a, b), std::min(a, b)}] = value;
}

void SDPData::zmapClear() { g_zmap.clear(); }

double SDPData::zmapGet(int entry) {
    auto it = g_zmap.find(entry);
    return it == g_zmap.end() ? 0.0 : it->second;
}

const char* SDPData::matrixPositionText(int position, int) {
    return position >= 0 && position < lenstr && elemName[position] ? elemName[position] : "";
}

namespace {

// Sorts one matrix's run of sorted entries by variable, constants
// (variable 0) last; the order of equal variables is free. A plain
// quicksort degrades to quadratic on the many constant entries of a block.
void sort_by_variable(int* run, int count, const std::vector<int>& var) {
    // Variables 0, 3, 1 come out as 1, 3, 0.
    auto key = [&](int e) { return var[e] == 0 ? INT_MAX : var[e]; };
    std::sort(run, run + count, [&](int a, int b) { return key(a) < key(b); });
}

}  // namespace

// Appends the constants behind the gathered entries, then groups by matrix with a counting sort
// and orders each group by variable. Since the constants sit at the tail, cutting the list back to
// savedNgelem removes exactly them.
void SDPData::rebuild(int withDual) {
    if (!g_nonlinear)
        for (int e = 0; e < lenstr; ++e) {
            const double v = constant[e] + shift[e];
            // Zero constants get no entry, while a NaN is kept and stays visible to the reader of
            // the entries.
            if (v != 0.0 || std::isnan(v)) appendEntry(elemMatrix[e], 0, elemRow[e] + 1, elemCol[e] + 1, v);
        }
    entStart.assign(static_cast<std::size_t>(nmat) + 1, 0);
    // Prefix sums: counts 2, 1, 3 give starts 0, 2, 3, 6, so matrix m owns the positions from
    // entStart[m] up to, but not including, entStart[m + 1].
    for (int m = 0; m < nmat; ++m) entStart[m + 1] = entStart[m] + entCount[m];
    sortedPos.assign(ngelem, 0);
    sortedEntry.assign(ngelem, 0);
    std::vector<int> next(entStart.begin(), entStart.end() - 1);
    for (int i = 0; i < ngelem; ++i) {
        sortedPos[i] = next[entMatrix[i]]++;
        sortedEntry[sortedPos[i]] = i;
    }
    for (int m = 0; m < nmat; ++m)
        sort_by_variable(sortedEntry.data() + entStart[m], entStart[m + 1] - entStart[m], entVar);
    // The sort moved entries within their groups, so the positions noted above are stale; this
    // makes sortedPos the inverse of sortedEntry again.
    for (int p = 0; p < ngelem; ++p) sortedPos[sortedEntry[p]] = p;
    present.clear();
    for (int i = 0; i < ngelem; ++i) present[entVar[i]] = 1;
    collecting = 0;
    if (withDual && g_dual) {
        DataPool* pool = DataPool::instance();
        if (!hessianItems) {
            nexh = static_cast<int>(extendedHessian.size());
            // At least one slot is allocated, even when no pair was collected.
            const std::size_t len = nexh > 0 ? nexh : 1;
            xhrow = new int[len];
            xhcol = new int[len];
            xhval = new double[len];
            pool->addIntRef("nexh", &nexh, kSource, __LINE__);
            pool->addIntArray("xhrow", xhrow, nexh, kSource, __LINE__);
            pool->addIntArray("xhcol", xhcol, nexh, kSource, __LINE__);
            pool->addDoubleArray("xhval", xhval, nexh, kSource, __LINE__);
            hessianItems = 1;
        }
        const int n = *pool->get("nexh", kSource, __LINE__)->intValue();
        int* r = pool->get("xhrow", kSource, __LINE__)->intArray();
        int* c = pool->get("xhcol", kSource, __LINE__)->intArray();
        double* v = pool->get("xhval", kSource, __LINE__)->doubleArray();
        // The arrays were sized at the first registration, so the number of pairs must not change
        // in later evaluations.
        if (n != static_cast<int>(extendedHessian.size())) stop("Impossible\n");
        int k = 0;
        for (const auto& kv : extendedHessian) {
            r[k] = kv.first.first + 1;
            c[k] = kv.first.second + 1;
            v[k] = kv.second;
            ++k;
        }
        // The dual serves one evaluation only; the next initEvalWork has to fetch it again.
        g_offset.clear();
        g_dim.clear();
        g_dual = nullptr;
    }
}

void SDPData::storeXh(int withDual) {
    // Both counts must be saved before rebuild adds the constants, or a later cut would keep them
    // and they would be appended twice.
    savedNgelem = ngelem;
    savedCounts = entCount;
    rebuild(withDual);
}

int SDPData::foldFixedValue(int i, double value) {
    if (ngelem < 0 || savedNgelem < 0 || !std::isfinite(value)) return 0;
    // A coefficient of an affine element does not depend on any variable, so value times
    // coefficient is the exact term. At degree 2 or more it may depend on one, and nothing is
    // changed.
    for (int e = 0; e < lenstr; ++e)
        if (degree[e] >= 2) return 0;
    std::map<std::tuple<int, int, int>, int> element;
    for (int e = 0; e < lenstr; ++e) element[{elemMatrix[e], elemRow[e] + 1, elemCol[e] + 1}] = e;
    // Back to the entries of the last evaluation, without constants; the
    // variable's entries then move into the shifts that the constants take.
    ngelem = savedNgelem;
    entCount = savedCounts;
    int kept = 0;
    for (int k = 0; k < ngelem; ++k) {
        if (entVar[k] == i + 1) {
            auto it = element.find({entMatrix[k], entRow[k], entCol[k]});
            if (it == element.end()) stop("SDPData::foldFixedValue: entry without element\n");
            shift[it->second] += value * entValue[k];
            --entCount[entMatrix[k]];
            continue;
        }
        // Compacts in place: kept never passes k, so no entry is overwritten before it has been
        // read.
        entMatrix[kept] = entMatrix[k], entVar[kept] = entVar[k], entRow[kept] = entRow[k];
        entCol[kept] = entCol[k], entValue[kept] = entValue[k];
        ++kept;
    }
    ngelem = kept;
    for (std::vector<int>* a : {&entMatrix, &entVar, &entRow, &entCol}) a->resize(ngelem);
    entValue.resize(ngelem);
    // The shortened list becomes the new saved state, so that further folds or a mode switch do
    // not bring the removed entries back.
    savedNgelem = ngelem;
    savedCounts = entCount;
    // Recorded so that later evaluations also send this variable's terms into the shifts.
    fixedValues[i] = value;
    foldedVars.insert(i);
    rebuild(0);
    return 1;
}

void SDPData::setNonlinearMode(int on, SDPData* data) {
    const int v = on ? 1 : 0;
    const bool changed = v != g_nonlinear;
    g_nonlinear = v;
    // Only the given data is rebuilt. It needs no new evaluation, because the switch affects
    // nothing but the constants at the tail of the list.
    if (!data || data->ngelem < 0 || !changed) return;
    // Back to the entries of the last evaluation, without constants.
    data->ngelem = data->savedNgelem;
    data->entCount = data->savedCounts;
    for (std::vector<int>* a : {&data->entMatrix, &data->entVar, &data->entRow, &data->entCol})
        a->resize(data->ngelem);
    data->entValue.resize(data->ngelem);
    data->rebuild(0);
}

int SDPData::nonlinearMode() { return g_nonlinear; }

double SDPData::getMatRhs(int i) const {
    if (i < 0 || i >= nmat) stop("getMatRhs: nmat = %d, i = %d\n", nmat, i);
    return entered[i]->getRhs();
}

int SDPData::getMatFunction(int i) const {
    if (i < 0 || i >= nmat) stop("getMatFunction: nmat = %d, i = %d\n", nmat, i);
    return entered[i]->getIndex();
}

void SDPData::get_Name_Val_Type(int i, const char** name, double* value, const char** word) const {
    if (i < 0 || i >= lenstr) stop("SDPData::get_Name_Val_Type, i = %d out of range (lenstr = %d)\n", i, lenstr);
    *name = elemName[i];
    *value = elemValue[i];
    *word = kDegreeWords[degree[i] >= 0 && degree[i] <= 3 ? degree[i] : 3];
}

// The count passed in states the size of the caller's array; a mismatch stops the program before
// anything is written.
void SDPData::getDegree(int nelm, int* d) const {
    if (nelm != lenstr) stop("SDPData::getDegree: nelm = %d, lenstr = %d\n", nelm, lenstr);
    for (int e = 0; e < lenstr; ++e) d[e] = degree[e];
}

// Writes in sorted order, the same order as getVind and getVal, so position p means the same entry
// in all three.
void SDPData::getElems(int nme, int* rows, int* cols, double* vals) const {
    if (nme != ngelem) stop("getElems: nme = %d, ngelem = %d\n", nme, ngelem);
    for (int p = 0; p < ngelem; ++p) {
        const int i = sortedEntry[p];
        rows[p] = entRow[i];
        cols[p] = entCol[i];
        vals[p] = entValue[i];
    }
}

// Covers every element in element order, including zeros and fixed ones, unlike getElems, which
// lists coefficient entries.
void SDPData::getVElems(int nelm, int* rows, int* cols, double* vals) const {
    if (nelm != lenstr) stop("getVElems: nelm = %d, lenstr = %d\n", nelm, lenstr);
    for (int e = 0; e < lenstr; ++e) {
        rows[e] = elemRow[e] + 1;
        cols[e] = elemCol[e] + 1;
        vals[e] = elemValue[e];
    }
}

void SDPData::getVind(int nme, int* vind) const {
    if (nme != ngelem) stop("getVind: nme = %d, ngelem = %d\n", nme, ngelem);
    for (int p = 0; p < ngelem; ++p) vind[p] = entVar[sortedEntry[p]];
}

void SDPData::getEVal(int nelm, double* vals) const {
    if (nelm != lenstr) stop("SDPData::getEVal: nelm = %d, lenstr = %d\n", nelm, lenstr);
    for (int e = 0; e < lenstr; ++e) vals[e] = elemValue[e];
}

void SDPData::getConstants(int nelm, double* vals) const {
    if (nelm != lenstr) stop("SDPData::getConstants: nelm = %d, lenstr = %d\n", nelm, lenstr);
    for (int e = 0; e < lenstr; ++e) vals[e] = constant[e] + shift[e];
}

void SDPData::getVal(int nme, double* vals) const {
    if (nme != ngelem) stop("SDPData::getVal: nme = %d, ngelem = %d\n", nme, ngelem);
    for (int p = 0; p < ngelem; ++p) vals[p] = entValue[sortedEntry[p]];
}

// heads needs nmat + 1 slots, the last being one past the final entry. Starts 0, 2, 3 are given as
// 1, 3, 4; while entStart is still empty, each head is 1.
void SDPData::matSizeAndHeader(int nblk, int* dims, int* heads) const {
    if (nblk != nmat) stop("matSizeAndHeader: Impossible nblk = %d, nmat = %d\n", nblk, nmat);
    for (int m = 0; m < nmat; ++m) {
        dims[m] = entered[m]->getDimension();
        heads[m] = (entStart.size() > static_cast<std::size_t>(m) ? entStart[m] : 0) + 1;
    }
    heads[nmat] = (entStart.size() > static_cast<std::size_t>(nmat) ? entStart[nmat] : 0) + 1;
}

void SDPData::matSizeAndHeader(int nblk, int* dims, int* heads, int* elemHeads) const {
    matSizeAndHeader(nblk, dims, heads);
    // These heads count elements rather than entries, so they stay the same from one evaluation to
    // the next until setupStr runs again.
    for (int m = 0; m <= nmat; ++m) elemHeads[m] = elemStart[m] + 1;
}
