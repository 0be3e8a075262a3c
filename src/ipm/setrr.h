// One step of the full-system refinement: the latest reduced Newton
// solution is added to the full direction (x, s, y and the four
// bound-multiplier parts), the five residuals of the unreduced Newton
// equations are formed and reported, and the next reduced right-hand side
// is written. Sizes and data come from the work store by name.
#pragma once
#include <cstdint>

namespace ipm {

// Remembers delx (n), dels (mi), dely (m) and zeroes them.
int setrr_bind_direction(double* delx, double* dels, double* dely);
// mode 1: remembers the four arrays (owner keeps them); other modes
// allocate them here. Zeroes them and sizes the buffers, the kept copies
// and the scratch vectors.
int setrr_bind_bound_duals(int mode, double* delzl, double* delzu, double* delwl, double* delwu);
// count: the refinement step (0 first); sol and rhs of length n + mi + m;
// *res the largest of the five residual norms.
int setrr(int count, const double* sol, double* rhs, double* res);
// The direction as it was before the last setrr.
int setrr_restore_direction();
// Forgets the direction; frees what bind allocated.
int setrr_release();
// The bound-multiplier arrays in use (tests; null when unbound).
double* setrr_bound_dual(int k);

// The products setrr uses, each answering a status (0 success):
// J·d (m), Jᵀ·y (n) and the Hessian term H·d (n). Tests bind doubles.
struct SetrrProducts {
    int (*jprod)(const double* d, double* out);
    int (*jtprod)(const double* y, double* out);
    int (*hprod)(const double* d, double* out);
};
void setrr_set_products(const SetrrProducts* p);  // null: the real ones

// w := J·v (m) through aprod on the work-store lists, the quadratic part
// taken at u.
int aprod_entry(int32_t* mgx, const double* x, const double* u, const double* v, double* w, int32_t* maxint,
                int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier);

}  // namespace ipm
