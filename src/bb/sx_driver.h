// The simplex engine's entry for a whole solve: settings from the
// calculation parameters and the two settings files, the simplex and
// branch-and-bound objects, loading from the work store and one solve road.
#pragma once

#include <vector>

class MipDat;

// Running total of simplex iterations of the run.
extern int sxIterationTotal;

// Result code of a simplex or asqp solve (no tree search) that ran out of
// time; the front end words it without naming a method.
constexpr int kSxTimeoutResult = 36;

// Arguments by reference in the order of the calculation parameters; the
// start arrays (crossover) may be null. result: 0 success, else a result
// code of the solver front-end.
void SMXMNC(int& quadratic, int& icrsov, int& ipResult, int& ibbot, int& ibbp, int& ibbs, int& ibbmxp,
            int& ibbmxt, int& ibbqim, double& addcut, double& cutoff, double& told, double& tolx, int& irtdul,
            int& irtprm, int& imxdul, int& imxprm, int& immdul, int& immprm, int& presolve, int& nrivfq,
            int& mxmisl, double& ubstp, int& n, int& mi, int* xStatus, int* sStatus, double* xValue,
            double* sValue, double* xThird, double* sThird, int& result);

// The crossover start, variables first, then rows: statuses and values,
// and the third vector only when both of its arrays are given.
struct SxCrossoverStart {
    std::vector<int> status;
    std::vector<double> value, third;
};
SxCrossoverStart sx_crossover_start(int n, int mi, const int* xStatus, const int* sStatus, const double* xValue,
                                    const double* sValue, const double* xThird, const double* sThird);

// The branch-and-bound search after a solved root with integer columns;
// answers a result code. Null (the default): the search is not available
// and the solve answers -1.
extern int (*sx_mip_search)(MipDat& mip);
