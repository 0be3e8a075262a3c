// Unrolled loop kernels of the simplex engine, its containers and the LU
// factor. Counts and scalars are passed by reference, arrays by pointer;
// indices in idx are 0-based positions. A count of 0 or less does nothing.
// Unrolled kernels handle the first n mod b elements singly, then blocks of
// b, in increasing index order; sums are formed strictly in index order.
// Kernels with no result return 0. None allocates.
#pragma once

// Dot products (block 5).
double vec_ddot(const int& n, const double* x, const double* y);
double vec_ddoti(const int& n, const double* x, const int* idx, const double* y);
double vec_ddoti2(const int& n, const double* x, const int* idx, const int* map,
                  const double* y);

// 0-based k of the first largest |x[idx[k]]|; 0 when n <= 1.
int vec_idamaxi(const int& n, const int* idx, const double* x);

// Dense double kernels.
int vec_dfill(const int& n, const double& c, double* y);                  // block 7
int vec_dcopy(const int& n, const double* x, double* y);                  // block 4
int vec_dneg_copy(const int& n, const double* x, double* y);              // y = -x
int vec_dscale_copy(const int& n, const double& a, const double* x, double* y);
int vec_dadd(const int& n, const double* x, double* y);                   // y += x
int vec_dsub(const int& n, const double* x, double* y);                   // y -= x
int vec_daxpy(const int& n, const double& a, const double* x, double* y); // y += a x
int vec_dmul(const int& n, const double* x, const double* y, double* z);  // z = x y

// Indexed double kernels (block 4).
int vec_dgather(const int& n, const int* idx, const double* x, double* y);      // y_i = x[idx_i]
int vec_dgather_add(const int& n, const int* idx, const double* x, double* y);  // y_i += x[idx_i]
int vec_dscatter_const(const int& n, const int* idx, const double& c, double* y);
int vec_dscatter(const int& n, const int* idx, const double* x, double* y);     // y[idx_i] = x_i
int vec_dscatter_sub(const int& n, const int* idx, const double* x, double* y); // y[idx_i] -= x_i
int vec_daxpyi(const int& n, const int* idx, const double& a, const double* x, double* y);
int vec_dcopyi(const int& n, const int* idx, const double* x, double* y);       // y[idx_i] = x[idx_i]

// 1 at the first i with |x_i| >= tol, else 0.
int vec_any_ge(const int& n, const double* x, const double& tol);
// 1 when the n elements x_1, x_(1+inc), ... all equal 0 (a NaN is not 0);
// a negative inc walks from the far end. 1 for n <= 0.
int vec_all_zero(const int& n, const double* x, const int& inc);

// Int kernels.
int vec_icopy(const int& n, const int* x, int* y);                          // block 7
int vec_iscatter(const int& n, const int* idx, const int* x, int* y);       // block 4
int vec_igather(const int& n, const int* idx, const int* x, int* y);        // block 4
int vec_ifill(const int& n, const int& c, int* y);                          // block 7
int vec_iscatter_const(const int& n, const int* idx, const int& c, int* y); // block 7
int vec_iadd_const(const int& n, const int& c, int* y);                     // block 7
int vec_iscatter_add_const(const int& n, const int* idx, const int& c, int* y);
int vec_inverse_perm(const int& n, const int* p, int* inv);                 // inv[p_i] = i
int vec_iprogression(const int& n, const int& start, const int& step, int* y);
int vec_iprogression_indexed(const int& n, const int* idx, const int& start, const int& step,
                             int* y);
// 1-based position of the first x_i == v, 0 when absent.
int vec_ifind(const int& n, const int* x, const int& v);
// 1-based position k of the first largest y[idx_k], 0 for n <= 0.
int vec_iargmax_indexed(const int& n, const int* idx, const int* y);

// Nearest integer of x, halves away from zero (the f2c runtime's).
int sx_nint(double x);
