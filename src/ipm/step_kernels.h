// Step lengths, ratio tests and merit-function terms of one interior-point
// iteration, the vector pieces of the merit function, and the small vector
// routines the iteration code shares. Stateless: every argument by pointer,
// arrays as pointers to their entry 1, results through out-arguments.
//
// Bounds: lower lists (ixl with gaps dgxl, isl with dgsl) and upper lists
// (ixu, dgxu; isu, dgsu); per-bound arrays (scmu, erh) run lower x, upper
// x, lower s, upper s. While the IE status is on, bounds do not block.
#pragma once
#include <cstdint>

// ---- ratio tests and step lengths ----

// a lies on the segment from 0 to b (a*b >= 0 and |a| <= |b|).
bool step_within(double a, double b);

// Smallest ratio gap/(-d) over the bounds the direction approaches; 1.0
// with status 10 when none blocks (or the IE status is on), else status 0.
int max_step_bounds(const int32_t* nlo, const int32_t* nup, const int32_t* ilo, const int32_t* iup,
                    const double* glo, const double* gup, const double* d, double* step, int32_t* status);
// max_step_bounds for x and then for s.
int max_step_xs(const int32_t* nlo, const int32_t* nup, const int32_t* mlo, const int32_t* mup, const int32_t* ixl,
                const int32_t* ixu, const int32_t* isl, const int32_t* isu, const double* dgxl, const double* dgxu,
                const double* dgsl, const double* dgsu, const double* delx, const double* dels, double* alphx,
                int32_t* statx, double* alphs, int32_t* stats);
// Forward (smallest positive) and backward (negative nearest zero) ratios
// with their statuses (10: nothing blocks) and blocking bounds (+j lower,
// -j upper, 0 none); the first of equal ratios is reported.
int step_ratio_test(const int32_t* nlo, const int32_t* nup, const int32_t* ilo, const int32_t* iup,
                    const double* glo, const double* gup, const double* d, double* forward, double* backward,
                    int32_t* fstat, int32_t* bstat, int32_t* fbound, int32_t* bbound);
// Largest step from start (+1 forward, -1 backward) keeping v within its
// bounds, each accepted ratio scaled by factor; |d| <= 1e-40 ignored.
int max_step_capped(const int32_t* nlo, const int32_t* nup, const double* v, const int32_t* ilo,
                    const int32_t* iup, const double* lo, const double* hi, const double* d, const double* factor,
                    const double* start, double* step);
// factor * (the ratio z/(-dz) nearest zero within start), start when none.
int max_step_dual(const int32_t* count, const double* z, const double* dz, const double* factor,
                  const double* start, double* step);
// Smallest v/(-d) over d < 0; 1.0 with status 10 when none.
int max_step_vector(const int32_t* count, const double* v, const double* d, double* step, int32_t* status);
// All six := min(1, the six).
int common_step(double* a1, double* a2, double* a3, double* a4, double* a5, double* a6);
// Step of multipliers kept in the box [lo, hi]; flag 0, 5 (an entry outside
// its box) or 10 (one outside moving further out: its dz := 0). May change dz.
int mult_step_box(const double* threshold, const int32_t* count, const double* z, double* dz, const double* lo,
                  const double* hi, double* step, int32_t* flag);
// Step of non-negative multipliers (capped above by cap while the IE
// status is on); flag 10 when nothing blocks. May change dz.
int mult_step_nonneg(const double* threshold, const int32_t* count, const double* z, double* dz, const double* cap,
                     double* step, int32_t* flag);

// ---- merit-function terms ----

// The bound data of one point: counts, lists, gaps, multipliers, per-bound
// weights and mu.
struct IpmBoundView {
    int32_t n = 0, m = 0, mi = 0, nlo = 0, nup = 0, mlo = 0, mup = 0;
    const int32_t* ixl = nullptr;
    const int32_t* ixu = nullptr;
    const int32_t* isl = nullptr;
    const int32_t* isu = nullptr;
    const double* dgxl = nullptr;
    const double* dgxu = nullptr;
    const double* dgsl = nullptr;
    const double* dgsu = nullptr;
    const double* zl = nullptr;
    const double* zu = nullptr;
    const double* wl = nullptr;
    const double* wu = nullptr;
    const double* scmu = nullptr;
    const double* erh = nullptr;
    double emu = 0.0;
};

