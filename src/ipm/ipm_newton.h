// One line-search iteration of the primal-dual interior-point method: the
// Newton system with its direction recovery (setitv) and check (chkitv),
// the announcement of the nonlinear rows to the sparse solver, the
// semidefinite adjoint product, the merit line search (stapxs) with the
// penalty update (rhoupdt), the common primal step and the trial point,
// the multiplier step (stapy), the quasi-Newton pair (gqsv0), the Hessian
// check (cnfhes) and the move to the accepted point (vrupdt).
//
// Work-store forms take no arguments: they fetch their items by name once
// per call and answer an error code (0 success, 10 failure unless noted).
// Kernel forms take arrays as pointers to their entry 1; index lists hold
// 1-based positions. Nothing here allocates.
#pragma once
#include <cstdint>

namespace ipm {

struct NewtonSystem;

// ---- Newton system ----

// The switches of the kernel form (the work-store form uses these defaults).
struct SetitvSwitches {
    int32_t factor = 1;  // non-zero: assemble and factorise; 0: re-solve with the last factors
    int32_t addvec = 0;  // non-zero: add the new solution to the directions
    double wdual = 1.0;  // weight of rlx, rls in b
    double wprim = 1.0;  // weight of re in b
    double wcomp = 1.0;  // weight of rcx, rcs in b
    double delta = 0.0;  // starting value of every dgx entry
    int32_t useuv = 0;   // IE status on: dual-direction coefficients from uvwrk
};

// Semidefinite items (issdp 0: none of them is read).
struct SetitvSdpItems {
    int32_t issdp = 0, nblk = 0, isnlsdp = 0;
    const int32_t* adim = nullptr;   // block orders
    const int32_t* ahead = nullptr;
    const int32_t* arow = nullptr;
    const int32_t* acol = nullptr;
    const double* aval = nullptr;
    const int32_t* amat = nullptr;   // (k-1)(n+1)+j: start of A_{k,j} in arow/acol/aval
    const int32_t* alen = nullptr;
    const double* xx1 = nullptr;     // X^-1 blocks, adim(k)^2 each
    const double* zz = nullptr;      // Z blocks
    double* tt3 = nullptr;           // per-block scratch filled before pass (c)
    double* az = nullptr;            // n doubles of scratch for the products
    const int32_t* anzero = nullptr;
    const int32_t* nnzero = nullptr;
    const int32_t* ahzero = nullptr;
    const int32_t* xlen = nullptr;
    const int32_t* xrow = nullptr;
    const int32_t* xcol = nullptr;
    const double* xval = nullptr;
    const int32_t* xhead = nullptr;
    const int32_t* ipfc = nullptr;
    // Extended Hessian of the elements (trust-region method): nexh values
    // at the solver's (row, column), weighted by Z.
    int32_t nexh = 0;
    const int32_t* xhrow = nullptr;
    const int32_t* xhcol = nullptr;
    const double* xhval = nullptr;
};

// The items of setitv and chkitv, as the work store holds them.
struct NewtonItems {
    const double* uvwrk = nullptr;
    double emu = 0.0;
    const double* erh = nullptr;   // per bound: lower x, upper x, lower s, upper s
    const double* scmu = nullptr;
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, nf = 0, nlo = 0, nup = 0;
    int32_t m = 0, me = 0, mlo = 0, mup = 0, mi = 0;
    int32_t* mgx = nullptr;
    int32_t* mgy = nullptr;
    const double* x = nullptr;
    const double* y = nullptr;
    const double* zl = nullptr;
    const double* zu = nullptr;
    const double* wl = nullptr;
    const double* wu = nullptr;
    const double* dgxl = nullptr;  // gaps
    const double* dgxu = nullptr;
    const double* dgsl = nullptr;
    const double* dgsu = nullptr;
    double* dgx = nullptr;         // n, written
    double* dgs = nullptr;         // mi, written
    const int32_t* ixl = nullptr;
    const int32_t* ixu = nullptr;
    const int32_t* isl = nullptr;
    const int32_t* isu = nullptr;
    const double* rcx = nullptr;   // nlo + nup
    const double* rcs = nullptr;   // mlo + mup
    const double* rlx = nullptr;
    const double* rls = nullptr;
    const double* re = nullptr;
    // Jacobian and Hessian lists (capacity, row, column, value).
    int32_t nanmx1 = 0;
    int32_t* iarw1 = nullptr;
    int32_t* jacl1 = nullptr;
    double* anl1 = nullptr;
    int32_t nhnmx1 = 0;
    int32_t* ihrw1 = nullptr;
    int32_t* jhcl1 = nullptr;
    double* hnl1 = nullptr;
    // Linear-solver settings.
    int32_t irmeth = 0;
    double dvmg = 0.0;
    int32_t irhmth = 1;
    double adval = 0.0;
    int32_t* idefc = nullptr;
    int32_t* irdf = nullptr;
    // Directions.
    double* delx = nullptr;
    double* dels = nullptr;
    double* dely = nullptr;
    double* delzl = nullptr;
    double* delzu = nullptr;
    double* delwl = nullptr;
    double* delwu = nullptr;
    // System vectors, n + mi + m each.
    double* b = nullptr;
    double* sol = nullptr;
    double* solsc = nullptr;
    double* sol0 = nullptr;
    double* b0 = nullptr;
    int32_t* maxint = nullptr;
    int32_t* maxdou = nullptr;
    int32_t* iw = nullptr;
    double* dw = nullptr;
    SetitvSdpItems sdp;
};

// The items above fetched from the work store by name (absent arrays null,
// absent counts 0). Callers of the kernel form take these and change what
// they need (e.g. their own direction arrays).
NewtonItems newton_items();

// Kernel form. Codes through *ier: 0 success, 2 from the solver layer, 5
// deviated Jacobian values, 10 a failed evaluation or solve, or the
// solver's own code after a failed re-solve. factor and addvec both set
// under dynamic scaling end the run (status 1).
int setitv(const SetitvSwitches& sw, const NewtonItems& a, int32_t* ier);
// Work-store form: the default switches on newton_items().
int setitv_entry();
// The semidefinite terms of the right-hand side b (x part): mu A'X^-1,
// -A'Z and -A'T of every block (setitv and setdv).
void sdp_rhs(const NewtonItems& a);

// The diagnostic check of the last direction (trace level 3): 0, 20 when
// nwcv is too short (nothing changed), or the code of a failed product.
int chkitv(const NewtonItems& a, int32_t nwcv, double* wcv);
int chkitv_entry();

// Hands n + mi, m and the row kinds ihknd to the sparse solver; answers 0.
int announce_nonlinear_rows();

// out(j) := <A_{k,j}, M_k> for j = 1..n (M_k the dim x dim block of M after
// offset entries); out is cleared first.
int atprodsdp(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat,
              const int32_t* alen, const double* M, int32_t n, int32_t dim, double* out, int32_t k,
              int64_t offset);

// The pieces of the Newton system the later semidefinite steps supply: the
// tt3 block of block k (1-based) at offset for pass (c). Unbound: pass (c)
// is skipped.
using Tt3Fill = int (*)(const SetitvSdpItems& sdp, const double* x, int32_t n, int32_t k, int64_t offset,
                        double* tt3);
void setitv_set_tt3_fill(Tt3Fill f);

// ---- merit line search ----

// Primal form (x, s); 0 accepted, 10 failed.
int stapxs_entry();
// Primal-dual form (x, s and the bound duals, one common step).
int stapxs_pd_entry();
// Penalty weights from y + dely (work-store form of penalty_update).
int rhoupdt_entry();
// alphx := alphs := min(1, step of x, step of s), a blocked step times gamma.
int primal_step_length(const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu,
                       const int32_t* nf, const int32_t* nlo, const int32_t* nup, const int32_t* m,
                       const int32_t* mlo, const int32_t* mup, const int32_t* mi, const double* gamma,
                       const double* x, const double* s, const double* dgxl, const double* dgxu, const double* dgsl,
                       const double* dgsu, const int32_t* ixl, const int32_t* ixu, const int32_t* isl,
                       const int32_t* isu, const double* delx, const double* dels, double* alphx, double* alphs,
                       double* xwrk, double* swrk, int32_t* ixwrk, int32_t* iswrk);
// xt(i) := x(i) + alpha d(i), i = 1..n.
int axpy_trial(const int32_t* n, const double* x, const double* alpha, const double* d, double* xt);

// ---- step acceptance, multiplier step, quasi-Newton pair ----

// The trial point becomes current, the multipliers move along their
// directions, the counters advance, then the Hessian and the gradients are
// brought up to date. 0, or 10 after a failed update.
struct VrupdtItems {
    int32_t n = 0, nlo = 0, nup = 0, m = 0, mlo = 0, mup = 0, mi = 0;
    double alphy = 0.0, alphz = 0.0, alphw = 0.0;
    const double* dely = nullptr;
    const double* delzl = nullptr;
    const double* delzu = nullptr;
    const double* delwl = nullptr;
    const double* delwu = nullptr;
    const double* xt = nullptr;
    const double* st = nullptr;
    const double* ft = nullptr;
    const double* git = nullptr;
    int32_t* mgx = nullptr;
    int32_t* mgy = nullptr;
    double* x = nullptr;
    double* y = nullptr;
    double* s = nullptr;
    double* f = nullptr;
    double* gi = nullptr;
    double* zl = nullptr;
    double* zu = nullptr;
    double* wl = nullptr;
    double* wu = nullptr;
    int32_t* maxint = nullptr;
    int32_t* maxdou = nullptr;
    int32_t* iw = nullptr;
    double* dw = nullptr;
};
int vrupdt(const VrupdtItems& a, int32_t* status);
int vrupdt_entry();

// alphy from alphz, limited so that one-sided rows keep the sign of y.
int stapy_entry();
// The first half of the quasi-Newton pair (iquas != 0).
int gqsv0_entry();
// Hessian-vector products against gradient differences (iquas 0, level 3).
int cnfhes_entry();

// ---- seams ----

// The evaluations and solves these steps call; tests bind doubles. A null
// member: the real routine.
struct NewtonSeams {
    int (*solve1)(NewtonSystem& s) = nullptr;
    int (*solve2)(NewtonSystem& s, int* lmIwork, double* lmDwork) = nullptr;
    int (*calfun)(int32_t* stamp, const double* x, double* gi, double* f, int32_t* maxint, int32_t* maxdou,
                  int32_t* iw, double* dw, int32_t* ier) = nullptr;
    int (*hsupdt)(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint, int32_t* maxdou,
                  int32_t* iw, double* dw, int32_t* status) = nullptr;
    int (*grupdt)(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr) = nullptr;
};
void newton_set_seams(const NewtonSeams* s);  // null: the real routines
const NewtonSeams& newton_seams();

}  // namespace ipm
