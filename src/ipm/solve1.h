// The reduced Newton system of the primal-dual iteration, first variant:
// K is entered element by element into the sparse symmetric solver,
// factorised and solved, the solution improved by iterative refinement and
// rank defects repaired (a raised Hessian diagonal or a dropped row).
//
// Unknowns of K (order N = n + mi + m): x at 1..n, s at n+1..n+mi, y at
// n+mi+1..n+mi+m; inequality i is row me+i, position n+m+i.
#pragma once
#include <cstdint>

namespace ipm {

struct SetitvSdpItems;

struct NewtonSystem {
    int32_t n = 0, m = 0, mi = 0;
    const double* x = nullptr;  // point (second-order correction of quadratic rows)
    const double* y = nullptr;  // multipliers (weights of the constraint Hessians)
    double* dgx = nullptr;      // n
    double* dgs = nullptr;      // mi
    // Linear Jacobian by row: il[i]..il[i+1]-1 (1-based, rows 0..m) index
    // jl / al; column 0 is a constant; entries past nel are not stored.
    const int32_t* il = nullptr;
    const int32_t* jl = nullptr;
    const double* al = nullptr;
    int32_t nel = 0;
    // Quadratic terms by column: pairs j2q[c-1]..j2q[c]-1 with partner j1q,
    // terms ipq[p-1]..ipq[p]-1 with function iq (0 the objective) and aq.
    int32_t neq = 0, neqi = 0;
    const int32_t* j2q = nullptr;
    const int32_t* j1q = nullptr;
    const int32_t* ipq = nullptr;
    const int32_t* iq = nullptr;
    const double* aq = nullptr;
    // Quadratic Jacobian pattern by column: hxptr (n+1), each entry's matrix
    // position (hxrow, hxcol) and a scratch value hxval.
    const int32_t* hxptr = nullptr;
    const int32_t* hxrow = nullptr;
    const int32_t* hxcol = nullptr;
    double* hxval = nullptr;
    // Nonlinear Jacobian (row, column, value) and Hessian entries.
    int32_t nanmx1 = 0;
    const int32_t* iarw1 = nullptr;
    const int32_t* jacl1 = nullptr;
    const double* anl1 = nullptr;
    int32_t nhnmx1 = 0;
    const int32_t* ihrw1 = nullptr;
    const int32_t* jhcl1 = nullptr;
    const double* hnl1 = nullptr;
    int32_t hessMode = 0;    // 0: exact Hessian from the quadratic terms
    double hessScale = 1.0;  // multiplies every Hessian entry
    int32_t* idefc = nullptr;               // N row flags: 0 active, 1 removed, 2 removed for this call
    const int32_t* nonlinearRow = nullptr;  // m: 0 a linear row
    const int32_t* colNumber = nullptr;     // n: variable numbers for messages (null: internal)
    const int32_t* rowNumber = nullptr;     // m: constraint numbers for messages
    int32_t irmeth = 0, irhmth = 1;
    double adval = 0.0;
    int32_t* irdf = nullptr;
    double* b = nullptr;  // N each
    double* sol = nullptr;
    double* sol0 = nullptr;
    double* b0 = nullptr;
    int32_t solverSwitch = 1;  // 0: the general solver type
    // Check every solve's residual and refine it while it falls, also where
    // no pivot was modified (else only after a modified pivot).
    bool refineEvery = false;
    // Semidefinite blocks (null or issdp 0: none): the elements
    // Tr(A_ki X^-1 A_kj Z) join the x block; an entry pass computes them
    // onto the element tape, a residual pass reads them back.
    const SetitvSdpItems* sdp = nullptr;
};

// The solver calls solve1 makes; tests bind a scripted double.
struct Solve1Solver {
    void (*dspsl)(int job, int n, int m, double* b, double* x, int* ierr);
    void (*aij)(int i, int j, double a, int* ierr);
    void (*diagonalModified)(int* flag);
    void (*setPrimalDim)(int k);
    void (*resetPackFlag)();
    int (*defectPosition)();
    void (*aijNoRecord)(int i, int j, double a, int* ierr);  // null: aij
};
const Solve1Solver& solve1_real_solver();
void solve1_set_solver(const Solve1Solver* s);  // null: the real solver
const Solve1Solver& solve1_solver();             // the one in use

// Full-system refinement step (counter, sol, b) -> residual norm, and the
// restore of the direction; bound by the full-system code.
struct Solve1Refiner {
    double (*setrr)(int counter, double* sol, double* b);
    void (*restoreDirection)();
};
void solve1_set_refiner(const Solve1Refiner* r);  // null: setrr and setrr_restore_direction

// One assembly pass: entry mode sends every element to aij; residual mode
// sets res -= K·sol (K symmetric, one triangle listed). Answers the first
// nonzero aij code.
int newton_assemble(const NewtonSystem& s, bool entryMode, const double* sol, double* res);

// Codes: 0 solved, 2 from the solver, 10 failure, 35 rank defect in the s
// block or in the x block with irhmth 0.
int solve1(NewtonSystem& s);
// solve1 timed into the statistics entry "solve1".
int solve1_timed(NewtonSystem& s);
// The repair after a rank defect (code 20) shared by both variants:
// answers -1 when the outer loop is to start again, else the code to
// return. prefix names the variant in the messages; a row given flag 2
// gets b_p := 0 when zeroRhs.
int repair_defect(NewtonSystem& s, const char* prefix, bool zeroRhs);

// The second variant: the nonlinear Hessian must be diagonal (an
// off-diagonal entry ends the run), job 6 factorises and refines; at level
// 2 the residual 1-norm of K·sol − b is printed (b unchanged). lmIwork /
// lmDwork: the limited-memory matrix for that residual (null: none).
// Codes as solve1.
int solve2(NewtonSystem& s, int* lmIwork, double* lmDwork);
int solve2_timed(NewtonSystem& s, int* lmIwork, double* lmDwork);

// Calls of solve1 and the seconds spent in the solver calls.
int64_t solve1_calls();
double solve1_solver_time();

}  // namespace ipm
