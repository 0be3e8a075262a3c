/*
 * Finds which variables occur in which nonlinear functions, puts variables that share no function
 * into common groups, and estimates gradients and a Hessian by moving one group at a time. fdprep
 * must come first: it builds the gradient pattern, the groups and the Hessian pattern in that
 * order, then lays out the double slices. grdfin and hesfin find this layout through the global
 * fd_state, which holds 1-based positions in the caller's iwf and dwf, so one layout is current at
 * a time. hesfin differences gradients, which come from a hook or from grdfin.
 */
#include "prep/finite_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/result_file.h"
#include "kelvo/solve_progress.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/model_bridge.h"
#include "prep/pack_kernels.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

FdState fd_state;

void reset_fd_state() { fd_state = FdState(); }

// Returned by reference so that a caller can swap a hook and put it back. The first hook starts
// out null, and gnijgf fails until a caller sets it; the other two start with the evaluation
// routines.
FdHooks& fd_hooks() {
    static FdHooks hooks{nullptr, &funnl, &gradnl};
    return hooks;
}

namespace {

constexpr int32_t kFailed = 10;

// Lines of numbers, ten to a line after a lead text, on both units or on
// the report unit only.
void number_lines(bool both, const char* lead, const int32_t* v, int64_t count, int width) {
    char line[256];
    int len = std::snprintf(line, sizeof line, "%s", lead);
    int on_line = 0;
    auto flush = [&] {
        if (both) both_units_write("(a)", {ftn_text(line, len)});
        else if (report_unit_connected()) unit_write(kReportUnit, "(a)", {ftn_text(line, len)});
        // Later lines start with blanks as wide as the lead, so the numbers stay in their columns.
        len = std::snprintf(line, sizeof line, "%*s", static_cast<int>(std::strlen(lead)), "");
        on_line = 0;
    };
    for (int64_t k = 0; k < count; ++k) {
        len += std::snprintf(line + len, sizeof line - len, "%*d", width, v[k]);
        if (++on_line == 10) flush();
    }
    // Writes the unfinished last line: 23 numbers give lines of 10, 10 and 3. An empty list still
    // prints its lead, and a count that is a multiple of ten adds no blank line.
    if (on_line > 0 || count == 0) flush();
}

// Lays out arrays from *pos; answers false (after the shortfall report)
// when they pass the end of the area.
bool take(int32_t kind, const char* routine, int32_t* pos, int32_t size, std::initializer_list<int64_t> lengths,
          std::initializer_list<int32_t*> starts) {
    // The position runs in 64 bits, so large lengths cannot wrap before the size test. From
    // position 11, lengths 5 and 3 give the starts 11 and 16 and move *pos to 19, which needs a
    // size of at least 18. On a shortage *pos keeps its value, though some starts may already be
    // written.
    int64_t p = *pos;
    auto s = starts.begin();
    for (int64_t len : lengths) {
        if (p <= INT32_MAX) **s = static_cast<int32_t>(p);
        p += len;
        ++s;
    }
    if (p - 1 > size) {
        const int64_t needed = p - 1;
        memory_short(&kind, routine, &needed, static_cast<int>(std::strlen(routine)));
        return false;
    }
    *pos = static_cast<int32_t>(p);
    return true;
}

// Moves integer slices down to `start`, consecutively; writes the new
// starts back and advances *ist behind them.
void move_down(int32_t* iwf, int32_t start, std::initializer_list<int32_t> lengths,
               std::initializer_list<int32_t*> starts, int32_t* ist) {
    // The starts are copied to a vector for the move and written back afterwards. Pointers that a
    // caller formed from the old starts no longer point at the slices and have to be formed again.
    std::vector<int32_t> len(lengths), ptr;
    for (int32_t* s : starts) ptr.push_back(*s);
    int32_t k = static_cast<int32_t>(len.size());
    int32_t end = start;
    compact_int(nullptr, &start, &k, len.data(), ptr.data(), &end, iwf);
    int i = 0;
    for (int32_t* s : starts) *s = ptr[static_cast<size_t>(i++)];
    *ist = end;
}

// sorted_list_insert with a tail per list: a key above the list's last
// key is appended at once, so keys arriving in ascending order cost O(1)
// instead of a walk over the list. The lists come out the same.
void insert_with_tail(int32_t L, int32_t key, int32_t node, int32_t* heads, int32_t* next, const int32_t* keys,
                      std::vector<int32_t>& tails, int32_t& code) {
    int32_t& tail = tails[static_cast<size_t>(L - 1)];
    // tail is the 1-based node of the largest key in the list, 0 while the list is empty. A key
    // equal to the last one fails this test and goes to the full insertion, whose code tells the
    // caller about the repeat.
    if (tail != 0 && keys[tail - 1] < key) {
        next[tail - 1] = node;
        next[node - 1] = 0;
        tail = node;
        code = 0;
        return;
    }
    sorted_list_insert(L, key, node, heads, next, keys, code);
    // A zero link means the new node ended up last and becomes the tail. After keys 2 and 5, key 3
    // goes between them and the tail stays at 5.
    if (code == 0 && next[node - 1] == 0) tail = node;
}

int fdobj(const int32_t* m, const int32_t* kfun, int32_t* iobj, int32_t* ierr) {
    // The first function with kfun -1 is taken. *ierr is set only when there is none, so the
    // caller must pass it in as 0.
    for (int32_t i = 1; i <= *m; ++i)
        if (kfun[i - 1] == -1) {
            *iobj = i;
            if (get_output_level() >= 2)
                both_units_write("(a,i5)", {ftn_text("fdobj: OBJECTIVE FUNCTION NUMBER = "), ftn_int(i)});
            return 0;
        }
    both_units_write("(a)", {ftn_text("fdobj: NO OBJECTIVE FUNCTION")});
    *ierr = kFailed;
    return 0;
}

// The gradient pattern of the nonlinear functions, by function and by
// variable, from the raw pairs.
int gnijgf(int32_t* iwf, const int32_t* niwf, double* dwf, const int32_t* ndwf, int32_t* ist, int32_t* idst,
           int32_t* ierr) {
    FdState& s = fd_state;
    const int32_t n = s.n, m = s.m;
    // Raw pairs: capacity -1 means as many as the free room holds.
    const int32_t cap = std::max<int32_t>(0, std::min<int32_t>((*niwf - *ist + 1) / 2, *ndwf - *idst + 1));
    int32_t npairs = 0, nlinear = 0, ir = 0;
    if (fd_hooks().gradient_pairs == nullptr) {
        ir = kFailed;
    } else {
        // Function numbers start at *ist and variable numbers cap places later, since the real
        // count is not known yet. The gap is closed below once npairs is known.
        fd_hooks().gradient_pairs(&n, &m, &cap, &npairs, &nlinear, iwf + (*ist - 1), iwf + (*ist + cap - 1),
                                  dwf + (*idst - 1), &ir);
    }
    if (ir != 0) {
        // Only a count above the capacity is a shortage. The need is the last position of both
        // index slices: ist 3 and 50 pairs need 102 integers.
        if (npairs > cap) {
            const int64_t needed = static_cast<int64_t>(*ist) + 2LL * npairs - 1;
            const int32_t kind = 1;
            memory_short(&kind, "gnijgf", &needed, 6);
        }
        trace_failed_call("gnijgf", "grdin0");
        *ierr = kFailed;
        return 0;
    }
    if (nlinear != 0) {
        std::printf(" gnijgf: Impossible. neglin = %d\n", nlinear);
        core_impossible_stop();
    }
    // Pack the variable slice behind the function slice.
    if (npairs > 0 && cap != npairs)
        std::memmove(iwf + (*ist + npairs - 1), iwf + (*ist + cap - 1), static_cast<size_t>(npairs) * sizeof(int32_t));
    // This count includes repeated pairs. The three raw slices stay reserved after set-up, because
    // gradient_step uses them again as its buffers and passes negfd0 as their capacity.
    s.negfd0 = npairs;
    s.raw_fun = *ist;
    s.raw_var = *ist + npairs;
    s.raw_val = *idst;
    *ist += 2 * npairs;
    *idst += npairs;
    const int32_t* rf = iwf + (s.raw_fun - 1);
    const int32_t* rv = iwf + (s.raw_var - 1);
    // The numbers index the list heads below, so a pair out of range must stop here before it
    // writes outside the slices.
    for (int32_t k = 0; k < npairs; ++k)
        if (rf[k] < 1 || rf[k] > m || rv[k] < 1 || rv[k] > n) {
            std::printf(" gnijgf: invalid pair (%d,%d) at %d\n", rf[k], rv[k], k + 1);
            *ierr = kFailed;
            return 0;
        }

    // Everything behind this position is scratch until the pack is finished; the raw pairs lie in
    // front of it and are not touched.
    const int32_t before = *ist;
    int32_t fh = 0, fnx = 0, fk = 0, vh = 0, vnx = 0, vk = 0;
    const int64_t L = npairs;
    // The first six arrays are list storage, the last four the packed result. The result slices
    // get room for npairs entries, because the number left after dropping repeats is not known yet
    // and cannot be larger.
    if (!take(1, "gnijgf", ist, *niwf, {m, L, L, n, L, L, m + 1, L, n + 1, L},
              {&fh, &fnx, &fk, &vh, &vnx, &vk, &s.fptr, &s.fvar, &s.vptr, &s.vfun})) {
        *ierr = kFailed;
        return 0;
    }
    int32_t* fhead = iwf + (fh - 1);
    int32_t* fnext = iwf + (fnx - 1);
    int32_t* fkey = iwf + (fk - 1);
    int32_t* vhead = iwf + (vh - 1);
    int32_t* vnext = iwf + (vnx - 1);
    int32_t* vkey = iwf + (vk - 1);
    std::fill(fhead, fhead + m, 0);
    std::fill(vhead, vhead + n, 0);

    // gnflst: both lists sorted from the start; a repeated pair is dropped.
    std::vector<int32_t> ftail(static_cast<size_t>(m), 0), vtail(static_cast<size_t>(n), 0);
    int32_t ni = 0, nj = 0;
    for (int32_t k = 0; k < npairs; ++k) {
        const int32_t i = rf[k], j = rv[k];
        int32_t code = 0;
        const int32_t node_i = ni + 1;
        fkey[node_i - 1] = j;  // read by the tail test only after a successful insert
        insert_with_tail(i, j, node_i, fhead, fnext, fkey, ftail, code);
        // A rejected pair leaves the counter alone, so its node slot is used again by the next
        // pair. Nodes 1..ni are therefore without gaps.
        if (code == 0) {
            fkey[node_i - 1] = j;
            ++ni;
        }
        const int32_t node_j = nj + 1;
        vkey[node_j - 1] = i;
        insert_with_tail(j, i, node_j, vhead, vnext, vkey, vtail, code);
        if (code == 0) {
            vkey[node_j - 1] = i;
            ++nj;
        }
    }
    // A repeated pair is refused in both lists, once by function and once by variable, so the two
    // counts have to agree.
    if (ni != nj) {
        std::printf(" gnflst: Impossible. neg0i and neg0j differ. %d %d\n", ni, nj);
        core_impossible_stop();
    }
    s.negfd = ni;
    if (get_output_level() >= 2)
        both_units_write("(a,i10,a,i10)",
                         {ftn_text("gnflst: negfd0 = "), ftn_int(npairs), ftn_text(" negfd = "), ftn_int(ni)});

    // gnfpck: the compressed slices.
    int32_t* fptr = iwf + (s.fptr - 1);
    int32_t* fvar = iwf + (s.fvar - 1);
    int32_t* vptr = iwf + (s.vptr - 1);
    int32_t* vfun = iwf + (s.vfun - 1);
    int32_t lpi = 0, lpj = 0;
    // Entries of function i lie in fvar at fptr(i)..fptr(i+1)-1. If function 1 has variables 2 and
    // 5, function 2 none and function 3 variable 2, fptr is 1, 3, 3, 4 and fvar is 2, 5, 2. Both
    // slices come out ascending, which the early exits and binary searches later rely on.
    for (int32_t i = 1; i <= m; ++i) {
        fptr[i - 1] = lpi + 1;
        for (int32_t p = fhead[i - 1]; p != 0; p = fnext[p - 1]) fvar[lpi++] = fkey[p - 1];
    }
    fptr[m] = lpi + 1;
    for (int32_t j = 1; j <= n; ++j) {
        vptr[j - 1] = lpj + 1;
        for (int32_t p = vhead[j - 1]; p != 0; p = vnext[p - 1]) vfun[lpj++] = vkey[p - 1];
    }
    vptr[n] = lpj + 1;
    if (lpi != lpj) {
        // A broken pattern must not reach the differences.
        std::printf(" gnfpck: Impossible. lpi and lpj differ. %d %d\n", lpi, lpj);
        *ierr = kFailed;
        return 0;
    }
    if (get_output_level() >= 2)
        both_units_write("(a,i10,a,i10)", {ftn_text("gnfpck: lpi = "), ftn_int(lpi), ftn_text(" lpj = "), ftn_int(lpj)});
    // The packed slices slide down over the list storage, which is given back, and *ist ends right
    // behind them. The local pointers above are out of date from here on.
    move_down(iwf, before, {m + 1, s.negfd, n + 1, s.negfd}, {&s.fptr, &s.fvar, &s.vptr, &s.vfun}, ist);
    return 0;
}

void disfgp(const int32_t* iwf) {
    const FdState& s = fd_state;
    both_units_write("(a,a,i10)", {ftn_text("disfgp: Number of nonzero"), ftn_text(" in gradient of nonlinear term "),
                                   ftn_int(s.negfd)});
    both_units_write("(a)", {ftn_text("Funtion wise pack")});
    const int32_t* fptr = iwf + (s.fptr - 1);
    const int32_t* vptr = iwf + (s.vptr - 1);
    char lead[16];
    for (int32_t i = 1; i <= s.m; ++i) {
        if (fptr[i] == fptr[i - 1]) continue;
        std::snprintf(lead, sizeof lead, "(%5d)", i);
        // Two 1-based numbers are added, hence the minus 2: fvar 101 and fptr 3 mean position 103
        // of iwf, which is index 102.
        number_lines(true, lead, iwf + (s.fvar + fptr[i - 1] - 2), fptr[i] - fptr[i - 1], 8);
    }
    both_units_write("(a)", {ftn_text("Variable wise pack")});
    for (int32_t j = 1; j <= s.n; ++j) {
        if (vptr[j] == vptr[j - 1]) continue;
        std::snprintf(lead, sizeof lead, "(%5d)", j);
        number_lines(true, lead, iwf + (s.vfun + vptr[j - 1] - 2), vptr[j] - vptr[j - 1], 8);
    }
}

// Variable groups: a largest-degree-first order of the variables that
// occur in a function, then greedy groups whose members share no function.
void gngft(int32_t* iwf, int32_t* mark, int32_t* order, int32_t* gptr, int32_t* gmem) {
    FdState& s = fd_state;
    const int32_t n = s.n;
    const int32_t* vptr = iwf + (s.vptr - 1);
    const int32_t* vfun = iwf + (s.vfun - 1);
    const int32_t* fptr = iwf + (s.fptr - 1);
    const int32_t* fvar = iwf + (s.fvar - 1);
    // stfvod: repeatedly the unchosen variable with the most functions, the
    // lowest number on ties, until the best has none; a counting sort by
    // degree gives the same order in linear time.
    int32_t maxdeg = 0;
    for (int32_t j = 1; j <= n; ++j) maxdeg = std::max(maxdeg, vptr[j] - vptr[j - 1]);
    std::vector<int32_t> start(static_cast<size_t>(maxdeg) + 2, 0);
    // Bucket 0 holds the highest degree. Degrees 1, 3, 1, 0 of variables 1..4 give the counts 1,
    // 0, 2, 1, 0 and, after the sums and the shift, the starts 0, 1, 1, 3, 4. The order becomes 2,
    // 1, 3, 4; filling by ascending number settles ties.
    for (int32_t j = 1; j <= n; ++j) ++start[static_cast<size_t>(maxdeg - (vptr[j] - vptr[j - 1]))];
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (size_t d = start.size() - 1; d > 0; --d) start[d] = start[d - 1];
    start[0] = 0;
    std::vector<int32_t> sorted(static_cast<size_t>(n));
    for (int32_t j = 1; j <= n; ++j) sorted[static_cast<size_t>(start[static_cast<size_t>(maxdeg - (vptr[j] - vptr[j - 1]))]++)] = j;
    int32_t nftvar = 0;
    for (int32_t j : sorted) {
        // Degrees fall along the order, so the first variable without a function ends the list.
        // Such variables get no group and are never moved by the differences.
        if (vptr[j] == vptr[j - 1]) break;
        order[nftvar++] = j;
    }
    s.nftvar = nftvar;
    // mark tells the state of a variable: -1 is placed, the current group number is blocked for
    // this pass, and a lower number is free.
    for (int32_t j = 0; j < n; ++j) mark[j] = 0;
    if (get_output_level() >= 2) {
        both_units_write("(a,i10)", {ftn_text("stfvod: nftvar = "), ftn_int(nftvar)});
        number_lines(true, "stfvod: ifvod  = ", order, nftvar, 6);
    }
    // Greedy groups; each pass walks the candidates not yet placed.
    std::vector<int32_t> left(order, order + nftvar), next_left;
    int32_t placed = 0, g = 0;
    gptr[0] = 1;
    // Blocks from earlier passes are below g, so the first candidate of a pass is free and the
    // loop must end. With functions over variables {1,2} and {2,3} the order is 2, 1, 3: group 1
    // takes 2 and blocks 1 and 3, group 2 takes both. gptr is then 1, 2, 4.
    while (placed < nftvar) {
        ++g;
        next_left.clear();
        for (int32_t j : left) {
            if (mark[j - 1] < 0) continue;
            if (mark[j - 1] == g) {
                next_left.push_back(j);
                continue;
            }
            mark[j - 1] = -1;
            gmem[placed++] = j;
            // Blocks the variables that share a function with j. The test for a mark of 0 or more
            // keeps placed variables, j included, from coming back.
            for (int32_t e = vptr[j - 1]; e < vptr[j]; ++e) {
                const int32_t i = vfun[e - 1];
                for (int32_t p = fptr[i - 1]; p < fptr[i]; ++p) {
                    const int32_t k = fvar[p - 1];
                    if (mark[k - 1] >= 0) mark[k - 1] = g;
                }
            }
        }
        gptr[g] = placed + 1;
        left.swap(next_left);
    }
    s.nft = g;
}

}  // namespace

