/*
 * Sets up the structure of the Newton matrix and passes it to the sparse solver. inisol collects
 * the sizes and index lists in a NewtonProblem that points into iw, builds the [Hx] list with
 * gnhxl, counts the entries, reserves the arrays and publishes the sizes in newton_sizes and
 * calc_sizes. stmat0 then hands over the solver's settings, starts its structure phase and passes
 * it the entries one by one. The walk for_each_entry serves both stmat0 and the listing dismt0,
 * and newton_entry_count has to agree with it. Matrix indices and stored positions count from 1.
 */
#include "prep/inisol.h"
#include "model/sdp_entries.h"
#include "prep/sdp_setup_seams.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "kelvo/solve_state.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/pack_kernels.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "prep/work_views.h"
#include "runtime/msg.h"

// Set by inisol only after both work areas have proved long enough; an earlier failure leaves the
// former sizes in place.
NewtonSizes newton_sizes;

namespace {

// Takes the entries in place of the solver's own element routine when set; null selects
// solver.element. stmat0 still demands that all four solver routines are bound.
StructureEntryFn g_entry = nullptr;
NewtonSolverEntries g_solver;

int level() { return get_output_level(); }

void both(const std::string& text) { both_units_write("(a)", {ftn_text(text.c_str())}); }

// Inserts r into the sorted list rows[b..*e) unless present.
bool insert_sorted(int32_t* rows, int32_t b, int32_t& e, int32_t r, int32_t cap, int32_t& total) {
    // The search runs from the back, so rows arriving in ascending order cost one comparison.
    // Inserting 4 into 2, 5, 9 moves 5 and 9 up and gives 2, 4, 5, 9.
    int32_t k = e;
    while (k > b && rows[k - 1] > r) --k;
    // A duplicate succeeds without being counted, even when the total has reached cap; only a new
    // row can fail.
    if (k > b && rows[k - 1] == r) return true;
    if (total >= cap) return false;
    for (int32_t t = e; t > k; --t) rows[t] = rows[t - 1];
    rows[k] = r;
    ++e;
    ++total;
    return true;
}

}  // namespace

void set_structure_entry(StructureEntryFn f) { g_entry = f; }

NewtonSolverEntries& newton_solver_entries() { return g_solver; }

// Upper bound for the length of the [Hx] list, before duplicates are merged. A diagonal pair adds
// one per nonzero row, any other pair two, as the row goes into both columns: a pair of variables
// 2 and 5 with rows 0, 3, 4 adds 4. The sum is 64 bits wide so that the caller can test it against
// the int range.
int64_t hx_estimate(const NewtonProblem& p) {
    if (p.neq <= 0) return 0;
    int64_t est = 0;
    for (int32_t j = 1; j <= p.n; ++j)
        for (int32_t q = p.j2q[j - 1]; q < p.j2q[j]; ++q)
            for (int32_t t = p.ipq[q - 1]; t < p.ipq[q]; ++t)
                if (p.iq[t - 1] != 0) est += p.j1q[q - 1] == j ? 1 : 2;
    return est;
}

