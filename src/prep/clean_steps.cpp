/*
 * Shrinks a model before it is solved: constants hidden in nonlinear parts move into row
 * constants, variables without effect or choice are fixed, rows that then say nothing are dropped,
 * and the element lists are rewritten for a new variable order. The fixing steps share one
 * CleanState and walk the model-numbered view that clean_bind_linear builds, so that view must
 * exist first. stlinf then sorts the rows into linear and other, and rmexv and gnfix rely on its
 * flags. Lists are chains of 1-based nodes in which 0 ends a chain. Failures come back through
 * ierr, while the return values stay 0.
 */
#include "prep/clean_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>

#include "io/result_file.h"
#include "kelvo/solve_state.h"
#include "model/sdp_entries.h"
#include "prep/core_settings.h"
#include "prep/pack_kernels.h"
#include "prep/problem_entries.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

int level() { return get_output_level(); }

void report_only(const char* fmt, std::initializer_list<FtnItem> items) {
    if (report_unit_connected()) unit_write(kReportUnit, fmt, items);
}

// 1 when the variable occurs in a semidefinite entry: cleaning keeps it.
int sdpdata_has_entry(int32_t j) { return sdpdata_model_has_entry(j); }

// The name of variable (job 1) or function (job 2) k: the long name when one
// exists (32 columns), else the 8-character name.
int long_or_short(int32_t job, int32_t k, const double* names, char out[33]) {
    int32_t len = 0;
    lngnum_(&job, &k, out, &len);
    if (len > 0) {
        // A long name of 12 characters gets 20 blanks, because the length handed back is 32
        // whatever the name's own length is.
        for (int i = len; i < 32; ++i) out[i] = ' ';
        out[32] = '\0';
        return 32;
    }
    core_name8(names, k, out);
    return 8;
}

// Both tests are needed because the two marks are set at different times: the fix in rmexv sets
// kind 0 at once, and the flag follows when report_fixed_variables next sees the variable.
bool is_fixed(const CleanState& c, int32_t j) { return c.fp.kvar[j - 1] == 0 || c.fixedFlags[j - 1] == 1; }

void infeasible_row(int32_t row, const char* tail) {
    if (level() >= 2)
        unit_write(kStdoutUnit, "(a,i8,a)", {ftn_text("infeasible at function "), ftn_int(row), ftn_text(tail)});
}

void removed_line(const CleanState& c, int32_t row, const char* after) {
    if (level() < 3) return;
    char name[33];
    const int len = long_or_short(2, row, c.fp.funam, name);
    both_units_write("(a,a,i9,a)", {ftn_text(name, len), ftn_text(" ("), ftn_int(row), ftn_text(after)});
}

