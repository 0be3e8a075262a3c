/*
 * Turns linked and flat element lists into compressed arrays, and holds the sorts, folds and list
 * helpers around that. The list packers walk one owner at a time, drop entries whose mapped index
 * is negative and write 1-based start positions plus a closing one, so a group ends where the next
 * begins. gnlpck and the last job of quad_bucket_build also sort each group and merge repeats in
 * place. fixed_var_fold and quad_bucket_build do their work over several calls on the same arrays,
 * in a set order. Counts that do not add up are printed as impossible and lead to
 * core_impossible_stop.
 */
#include "prep/pack_kernels.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"

namespace {

// In-place quicksort of positions lo..hi (0-based, inclusive) by a key,
// middle pivot, three-way partition so that runs of equal keys cost linear
// time; recursion on the smaller part keeps the stack logarithmic.
template <class Key, class Swap>
void sort3(int64_t lo, int64_t hi, const Key& key, const Swap& swp) {
    while (lo < hi) {
        swp(lo, lo + (hi - lo) / 2);
        const auto pivot = key(lo);
        // Positions lo..lt-1 hold keys below the pivot, lt..i-1 keys equal to it and gt+1..hi keys
        // above it; i..gt is still unread. Moving the pivot to lo first makes the equal run
        // non-empty from the start.
        int64_t lt = lo, gt = hi, i = lo + 1;
        while (i <= gt) {
            // A smaller key changes places with an entry equal to the pivot, so i may advance; a
            // larger one brings in an unread entry from gt, so i has to stay.
            const auto k = key(i);
            if (k < pivot) swp(lt++, i++);
            else if (pivot < k) swp(i, gt--);
            else ++i;
        }
        if (lt - lo < hi - gt) {
            sort3(lo, lt - 1, key, swp);
            lo = gt + 1;
        } else {
            sort3(gt + 1, hi, key, swp);
            hi = lt - 1;
        }
    }
}

void report_only_write(const char* fmt, std::initializer_list<FtnItem> items) {
    if (report_unit_connected()) unit_write(kReportUnit, fmt, items);
}

}  // namespace

// Shifts the 1-based inclusive bounds to the 0-based ones of sort3; with lo >= hi nothing moves.
// Entries with equal keys need not keep their order, so their values may come out in another
// sequence.
int quicksort_key_val(int32_t lo, int32_t hi, int32_t* key, double* val) {
    sort3(
        lo - 1, hi - 1, [&](int64_t p) { return key[p]; },
        [&](int64_t a, int64_t b) {
            std::swap(key[a], key[b]);
            std::swap(val[a], val[b]);
        });
    return 0;
}

int quicksort_key3_val(int32_t lo, int32_t hi, int32_t* key, int32_t* c1, int32_t* c2, double* val) {
    sort3(
        lo - 1, hi - 1, [&](int64_t p) { return key[p]; },
        [&](int64_t a, int64_t b) {
            std::swap(key[a], key[b]);
            std::swap(c1[a], c1[b]);
            std::swap(c2[a], c2[b]);
            std::swap(val[a], val[b]);
        });
    return 0;
}

int swap_int(int32_t& a, int32_t& b) {
    std::swap(a, b);
    return 0;
}

