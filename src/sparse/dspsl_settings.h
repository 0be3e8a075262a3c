// Settings of the sparse symmetric solver jobs. The output level is
// dspsi_output_level (kelvo/gn_matrix.h); the dense-detection thresholds
// live in dense_detect_settings().
#pragma once

struct DspslSettings {
    int dumpswitch = 0;
    int solverType = 1;
    int orderingPackageType = 2;
    double beta = 0.17;
    double dgap = 2.5;
    int itr_maxitr = -1;
    double itr_eps = 1e-16;
    double itr_epsm = 1e-32;
};
DspslSettings& dspsl_settings();

// The thirteen settings in order; a null pointer keeps the value.
void DSPPRM(const int* outputLevel, const int* dumpswitch, const int* solverType,
            const int* orderingPackageType, const int* criteriaOfNonzeroInColumn,
            const double* beta, const double* dgap, const int* denseRowNumMin,
            const double* denseRowRateMin, const double* denseRowCommonRateMin,
            const int* itr_maxitr, const double* itr_eps, const double* itr_epsm);
// Stores the solver and ordering types; 1 when one is invalid (stored all
// the same), else 0.
int dsls4(const int* solverType, const int* orderingPackageType);