// A variable of the semidefinite blocks that its own bounds and its
// single-variable linear rows (a diagonal block's rows among them) pin to
// one value, x >= a and x <= a up to rounding: with it the rows leave no
// interior to the methods. It is fixed there and its entries go into the
// blocks' constants; the rows, then constant, are checked and removed as
// any other. Affine block data only (the fold keeps the others).
template <class Fix>
void fix_pinned_block_variables(CleanState& c, Fix&& fix) {
    FixProblem& fp = c.fp;
    // linearRow has one entry per function only after stlinf has run; without it the rows cannot
    // be told apart and nothing is pinned. A range run skips the step too.
    if (c.linearRow.size() != static_cast<size_t>(fp.nfnc) || range_run_flag()) return;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> lo(static_cast<size_t>(fp.nvar) + 1, -inf), up(lo.size(), inf);
    std::vector<char> seen(lo.size(), 0);
    for (int32_t i = 1; i <= fp.nfnc; ++i) {
        // The kinds let through here each carry a limit: 0 is an equality with its value in cl, 1
        // has a lower limit, 2 an upper one, 3 both.
        const int32_t kf = fp.kfun[i - 1];
        if (fp.removed[i - 1] || !c.linearRow[i - 1] || kf < 0 || kf > 3) continue;
        // The row's value a x_j + k; its constant in the cleaning's constants
        // and, before the row is treated as linear, in its nonlinear part.
        double k = c.fconst[i - 1] + (c.candidate[i - 1] ? 0.0 : c.fnl[i - 1]), a = 0.0;
        int32_t j = 0;
        bool single = true;
        for (int32_t p = fp.lfirst[i - 1]; p != 0 && single; p = fp.lnext[p - 1]) {
            const int32_t col = fp.lcol[p - 1];
            const double v = fp.lval[p - 1];
            // Column 0 carries a constant. A variable of kind 0 is valued at bl, because its x is
            // set only later by report_fixed_variables; one fixed by its flag alone is valued at
            // x. Repeated entries of a column add up, so 2 and 3 on the same variable give a = 5,
            // while a nonzero entry on a second unfixed column ends the scan.
            if (col == 0) k += v;
            else if (is_fixed(c, col)) k += v * (fp.kvar[col - 1] == 0 ? fp.bl[col - 1] : fp.x[col - 1]);
            else if (v == 0.0) continue;
            else if (j == 0 || j == col) j = col, a += v;
            else single = false;
        }
        // The entries of a column can cancel to a = 0, which would make the divisions below
        // meaningless, so such a row is passed over.
        if (!single || j == 0 || a == 0.0 || !sdpdata_has_entry(j)) continue;
        const double lower = fp.cl[i - 1], upper = kf == 0 ? fp.cl[i - 1] : fp.cu[i - 1];
        const bool hasLo = kf == 0 || kf == 1 || kf == 3, hasUp = kf == 0 || kf == 2 || kf == 3;
        double& l = lo[static_cast<size_t>(j)];
        double& u = up[static_cast<size_t>(j)];
        seen[static_cast<size_t>(j)] = 1;
        // Dividing by a negative a turns the inequality round. For -2 x + 1 >= 5 we have lower =
        // 5, k = 1 and a = -2, so (5 - 1) / -2 = -2 becomes an upper limit, x <= -2. max and min
        // keep the tightest limit over all rows seen so far.
        if (hasLo) (a > 0.0 ? l : u) = a > 0.0 ? std::max(l, (lower - k) / a) : std::min(u, (lower - k) / a);
        if (hasUp) (a > 0.0 ? u : l) = a > 0.0 ? std::min(u, (upper - k) / a) : std::max(l, (upper - k) / a);
    }
    for (int32_t j = 1; j <= fp.nvar; ++j) {
        const size_t s = static_cast<size_t>(j);
        if (!seen[s] || is_fixed(c, j)) continue;
        const int32_t kv = fp.kvar[j - 1];
        if (kv == 1 || kv == 3) lo[s] = std::max(lo[s], fp.bl[j - 1]);
        if (kv == 2 || kv == 3) up[s] = std::min(up[s], fp.bu[j - 1]);
        // An open side has to be stopped here: in the next test both the gap and the scaled
        // tolerance would be infinite, infinity is not greater than infinity, and the variable
        // would pass as pinned.
        if (!std::isfinite(lo[s]) || !std::isfinite(up[s])) continue;
        // Pinned only where the two limits agree to rounding; crossing limits
        // are left to the bound checks.
        if (std::fabs(up[s] - lo[s]) > 8.0 * coretol::epsmch * std::max(std::fabs(lo[s]), std::fabs(up[s]))) continue;
        const double v = 0.5 * (lo[s] + up[s]);
        // The fold into the block data comes first and decides: only if it reports success do the
        // kind and bounds change, so the block constants and the variable's state stay in step.
        if (sdpdata_model_fold_fixed(j, v)) fix(j, v, "rmexv: FIXED PINNED BLOCK VAR.(number) :");
    }
}

}  // namespace

// A zero or negative n copies nothing. As with std::copy, y must not start inside the range being
// read.
int dvcopy(const int32_t* n, const double* x, double* y) {
    if (*n > 0) std::copy(x, x + *n, y);
    return 0;
}

// Translates heads and columns from working to model numbers and shares the rest. If working
// function 2 is model function 5, its head goes to lfirstModel[4]; the nodes keep their numbers,
// so lnext and lval of the original list still fit.
void clean_bind_linear(CleanState& c) {
    const CleanLists& l = *c.lists;
    c.lfirstModel.assign(static_cast<size_t>(l.nfnc), 0);
    int32_t nodes = 0;
    // The size needed is the highest node number in use, not the number of entries, since
    // lcolModel is indexed by the same node numbers as lnext.
    for (int32_t f = 1; f <= l.nfnc; ++f)
        for (int32_t p = l.lfirst[f - 1]; p != 0; p = l.lnext[p - 1]) nodes = std::max(nodes, p);
    c.lcolModel.assign(static_cast<size_t>(nodes), 0);
    for (int32_t f = 1; f <= l.nfnc; ++f) {
        c.lfirstModel[static_cast<size_t>(l.finv[f - 1] - 1)] = l.lfirst[f - 1];
        for (int32_t p = l.lfirst[f - 1]; p != 0; p = l.lnext[p - 1]) {
            const int32_t k = l.lcol[p - 1];
            c.lcolModel[static_cast<size_t>(p - 1)] = k == 0 ? 0 : l.vinv[k - 1];
        }
    }
    // These pointers lead into vectors owned by c, so the view holds only while those vectors are
    // not resized and c itself is not copied and dropped. A change of lval through fp also changes
    // the working list.
    c.fp.lfirst = c.lfirstModel.data();
    c.fp.lcol = c.lcolModel.data();
    c.fp.lnext = l.lnext;
    c.fp.lval = l.lval;
    c.fp.fconst = c.fconst;
}

