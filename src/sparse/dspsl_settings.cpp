/*
 * Keeps the process-wide settings of the sparse symmetric solver and changes those for which the
 * caller passes a pointer. DSPPRM spreads its arguments over three places: the global output
 * level, the dense-detection thresholds and the shared DspslSettings object. It leaves the two
 * type settings to dsls4, which checks and prints them. Values persist between calls, so a setting
 * passed once holds until it is passed again.
 */
#include "sparse/dspsl_settings.h"

#include <cstdio>

#include "kelvo/gn_matrix.h"
#include "sparse/dense_part.h"

// Built with its defaults on the first call, then shared: callers get a reference, so a write
// through it is seen by later readers.
DspslSettings& dspsl_settings() {
    static DspslSettings s;
    return s;
}

// The two values are handled independently, so a bad solverType does not stop orderingPackageType
// from being stored. A kept value is not checked again: two null pointers answer 0.
int dsls4(const int* solverType, const int* orderingPackageType) {
    DspslSettings& s = dspsl_settings();
    int rc = 0;
    if (solverType) {
        s.solverType = *solverType;
        if (s.solverType != 1 && s.solverType != 2) {
            std::fprintf(stderr, "dsls4:Unknown solverType(%d) \n", s.solverType);
            rc = 1;
        }
    }
    if (orderingPackageType) {
        s.orderingPackageType = *orderingPackageType;
        if (s.orderingPackageType < 0 || s.orderingPackageType > 2) {
            std::fprintf(stderr, "dsls4:Unknown orderingPackageType(%d) \n",
                         s.orderingPackageType);
            rc = 1;
        }
    }
    if (dspsi_output_level >= 2) {
        std::printf("DSPPRM: solverType = %d\n", s.solverType);
        std::printf("DSPPRM: orderingPackageType = %d\n", s.orderingPackageType);
    }
    return rc;
}

void DSPPRM(const int* outputLevel, const int* dumpswitch, const int* solverType,
            const int* orderingPackageType, const int* criteriaOfNonzeroInColumn,
            const double* beta, const double* dgap, const int* denseRowNumMin,
            const double* denseRowRateMin, const double* denseRowCommonRateMin,
            const int* itr_maxitr, const double* itr_eps, const double* itr_epsm) {
    DspslSettings& s = dspsl_settings();
    DenseDetectSettings& d = dense_detect_settings();
    // The output level goes first because it governs the printing below and in dsls4: a call
    // raising it from 0 to 2 already lists its own settings.
    if (outputLevel) dspsi_output_level = *outputLevel;
    if (dumpswitch) s.dumpswitch = *dumpswitch;
    if (criteriaOfNonzeroInColumn) d.criteriaOfNonzeroInColumn = *criteriaOfNonzeroInColumn;
    if (beta) s.beta = *beta;
    if (dgap) s.dgap = *dgap;
    if (denseRowNumMin) d.denseRowNumMin = *denseRowNumMin;
    if (denseRowRateMin) d.denseRowRateMin = *denseRowRateMin;
    if (denseRowCommonRateMin) d.denseRowCommonRateMin = *denseRowCommonRateMin;
    if (dspsi_output_level >= 2) {
        std::printf("DSPPRM: outputLevel = %d\n", dspsi_output_level);
        std::printf("DSPPRM: dumpswitch = %5d\n", s.dumpswitch);
        std::printf("DSPPRM: criteriaOfNonzeroInColumn = %5d\n", d.criteriaOfNonzeroInColumn);
        std::printf("DSPPRM: beta = %10.3f\n", s.beta);
        std::printf("DSPPRM: dgap = %10.3f\n", s.dgap);
        std::printf("DSPPRM: denseRowNumMin = %d\n", d.denseRowNumMin);
        std::printf("DSPPRM: denseRowRateMin = %10.3f\n", d.denseRowRateMin);
        std::printf("DSPPRM: denseRowCommonRateMin = %10.3f\n", d.denseRowCommonRateMin);
        // A null pointer shows the value kept.
        std::printf("DSPPRM: itr_maxitr  = %d\n", itr_maxitr ? *itr_maxitr : s.itr_maxitr);
        std::printf("DSPPRM: itr_eps     = %15.8f\n", itr_eps ? *itr_eps : s.itr_eps);
        std::printf("DSPPRM: itr_epsm    = %15.8f\n", itr_epsm ? *itr_epsm : s.itr_epsm);
    }
    dsls4(solverType, orderingPackageType);
    // Stored after the printing, which therefore chooses between argument and kept value itself.
    if (itr_maxitr) s.itr_maxitr = *itr_maxitr;
    if (itr_eps) s.itr_eps = *itr_eps;
    if (itr_epsm) s.itr_epsm = *itr_epsm;
}