// Counting sort in two passes over the same entries: pass 1 counts per group in il, running sums
// turn the counts into group ends, and pass 2 fills each group from its end downwards. With M = 1,
// two entries in group 0 and three in group 1, il goes from 2,3,0 to 2,5,5 to 0,2,5, after which
// group c sits at il[c] + 1 .. il[c + 1].
int gnlpck(const int32_t& nown, const int32_t& M, const int32_t* other_map, const int32_t* owner_map,
           const int32_t& nel0, const int32_t* heads, const int32_t* node_other, const int32_t* node_next,
           const double* node_val, const int32_t& nela, const int32_t* flat_owner, const int32_t* flat_other,
           const double* flat_val, int32_t& count, int32_t* il, int32_t* jl, double* al) {
    auto other = [&](int32_t k) { return k == 0 ? 0 : other_map[k - 1]; };
    // A group above M would be counted outside the entries il keeps for groups, hence the stop. A
    // negative group passes through and means that the owner is dropped.
    auto owner = [&](int32_t j) {
        const int32_t c = owner_map[j - 1];
        if (c > M) {
            std::printf(" gnlpck: Impossible. owner %d maps to %d > %d\n", j, c, M);
            core_impossible_stop();
        }
        return c;
    };
    for (int32_t c = 0; c <= M + 1; ++c) il[c] = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        auto take = [&](int32_t c, int32_t r, double v) {
            if (pass == 1) {
                ++il[c];
            } else {
                jl[il[c] - 1] = r;
                al[il[c] - 1] = v;
                --il[c];
            }
        };
        for (int32_t j = 1; j <= nown; ++j) {
            const int32_t c = owner(j);
            if (c < 0) continue;
            for (int32_t p = heads[j - 1]; p != 0; p = node_next[p - 1]) {
                const int32_t r = other(node_other[p - 1]);
                if (r >= 0) take(c, r, node_val[p - 1]);
            }
        }
        for (int32_t k = 1; k <= nela; ++k) {
            const int32_t c = owner(flat_owner[k - 1]);
            const int32_t r = other(flat_other[k - 1]);
            if (c >= 0 && r >= 0) take(c, r, flat_val[k - 1]);
        }
        if (pass == 1) {
            for (int32_t k = 1; k <= M + 1; ++k) il[k] += il[k - 1];
            // Checked before pass 2 writes anything: no more entries can be kept than the two
            // sources hold. The sum is formed in 64 bits so that it cannot overflow.
            if (static_cast<int64_t>(il[M]) > static_cast<int64_t>(nel0) + nela) {
                std::printf(" DEBUG: il(m) = %d\n DEBUG: nel0 + nela = %lld\n gnlpck: Impossible. il(m) > nel0+nela\n",
                            il[M], static_cast<long long>(nel0) + nela);
                core_impossible_stop();
            }
            if (il[M] != il[M + 1]) {
                std::printf(" DEBUG: il(m+1) = %d\n gnlpck: Impossible.\n", il[M + 1]);
                core_impossible_stop();
            }
        }
    }
    // Pass 2 lowers il[0] once per entry of group 0, from the end of the group back to 0; another
    // value means the two passes disagreed.
    if (il[0] != 0) {
        std::printf(" DEBUG: il(0) = %d\n gnlpck: Impossible.\n", il[0]);
        core_impossible_stop();
    }
    int32_t w = 1;
    // The new start replaces il[c] only after b and e are read, while il[c + 1] still holds its
    // old bound. Merging can only shrink a group, so the write position w never passes the read
    // position p.
    for (int32_t c = 0; c <= M; ++c) {
        const int32_t b = il[c] + 1, e = il[c + 1];
        il[c] = w;
        if (e - b >= 1) quicksort_key_val(b, e, jl, al);
        // Stored indices are 0 or more, so -1 matches none of them and the first entry of a group
        // is not merged into the group before.
        int32_t prev = -1;
        for (int32_t p = b; p <= e; ++p) {
            if (jl[p - 1] == prev) {
                al[w - 2] += al[p - 1];
            } else {
                prev = jl[p - 1];
                jl[w - 1] = prev;
                al[w - 1] = al[p - 1];
                ++w;
            }
        }
    }
    il[M + 1] = w;
    count = w - 1;
    return 0;
}

// One pass is enough, since entries keep list order and are not merged. Only kept owners get a ptr
// entry, so owner_map must number them consecutively in ascending order, or ptr is left with gaps.
// Unlike in gnlpck, an other index of 0 is not allowed: other_map is read without a test.
int gngpck(const int32_t& nown, const int32_t* other_map, const int32_t* owner_map, const int32_t& nelem,
           const int32_t* heads, const int32_t* node_other, const int32_t* node_next, int32_t* ptr,
           int32_t* idx, int32_t& count) {
    count = 0;
    if (nelem < 1) {
        ptr[0] = 0;
        return 0;
    }
    int32_t last = -1;
    for (int32_t j = 1; j <= nown; ++j) {
        const int32_t c = owner_map[j - 1];
        if (c < 0) continue;
        ptr[c] = count + 1;
        last = c;
        for (int32_t p = heads[j - 1]; p != 0; p = node_next[p - 1]) {
            const int32_t r = other_map[node_other[p - 1] - 1];
            if (r < 0) continue;
            if (count >= nelem) {
                std::printf(" gngpck: Impossible. more than %d entries\n", nelem);
                core_impossible_stop();
            }
            idx[count++] = r;
        }
    }
    if (last >= 0) ptr[last + 1] = count + 1;
    return 0;
}

