// The problem record, its comparison with a handed-in record and the
// hot-start state.
#include "simplex/sx_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "front/method_entries.h"
#include "front/run_solve.h"
#include "front/solve_front_end.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

// Carries a solved problem, its scale factors and its basis over to the next solve, and measures
// how far the new data differ from the old. A new record takes its counts and scale factors from
// the work store; compareHeader checks that a handed-in record has the same shape, and the load
// methods copy the new arrays and write their differences into the shared sxRecordChanges. One
// file-level pointer holds the present record until hand_out_record moves it into the receiver's
// slot, and the match value decides whether a warm start is offered. The front end reaches these
// functions through its method table.
SxRecordChanges sxRecordChanges;
SxElasticLink sxElasticLink;

namespace {

LpRecord* g_hotRecord = nullptr;
int g_hotMatch = 0;

const char* const kSrc = "LpRecord";

double* work_dw() {
    DataPool* pool = DataPool::instance();
    return pool->exists("dw") ? pool->get("dw", kSrc, __LINE__)->doubleArray() : nullptr;
}

// A change beyond round-off of the values themselves: data in small units
// change by small amounts.
bool changed(double now, double old) {
    // The tolerance is relative to the larger value: 1.0 against 1.0 + 2e-16 is unchanged, while 0
    // against 1e-30 is a change. Two zeros compare 0 > 0 and so count as equal.
    return std::fabs(now - old) > std::max(std::fabs(now), std::fabs(old)) * 1e-15;
}

// Changed entries of a (n entries) against b (old), or n when b does not
// have them.
int count_changed(const std::vector<double>& a, const std::vector<double>& b) {
    // Arrays of different length are not compared entry by entry; 5 entries against none count as
    // 5 changes.
    if (a.size() != b.size()) return static_cast<int>(a.size() > b.size() ? a.size() : b.size());
    int c = 0;
    for (size_t i = 0; i < a.size(); ++i) c += changed(a[i], b[i]) ? 1 : 0;
    return c;
}

// Guards the indexing of the bound_class tables, which have kBoundCodeCount entries.
bool code_ok(int c) { return c >= 0 && c < kBoundCodeCount; }

}  // namespace

LpRecord::LpRecord() {
    work_sizes(&n, &nl, &nu, &nlu, &nf, &m, &me, &mi, &ml, &mu, &mlu);
    // These counts become vector sizes here and in columns(), and a negative one would turn into a
    // huge size_t.
    if (n < 0) n = 0;
    if (m < 0) m = 0;
    if (mi < 0) mi = 0;
    scaleCols.assign(static_cast<size_t>(n), 1.0);
    // There is one entry more than rows because entry 0 holds the objective's scale and row i has
    // entry i.
    scaleRows.assign(static_cast<size_t>(m) + 1, 1.0);
    if (double* dw = work_dw()) {
        // A direction other than 1 copies out of the work store. If the positions are not laid out
        // there, nothing is copied and the factors stay at 1.
        const int out = 0;
        work_copy_values(&out, dw, scaleCols.data(), scaleRows.data());
    }
}

LpRecord::~LpRecord() = default;

int LpRecord::compareHeader(const LpRecord* in, const double** scaleColsOut, const double** scaleRowsOut) {
    // The lengths of the scale arrays are compared too, because a match replaces this record's
    // arrays, and restoreScaling later insists on n and m + 1 entries.
    match = in && n == in->n && nl == in->nl && nu == in->nu && nlu == in->nlu && nf == in->nf && m == in->m &&
                    me == in->me && mi == in->mi && ml == in->ml && mu == in->mu && mlu == in->mlu &&
                    in->scaleCols.size() == scaleCols.size() && in->scaleRows.size() == scaleRows.size()
                ? 1
                : 0;
    if (match) {
        scaleCols = in->scaleCols;
        scaleRows = in->scaleRows;
        set_objective_scaling(&scaleRows[0], nullptr);
    }
    // The pointers lead into this record's own vectors, not into in's, so they must not outlive
    // this record.
    if (scaleColsOut) *scaleColsOut = scaleCols.data();
    if (scaleRowsOut) *scaleRowsOut = scaleRows.data();
    return match;
}