// Starts with every function as a candidate and strikes out those with a quadratic entry, with a
// gradient entry on an unfixed variable, or with a linear entry on a semidefinite variable. For
// the rest the nonlinear part is a constant and is added to fconst.
int stlinf(CleanState& c) {
    const CleanLists& l = *c.lists;
    const int32_t nfnc = l.nfnc;
    // Nonlinear-part values; a function already made linear has its value
    // in its constant.
    std::vector<double> value(static_cast<size_t>(nfnc));
    // The old flags have to be read before the fill below overwrites them. A function with fnl =
    // 2.5 adds 2.5 on the first run; on a second run its flag is already 1, the value is taken as
    // 0 and the constant is not counted twice.
    for (int32_t i = 1; i <= nfnc; ++i) value[static_cast<size_t>(i - 1)] = c.candidate[i - 1] ? 0.0 : c.fnl[i - 1];
    std::fill(c.candidate, c.candidate + nfnc, 1);
    // A quadratic entry strikes out its function even if both variables are fixed, whereas a
    // gradient entry counts only while its variable is unfixed.
    for (int32_t a = 1; a <= l.nvar && l.neq > 0; ++a)
        for (int32_t p = l.qhead[a - 1]; p != 0; p = l.qnext[p - 1]) c.candidate[l.finv[l.qfunc[p - 1] - 1] - 1] = 0;
    for (int32_t f = 1; f <= nfnc && l.neg > 0; ++f)
        for (int32_t p = l.ghead[f - 1]; p != 0; p = l.gnext[p - 1])
            if (!is_fixed(c, l.vinv[l.gcol[p - 1] - 1])) c.candidate[l.finv[f - 1] - 1] = 0;
    // The copy is taken before the semidefinite test strikes out more rows, because
    // fix_pinned_block_variables looks for exactly the linear rows that hold block variables.
    c.linearRow.assign(c.candidate, c.candidate + nfnc);
    for (int32_t i = 1; i <= nfnc; ++i)
        for (int32_t p = c.fp.lfirst[i - 1]; p != 0 && c.candidate[i - 1]; p = c.fp.lnext[p - 1]) {
            const int32_t j = c.fp.lcol[p - 1];
            if (j > 0 && sdpdata_has_entry(j)) c.candidate[i - 1] = 0;
        }
    for (int32_t i = 1; i <= nfnc; ++i) {
        if (!c.candidate[i - 1]) continue;
        const double v = value[static_cast<size_t>(i - 1)];
        c.fconst[i - 1] += v;
        if (level() >= 3 && std::fabs(v) > coretol::epsmch)
            report_only("(a,i6,a,1pe20.10)",
                        {ftn_text("stlinf: Constant added from f_nl("), ftn_int(i), ftn_text(") = "), ftn_real(v)});
    }
    return 0;
}