// Neighbouring nodes with the same mapped partner share one pair, so equal partners must follow
// one another in the list; a later repeat opens a second pair. In the first column the terms
// (partner 2, row 1), (2, 4), (5, 1) give pj = 2,5, tptr = 1,3,4 and trow = 1,4,1.
int gnqpck(const int32_t& nvar, const int32_t* col_map, const int32_t* row_map, const int32_t* heads,
           const int32_t* node_partner, const int32_t* node_next, const int32_t* node_fun,
           const double* node_val, int32_t* colptr, int32_t* pj, int32_t* tptr, int32_t* trow, double* tval,
           int32_t& npair, int32_t& nterm) {
    npair = nterm = 0;
    int32_t last = 0;
    for (int32_t j = 1; j <= nvar; ++j) {
        const int32_t c = col_map[j - 1];
        if (c < 0) continue;
        colptr[c - 1] = npair + 1;
        last = c;
        int32_t prev = -1;
        for (int32_t p = heads[j - 1]; p != 0; p = node_next[p - 1]) {
            const int32_t r = col_map[node_partner[p - 1] - 1];
            const int32_t f = row_map[node_fun[p - 1] - 1];
            if (r < 0 || f < 0) continue;
            if (r != prev) {
                pj[npair] = r;
                tptr[npair] = nterm + 1;
                ++npair;
                prev = r;
            }
            trow[nterm] = f;
            tval[nterm] = node_val[p - 1];
            ++nterm;
        }
    }
    if (last > 0) colptr[last] = npair + 1;
    tptr[npair] = nterm + 1;
    return 0;
}

// Only iquas 0 reads the lists; kinds 1 to 3 follow from n alone. For n = 3 the dense triangle
// gives rows 1,2,3,2,3,3 with ptr 1,4,6,7, and the two diagonal kinds give rows 1,2,3 with ptr
// 1,2,3,4.
int gnhpck(const int32_t& nvar, const int32_t& n, const int32_t& iquas, const int32_t& neh01,
           const int32_t* col_map, const int32_t* heads, const int32_t* node_partner, const int32_t* node_next,
           int32_t* ptr, int32_t* rows, int32_t& neh) {
    auto too_many = [&](int64_t want) {
        std::printf(" gnhpck: Impossible. (neh,neh01) = %lld %d\n", static_cast<long long>(want), neh01);
        core_impossible_stop();
    };
    int64_t k = 0;
    switch (iquas) {
    case 0: {
        if (neh01 > 0) {
            for (int32_t j = 1; j <= nvar; ++j) {
                const int32_t c = col_map[j - 1];
                if (c < 0) continue;
                ptr[c - 1] = static_cast<int32_t>(k + 1);
                for (int32_t p = heads[j - 1]; p != 0; p = node_next[p - 1]) {
                    const int32_t r = col_map[node_partner[p - 1] - 1];
                    if (r < 0) continue;
                    if (k >= neh01) too_many(k + 1);
                    rows[k++] = r;
                }
            }
        }
        break;
    }
    case 1:
    case 2:
    case 3: {
        // Needs 64 bits: n = 65536 already asks for 2147516416 entries, more than an int32_t
        // holds.
        const int64_t want = iquas == 1 ? static_cast<int64_t>(n) * (n + 1) / 2 : n;
        if (want > neh01 && want > 0) too_many(want);
        for (int32_t c = 1; c <= n; ++c) {
            ptr[c - 1] = static_cast<int32_t>(k + 1);
            const int32_t hi = iquas == 1 ? n : c;
            for (int32_t r = c; r <= hi; ++r) rows[k++] = r;
        }
        if (get_output_level() >= 2) {
            if (iquas == 1)
                both_units_write("(a,a,i5)", {ftn_text("gnhpck:Dense Hessian "),
                                              ftn_text("for Quasi Newton method. neh = "), ftn_int(k)});
            else if (iquas == 2)
                both_units_write("(a,a,i5)", {ftn_text("gnhpck:Diagonal Hessian (BFGS) "),
                                              ftn_text("for Quasi Newton method. neh = "), ftn_int(k)});
            else
                both_units_write("(a,i5)", {ftn_text("gnhpck:Limited Memory BFGS neh = "), ftn_int(k)});
        }
        break;
    }
    default:
        std::printf(" gnhdat: IMPOSSIBLE. iquas = %d\n", iquas);
        core_impossible_stop();
    }
    if (neh01 > 0) ptr[n] = static_cast<int32_t>(k + 1);
    neh = static_cast<int32_t>(k);
    return 0;
}

