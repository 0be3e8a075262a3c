// The step routines of the semidefinite methods: the merit function with
// its block barrier and residual penalty, the reset of the residual penalty
// rhosdp, the residual of a trial X, the merit line search of the
// line-search methods (stapxssdp) and the trust-region step (stxzstsdp).
//
// Block storage as in sdp_blocks.h: nblk blocks of orders adim, each in
// full column by column, atsize doubles in all.
#pragma once
#include <cstdint>
#include <functional>

// ---- merit and penalty ----

// A + 0.5 B + C + rhosdp * resdp at the point given: A the barrier-penalty
// merit of the vector part, B the primal-dual bound term, C the block
// barrier with weight 0.5. A block of X or Z that is not positive definite
// prints "Error in clpf3!\n", sets *status := 111 and answers 0.
double calcMeritFunctionSDP(double f, const double* gi, const double* x, const double* s, const double* zl,
                            const double* zu, const double* wl, const double* wu, const double* Z, const double* X,
                            const double* resdp, int32_t* status);
// rhosdp := 1.1 max_i max(|Z_i + d1_i|, |Z_i + d2_i|) (0 for empty storage).
int rhoupdtrsdp(const double* d1, const double* d2);
// *rhosdp := 1.1 max_i |Z_i + dZ_i| (0 for empty storage).
int rhoupdsdp(double* rhosdp, const double* Z, const double* dZ, const int32_t* nblk, const int32_t* adim,
              const int32_t* atsize);
int rhoupdsdp_entry();  // from zz and delzz

// tt3 of block k (1-based, at offset) for the right-hand side of the
// Newton system: Z_k (F_k(x) - X_k) X_k^-1.
namespace ipm {
struct SetitvSdpItems;
}
int cltt3sdp(const ipm::SetitvSdpItems& q, const double* x, int32_t n, int32_t k, int64_t offset, double* tt3);

// ---- residual at a trial point ----

// *resdp := sum |tt - F(xt)| over the block storage; aval and xval are left
// refreshed at xt. The flag selects the element description of F.
int getresdp(double* resdp, const int32_t* isnlsdp);
// R_k -= the linear description of block k at xt (offset o, order d).
int getresdplin(double* R, int64_t o, int32_t k, int32_t d);
// R_k -= the element values of block k.
int getresdpnl(double* R, int64_t o, int32_t k, int32_t d);

// ---- line search ----

// Largest common step inside the bounds and the cone, then backtracking on
// the merit (ismerit) or a plain move. 0, 10 (failed evaluation, too many
// reductions) or 111 (a trial block not positive definite).
int stapxssdp_entry();

// ---- trust-region step ----

// One step of the semidefinite trust-region method. 0, the status of the
// direction solve, of the step computation, 111 (a failed merit at the
// current point) or 4 (too many passes of the path).
int stxzstsdp();
// Drops the mapped extended-Hessian lists (xhrowKelvo, xhcolKelvo).
void stxzstsdpRelease();
// sqrt of the sum of the squared norms of the parts (dy excluded).
double calcDirNormSDP(const double* dx, const double* ds, const double* dzl, const double* dzu, const double* dwl,
                      const double* dwu, const double* dX, const double* dZ);
// v[i] := c v[i], i < len.
void scaleVectorSDP(double c, int64_t len, double* v);

// What the two step routines call besides their own arithmetic; tests bind
// doubles. A null member is the real routine.
struct SdpStepSeams {
    std::function<int(int32_t* stamp, const double* x, double* gi, double* f)> calfun;
    // setdv with the given hdmode / hweight / omega into the arrays given.
    std::function<int(int32_t hdmode, double hweight, double omega, double* dx, double* ds, double* dy,
                      double* dzl, double* dzu, double* dwl, double* dwu)>
        setdv;
    // The element values at x (aval, xval).
    std::function<void(const double* x, int alen, double* aval, int xlen, double* xval)> refresh;
    // getStepAndDpf of the trust-region step for the direction given.
    std::function<int(double* alpha, double* dpf, double* h, const double* dx, const double* ds, const double* dzl,
                      const double* dzu, const double* dwl, const double* dwu, const double* dX, const double* dZ)>
        step;
};
void sdp_steps_set_seams(const SdpStepSeams* s);  // null: the real ones
const SdpStepSeams& sdp_steps_seams();
// f and gi at x under the evaluation stamp (the seam when bound); 0 or the
// evaluation's failure code.
int sdp_steps_evaluate(int32_t* stamp, const double* x, double* gi, double* f);
void sdp_steps_refresh(const double* x, int alen, double* aval, int xlen, double* xval);