// Marks the variables in use, then fixes in turn the pinned block variables, the unused ones and
// those with too narrow a range. The order matters: a variable already given kind 0 is passed over
// by the later loops and keeps its first value.
int rmexv(CleanState& c, int32_t& ierr) {
    const CleanLists& l = *c.lists;
    FixProblem& fp = c.fp;
    const int32_t nvar = fp.nvar;
    std::fill(c.marks, c.marks + nvar + 1, 0);
    int32_t* mark = c.marks;  // mark[j] for j = 0..nvar
    // Each column's largest linear coefficient: the size a change of its
    // value takes in its rows.
    std::vector<double> amax(static_cast<size_t>(nvar) + 1, 0.0);
    for (int32_t i = 1; i <= fp.nfnc; ++i) {
        // A removed row does not keep its variables in use: one that appears nowhere else than in
        // the linear terms of removed rows is fixed below.
        if (fp.removed[i - 1]) continue;
        for (int32_t p = fp.lfirst[i - 1]; p != 0; p = fp.lnext[p - 1]) {
            const int32_t j = fp.lcol[p - 1];
            // Constant terms have column 0 and land in mark[0] and amax[0], which is why both
            // arrays have nvar + 1 entries.
            mark[j] = 1;
            amax[static_cast<size_t>(j)] = std::max(amax[static_cast<size_t>(j)], std::fabs(fp.lval[p - 1]));
        }
    }
    for (int32_t a = 1; a <= nvar && l.neq > 0; ++a)
        for (int32_t p = l.qhead[a - 1]; p != 0; p = l.qnext[p - 1]) {
            mark[l.vinv[a - 1]] = 1;
            mark[l.vinv[l.qpartner[p - 1] - 1]] = 1;
        }
    for (int32_t f = 1; f <= fp.nfnc && l.neg > 0; ++f)
        for (int32_t p = l.ghead[f - 1]; p != 0; p = l.gnext[p - 1]) mark[l.vinv[l.gcol[p - 1] - 1]] = 1;
    for (int32_t a = 1; a <= nvar && l.neh > 0; ++a)
        for (int32_t p = l.hhead[a - 1]; p != 0; p = l.hnext[p - 1]) {
            mark[l.vinv[a - 1]] = 1;
            mark[l.vinv[l.hcol[p - 1] - 1]] = 1;
        }
    // Sets the kind and both bounds but leaves x and the fixed flag alone. gnfix brings those up
    // to date at its start by way of report_fixed_variables, which copies bl into x.
    auto fix = [&](int32_t j, double v, const char* what) {
        fp.kvar[j - 1] = 0;
        fp.bl[j - 1] = v;
        fp.bu[j - 1] = v;
        if (level() >= 3) {
            char name[9];
            core_name8(fp.vrnam, j, name);
            both_units_write("(a,a8,a,i5,a,1pe17.10)",
                             {ftn_text(what), ftn_text(name, 8), ftn_text("("), ftn_int(j), ftn_text(")   = "),
                              ftn_real(v)});
        }
    };
    fix_pinned_block_variables(c, fix);
    for (int32_t j = 1; j <= nvar; ++j) {
        const int32_t k = fp.kvar[j - 1];
        if (sdpdata_has_entry(j) || k == 0 || mark[j]) continue;
        // An unused variable goes to a bound it has: kind 2 to its upper bound, kind 4, which has
        // none, to 0, the others to the lower bound. A range of 2 to 9 is thus fixed at 2.
        fix(j, k == 2 ? fp.bu[j - 1] : k == 4 ? 0.0 : fp.bl[j - 1], "rmexv: FIXED UNCONST.  VAR.(number) :");
    }
    for (int32_t j = 1; j <= nvar; ++j) {
        if (fp.kvar[j - 1] != 3) continue;
        const double lo = fp.bl[j - 1], up = fp.bu[j - 1];
        // Only a crossing larger than epsil0 is an error. A smaller one is taken as rounding, and
        // fabs below turns it into an ordinary narrow range.
        if (lo - up > coretol::epsil0) {
            char name[9];
            core_name8(fp.vrnam, j, name);
            const std::initializer_list<FtnItem> items = {
                ftn_text("rmexv: Invalid bounds for variable(number) :"), ftn_text(name, 8), ftn_text("("),
                ftn_int(j), ftn_text(")"), ftn_text(" bl,bu = "), ftn_real(lo), ftn_real(up)};
            if (level() >= 2) both_units_write("(a,a8,a,i6,a,a,1p2e14.6)", items);
            else unit_write(kStdoutUnit, "(a,a8,a,i6,a,a,1p2e14.6)", items);
            ierr = 10;
            return 0;
        }
        // Immovable where its range moves neither its value nor any of its
        // terms by the tolerance: a column in a small unit keeps its range.
        const double d = std::fabs(lo - up), a = amax[static_cast<size_t>(j)];
        // With a = 100 the range must be below epsil0 / 100, so that the term a x moves by less
        // than epsil0. Testing a <= 1.0 first also keeps a = 0, a column without linear terms, out
        // of the division.
        if (d < coretol::epsil0 && (a <= 1.0 || d < coretol::epsil0 / a))
            fix(j, lo, "rmexv: FIXED UNMOVABLE VAR.(number) :");
    }
    return 0;
}

int report_fixed_variables(CleanState& c, const int32_t& count, const int32_t* list) {
    FixProblem& fp = c.fp;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = std::abs(list[k]);
        // The flag makes repeats harmless: a variable listed twice, or listed again in a later
        // call, is reported and counted as a change once. An entry of 0 is passed over.
        if (j < 1 || fp.kvar[j - 1] != 0 || c.fixedFlags[j - 1] != 0) continue;
        c.fixedFlags[j - 1] = 1;
        c.changed = 1;
        fp.x[j - 1] = fp.bl[j - 1];
        if (level() >= 3) {
            char name[33];
            const int len = long_or_short(1, j, fp.vrnam, name);
            both_units_write("(a,a,a,i9,a,1pe17.10)", {ftn_text("#FIXED# "), ftn_text(name, len), ftn_text(" ("),
                                                       ftn_int(j), ftn_text(") "), ftn_real(fp.x[j - 1])});
        }
    }
    return 0;
}