int LpRecord::loadLinear(const LpRecord* in, int nRhs, const double* rhsIn, int nCols, const double* costIn,
                         const double* lowerIn, const double* upperIn, const int* codesIn) {
    // Everything is checked before the first assign, so a refused call leaves the record as it
    // was. Null pointers pass only where the count is 0.
    if (nRhs != m || nCols != columns() || (nRhs > 0 && !rhsIn) ||
        (nCols > 0 && (!costIn || !lowerIn || !upperIn || !codesIn)))
        return 10;
    rhs.assign(rhsIn, rhsIn + nRhs);
    cost.assign(costIn, costIn + nCols);
    lower.assign(lowerIn, lowerIn + nCols);
    upper.assign(upperIn, upperIn + nCols);
    codes.assign(codesIn, codesIn + nCols);
    // Without a handed-in record there is nothing to compare, and sxRecordChanges keeps its
    // values.
    if (!in) return 0;
    SxRecordChanges& c = sxRecordChanges;
    c.rhs = count_changed(rhs, in->rhs);
    c.cost = count_changed(cost, in->cost);
    if (in->lower.size() != lower.size() || in->upper.size() != upper.size() || in->codes.size() != codes.size()) {
        c.lower = c.upper = nCols;
        return 0;
    }
    c.lower = c.upper = 0;
    for (int j = 0; j < nCols; ++j) {
        const int cn = codes[j], co = in->codes[j];
        bool lo = changed(lower[j], in->lower[j]), up = changed(upper[j], in->upper[j]);
        if (cn != co) {
            // A bound that comes or goes is a changed bound.
            const bool known = code_ok(cn) && code_ok(co);
            const bool loKind = !known || bound_class.hasLower[cn] != bound_class.hasLower[co];
            const bool upKind = !known || bound_class.hasUpper[cn] != bound_class.hasUpper[co];
            // A changed code must show up at least once. If only the upper bound comes or goes,
            // just up is set; if both kinds stay the same though the code differs, the change is
            // booked as a lower one. Codes outside the table count on both sides.
            lo = lo || loKind || !upKind;
            up = up || upKind;
        }
        c.lower += lo ? 1 : 0;
        c.upper += up ? 1 : 0;
    }
    return 0;
}

int LpRecord::loadMatrix(const LpRecord* in, int entries, const int* rows, const int* cols, const double* values) {
    if (entries < 0 || (entries > 0 && (!rows || !cols || !values))) return 10;
    rowIndex.assign(rows, rows + entries);
    colIndex.assign(cols, cols + entries);
    value.assign(values, values + entries);
    if (!in) return 0;
    const int old = static_cast<int>(in->value.size());
    if (old != entries || in->rowIndex.size() != in->value.size() || in->colIndex.size() != in->value.size()) {
        // With different lengths only the difference is reported, so 12 entries against 10 give 2.
        // Equal lengths get here when in's index arrays do not fit its values, and then all
        // entries count, so that the change is not reported as 0.
        sxRecordChanges.matrix = std::abs(entries - old);
        if (sxRecordChanges.matrix == 0) sxRecordChanges.matrix = entries;
        return 0;
    }
    int c = 0;
    // Triplets are compared by their place in the list, so the same matrix in another order counts
    // as changed.
    for (int k = 0; k < entries; ++k)
        c += rows[k] != in->rowIndex[k] || cols[k] != in->colIndex[k] || changed(values[k], in->value[k]) ? 1 : 0;
    sxRecordChanges.matrix = c;
    return 0;
}