// Builds for each column the ascending list of distinct rows whose quadratic terms contain that
// variable. It reads j2q at once, so the caller must have neq > 0. With cap from hx_estimate the
// list cannot overflow, and -1 then means an internal fault. The caller must also have checked
// that the estimate fits an int, since the scratch offsets are narrowed to 32 bits.
int32_t gnhxl(const NewtonProblem& p, int32_t cap, int32_t* ptr, int32_t* rows) {
    // Per-column lists are built in a column-major scratch of per-column
    // capacity (the column's own term count), then compacted.
    const int32_t n = p.n;
    // Counts every term, duplicates included, so each column's slice of the scratch has room for
    // its worst case and insert_sorted cannot run into the next column.
    std::vector<int64_t> need(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t q = p.j2q[j - 1]; q < p.j2q[j]; ++q) {
            const int32_t k = p.j1q[q - 1];
            for (int32_t t = p.ipq[q - 1]; t < p.ipq[q]; ++t) {
                if (p.iq[t - 1] == 0) continue;
                ++need[static_cast<size_t>(j)];
                if (k != j && k >= 1 && k <= n) ++need[static_cast<size_t>(k)];
            }
        }
    // start holds 0-based offsets for columns 1..n, with the total in entry n + 1; the result in
    // ptr counts from 1.
    std::vector<int64_t> start(static_cast<size_t>(n) + 2, 0);
    for (int32_t j = 1; j <= n; ++j) start[static_cast<size_t>(j) + 1] = start[static_cast<size_t>(j)] + need[static_cast<size_t>(j)];
    std::vector<int32_t> scratch(static_cast<size_t>(start[static_cast<size_t>(n) + 1]));
    std::vector<int32_t> end(static_cast<size_t>(n) + 1);
    for (int32_t j = 1; j <= n; ++j) end[static_cast<size_t>(j)] = static_cast<int32_t>(start[static_cast<size_t>(j)]);
    int32_t total = 0;
    bool over = false;
    for (int32_t j = 1; j <= n && !over; ++j)
        for (int32_t q = p.j2q[j - 1]; q < p.j2q[j] && !over; ++q) {
            const int32_t k = p.j1q[q - 1];
            for (int32_t t = p.ipq[q - 1]; t < p.ipq[q] && !over; ++t) {
                const int32_t r = p.iq[t - 1];
                if (r == 0) continue;
                if (!insert_sorted(scratch.data(), static_cast<int32_t>(start[static_cast<size_t>(j)]),
                                   end[static_cast<size_t>(j)], r, cap, total))
                    over = true;
                else if (k != j && k >= 1 && k <= n &&
                         !insert_sorted(scratch.data(), static_cast<int32_t>(start[static_cast<size_t>(k)]),
                                        end[static_cast<size_t>(k)], r, cap, total))
                    over = true;
            }
        }
    // Closes the gaps that merged duplicates left. Columns with 2, 0 and 3 rows give ptr = 1, 3,
    // 3, 6, so an empty column has equal neighbours.
    int32_t out = 0;
    for (int32_t j = 1; j <= n; ++j) {
        ptr[j - 1] = out + 1;
        for (int64_t t = start[static_cast<size_t>(j)]; t < end[static_cast<size_t>(j)]; ++t)
            rows[out++] = scratch[static_cast<size_t>(t)];
    }
    ptr[n] = out + 1;
    if (over) {
        both("gnhxl: Impossible.");
        both_units_write("(a,2i10)", {ftn_text("gnhxl: (nehx,nehx0) = "), ftn_int(total + 1), ftn_int(cap)});
        return -1;
    }
    if (level() >= 2)
        both_units_write("(a,2i10)", {ftn_text("gnhxl: (nehx,nehx0) = "), ftn_int(total), ftn_int(cap)});
    return total;
}

void dishxl(int32_t n, const int32_t* ptr, const int32_t* rows) {
    const int32_t nnz = n > 0 ? ptr[n] - ptr[0] : 0;
    both_units_write("(a,i10)", {ftn_text("dishxl: Number of nonzero in [Hx] list "), ftn_int(nnz)});
    char line[160];
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t b = ptr[c - 1], e = ptr[c];
        int len = std::snprintf(line, sizeof line, "(%5d)", c);
        if (e <= b) {
            both(std::string(line) + "  EMPTY");
            continue;
        }
        // Ten rows to a line; continuation lines start with seven blanks, the width of the column
        // label.
        int on_line = 0;
        for (int32_t q = b; q < e; ++q) {
            len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "%8d", rows[q - 1]);
            if (++on_line == 10 || q + 1 == e) {
                both_units_write("(a)", {ftn_text(line, len)});
                len = std::snprintf(line, sizeof line, "       ");
                on_line = 0;
            }
        }
    }
}

// Counts what for_each_entry will pass, group by group, so a change to one needs the same change
// to the other. With n = 5, mi = 2, m = 3 the diagonal gives 10 and the slack entries 2; a
// semidefinite block of 3 variables adds 3 * 4 / 2 = 6. Positions that several groups pass are
// counted each time.
int64_t newton_entry_count(const NewtonProblem& p, int32_t nels, int32_t negs, int32_t nehx) {
    int64_t nelm = static_cast<int64_t>(p.n) + p.mi + p.m;
    nelm += p.mi;
    nelm += nels;
    nelm += negs;
    nelm += nehx;
    nelm += p.neh;
    for (int32_t k = 0; k < p.sdpBlocks; ++k) {
        const int64_t c = p.sdpPtr[k + 1] - p.sdpPtr[k];
        nelm += c * (c + 1) / 2;
    }
    if (p.iquas == 0 && p.neq > 0) nelm += p.neq;
    return nelm;
}

