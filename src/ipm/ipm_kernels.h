// Kernels of the interior-point family that other code calls directly: the
// iteration-log frame and the IE status (ipm_log.cpp), the bound classes with
// their index lists and starting values (ipm_bounds.cpp), the residuals and
// optimality measures in kernel form (ipm_residuals.cpp) and the hand-over of
// the objective scaling (ipm_scales.cpp).
//
// Conventions of the numerical routines: every argument by pointer, arrays
// passed as the pointer to their entry 1 (entry k is p[k - 1]), error codes
// through the last argument (0 success, 10 failure).
#pragma once
#include <cstdint>

// ---- iteration log (the column counter is progress_column) ----
void itlog_begin();
void itlog_residual(const int32_t* itn, const double* res);
void itlog_end(const int32_t* level, const double* res);
void itlog_close(const int32_t* level);

// ---- IE status: exterior-tolerant complementarity, with a 4-entry stack ----
// Internal faults (overflow, empty pop, non-empty stack at a solve's start)
// print their message and end the run with status 1.
void pushIEStatus(int st);
void popIEStatus();
int currentIEStatus();
int ie_status_on();
int baseIEStatus();
// Entries saved on the stack (0 between steps).
int ie_stack_depth();
// Start of a solve: the stack must be empty; status := 1 when *ipmflg is 2.
void stextr(const int32_t* ipmflg);

// 1 - b / sqrt(a^2 + b^2), without cancellation.
double ieWeight(const double* a, const double* b);
// c/2 + (b - c/2) * a / sqrt(a^2 + d^2), without cancellation for small d.
double ieSlope(const double* a, const double* b, const double* c, const double* d);

// ---- bound classes ----
// The index lists ixl, ixu, isl, isu from the class counts; *status := 10
// (one "stixs:Impossible." line) when a count disagrees with its list.
int stixs(const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nlo, const int32_t* nup,
          const int32_t* nf, const int32_t* me, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
          const int32_t* mlo, const int32_t* mup, const int32_t* mi, int32_t* ixl, int32_t* ixu, int32_t* isl,
          int32_t* isu, int32_t* status);
// Work-store form: the counts and lists by name; answers the status.
int stixs_entry();
// Starting values of x (n entries) inside the bounds xl (nlo), xu (nup),
// with the model's starting values taken over (inival). Also known to the
// dispatcher as count_variable_bounds.
int initx(const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
          const double* xl, const double* xu, double* x, int32_t* maxint, int32_t* maxdou, int32_t* iw,
          double* dw, int32_t* status);
// Slack values s (ml + mu + mlu entries) from the inequality-row values g
// and the row bounds gl (mlo), gu (mup). Also count_constraint_bounds.
int inits(const int32_t* m, const int32_t* ml, const int32_t* mu, const int32_t* mlu, const double* g,
          const double* gl, const double* gu, double* s);

// ---- residuals and measures (kernel forms) ----
// Semidefinite items of the measures (issdp 0: none).
struct IpmSdpItems {
    int32_t issdp = 0, nblk = 0, atdim = 0, atsize = 0;
    const int32_t* adim = nullptr;  // block orders
    const double* xx = nullptr;     // X blocks, adim(b)^2 entries each
    const double* zz = nullptr;     // Z blocks
};

// Gaps and complementarity residuals (setrc). idgpt may be null outside
// higher-order mode; erh and scmu cover the nlo + nup + mlo + mup bounds.
int setrc(const int32_t* highr, const int32_t* n, const int32_t* m, const int32_t* nlo, const int32_t* nup,
          const int32_t* mlo, const int32_t* mup, const int32_t* mi, const double* erh, const double* scmu,
          int32_t* idgpt, const int32_t* ixl, const int32_t* ixu, const int32_t* isl, const int32_t* isu,
          double* xl, double* xu, const double* gl, const double* gu, const double* x, const double* zl,
          const double* zu, const double* s, const double* wl, const double* wu, const double* emu,
          double* dgxl, double* dgxu, double* dgsl, double* dgsu, double* rcx, double* rcxnm, double* rcs,
          double* rcsnm);