// Collects the Hessian pattern as a lower triangle stored by column: a pair of variables j >= k
// belongs to it when some function contains both. The result is hptr and hrow, with the rows
// ascending in a column.
int gnfhst(int32_t* iwf, const int32_t* niwf, int32_t* ist, int32_t* ierr) {
    FdState& s = fd_state;
    const int32_t n = s.n, m = s.m;
    const int32_t* fptr = iwf + (s.fptr - 1);
    const int32_t* fvar = iwf + (s.fvar - 1);
    int64_t nehfd0 = 0;
    for (int32_t i = 1; i <= m; ++i) {
        const int64_t k = fptr[i] - fptr[i - 1];
        // Counts the pairs a function can give, diagonal included: 3 variables give 6. The sum is
        // an upper bound, since a pair found in several functions is stored once.
        nehfd0 += k * (k + 1) / 2;
    }
    const int32_t before = *ist;
    int32_t hh = 0, hk = 0, hn = 0;
    if (!take(1, "gnfhst", ist, *niwf, {n, nehfd0, nehfd0}, {&hh, &hk, &hn})) {
        *ierr = kFailed;
        return 0;
    }
    int32_t* head = iwf + (hh - 1);
    int32_t* key = iwf + (hk - 1);
    int32_t* next = iwf + (hn - 1);
    std::fill(head, head + n, 0);
    const int32_t* vptr = iwf + (s.vptr - 1);
    const int32_t* vfun = iwf + (s.vfun - 1);
    const int32_t* gptr = iwf + (s.gptr - 1);
    const int32_t* gmem = iwf + (s.gmem - 1);
    const bool trace4 = get_output_level() >= 4;
    std::vector<int32_t> tails(static_cast<size_t>(n), 0);
    int32_t cnt = 0;
    for (int32_t g = 1; g <= s.nft; ++g)
        for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q) {
            const int32_t j = gmem[q - 1];
            for (int32_t e = vptr[j - 1]; e < vptr[j]; ++e) {
                const int32_t i = vfun[e - 1];
                for (int32_t p = fptr[i - 1]; p < fptr[i]; ++p) {
                    const int32_t k = fvar[p - 1];
                    if (k > j) break;  // variables ascend within a function
                    int32_t code = 0;
                    // The key is written ahead of the insertion, and a refused pair leaves cnt as
                    // it was. The slot stays inside the array because the loops make exactly
                    // nehfd0 attempts, a variable being in at most one group.
                    key[cnt] = j;
                    insert_with_tail(k, j, cnt + 1, head, next, key, tails, code);
                    if (code != 0) continue;
                    ++cnt;
                    if (trace4)
                        both_units_write("(a,i8,i8)", {ftn_text("gnfhlt: ENTRYED "), ftn_int(j), ftn_int(k)});
                }
            }
        }
    s.nehfd = cnt;
    if (get_output_level() >= 2)
        both_units_write("(a,i10,a,i10)",
                         {ftn_text("gnfhlt: nehfd0 = "), ftn_int(nehfd0), ftn_text(" nehfd = "), ftn_int(cnt)});
    // The final slices go behind the lists, with the exact count, because the lists are still read
    // while hrow is filled.
    if (!take(1, "gnfhst", ist, *niwf, {n + 1, cnt}, {&s.hptr, &s.hrow})) {
        *ierr = kFailed;
        return 0;
    }
    int32_t* hptr = iwf + (s.hptr - 1);
    int32_t* hrow = iwf + (s.hrow - 1);
    int32_t lp = 0;
    for (int32_t k = 1; k <= n; ++k) {
        hptr[k - 1] = lp + 1;
        for (int32_t p = head[k - 1]; p != 0; p = next[p - 1]) {
            hrow[lp++] = key[p - 1];
            if (trace4) both_units_write("(a,i8,i8)", {ftn_text("gnfhpk: ENTRYED "), ftn_int(key[p - 1]), ftn_int(k)});
        }
    }
    hptr[n] = lp + 1;
    if (get_output_level() >= 2)
        both_units_write("(a,i10,a,i10)", {ftn_text("gnfhpk: lp = "), ftn_int(lp), ftn_text(" nehfd = "), ftn_int(cnt)});
    // A difference would mean that the links lost or repeated a node, so the run stops before the
    // pattern is used.
    if (lp != cnt) {
        std::printf(" gnfhpk: Impossible. lp and  nehfd differ.\n");
        core_impossible_stop();
    }
    move_down(iwf, before, {n + 1, cnt}, {&s.hptr, &s.hrow}, ist);
    return 0;
}

