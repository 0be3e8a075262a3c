// The simplex engine's entry for a whole solve: settings from the
// calculation parameters and the two settings files, the simplex and
// branch-and-bound objects, loading from the work store and one solve road.
#pragma once

class MipDat;

// Running total of simplex iterations of the run.
extern int sxIterationTotal;

// Arguments by reference in the order of the calculation parameters; the
// start arrays (crossover) may be null. result: 0 success, else a result
// code of the solver front-end.
void SMXMNC(int& quadratic, int& icrsov, int& ipResult, int& ibbot, int& ibbp, int& ibbs, int& ibbmxp,
            int& ibbmxt, int& ibbqim, double& addcut, double& cutoff, double& told, double& tolx, int& irtdul,
            int& irtprm, int& imxdul, int& imxprm, int& immdul, int& immprm, int& presolve, int& nrivfq,
            int& mxmisl, double& ubstp, int& n, int& mi, int* xStatus, int* sStatus, double* xValue,
            double* sValue, double* xThird, double* sThird, int& result);

// The branch-and-bound search after a solved root with integer columns;
// answers a result code. Null (the default): the search is not available
// and the solve answers -1.
extern int (*sx_mip_search)(MipDat& mip);