// Called with mode 0 first and then with mode 1 on the same fconst: mode 0 adds up the constants
// and yields the count that mode 1 needs as room, while mode 1 only reads fconst. Neither mode
// clears fconst or ierr, so the caller sets both beforehand. A null lfirst or qhead leaves that
// list out.
int fixed_var_fold(const int32_t& mode, const int32_t& nvar, const int32_t& nfnc, const int32_t* lfirst,
                   const int32_t* lcol, const int32_t* lnext, const double* lval, const int32_t* qhead,
                   const int32_t* qpartner, const int32_t* qnext, const int32_t* qfun, const double* qval,
                   const int32_t* fixed, const double* x, double* fconst, int32_t& count, const int32_t& room,
                   int32_t* arow, int32_t* acol, double* aval, int32_t& ierr) {
    count = 0;
    auto add = [&](int32_t f, int32_t j, double v) {
        if (mode == 1) {
            if (count >= room) {
                ierr = 10;
                return;
            }
            arow[count] = f;
            acol[count] = j;
            aval[count] = v;
        }
        ++count;
    };
    auto is_fixed = [&](int32_t j) { return fixed[j - 1] == 1; };
    if (mode == 0 && lfirst != nullptr) {
        for (int32_t f = 1; f <= nfnc; ++f)
            for (int32_t p = lfirst[f - 1]; p != 0; p = lnext[p - 1]) {
                const int32_t j = lcol[p - 1];
                if (j > 0 && is_fixed(j)) fconst[f - 1] += x[j - 1] * lval[p - 1];
            }
    }
    if (qhead != nullptr) {
        for (int32_t a = 1; a <= nvar; ++a)
            for (int32_t p = qhead[a - 1]; p != 0; p = qnext[p - 1]) {
                const int32_t b = qpartner[p - 1], f = qfun[p - 1];
                const double q = qval[p - 1];
                const bool fa = is_fixed(a), fb = is_fixed(b);
                // A diagonal element carries the factor one half, any other counts in full: q = 4
                // with x = 3 adds 18 to the constant, and q = 4 with the values 3 and 2 adds 24.
                // With just one variable fixed, the product becomes a linear term in the other.
                if (fa && fb) {
                    if (mode == 0) fconst[f - 1] += a == b ? 0.5 * q * x[a - 1] * x[a - 1] : q * x[a - 1] * x[b - 1];
                } else if (fa) {
                    add(f, b, q * x[a - 1]);
                } else if (fb) {
                    add(f, a, q * x[b - 1]);
                }
            }
    }
    for (int32_t f = 1; f <= nfnc; ++f)
        if (std::fabs(fconst[f - 1]) >= coretol::epsmch) add(f, 0, fconst[f - 1]);
    return 0;
}