namespace {

void disgfh_disft(const int32_t* iwf) {
    const FdState& s = fd_state;
    if (get_output_level() >= 3 && report_unit_connected()) {
        unit_write(kReportUnit, "(a,a,i10)",
                   {ftn_text("disgfh: Number of nonzero"), ftn_text(" in nonlinear term of hessian by f.d. "),
                    ftn_int(s.nehfd)});
        const int32_t* hptr = iwf + (s.hptr - 1);
        char lead[16];
        for (int32_t k = 1; k <= s.n; ++k) {
            if (hptr[k] == hptr[k - 1]) continue;
            std::snprintf(lead, sizeof lead, "(%5d)", k);
            number_lines(false, lead, iwf + (s.hrow + hptr[k - 1] - 2), hptr[k] - hptr[k - 1], 8);
        }
    }
    if (get_output_level() >= 2) {
        both_units_write("(a,i6,a,i6)", {ftn_text("disft: Total step = "), ftn_int(s.nft),
                                          ftn_text(" Number of related variables = "), ftn_int(s.nftvar)});
        const int32_t* gptr = iwf + (s.gptr - 1);
        char lead[24];
        for (int32_t g = 1; g <= s.nft; ++g) {
            std::snprintf(lead, sizeof lead, "Step %5d", g);
            number_lines(true, lead, iwf + (s.gmem + gptr[g - 1] - 2), gptr[g] - gptr[g - 1], 6);
        }
    }
}

}  // namespace