// D1 = df.delx + the derivative of the barrier (or exterior) terms along
// (delx, dels); D2 = -sum rho_i |re_i|; d = D1 + D2.
int merit_dir_derivative(const IpmBoundView& b, const double* delx, const double* dels, const double* df,
                         const double* re, const double* rho, double* d1, double* d2, double* d);
// Curvature of the barrier (or exterior) terms along (delx, dels), plus
// hd . delx when hd (H delx) is given.
int merit_curvature(const IpmBoundView& b, const double* delx, const double* dels, const double* hd, double* c);
// -sum (mu - p)^2 / p, p = max(gap z, 1e-50), gaps from x, s and the bounds.
int pd_barrier_slope(const IpmBoundView& b, const double* x, const double* s, const double* xl, const double* xu,
                     const double* gl, const double* gu, double* p1);
// One bound's term 2 dg dz + mu ((dg/max(g,1e-20))^2 + (dz/max(z,1e-20))^2).
double pd_barrier_curvature_term(double g, double z, double dg, double dz, double mu);
int pd_barrier_curvature(const IpmBoundView& b, const double* x, const double* s, const double* xl,
                         const double* xu, const double* gl, const double* gu, const double* delx,
                         const double* dels, const double* dzl, const double* dzu, const double* dwl,
                         const double* dwu, double* p2);
// Vector part of the barrier-penalty merit at (x, s): f minus the barrier
// (or plus the exterior) terms plus the penalties of the row residuals
// (g the row values). Level 3 traces its parts on the report unit.
int barrier_penalty_merit(const IpmBoundView& b, const int32_t* me, const double* x, const double* s,
                          const double* xl, const double* xu, const double* ge, const double* gl, const double* gu,
                          const double* g, const double* rho, const double* f, double* pf);
// Sum over the bounds of p - mu log p, p = max(gap z, 1e-50).
int pd_barrier_value(const IpmBoundView& b, const double* x, const double* s, const double* xl, const double* xu,
                     const double* gl, const double* gu, double* c);
// Minimiser of a t^2/2 + b t on [lo, hi].
int quad_step_interval(const double* a, const double* b, const double* lo, const double* hi, double* t);

// out := H d for the Hessian of the Lagrangian at (x, y): the update first
// (hsupdt_entry), then the limited-memory product (mode 3) or the stored
// entries ("neh", "j2h", "j1h", "ah") plus, in mode 0, the quadratic terms
// ("neq", "j2q", "j1q", "ipq", "iq", "aq"). *ier 0, or 10 after a failed
// update.
int calgdx(int32_t* mgx, const double* x, int32_t* mgy, const double* y, const double* d, double* out,
           int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier);

// Right-hand side of the centrality corrector for one bound group.
int corrector_targets(const int32_t* count, const double* mu, const double* primal_step, const double* dual_step,
                      const double* sign, const int32_t* list, const double* dx, const double* gap,
                      const double* dz, const double* z, double* out);

// ---- moves and vector routines ----

// Values within a relative eps of a bound move 1e-15 (|v| + 1) inside.
int push_off_bounds(const IpmBoundView& b, const double* xl, const double* xu, const double* gl, const double* gu,
                    double* x, double* s);

// Seven vectors (x, s, y, zl, zu, wl, wu) with their lengths.
struct IterateVectors {
    double* v[7];
    int32_t len[7];
};
int save_iterate(const IterateVectors& from, const IterateVectors& save);
int restore_iterate(const IterateVectors& to, const IterateVectors& save);

// The gradient caches stale: mggx and mggnx := -1.
int reset_mggx();

double vec_dot(const int32_t* n, const double* x, const double* y);
double vec_asum(const int32_t* n, const double* x);
int vec_fill(const int32_t* n, const double* a, double* x);
int vec_scale(const int32_t* n, const double* a, const double* x, double* y);
int vec_add(const int32_t* n, const double* x, const double* y, double* z);
int vec_sub(const int32_t* n, const double* x, const double* y, double* z);
// z := (1 - a) y + a x.
int vec_blend(const int32_t* n, const double* a, const double* x, const double* y, double* z);
double real_power(const double* a, const double* b);
