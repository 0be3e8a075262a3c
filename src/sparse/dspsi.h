// The partitioned sparse symmetric solver behind DSPSL: sparse columns of
// K = [D Aᵀ; A C] are eliminated through their diagonal, the reduced matrix
// goes to the gs solver through the dsls layer. All state is module-level:
// one solver per process. Arguments by pointer, caller indices from 1.
#pragma once

#include <cstdint>

void DSPSL(int* job, int* n, int* m, int* nelm, int* irow, int* jcol, double* a, int* icnst,
           double* b, double* x, int* ierr);
void DSPIJ(int* irow, int* jcol, int* icnst, int* ierr);
void DSPAIJ(int* i, int* j, double* a, int* ierr);
void dspaij_entry(int* i, int* j, double* a, int* ierr);
void dspaij_with_record(int* i, int* j, double* a, int* ierr);
void dspsi_reset_pack_flag();
void dspsi_getRankDefects(int* count, int* list, int* ndrnk);
void dspsi_set_nonlinear_rows(int* nin, int* min, int* marks, int* ierr);
// The linear-solver type of the current solve (front-end setting).
int get_linear_solver_type(int* value);
void set_linear_solver_type(int value);

// Structure set-up, factorisation and solve.
int preSolve_dspsi(int n, int m, int nelm, const int* irow, const int* jcol, const int* icnst);
int setA(int nelm, const int* irow, const int* jcol, const int* icnst);
int setAssPack();
int setAdsPack();
int setB_str();
// Answers 0, or a failure code: dspsi_overflow when the factorisation
// overflowed (or met a NaN): entries too large for doubles. Its own code,
// apart from the structure faults (21).
constexpr int dspsi_overflow = 24;
int factorize_dspsi(int mode, int nel, const int* I, const int* J, const double* A);
int solve_spsi(const double* b, double* x);
int setB();
// Element stream of the reduced matrix for the gs storage fill.
void EMIAIJ(int* i, int* j, double* a, int64_t* pos, int* ierr);
void EMISET(int64_t value);
void setEmiOpt(const int* request, int* ierr);
int hasAsdDense();
double getAsdDense(int i, int j);
// The packed entry (column j, row r) += a; its position or -1.
int add_elementToPack(int full, int j, int r, double a, int which);
int dspsi_end();

// dsls layer.
int dsls0(int nd, int ms, int md, int bssOrder, int bssCount, int mBss, int mAdd, int mBds,
          int mBdd);
int dsls1();
int dsls2(double* b);
int dsls3();
int dsls5(int* count, int* list, int* ndrnk);
int dsls6(int n, int m, const int* marks, int nd, const int* invp);
int dsls7(int64_t amount, double** pointer);
int dsls8();
int dsls9(int i, int j, double value);

// Iterative solve.
int itrInit(int N);
void itrSetParam(const int* maxitr, const double* eps, const double* epsm);
void recordElement(int i, int j, double a);
void clearElementRecord();
void itrClearDiag();
void itrSetDiag(int k, double value);
int itrInitialized();
void itrMatProd(const double* x, double* y);
int itrSolve(int N, double* b, double* x);
void itrReport();
void itrFree();
// Work arrays of the interior-point method's quasi-Newton matrix.
void itrSetLmqnWork(int* iwork, double* dwork);

// What the tests read.
struct DspsiInfo {
    int ns, nd, ms, md, N, packState, factCounter, solverFailureCount, elemIntPhase;
    int nelemAss, nelemAds, asdCount, emiOptStatus;
    int64_t fixedPairs, variablePairs;
    double currentU;
    const int* jhdAss;
    const int* inumAss;
    const int* nveAss;
    const double* elemAss;
    const double* D;
    long long cgCount, cgErrors, cgIterations, matProd, precSolve;
    const double* itrD;
};
DspsiInfo dspsi_info();