int fdprep(const int32_t* n, const int32_t* m, const int32_t* kfun, int32_t* iwf, const int32_t* niwf,
           double* dwf, const int32_t* ndwf, int32_t* ist, int32_t* idst, int32_t* ierr) {
    *ierr = 0;
    // Clears the old layout first, so a failure further down does not leave positions of an
    // earlier problem in fd_state.
    reset_fd_state();
    // From here on the raw-gradient refresh of the core takes its gradients
    // by these differences.
    eval_core_seams().grdfin = &grdfin;
    FdState& s = fd_state;
    s.n = *n;
    s.m = *m;
    int32_t ir = 0;
    fdobj(m, kfun, &s.iobj, &ir);
    if (ir != 0) {
        trace_failed_call("fdprep", "fdobj");
        *ierr = kFailed;
        return 0;
    }
    // The steps build on each other: the groups need the packed gradient pattern, and gnfhst walks
    // both the groups and that pattern.
    gnijgf(iwf, niwf, dwf, ndwf, ist, idst, &ir);
    if (ir != 0) {
        trace_failed_call("fdprep", "gnijgf");
        *ierr = kFailed;
        return 0;
    }
    if (get_output_level() >= 4) disfgp(iwf);

    const int32_t before = *ist;
    int32_t mk = 0, od = 0;
    // gptr has n + 1 places because at worst every variable is a group of its own. mark and order
    // are scratch, and the move after gngft covers them.
    if (!take(1, "fdprep", ist, *niwf, {s.n, s.n, s.n + 1, s.n}, {&mk, &od, &s.gptr, &s.gmem})) {
        *ierr = kFailed;
        return 0;
    }
    gngft(iwf, iwf + (mk - 1), iwf + (od - 1), iwf + (s.gptr - 1), iwf + (s.gmem - 1));
    move_down(iwf, before, {s.nft + 1, s.nftvar}, {&s.gptr, &s.gmem}, ist);

    gnfhst(iwf, niwf, ist, &ir);
    if (ir != 0) {
        trace_failed_call("fdprep", "gnfhst");
        *ierr = kFailed;
        return 0;
    }
    disgfh_disft(iwf);

    // Saved point and function values exist twice, once for the Hessian and once for the gradient.
    // grdfin can run inside a Hessian step, and with one shared set it would overwrite the values
    // that step still needs.
    if (!take(2, "fdprep", idst, *ndwf, {s.negfd, s.negfd, s.n, s.n, s.nehfd, s.m, s.m},
              {&s.g0, &s.g1, &s.xsave_h, &s.xsave_g, &s.hval, &s.fpert_h, &s.fpert_g})) {
        *ierr = kFailed;
        return 0;
    }
    return 0;
}