// The name the dispatcher uses.
inline int ipm_comp_residual(const int32_t* highr, const int32_t* n, const int32_t* m, const int32_t* nlo,
                             const int32_t* nup, const int32_t* mlo, const int32_t* mup, const int32_t* mi,
                             const double* erh, const double* scmu, int32_t* idgpt, const int32_t* ixl,
                             const int32_t* ixu, const int32_t* isl, const int32_t* isu, double* xl, double* xu,
                             const double* gl, const double* gu, const double* x, const double* zl,
                             const double* zu, const double* s, const double* wl, const double* wu,
                             const double* emu, double* dgxl, double* dgxu, double* dgsl, double* dgsu,
                             double* rcx, double* rcxnm, double* rcs, double* rcsnm) {
    return setrc(highr, n, m, nlo, nup, mlo, mup, mi, erh, scmu, idgpt, ixl, ixu, isl, isu, xl, xu, gl, gu, x,
                 zl, zu, s, wl, wu, emu, dgxl, dgxu, dgsl, dgsu, rcx, rcxnm, rcs, rcsnm);
}

// Dual residuals rlx, rls with the dual objective (setrl); answers 0, or 10
// after a failed gradient evaluation. ifrpt and idgpt may be null outside
// higher-order mode.
int setrl(const double* x, const int32_t* highr, const int32_t* n, const int32_t* nl, const int32_t* nlo,
          const int32_t* nup, const int32_t* m, const int32_t* ml, const int32_t* mlo, const int32_t* mup,
          const int32_t* me, const int32_t* mi, const int32_t* ixl, const int32_t* ixu, const int32_t* isl,
          const int32_t* isu, const double* zl, const double* zu, const double* wl, const double* wu,
          const int32_t* ifrpt, const int32_t* idgpt, int32_t* mgx, const double* y, const double* s,
          const double* f, const double* xl, const double* xu, const double* ge, const double* gl,
          const double* gu, int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, double* df, double* aty,
          double* dobj, double* pmod, double* rlx, double* rlxnm, double* rls, double* rlsnm);

// The slack part of the dual residual for the exterior mode: the sum over
// the mi inequality rows of |rls_k| (y - wl + wu of the row; y holds the me
// equality rows first), each less a few units of double rounding of its
// terms |y| + |wl| + |wu| (at least 0), where that rounding, summed and
// taken over max(1, mi) as the measure takes rlsnm, reaches 1e-2 of tol;
// else the plain sum. Rows in units that make their multipliers 1e8 and
// more (beside big-M rows) leave one ulp of them above the stopping
// tolerance, which the measure could then never pass. isl/isu: 1-based
// among the inequality rows.
double ipm_slack_residual_past_rounding(int32_t me, int32_t mi, const double* y, const double* rls, int32_t mlo,
                                        const int32_t* isl, const double* wl, int32_t mup, const int32_t* isu,
                                        const double* wu, double tol);

// re := row values less right-hand sides (equalities) or slacks; renm := sum |re|.
int ipm_eq_residual(const int32_t* m, const int32_t* me, const int32_t* mi, const double* gi, const double* ge,
                    const double* s, double* re, double* renm);

// The measures gnom, vg, vl, ve and the bound violation xsvio.
int ipm_kkt_measures(const int32_t* ipmflg, const int32_t* n, const int32_t* nlo, const int32_t* nup,
                     const int32_t* m, const int32_t* mlo, const int32_t* mup, const int32_t* mi,
                     const double* zl, const double* zu, const double* wl, const double* wu, const double* dgxl,
                     const double* dgxu, const double* dgsl, const double* dgsu, const double* df,
                     const double* rlxnm, const double* rlsnm, const double* renm, const double* renm0,
                     const double* erh, const IpmSdpItems& sdp, double* gnom, double* vg, double* vl, double* ve,
                     double* xsvio);

// Largest and smallest of v(1..n); both 0 when n is 0.
int vec_maxmin(const int32_t* n, const double* v, double* vmax, double* vmin);
// One bound's term of the exterior-tolerant complementarity measure.
double ie_comp_term(double d, double z, double e, double* vmax);

// ---- scales ----
// Hands scvr(1) and sfr(1) (the objective's scale and offset) to the
// progress display.
int ipm_set_scales(const double* scvr, const double* sfr);