// Repeats passes over the candidate rows until one changes nothing. stflu sums up a row: with no
// free variable left, rmvef checks it as a constant; otherwise rwtbd works on the bounds of its
// variables. When that changes something, the rows sharing those variables are queued again.
// stlinf must have set the candidates beforehand.
int gnfix(CleanState& c, int32_t& ierr) {
    FixProblem& fp = c.fp;
    const int32_t nvar = fp.nvar, nfnc = fp.nfnc;
    std::vector<int32_t> all(static_cast<size_t>(nvar));
    for (int32_t j = 1; j <= nvar; ++j) all[static_cast<size_t>(j - 1)] = j;
    // Variables fixed by rmexv have kind 0 but no flag yet; this gives them flag and value before
    // the first row is summed up.
    report_fixed_variables(c, nvar, all.data());

    // Full passes over the rows while anything changes, looking again only
    // at the rows whose variables changed since their last look: a row that
    // changed nothing and whose variables are as they were changes nothing
    // again. The fixings and records are those of plain passes.
    std::vector<int32_t> start(static_cast<size_t>(nvar) + 2, 0), rows;
    // Counts are stored one place up, so that after the running sums the rows of variable j lie
    // from start[j] up to, but not including, start[j + 1]. With variable 1 in two rows and
    // variable 2 in one, start[1], start[2] and start[3] become 0, 2 and 3.
    for (int32_t i = 1; i <= nfnc; ++i)
        for (int32_t p = fp.lfirst[i - 1]; p != 0; p = fp.lnext[p - 1])
            if (fp.lcol[p - 1] > 0) ++start[static_cast<size_t>(fp.lcol[p - 1]) + 1];
    for (size_t j = 1; j < start.size(); ++j) start[j] += start[j - 1];
    rows.resize(static_cast<size_t>(start.back()));
    {
        // A separate copy serves as write positions, because touch still needs start unchanged.
        std::vector<int32_t> fill(start.begin(), start.end() - 1);
        for (int32_t i = 1; i <= nfnc; ++i)
            for (int32_t p = fp.lfirst[i - 1]; p != 0; p = fp.lnext[p - 1])
                if (fp.lcol[p - 1] > 0) rows[static_cast<size_t>(fill[static_cast<size_t>(fp.lcol[p - 1])]++)] = i;
    }
    // Rows to look at, in number order: those of this pass behind the
    // current row, and those of the next pass.
    using MinHeap = std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>>;
    MinHeap current, following;
    std::vector<char> queued(static_cast<size_t>(nfnc), 0);
    int32_t at = 0;
    // Keeps the order of a plain pass. If row 5 is being looked at and rows 3, 5 and 8 are
    // touched, 8 is still ahead and joins this pass, while 3 and 5 wait for the next. The queued
    // flag keeps a row from standing in the heaps twice, even when it holds the same variable
    // several times.
    auto enqueue = [&](int32_t i) {
        if (queued[static_cast<size_t>(i - 1)]) return;
        queued[static_cast<size_t>(i - 1)] = 1;
        (i > at ? current : following).push(i);
    };
    auto touch = [&](const RowActivity& act) {
        for (int32_t v : act.var) {
            const int32_t j = std::abs(v);
            for (int32_t q = start[static_cast<size_t>(j)]; q < start[static_cast<size_t>(j) + 1]; ++q)
                enqueue(rows[static_cast<size_t>(q)]);
        }
    };
    const bool examineAll = level() >= 4;
    // A range run keeps the rows that hold a parameter as they are: a bound
    // or a removal drawn from one would follow the parameter's value, and
    // the sub-solves would not have the main solve's problem.
    std::vector<char> parameterRow(static_cast<size_t>(nfnc), 0);
    if (range_run_flag())
        for (int32_t i = 1; i <= nfnc; ++i)
            for (int32_t p = fp.lfirst[i - 1]; p != 0; p = fp.lnext[p - 1])
                if (variable_is_parameter(fp.lcol[p - 1])) parameterRow[static_cast<size_t>(i - 1)] = 1;

    // Free single-variable rows on a free variable restate nothing; a
    // bounded one bounds its variable (rwtbd below).
    RowActivity act;
    for (int32_t i = 1; i <= nfnc; ++i) {
        c.singleVar[i - 1] = 0;
        if (fp.removed[i - 1] || !c.candidate[i - 1] || fp.kfun[i - 1] != 4) continue;
        stflu(fp, i, i, act);
        // Entries of act.var can carry a sign, so the variable number is taken through abs here
        // and below.
        if (act.nfree == 1) c.singleVar[i - 1] = std::abs(act.var[0]);
    }
    mark_free_singleton_functions(nfnc, c.singleVar, fp.kvar, fp.removed);

    for (int32_t pass = 0;; ++pass) {
        if (level() >= 2) both_units_write("(a,i5)", {ftn_text("gnfix: ipass = "), ftn_int(pass)});
        if (level() >= 4) {
            report_only("(a,i5)", {ftn_text("gnfix: ipass = "), ftn_int(pass)});
            disfu(fp);
            disvr(fp);
        }
        int32_t anyChange = 0;
        // Back to 0 before any row is queued, so that each one counts as ahead and goes to
        // current. Rows carried over from the last pass are still flagged as queued and are not
        // added again.
        at = 0;
        if (pass == 0 || examineAll)
            for (int32_t i = 1; i <= nfnc; ++i) enqueue(i);
        while (!current.empty()) {
            const int32_t i = current.top();
            current.pop();
            // Cleared before the row is worked on, so that the row can queue itself for the next
            // pass when it changes its own variables.
            queued[static_cast<size_t>(i - 1)] = 0;
            at = i;
            if (fp.removed[i - 1] || !c.candidate[i - 1] || fp.kfun[i - 1] == -1 ||
                parameterRow[static_cast<size_t>(i - 1)])
                continue;
            stflu(fp, i, i, act);
            // A free row on a single free variable limits nothing. Its removal alters no variable,
            // so no other row is queued; anyChange merely leads to one more pass, which ends at
            // once if its queue is empty.
            if (act.nfree == 1 && fp.kvar[std::abs(act.var[0]) - 1] == 4 && fp.kfun[i - 1] == 4) {
                fp.removed[i - 1] = 1;
                anyChange = 1;
                continue;
            }
            if (act.nfree == 0) {
                int32_t status = 0;
                rmvef(fp, c.tolerance, i, act.constant, status);
                if (status != 0) {
                    infeasible_row(i, " DONOT continue");
                    trace_failed_call("gnfix", "rmvef");
                    ierr = 30;
                    return 0;
                }
                if (fp.removed[i - 1]) {
                    removed_line(c, i, ") REMOVED (after rmvef). ");
                    anyChange = 1;
                }
                continue;
            }
            int32_t changed = 0, ir = 0;
            // Reset for each row, so that the test after rwtbd sees only variables flagged because
            // of this row.
            c.changed = 0;
            rwtbd(fp, i, act, changed, ir);
            if (ir != 0) {
                infeasible_row(i, " DO NOT continue");
                // Variables already fixed by this row are still flagged and reported before the
                // run stops.
                report_fixed_variables(c, static_cast<int32_t>(act.var.size()), act.var.data());
                trace_failed_call("gnfix", "rwtbd");
                ierr = 30;
                return 0;
            }
            if (fp.removed[i - 1]) {
                removed_line(c, i, ") REMOVED (after rwtbd). ");
                changed = 1;
            }
            // Has to come before the next row is taken, so that newly fixed variables have their
            // flag and their value in x by then.
            report_fixed_variables(c, static_cast<int32_t>(act.var.size()), act.var.data());
            if (changed || c.changed) {
                anyChange = 1;
                touch(act);
            }
        }
        if (!anyChange) break;
        // current is empty at this point, so the swap hands over the waiting rows and leaves an
        // empty heap for the pass after.
        std::swap(current, following);
    }
    return 0;
}