namespace {

// Forward differences with one function evaluation for a group of variables. f0 must hold the
// function values at the x passed in, and *h must not be zero.
int grf000(const int32_t* nvar, const int32_t* nfnc, double* x, const int32_t* capacity, const double* f0,
           int32_t* ne, int32_t* rows, int32_t* cols, double* vals, const double* h, int32_t* iwf, double* dwf,
           int32_t* ierr) {
    const FdState& s = fd_state;
    // Nothing is evaluated when the arrays are too short; *ne then tells the caller how many
    // entries are needed.
    if (s.negfd > *capacity) {
        unit_write(kStdoutUnit, "(a,i5,a/a,i5,a)",
                   {ftn_text("grdfin: nemax ( = "), ftn_int(*capacity), ftn_text(" ) too small."),
                    ftn_text(" Want more than negfd ( = "), ftn_int(s.negfd), ftn_text(" )")});
        *ne = s.negfd;
        *ierr = kFailed;
        return 0;
    }
    const int32_t* vptr = iwf + (s.vptr - 1);
    const int32_t* vfun = iwf + (s.vfun - 1);
    int32_t cnt = 0;
    // Pairs go out by variable, in the order of vfun. Entry e of that slice is therefore entry e
    // of vals, which the difference loop uses to store without a search.
    for (int32_t j = 1; j <= *nvar; ++j)
        for (int32_t e = vptr[j - 1]; e < vptr[j]; ++e) {
            rows[cnt] = vfun[e - 1];
            cols[cnt] = j;
            vals[cnt] = 0.0;
            ++cnt;
        }
    if (cnt != s.negfd) {
        std::printf(" grdfin: impossible. negfd = %d ne = %d\n", s.negfd, cnt);
        core_impossible_stop();
    }
    double* xsave = dwf + (s.xsave_g - 1);
    double* fp = dwf + (s.fpert_g - 1);
    std::copy(x, x + *nvar, xsave);
    const int32_t* gptr = iwf + (s.gptr - 1);
    const int32_t* gmem = iwf + (s.gmem - 1);
    for (int32_t g = 1; g <= s.nft; ++g) {
        for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q)
            if (gmem[q - 1] > 0) x[gmem[q - 1] - 1] += *h;
        int32_t ir = 0;
        const float t0 = timer_now();
        fd_hooks().funnl(nvar, nfnc, x, fp, &ir);
        step_timer_add(&step_timers.tfunc, &step_timers.nfunc, timer_now() - t0);
        for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q) x[gmem[q - 1] - 1] = xsave[gmem[q - 1] - 1];
        if (ir != 0) {
            trace_failed_call("grdfin", "funnl");
            *ierr = kFailed;
            return 0;
        }
        for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q) {
            const int32_t j = gmem[q - 1];
            // Members of a group share no function, so the change of function i comes from j alone
            // and can be divided by h directly.
            for (int32_t e = vptr[j - 1]; e < vptr[j]; ++e) {
                const int32_t i = vfun[e - 1];
                vals[e - 1] = (fp[i - 1] - f0[i - 1]) / *h;
            }
        }
    }
    *ne = s.negfd;
    return 0;
}

}  // namespace

