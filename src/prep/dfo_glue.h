// The derivative-free mode's additions to preprocessing: slack variables
// for the constraints, the trust-region rows and the model objective, their
// linear and quadratic elements, and the initial point. Outside the mode
// every entry does nothing and the counts are 0.
#pragma once
#include <cstdint>
#include <vector>

// What the outside program describes of its quadratic model of the
// objective (one per run). Positions index `data`.
struct DfoDescriptor {
    int eliminationMode = 0;  // 0 every model function set aside, 2 slacks for the constraints
    int p = 0;                // derivative-free variables
    int q = 0;                // quadratic terms
    int quadIndex1 = 0, quadIndex2 = 0, quadCoef = 0;  // positions of the q-entry lists
    int linearCoef = 0;       // position of the p linear coefficients
    int initialValues = 0;    // position of the p initial values
    int centre = -1, radius = -1;  // positions of the trust region's p centres and radii
    int signFlag = 0;
    std::vector<double> data;
    // Written here.
    int modelFunctionCount = 0;
    int slackCount = 0;
};
// The descriptor of the run (empty until the outside program's set-up).
DfoDescriptor& dfo_descriptor();

// Slacks and added functions of the mode; 0 and 0 when it is off.
int dfo_counts(int32_t* slacks, int32_t* functions);

// Appends the slack variables (kind 1, bounds 0, their names).
int dfo_append_variables(const int32_t* nvmax, int32_t* nvar, int32_t* kvar, char* vrnam, double* bl, double* bu,
                         int32_t* iret);
// The descriptor's initial values into x(1..p).
int dfo_initial_point(double* x);
// Sets the model's functions aside and appends the trust-region rows and the
// model objective.
int dfo_append_functions(const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* funam,
                         int32_t* khess, int32_t* iret);
// Linear and quadratic elements of the added rows and slacks.
int dflin(const int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, double* vals, int32_t* iret);
int dfqud_(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* j1, int32_t* j2, double* vals,
           int32_t* iret);

// The solve driver's step before a solve in the mode: the objective's
// variables; no objective ends the run.
void dfo_setup_objective();

// One slack: its function (from 0), coefficient and 8-character name.
struct DfoSlack {
    int function;
    double coef;
    char name[8];
};
const std::vector<DfoSlack>& dfo_slacks();
// Back to the start of a run (tests).
void reset_dfo_glue();
