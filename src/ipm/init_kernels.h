// Kernels of the interior-point initial point: the shift of primal values
// and multipliers, the centring of small complementarity products with the
// first barrier parameter, the detection of free-variable pairs and of
// variables that serve as inequality slacks, with their sorting and order
// statistics; the local-mode test and a random value in [-1, 1].
//
// Variables are numbered lower-only (nl), upper-only (nu), boxed (nlu),
// free; inequality values likewise (ml, mu, mlu). In the bound lists the
// one-sided entries come first. Arrays as pointers to their entry 1.
#pragma once
#include <cstdint>

// The point and multipliers the initial-point kernels adjust.
struct IpmInitPoint {
    int32_t nl = 0, nu = 0, nlu = 0, ml = 0, mu = 0, mlu = 0;
    const int32_t* ixl = nullptr;
    const int32_t* ixu = nullptr;
    const int32_t* isl = nullptr;
    const int32_t* isu = nullptr;
    const double* xl = nullptr;
    const double* xu = nullptr;
    const double* gl = nullptr;
    const double* gu = nullptr;
    double* x = nullptr;
    double* s = nullptr;
    double* zl = nullptr;
    double* zu = nullptr;
    double* wl = nullptr;
    double* wu = nullptr;
    int32_t nlo() const { return nl + nlu; }
    int32_t nup() const { return nu + nlu; }
    int32_t mlo() const { return ml + mlu; }
    int32_t mup() const { return mu + mlu; }
};

// Lifts every one-sided product below 1e-5 of the total to that target
// (moving the primal value or the multiplier) and sets emu from the total.
int stmzw0(const IpmInitPoint& p, double* emu);
// Mehrotra shift: primal shift psft and multiplier shift dsft for the
// one-sided bounds, dsft2 for the boxed ones.
int mhsft2(const IpmInitPoint& p, double* psft, double* dsft, double* dsft2);

// Pairs of free variables whose directions cancel: ifrpt(a) := b for each
// pair found; answers the number of pairs. free_idx lists the nfree free
// variables; dwork and iwork hold nfree entries each.
int frvdct(const int32_t* level, const int32_t* nfree, const double* delx, const int32_t* free_idx, int32_t* ifrpt,
           double* dwork, int32_t* iwork);
// Row by row (ia of m+1 starts, column 0 a constant), a pair whose
// coefficients do not cancel exactly is dissolved; *count lowered. work: n.
int frvcnf(const int32_t* n, const int32_t* m, const int32_t* ia, const int32_t* ja, const double* a,
           int32_t* ifrpt, int32_t* count, double* work);
// One-sided variables that occur in exactly one inequality row with a zero
// rlx become that row's slack: ifrpt(j) := me - row. Answers the links made.
// iwork1, iwork2: n entries each.
int frvslk(const int32_t* n, const int32_t* m, const int32_t* nl, const int32_t* nu, const int32_t* me,
           const int32_t* ml, const int32_t* mu, const double* rlx, const int32_t* ia, const int32_t* ja,
           const double* a, int32_t* ifrpt, int32_t* iwork1, int32_t* iwork2);

// Ascending sort of values(lo..hi) with indices moved along (1-based).
int sort_by_value(double* values, int32_t* indices, int32_t lo, int32_t hi);
// The order statistic of rank floor(k/2) of the k nonzero |v_i|.
double abs_median_nonzero(const int32_t* n, const double* v);

// imup := 1 when the measures allow the local mode at this emu.
int local_mode_test(const double* vl, const double* rcsum, const double* ve, const double* gnom,
                    const double* emu, int32_t* imup);

// A value in [-1, 1] from two draws of the program's generator.
double random_unit();