namespace {

// The entries of the ten groups, in order, to `put`.
template <class Put>
void for_each_entry(const NewtonProblem& p, int hessKind, const int32_t* hxptr, const int32_t* hxrow, Put put) {
    // Matrix order: variables 1..n, slacks n+1..n+mi, function rows n+mi+1..n+mi+m. Bounded
    // variables have to be numbered before the free ones, since nb alone separates the first two
    // groups.
    const int32_t n = p.n, m = p.m, mi = p.mi;
    const int32_t nb = p.nl + p.nu + p.nlu;
    for (int32_t j = 1; j <= nb; ++j) put(j, j, 0, 1);
    for (int32_t j = nb + 1; j <= n; ++j) {
        // Kind 0 needs a diagonal pair that heads its column and has 0 as its first row; only that
        // first pair and first row are looked at. The test on neq comes first because j2q is not
        // set without quadratic terms.
        int k = -1;
        if (p.neq > 0 && p.j2q[j - 1] < p.j2q[j]) {
            const int32_t q = p.j2q[j - 1];
            if (p.j1q[q - 1] == j && p.ipq[q - 1] < p.ipq[q] && p.iq[p.ipq[q - 1] - 1] == 0) k = 0;
        }
        put(j, j, k, 2);
    }
    for (int32_t k = 1; k <= mi; ++k) put(n + k, n + k, 0, 3);
    for (int32_t i = 1; i <= m; ++i) put(n + mi + i, n + mi + i, 0, 3);
    // Row i lies in il[i]..il[i + 1] - 1, so the walk from 1 passes over the slice of row 0.
    // Entries with column 0 are constants and have no place in the matrix.
    for (int32_t i = 1; i <= m; ++i)
        for (int32_t t = p.il[i]; t < p.il[i + 1]; ++t)
            if (p.jl[t - 1] != 0) put(n + mi + i, p.jl[t - 1], 1, 4);
    if (p.neq > 0)
        for (int32_t j = 1; j <= n; ++j)
            for (int32_t t = hxptr[j - 1]; t < hxptr[j]; ++t) put(n + mi + hxrow[t - 1], j, 0, 5);
    // The slacks belong to the last mi function rows. With n = 5, mi = 2, m = 3, slack 1 is column
    // 6 and meets row 9, which is function row 2.
    for (int32_t k = 1; k <= mi; ++k) put(n + m + k, n + k, 1, 6);
    if (p.neg > 0)
        for (int32_t i = 1; i <= m; ++i)
            for (int32_t t = p.ig[i]; t < p.ig[i + 1]; ++t) put(n + mi + i, p.jg[t - 1], 0, 7);
    if (p.iquas == 0 && p.neq > 0)
        for (int32_t j = 1; j <= n; ++j)
            for (int32_t q = p.j2q[j - 1]; q < p.j2q[j]; ++q) {
                const int kind = p.ipq[q - 1] < p.ipq[q] && p.iq[p.ipq[q - 1] - 1] != 0 ? -1 : 0;
                put(p.j1q[q - 1], j, kind, 8);
            }
    if (p.neh > 0)
        for (int32_t j = 1; j <= n; ++j)
            for (int32_t q = p.j2h[j - 1]; q < p.j2h[j]; ++q) put(p.j1h[q - 1], j, hessKind, 9);
    // Each pair of a block once, with its diagonal: variables 4, 5, 6 give (4,4), (5,4), (5,5),
    // (6,4), (6,5), (6,6).
    for (int32_t k = 0; k < p.sdpBlocks; ++k)
        for (int32_t b = p.sdpPtr[k]; b < p.sdpPtr[k + 1]; ++b)
            for (int32_t a = p.sdpPtr[k]; a <= b; ++a) put(p.sdpVars[b - 1], p.sdpVars[a - 1], hessKind, 10);
}

}  // namespace