int LpRecord::loadQuadratic(const LpRecord* in, int entries, const int* rows, const int* cols,
                            const double* values) {
    if (entries < 0 || (entries > 0 && (!rows || !cols || !values))) return 10;
    qRow.assign(rows, rows + entries);
    qCol.assign(cols, cols + entries);
    qValue.assign(values, values + entries);
    if (!in) return 0;
    if (static_cast<int>(in->qValue.size()) != entries || in->qRow.size() != in->qValue.size() ||
        in->qCol.size() != in->qValue.size()) {
        // Here a different length gives just 1, a plain mark that something changed.
        sxRecordChanges.quadratic = 1;
        return 0;
    }
    int c = 0;
    for (int k = 0; k < entries; ++k) c += rows[k] != in->qRow[k] || cols[k] != in->qCol[k] ? 1 : 0;
    // Values are compared only when all positions agree; the result counts either moved positions
    // or changed values, never a mix.
    if (c == 0)
        for (int k = 0; k < entries; ++k) c += changed(values[k], in->qValue[k]) ? 1 : 0;
    sxRecordChanges.quadratic = c;
    return 0;
}

int LpRecord::restoreScaling() {
    double* dw = work_dw();
    int nw = 0, nlw = 0, nuw = 0, nluw = 0, nfw = 0, mw = 0, mew = 0, miw = 0, mlw = 0, muw = 0, mluw = 0;
    work_sizes(&nw, &nlw, &nuw, &nluw, &nfw, &mw, &mew, &miw, &mlw, &muw, &mluw);
    // The work store must still have the record's dimensions.
    if (!dw || nw != n || mw != m || scaleCols.size() != static_cast<size_t>(n) ||
        scaleRows.size() != static_cast<size_t>(m) + 1)
        return 10;
    // Direction 1 writes into the work store. A result of 10 can also come from the copy itself,
    // when the store has no layout.
    const int in = 1;
    return work_copy_values(&in, dw, scaleCols.data(), scaleRows.data());
}

void LpRecord::saveBasis(SxAD& a) {
    // The earlier snapshot is deleted here, so pointers to it must not be used after this call.
    basis.reset(new SxBasis());
    a.saveBasis(*basis);
}

void set_hot_record_in(LpRecord* r) { set_start_basis(r); }
void set_hot_record_out(LpRecord** slot) { set_basis_store(slot); }
LpRecord* hot_record_in_if_matching() { return g_hotMatch > 0 ? start_basis_slot() : nullptr; }
LpRecord* hot_record() { return g_hotRecord; }
LpRecord* hot_record_if_wanted() { return basis_store() ? g_hotRecord : nullptr; }
int hot_match() { return g_hotMatch; }
void set_hot_record(LpRecord* r) { g_hotRecord = r; }
void set_hot_match(int match) { g_hotMatch = match; }

void free_record(LpRecord* r) { delete r; }

void hand_out_record() {
    LpRecord** slot = basis_store();
    if (!slot || !g_hotRecord) return;
    // The receiver's older record is freed, unless it is the very one being handed out, which
    // would leave the slot dangling.
    if (*slot && *slot != g_hotRecord) free_record(*slot);
    *slot = g_hotRecord;
    // Ownership has passed to the slot, so a second call finds no record and does nothing.
    g_hotRecord = nullptr;
}

void clear_hot_start() {
    set_start_basis(nullptr);
    set_basis_store(nullptr);
    // The pointer is only forgotten, not deleted; a record still held must be handed out or freed
    // before.
    g_hotRecord = nullptr;
    g_hotMatch = 0;
}

int iis_filter_on() { return elastic_state().warmStart; }

namespace {
int warm_start_switch() { return g_hotMatch > 0 ? 1 : 0; }
// 0 before the main solve of a range run, 1 before each sub-solve, -1 after.
void store_save_mode(int s) {
    if (s == 0) reset_range_state();
    if (s == 1) start_range_subsolve();
    // The mode is set after the resets, so that it holds s whatever they leave in it.
    rangeSaveMode = s;
}
}  // namespace

void simplex_set_method_entries(MethodEntries& e) {
    e.warm_start_switch = warm_start_switch;
    e.current_basis = hot_record;
    e.set_range_analysis_state = store_save_mode;
    e.lp_range_query = range_result;
    e.delete_basis = free_record;
}