// Mode 0 only gives the number of terms, from which a caller can size the arrays for mode 1. Mode
// 1 counts again before it fills, because the constants in fconst are local and do not last from
// one call to the next.
int gnlin_terms(const CleanLists& l, const int32_t* fixedModel, const double* xModel, const int32_t& mode,
                const int32_t& room, int32_t* arow, int32_t* acol, double* aval, int32_t& count, int32_t& ierr) {
    std::vector<int32_t> fixed(static_cast<size_t>(l.nvar));
    std::vector<double> x(static_cast<size_t>(l.nvar)), fconst(static_cast<size_t>(l.nfnc), 0.0);
    for (int32_t i = 1; i <= l.nvar; ++i) {
        // The fold works on the working-numbered lists, so flags and values are first moved there:
        // entry i of the model goes to place vorder[i].
        fixed[static_cast<size_t>(l.vorder[i - 1] - 1)] = fixedModel[i - 1];
        x[static_cast<size_t>(l.vorder[i - 1] - 1)] = xModel[i - 1];
    }
    // The constants of a first run; a filling run accumulates them first.
    int32_t n0 = 0, none = 0;
    fixed_var_fold(0, l.nvar, l.nfnc, l.nel > 0 ? l.lfirst : nullptr, l.lcol, l.lnext, l.lval,
                   l.neq > 0 ? l.qhead : nullptr, l.qpartner, l.qnext, l.qfunc, l.qval, fixed.data(), x.data(),
                   fconst.data(), n0, none, nullptr, nullptr, nullptr, ierr);
    count = n0;
    if (mode == 0) return 0;
    fixed_var_fold(1, l.nvar, l.nfnc, nullptr, l.lcol, l.lnext, l.lval, l.neq > 0 ? l.qhead : nullptr, l.qpartner,
                   l.qnext, l.qfunc, l.qval, fixed.data(), x.data(), fconst.data(), count, room, arow, acol, aval,
                   ierr);
    return 0;
}