// Job 0 runs for each element, job 1 once, job 2 for each element again, job 3 once; counters and
// total must be zero at the start. The meaning of counters changes on the way: counts 2,0,3 become
// offsets 0,2,2 in job 1, ends 2,2,5 after job 2 and, without repeats, heads 1,0,3 with links
// 2,0,4,5,0 in job 3.
int quad_bucket_build(const int32_t& job, const int32_t& n, const int32_t& bucket, const int32_t& i,
                      const int32_t& j, const double& value, int32_t& total, int32_t* counters,
                      int32_t* links, int32_t* first, int32_t* second, double* values) {
    switch (job) {
    case 0:
        ++counters[bucket - 1];
        ++total;
        return 0;
    case 1: {
        int32_t off = 0;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t c = counters[b];
            counters[b] = off;
            off += c;
        }
        return 0;
    }
    case 2: {
        const int32_t pos = counters[bucket - 1]++;
        first[pos] = i;
        second[pos] = j;
        values[pos] = value;
        return 0;
    }
    default:
        break;
    }
    const int32_t end_all = n > 0 ? counters[n - 1] : 0;
    if (end_all != total) {
        std::printf("Impossible neq0w = %d, j2ql0[(*n)-1] = %d\n", total, end_all);
        core_impossible_stop();
    }
    // The key orders by second index, then first; 64 bits, since
    // functions x variables can pass the int32 range.
    auto key = [&](int64_t p) { return (static_cast<int64_t>(second[p]) - 1) * n - 1 + first[p]; };
    auto swp = [&](int64_t a, int64_t b) {
        std::swap(first[a], first[b]);
        std::swap(second[a], second[b]);
        std::swap(values[a], values[b]);
    };
    int32_t w = 0, ndup = 0, old_start = 0;
    for (int32_t b = 0; b < n; ++b) {
        const int32_t old_end = counters[b];
        if (old_end - old_start > 1) sort3(old_start, old_end - 1, key, swp);
        const int32_t new_start = w;
        for (int32_t p = old_start; p < old_end; ++p) {
            // The test against new_start keeps the first entry of a bucket from being added to the
            // last entry of the bucket before, even when their keys are equal.
            if (w > new_start && key(w - 1) == key(p)) {
                values[w - 1] += values[p];
                ++ndup;
            } else {
                first[w] = first[p];
                second[w] = second[p];
                values[w] = values[p];
                ++w;
            }
        }
        counters[b] = w;
        old_start = old_end;
    }
    if (total != w + ndup) {
        std::printf("IMPOSSIBLE neq0w = %d, lp = %d, ndup = %d\n", total, w, ndup);
        core_impossible_stop();
    }
    total = w;
    if (n > 0 && counters[n - 1] != total) {
        std::printf("IMPOSSIBLE neq0w = %d, j2ql0[n-1] = %d\n", total, counters[n - 1]);
        core_impossible_stop();
    }
    int32_t start = 0;
    for (int32_t b = 0; b < n; ++b) {
        const int32_t end = counters[b];
        counters[b] = end > start ? start + 1 : 0;
        for (int32_t p = start; p < end; ++p) links[p] = p + 1 < end ? p + 2 : 0;
        start = end;
    }
    return 0;
}

int nearest_int_check(const double& x, int32_t& flag, double& nearest) {
    nearest = std::round(x);
    flag = std::fabs(nearest - x) < calcprm::epsint ? 1 : 0;
    return 0;
}

// Only keys of nodes already in the list are read, so the key of the new node may be stored after
// the call, but before the next insertion into this list. Inserting 7 among the keys 2, 5, 9 stops
// with p at 5, as the next key 9 is larger, and links the node between them.
int sorted_list_insert(const int32_t& L, const int32_t& key, const int32_t& node, int32_t* heads,
                       int32_t* next, const int32_t* keys, int32_t& code) {
    code = 0;
    int32_t p = heads[L - 1];
    if (p == 0 || keys[p - 1] > key) {
        next[node - 1] = p;
        heads[L - 1] = node;
        return 0;
    }
    if (keys[p - 1] == key) {
        code = 10;
        return 0;
    }
    // keys[p] < key: walk to the last node with a smaller key.
    for (;;) {
        const int32_t q = next[p - 1];
        if (q == 0 || keys[q - 1] > key) break;
        if (keys[q - 1] == key) {
            code = 10;
            return 0;
        }
        p = q;
    }
    next[node - 1] = next[p - 1];
    next[p - 1] = node;
    return 0;
}

int dishxp(const int32_t& n, const int32_t* ptr, const int32_t* rows) {
    if (get_output_level() < 3 || !report_unit_connected()) return 0;
    const int32_t nnz = n > 0 ? ptr[n] - ptr[0] : 0;
    report_only_write("(a,i10)", {ftn_text("dishxp: Number of nonzero in [Hx] "), ftn_int(nnz)});
    char line[160];
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t b = ptr[c - 1], e = ptr[c];
        if (e <= b) continue;
        int len = std::snprintf(line, sizeof line, "(%5d)", c);
        int on_line = 0;
        for (int32_t p = b; p < e; ++p) {
            len += std::snprintf(line + len, sizeof line - len, "%8d", rows[p - 1]);
            if (++on_line == 10 || p + 1 == e) {
                report_only_write("(a)", {ftn_text(line, len)});
                len = std::snprintf(line, sizeof line, "       ");
                on_line = 0;
            }
        }
    }
    return 0;
}

namespace {
double g_chprm_eps = 1.0e-15;
}

// A null eps leaves the stored tolerance as it is. The value is shared by the whole process and
// holds until a later call passes another.
int CHPRM(const double* eps, const int32_t& print_level) {
    if (eps != nullptr) g_chprm_eps = *eps;
    if (print_level >= 2) std::printf("CHPRM: eps = %10.3e\n", g_chprm_eps);
    return 0;
}

double chprm_tolerance() { return g_chprm_eps; }