// Signature of the core's gradient hook, so the area sizes are taken but not used. x is changed
// during the run, and the return value is 0 even on failure; only *ierr tells the result.
int grdfin(const int32_t* nvar, const int32_t* nfnc, double* xorg, const int32_t* capacity, const double* f0,
           int32_t* ne, int32_t* rows, int32_t* cols, double* vals, const double* h, int32_t* iwf,
           int32_t* niwf, double* dwf, int32_t* ndwf, int32_t* ierr) {
    (void)niwf;
    (void)ndwf;
    *ierr = 0;
    if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("ENTER grdfin.")});
    int32_t ir = 0;
    grf000(nvar, nfnc, xorg, capacity, f0, ne, rows, cols, vals, h, iwf, dwf, &ir);
    if (ir != 0) {
        trace_failed_call("grdfin", "grf000");
        *ierr = kFailed;
    }
    if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("EXIT grdfin")});
    return 0;
}

namespace {

// The gradient at x, in the function-wise order of the pattern (g[negfd]).
int gradient_step(double* x, const double* fx, const int32_t* ifdf, const double* h, double* g, int32_t* iwf,
                  const int32_t* niwf, double* dwf, const int32_t* ndwf, int32_t* ierr) {
    const FdState& s = fd_state;
    // adjvnm may change the count it gets, so it works on a copy and s.n keeps the size the
    // pattern was built with.
    int32_t nvarex = s.n;
    adjvnm(&nvarex);
    int32_t* rf = iwf + (s.raw_fun - 1);
    int32_t* rv = iwf + (s.raw_var - 1);
    double* val = dwf + (s.raw_val - 1);
    int32_t ne = 0, ir = 0;
    // Below 2 the gradient comes from the hook, otherwise from differences that start at fx. In
    // the first case fx is not read.
    if (*ifdf < 2) {
        const float t0 = timer_now();
        fd_hooks().gradnl(&nvarex, x, &s.negfd0, &ne, rf, rv, val, &ir);
        step_timer_add(&step_timers.tgrad, &step_timers.ngrad, timer_now() - t0);
        if (ir != 0) {
            trace_failed_call("grupdt", "gradnl");
            *ierr = kFailed;
            return 0;
        }
    } else {
        int32_t li = *niwf, ld = *ndwf;
        grdfin(&s.n, &s.m, x, &s.negfd0, fx, &ne, rf, rv, val, h, iwf, &li, dwf, &ld, &ir);
        if (ir != 0) {
            trace_failed_call("grupdt", "grdfin");
            *ierr = kFailed;
            return 0;
        }
    }
    // A pattern entry that the gradient call does not deliver counts as zero, not as a value left
    // from the step before.
    std::fill(g, g + s.negfd, 0.0);
    const int32_t* fptr = iwf + (s.fptr - 1);
    const int32_t* fvar = iwf + (s.fvar - 1);
    for (int32_t k = 0; k < ne; ++k) {
        const int32_t i = rf[k], j = rv[k];
        if (i < 1 || i > s.m) continue;
        const int32_t* b = fvar + (fptr[i - 1] - 1);
        const int32_t* e = fvar + (fptr[i] - 1);
        const int32_t* p = std::lower_bound(b, e, j);
        // The place in fvar is also the place in g. With fptr 1, 3 and fvar 2, 5, the pair (1,5)
        // lands in g[1]. Pairs outside the pattern are dropped, and of a repeated pair the last
        // value stays.
        if (p != e && *p == j) g[p - fvar] = val[k];
    }
    return 0;
}

// A nonzero flag computes the Hessian and holds it in dwf; flag 0 hands out the held values again
// without an evaluation. Either way the lower triangle is copied to rows, cols and vals at the
// end.
int hsf000(const int32_t* flag, const double* h, double* x, const double* y, const double* f0, const int32_t* ifdf,
           const int32_t* capacity, int32_t* ne, int32_t* rows, int32_t* cols, double* vals, int32_t* iwf,
           const int32_t* niwf, double* dwf, const int32_t* ndwf, int32_t* ierr) {
    FdState& s = fd_state;
    if (s.nehfd > *capacity) {
        unit_write(kStdoutUnit, "(a,i5)", {ftn_text("hsf000: nemax too short. Want more than "), ftn_int(s.nehfd)});
        *ne = s.nehfd;
        *ierr = kFailed;
        return 0;
    }
    double* hval = dwf + (s.hval - 1);
    const int32_t* hptr = iwf + (s.hptr - 1);
    const int32_t* hrow = iwf + (s.hrow - 1);
    if (*flag != 0 && *ifdf >= 2 && f0 == nullptr) {
        s.hessian_valid = 0;
        *ierr = kFailed;  // differences of differences need f at the point
        return 0;
    }
    if (*flag != 0) {
        // Cleared before the work and set after the last group, so an early return leaves the held
        // values marked as unusable.
        s.hessian_valid = 0;
        std::fill(hval, hval + s.nehfd, 0.0);
        double* xsave = dwf + (s.xsave_h - 1);
        // The point is put back from this copy instead of by subtracting h, since (x + h) - h need
        // not give x exactly in floating point.
        std::copy(x, x + s.n, xsave);
        double* g0 = dwf + (s.g0 - 1);
        double* g1 = dwf + (s.g1 - 1);
        double* fp = dwf + (s.fpert_h - 1);
        int32_t ir = 0;
        // The base gradient is taken before any variable moves; the steps below are measured
        // against it.
        gradient_step(x, f0, ifdf, h, g0, iwf, niwf, dwf, ndwf, &ir);
        if (ir != 0) {
            *ierr = kFailed;
            return 0;
        }
        const int32_t* gptr = iwf + (s.gptr - 1);
        const int32_t* gmem = iwf + (s.gmem - 1);
        const int32_t* vptr = iwf + (s.vptr - 1);
        const int32_t* vfun = iwf + (s.vfun - 1);
        const int32_t* fptr = iwf + (s.fptr - 1);
        const int32_t* fvar = iwf + (s.fvar - 1);
        const bool trace3 = get_output_level() >= 3;
        for (int32_t g = 1; g <= s.nft; ++g) {
            if (trace3) both_units_write("(a,i6)", {ftn_text(" STEP = "), ftn_int(g)});
            for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q)
                if (gmem[q - 1] > 0) x[gmem[q - 1] - 1] += *h;
            // Differencing the gradient at the moved point needs the function values there as its
            // base. With 4 groups the whole Hessian then costs 24 evaluations: 4 for g0 and 5 in
            // each step.
            if (*ifdf >= 2) {
                const float t0 = timer_now();
                fd_hooks().funnl(&s.n, &s.m, x, fp, &ir);
                step_timer_add(&step_timers.tfunc, &step_timers.nfunc, timer_now() - t0);
                if (ir != 0) {
                    std::copy(xsave, xsave + s.n, x);
                    trace_failed_call("hsf000", "funnl");
                    *ierr = kFailed;
                    return 0;
                }
            }
            gradient_step(x, fp, ifdf, h, g1, iwf, niwf, dwf, ndwf, &ir);
            if (ir != 0) {
                // Stop at the first failure: the held Hessian is incomplete.
                std::copy(xsave, xsave + s.n, x);
                *ierr = kFailed;
                return 0;
            }
            if (trace3) both_units_write("(a)", {ftn_text(" stgxfd end ")});
            for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q) {
                const int32_t j = gmem[q - 1];
                for (int32_t e = vptr[j - 1]; e < vptr[j]; ++e) {
                    const int32_t i = vfun[e - 1];
                    for (int32_t p = fptr[i - 1]; p < fptr[i]; ++p) {
                        const int32_t k = fvar[p - 1];
                        // Keeps to the lower triangle, so a pair is counted once, from its higher
                        // variable. In a function of variables 2 and 5, moving 5 gives (5,2) and
                        // (5,5), and moving 2 gives just (2,2).
                        if (k > j) break;
                        double d = (g1[p - 1] - g0[p - 1]) / *h;
                        // The sum is the objective's Hessian minus y(i) times that of function i.
                        // y is indexed by function number, and the objective's own entry is not
                        // read.
                        if (i != s.iobj) d = -d * y[i - 1];
                        const int32_t* b = hrow + (hptr[k - 1] - 1);
                        const int32_t* en = hrow + (hptr[k] - 1);
                        // Rows ascend within column k, so a binary search finds the element.
                        // gnfhst entered the pair from the same pattern, so a miss means the
                        // slices are damaged.
                        const int32_t* at = std::lower_bound(b, en, j);
                        if (at == en || *at != j) {
                            std::printf("clfhes: Impossible. (%d,%d) not appear in j[12]hgf\n", j, k);
                            core_impossible_stop();
                        }
                        // Adds instead of storing, because several functions can contribute to one
                        // element.
                        hval[at - hrow] += d;
                    }
                }
            }
            std::copy(xsave, xsave + s.n, x);
            if (trace3) both_units_write("(a)", {ftn_text(" step end ")});
        }
        s.hessian_valid = 1;
    } else if (s.hessian_valid == 0) {
        *ierr = kFailed;  // nothing computed, or the last computation failed
        return 0;
    }
    int32_t cnt = 0;
    for (int32_t k = 1; k <= s.n; ++k)
        for (int32_t p = hptr[k - 1]; p < hptr[k]; ++p) {
            rows[cnt] = hrow[p - 1];
            cols[cnt] = k;
            vals[cnt] = hval[p - 1];
            ++cnt;
        }
    *ne = s.nehfd;
    return 0;
}

}  // namespace

// Wrapper with trace lines around hsf000. Sizes come from fd_state, not from n and m, and x has to
// be writable because it is moved and put back.
int hesfin(const int32_t* flag, const int32_t* n, const int32_t* m, const double* h, double* x, const double* y,
           const double* f0, const int32_t* ifdf, const int32_t* capacity, int32_t* ne, int32_t* rows,
           int32_t* cols, double* vals, int32_t* iwf, const int32_t* niwf, double* dwf, const int32_t* ndwf,
           int32_t* ierr) {
    (void)n;
    (void)m;
    *ierr = 0;
    if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("ENTER hesfin.")});
    int32_t ir = 0;
    hsf000(flag, h, x, y, f0, ifdf, capacity, ne, rows, cols, vals, iwf, niwf, dwf, ndwf, &ir);
    if (ir != 0) {
        trace_failed_call("hesfin", "hsf000");
        *ierr = kFailed;
    }
    if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("EXIT hesfin")});
    return 0;
}