// Goes through work because writing in place would overwrite entries not yet read. With order 3,
// 1, 2 and values 7, 8, 9 the result is 8, 9, 7. order must be a permutation of 1..n, or old
// contents of work would be copied back.
int permute_by_order(const int32_t& n, const int32_t* order, int32_t* fixed, int32_t* work) {
    for (int32_t i = 1; i <= n; ++i) work[order[i - 1] - 1] = fixed[i - 1];
    std::copy(work, work + n, fixed);
    return 0;
}

// Replaces the columns in place, so a second call with the same map would renumber numbers that
// are already new. The model-numbered view has its own columns and does not change.
int renumber_linear_columns(CleanLists& l, const int32_t* map, const int32_t& nadd, int32_t* acol) {
    for (int32_t f = 1; f <= l.nfnc && l.nel > 0; ++f)
        for (int32_t p = l.lfirst[f - 1]; p != 0; p = l.lnext[p - 1])
            if (l.lcol[p - 1] != 0) l.lcol[p - 1] = map[l.lcol[p - 1] - 1];
    for (int32_t k = 0; k < nadd; ++k)
        if (acol[k] != 0) acol[k] = map[acol[k] - 1];
    return 0;
}

namespace {

// A mismatch is printed at any output level. The callers then return before copying anything back,
// so the list keeps its old contents and only ierr tells of the failure.
bool count_check(const char* name, const char* pair, int32_t written, int32_t before, int32_t& ierr) {
    const bool bad = written != before;
    if (level() >= 2 || bad)
        both_units_write("(a,a,i10,a,i10,a)", {ftn_text(name), ftn_text(pair), ftn_int(written), ftn_text(","),
                                               ftn_int(before), ftn_text(")")});
    if (!bad) return true;
    both_units_write("(a,a)", {ftn_text(name), ftn_text("Impossible.")});
    ierr = 10;
    return false;
}

}  // namespace

// Collects the quadratic entries under their new numbers, sorts them and lays them out afresh with
// each owner's nodes side by side. Function numbers stay as they are, since map covers variables
// only.
int gnqlst(CleanLists& l, const int32_t* map, int32_t& ierr) {
    const int32_t n = l.nvar;
    struct Pair {
        int32_t owner, partner, func;
        double val;
    };
    std::vector<Pair> pairs;
    pairs.reserve(static_cast<size_t>(l.neq));
    for (int32_t a = 1; a <= n; ++a)
        for (int32_t p = l.qhead[a - 1]; p != 0; p = l.qnext[p - 1]) {
            int32_t x = map[a - 1], y = map[l.qpartner[p - 1] - 1];
            // Each pair belongs to its smaller number, and a new order can reverse it. If map
            // sends 1 to 3 and 2 to 1, the pair (1, 2) becomes (3, 1) and is stored with owner 1
            // and partner 3.
            if (y < x) swap_int(x, y);
            pairs.push_back({x, y, l.qfunc[p - 1], l.qval[p - 1]});
        }
    // Within an owner by partner, then function, as the packer expects.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.partner != b.partner ? a.partner < b.partner : a.func < b.func;
    });
    // Two passes: counts per owner, then the entries in that order.
    std::vector<int32_t> pos(static_cast<size_t>(n) + 1, 0);
    for (const Pair& q : pairs) ++pos[static_cast<size_t>(q.owner)];
    int32_t run = 0;
    // Turns counts into the number of nodes before each owner. Counts 2, 0, 3 become 0, 2, 2, and
    // the increment below then gives owner 1 the nodes 1 and 2 and owner 3 the nodes 3 to 5.
    for (int32_t a = 1; a <= n; ++a) {
        const int32_t k = pos[static_cast<size_t>(a)];
        pos[static_cast<size_t>(a)] = run;
        run += k;
    }
    std::vector<int32_t> partner(pairs.size()), func(pairs.size()), next(pairs.size(), 0), head(static_cast<size_t>(n), 0);
    std::vector<double> val(pairs.size());
    std::vector<int32_t> last(static_cast<size_t>(n), 0);
    int32_t written = 0;
    for (const Pair& q : pairs) {
        const int32_t node = ++pos[static_cast<size_t>(q.owner)];
        partner[static_cast<size_t>(node - 1)] = q.partner;
        func[static_cast<size_t>(node - 1)] = q.func;
        val[static_cast<size_t>(node - 1)] = q.val;
        if (last[static_cast<size_t>(q.owner - 1)] == 0) head[static_cast<size_t>(q.owner - 1)] = node;
        else next[static_cast<size_t>(last[static_cast<size_t>(q.owner - 1)] - 1)] = node;
        last[static_cast<size_t>(q.owner - 1)] = node;
        ++written;
    }
    // Checked before copying, because the caller's arrays are only known to take neq entries.
    if (!count_check("gnqlst: ", "(neq0w,neq0) = (", written, l.neq, ierr)) return 0;
    std::copy(head.begin(), head.end(), l.qhead);
    std::copy(partner.begin(), partner.end(), l.qpartner);
    std::copy(func.begin(), func.end(), l.qfunc);
    std::copy(next.begin(), next.end(), l.qnext);
    std::copy(val.begin(), val.end(), l.qval);
    return 0;
}