void dismt0(const NewtonProblem& p, const NewtonSizes& z, const int32_t* ptr, const int32_t* rows) {
    both("%% dismt0 %%");
    both_units_write("(a,i10)", {ftn_text("ns:"), ftn_int(z.ns)});
    both_units_write("(a,i10)", {ftn_text("nelm:"), ftn_int(z.nelm)});
    static const char* const names[] = {"",        "bounded columns", "free columns", "diagonal", "linear",
                                        "[Hx]",    "slack",           "gradient",     "quadratic", "hessian", "semidefinite"};
    int last = 0;
    std::string line;
    int count = 0;
    auto flush = [&]() {
        if (!line.empty()) both(line);
        line.clear();
        count = 0;
    };
    // A heading appears when the group changes, which works because the groups arrive in order; a
    // group without entries gets none. The kind is ignored here, hence the plain 0 for hessKind.
    for_each_entry(p, 0, ptr, rows, [&](int32_t r, int32_t c, int, int group) {
        if (group != last) {
            flush();
            both(std::string("Nonzero in  ") + names[group]);
            last = group;
        }
        line += "(" + std::to_string(r) + "," + std::to_string(c) + ")";
        if (++count == 8) flush();
    });
    flush();
}

// Returns 0, 2 or 10: code 2 from the solver is kept apart, any other failure becomes 10. Settings
// must be passed before the structure job starts, and entries only after it has succeeded.
int stmat0(int isltyp, int dumpswitch, const NewtonProblem& p, int64_t nelm, int32_t nehx, const int32_t* hxptr,
           const int32_t* hxrow, int32_t* hxrowOut, int32_t* hxcolOut) {
    int global = 0;
    global_method_selected(&global);
    int outLevel = level() >= (global ? 3 : 2) ? 2 : 0;
    int solverType = 2;
    switch (isltyp) {
        case 0:
            both_units_write_list({ftn_text("Solvertype = general is not supported now.")});
            fatal_exit();
        case 4:
            solverType = 0;
            break;
        case 2:
        case 3:
            solverType = 1;
            break;
        default:
            solverType = 2;
            break;
    }
    int ordering = 2;
    using namespace calcprm;
    const NewtonSolverEntries& solver = g_solver;
    if (!solver.settings || !solver.factorSettings || !solver.job || !solver.element) {
        both("stmat0: no sparse solver bound");
        fatal_exit();
    }
    solver.settings(&outLevel, &dumpswitch, &solverType, &ordering, &adjusted.nonz, &adjusted.beta, &adjusted.gap, &wc_drnummin,
           &wc_drratemin, &wc_drcommonratemin, &wc_mxcgit, &wc_epitr, &wc_epmitr);
    CHPRM(&adjusted.epsm, outLevel);
    // Local copies, so a change made through these two pointers would not reach the stored
    // parameters.
    int cs1 = wc_nsc1, cs2 = wc_nsc2;
    solver.factorSettings(&wc_facin, &wc_facrs, &wc_strin, &wc_strrs, &wc_stkin, &wc_stkrs, &wc_dnain, &wc_dnlsin, &wc_dnpmin,
          &wc_dmgin, &wc_dmgrs, &adjusted.u, &adjusted.epsm, &adjusted.epsadd, &cs1, &cs2, &wc_alpr, &wc_gssca, &wc_epsscl);
    // The solver takes the count as an int, so a larger one must stop the run before it is
    // narrowed below.
    if (nelm > INT_MAX) {
        both_units_write("(a,i20)", {ftn_text("stmat0: number of Newton matrix entries too large: "), ftn_int(nelm)});
        fatal_exit();
    }
    // The solver sees variables and slacks together as one block of n + mi columns, followed by m
    // function rows.
    int nb = p.n + p.mi, mm = p.m, ne = static_cast<int>(nelm), ierr = 0;
    int job = -5;
    solver.job(&job, &nb, &mm, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    if (ierr == 0 && p.iquas == 3) {
        job = -6;
        solver.job(&job, &nb, &mm, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    }
    if (ierr != 0) return ierr == 2 ? 2 : 10;
    StructureEntryFn entry = g_entry ? g_entry : solver.element;
    const int hessKind = isltyp == 1 || isltyp == 2 ? 0 : -1;
    int32_t hxCount = 0;
    int failure = 0;
    for_each_entry(p, hessKind, hxptr, hxrow, [&](int32_t r, int32_t c, int kind, int group) {
        // Keeps the matrix positions of the [Hx] entries, with rows already shifted by n + mi:
        // with n = 5 and mi = 2, function row 3 in column 4 is stored as (10, 4).
        if (group == 5) {
            hxrowOut[hxCount] = r;
            hxcolOut[hxCount] = c;
            ++hxCount;
        }
        // After a failure no further entry goes to the solver, but the walk goes on so that
        // hxCount stays comparable with nehx.
        if (failure) return;
        int rr = r, cc = c, kk = kind, e = 0;
        entry(&rr, &cc, &kk, &e);
        if (e != 0) failure = e;
    });
    if (p.neq > 0) {
        if (hxCount != nehx) {
            both_units_write("(a,2i10)", {ftn_text("stmat0: impossible (nehx0,nehx) = "), ftn_int(nehx),
                                          ftn_int(hxCount)});
            fatal_exit();
        }
        if (level() >= 3) {
            both("stmat0: call dishxp");
            dishxp(p.n, hxptr, hxrow);
        }
    }
    if (failure) return failure == 2 ? 2 : 10;
    // The blocks' pairs need every variable they name as a column.
    if (p.sdpBlocks > 0 && p.sdpRemoved > 0) {
        if (level() >= 2)
            both_units_write("(a,i10)", {ftn_text("stmat0: target Variable is removed "), ftn_int(p.sdpRemoved)});
        return 10;
    }
    // After the last entry one more call passes zeros, which are no matrix position; its code
    // decides the result.
    int z = 0, e = 0;
    entry(&z, &z, &z, &e);
    return e == 0 || e == 2 ? e : 10;
}

int inisol(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    int32_t* iw = a.iw;
    // A view without ownership: its pointers lead into iw and into sdpPtr, which must live as long
    // as p is used. Lists of an absent quadratic or Hessian part are not set, so their counts must
    // be tested first.
    NewtonProblem p;
    p.n = s.n, p.nl = s.nl, p.nu = s.nu, p.nlu = s.nlu, p.me = s.me, p.m = s.m, p.mi = s.mi;
    p.il = iw + (s.il - 1), p.jl = iw + (s.jl - 1);
    p.neq = s.pneq, p.neqi = s.pneqi;
    if (p.neq > 0) p.j2q = iw + (s.j2q - 1), p.j1q = iw + (s.j1q - 1), p.ipq = iw + (s.ipq - 1), p.iq = iw + (s.iq - 1);
    p.neg = s.pneg, p.ig = iw + (s.ig - 1), p.jg = iw + (s.jg - 1);
    p.iquas = calcprm::iquas, p.neh = s.pneh;
    if (p.neh > 0) p.j2h = iw + (s.j2h - 1), p.j1h = iw + (s.j1h - 1);
    std::vector<int32_t> sdpPtr;
    const PrepSdpSeams& sdp = prep_sdp_seams();
    if (s.nnzero > 0 && s.nblk > 0 && sdp.nonemptyPointers) {
        sdpPtr.assign(static_cast<size_t>(s.nblk) + 1, 1);
        sdp.nonemptyPointers(s.n, sdpPtr.data());
        p.sdpBlocks = s.nblk, p.sdpPtr = sdpPtr.data(), p.sdpVars = iw + (s.anzero - 1);
        // Notes the first variable that has no column (ipfc below 1) although the semidefinite
        // data names it; stmat0 turns this into code 10.
        const int32_t* ipfc = iw + (s.ipfc - 1);
        for (int32_t j = 1; j <= s.nvar && p.sdpRemoved == 0; ++j)
            if (ipfc[j - 1] < 1 && sdpdata_model_has_entry(j)) p.sdpRemoved = j;
    }

    NewtonSizes z;
    // Filled with 1, so every column reads as empty when there are no quadratic terms.
    std::vector<int32_t> hxptr(static_cast<size_t>(p.n) + 1, 1), hxrow;
    if (p.neq > 0) {
        const int64_t est = hx_estimate(p);
        if (est > INT_MAX) {
            both_units_write("(a,i20)", {ftn_text("inisol: [Hx] list too large: "), ftn_int(est)});
            fatal_exit();
        }
        hxrow.assign(static_cast<size_t>(est) + 1, 0);
        const int32_t nehx = gnhxl(p, static_cast<int32_t>(est), hxptr.data(), hxrow.data());
        if (nehx < 0) {
            // The count passed its own estimate: an internal fault.
            core_impossible_stop();
        }
        z.nehx = nehx;
        if (level() >= 4) {
            both("inisol: call dishxl after gnhxl");
            dishxl(p.n, hxptr.data(), hxrow.data());
        }
    }
    // Linear entries of rows 1..m without constants; gradient entries of
    // rows 1..m.
    for (int32_t i = 1; i <= p.m; ++i)
        for (int32_t t = p.il[i]; t < p.il[i + 1]; ++t)
            if (p.jl[t - 1] != 0) ++z.nels;
    z.negs = p.neg > 0 ? p.ig[p.m + 1] - p.ig[1] : 0;
    z.ns = p.m + p.mi + p.n;
    z.nelm = newton_entry_count(p, z.nels, z.negs, z.nehx);

    // Seven integer arrays and one double array.
    const int32_t lenI[7] = {p.neq > 0 ? p.n + 1 : 0, p.neq > 0 ? p.m : 0, z.nehx, z.nehx, 0, 0, 0};
    int32_t pi[7];
    const int32_t ki = 7, kd = 1;
    // The new ends stay in locals until both areas have passed their length test; a failure in
    // either leaves s.ist and s.idst as they were.
    int32_t endI = s.ist;
    prefix_offsets(&s.ist, &ki, lenI, pi, &endI);
    const int32_t lastI = endI - 1;
    if (iimckp(&lastI, a.maxint)) {
        const int32_t kind = 1;
        memory_short(&kind, "inisol", &lastI, 6);
        return 10;
    }
    const int32_t lenD[1] = {z.nehx};
    int32_t pd[1];
    int32_t endD = s.idst;
    prefix_offsets(&s.idst, &kd, lenD, pd, &endD);
    const int32_t lastD = endD - 1;
    if (iimckp_dw(&lastD, a.maxdou)) {
        const int32_t kind = 2;
        memory_short(&kind, "inisol", &lastD, 6);
        return 10;
    }
    s.ist = endI;
    s.idst = endD;
    // Arrays of length zero get position 1 as a valid start. Nothing is stored through it, as the
    // loops that fill them then have no entries.
    z.hxptr = p.neq > 0 ? pi[0] : 1;
    z.hxmap = p.neq > 0 ? pi[1] : 1;
    z.hxrow = z.nehx > 0 ? pi[2] : 1;
    z.hxcol = z.nehx > 0 ? pi[3] : 1;
    z.hxval = z.nehx > 0 ? pd[0] : 1;
    if (p.neq > 0) {
        std::copy(hxptr.begin(), hxptr.end(), iw + (z.hxptr - 1));
        std::fill(iw + (z.hxmap - 1), iw + (z.hxmap - 1) + p.m, 0);
        std::fill(a.dw + (z.hxval - 1), a.dw + (z.hxval - 1) + z.nehx, 0.0);
    }
    newton_sizes = z;
    calc_sizes.ns = z.ns;
    calc_sizes.nels = z.nels;
    calc_sizes.negs = z.negs;
    calc_sizes.nehx = z.nehx;
    // A count beyond the int range is marked by -1 here, while stmat0 receives the full 64-bit
    // value and stops the run on it.
    calc_sizes.nelm = z.nelm > INT_MAX ? -1 : static_cast<int32_t>(z.nelm);
    const int rc = stmat0(calcprm::wc_type, calcprm::wc_dump, p, z.nelm, z.nehx, hxptr.data(), hxrow.data(),
                          iw + (z.hxrow - 1), iw + (z.hxcol - 1));
    if (rc != 0) {
        trace_failed_call("inisol", "stmat0");
        return rc == 2 ? 2 : 10;
    }
    if (level() >= 4) {
        both("inisol: call dismt0 after stmat0");
        dismt0(p, z, hxptr.data(), hxrow.data());
    }
    return 0;
}