// Rebuilds the gradient chains in new arrays, inserting each renumbered variable into its
// function's chain. The old chains are read until the end, so nothing is written back before the
// count has been checked.
int rpglst(CleanLists& l, const int32_t* map, int32_t& ierr) {
    std::vector<int32_t> head(static_cast<size_t>(l.nfnc), 0), col(static_cast<size_t>(l.neg) + 1),
        next(static_cast<size_t>(l.neg) + 1, 0);
    int32_t written = 0;
    for (int32_t f = 1; f <= l.nfnc; ++f)
        for (int32_t p = l.ghead[f - 1]; p != 0; p = l.gnext[p - 1]) {
            // Keeps the node number within the new arrays. The break leaves one chain only, but
            // the following ones stop at their first entry in the same way.
            if (written >= l.neg) break;
            const int32_t key = map[l.gcol[p - 1] - 1], node = written + 1;
            int32_t code = 0;
            sorted_list_insert(f, key, node, head.data(), next.data(), col.data(), code);
            // An entry the insertion turns down uses up no node number, so the count falls short
            // and count_check ends the rewrite with code 10.
            if (code != 0) continue;
            col[static_cast<size_t>(node - 1)] = key;
            ++written;
        }
    if (!count_check("rpglst: ", "(neg0w,neg0) = (", written, l.neg, ierr)) return 0;
    std::copy(head.begin(), head.end(), l.ghead);
    std::copy(col.begin(), col.begin() + written, l.gcol);
    std::copy(next.begin(), next.begin() + written, l.gnext);
    return 0;
}

// Works like rpglst, but with chains per variable: each Hessian pair is turned so that its smaller
// new number owns it, as gnqlst does for the quadratic pairs.
int rphlst(CleanLists& l, const int32_t* map, int32_t& ierr) {
    std::vector<int32_t> head(static_cast<size_t>(l.nvar), 0), col(static_cast<size_t>(l.neh) + 1),
        next(static_cast<size_t>(l.neh) + 1, 0);
    int32_t written = 0;
    for (int32_t a = 1; a <= l.nvar; ++a)
        for (int32_t p = l.hhead[a - 1]; p != 0; p = l.hnext[p - 1]) {
            if (written >= l.neh) break;
            int32_t x = map[a - 1], y = map[l.hcol[p - 1] - 1];
            if (y < x) swap_int(x, y);
            const int32_t node = written + 1;
            int32_t code = 0;
            sorted_list_insert(x, y, node, head.data(), next.data(), col.data(), code);
            if (code != 0) continue;
            col[static_cast<size_t>(node - 1)] = y;
            ++written;
        }
    if (!count_check("rphlst: ", "(neh0w,neh0) = (", written, l.neh, ierr)) return 0;
    // After the check, written equals neh, so these copies replace the whole list and its nodes
    // run from 1 without gaps.
    std::copy(head.begin(), head.end(), l.hhead);
    std::copy(col.begin(), col.begin() + written, l.hcol);
    std::copy(next.begin(), next.begin() + written, l.hnext);
    return 0;
}
