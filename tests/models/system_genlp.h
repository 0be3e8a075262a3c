// The compiled model "genlp": a general linear, mixed-integer or quadratic
// problem stated by its data alone. tests/tools/mps2dat writes such data
// from MPS files; the program genlp (tests/tools/genlp_main.cpp) runs it.
//
//   min or max  sum_j cost[j] x[j] + objconst
//               + sum_{(i,j) in Q, i before j} Q[i,j] x[i] x[j] + 1/2 sum_j Qd[j] x[j]^2
//   subject to  rlo[r] <= sum_j A[r,j] x[j]   for r in RG
//               sum_j A[r,j] x[j] <= rup[r]   for r in RL
//               rlo[r] <= sum_j A[r,j] x[j] <= rup[r]   for r in RR (equal ends: equality)
//               sum_j A[r,j] x[j] free        for r in RN
//               lo[j] <= x[j] for j in XL and YL,  x[j] <= up[j] for j in XU and YU
//               x[j] integer for j in Int
//
// Data objects (an absent parameter entry reads 0; a row or column missing
// from a bound set has no bound there: an infinite bound is never a number):
//   Row              every row except the objective
//   RG RL RR RN      the rows with a lower bound only, an upper bound only,
//                    both (ranges and equalities), none (free rows)
//   Col              every column;  Cnt / Int  the continuous / integer ones
//   Par              continuous columns that are parameters: fixed variables
//                    (give them equal bounds and their value, x = [j] v ;),
//                    the parameters of the method `range`
//   XL XU            continuous columns with a lower / an upper bound
//   YL YU            integer columns with a lower / an upper bound
//   A = [r *] j v ... ;     the coefficients, row by row
//   cost = [j] v ... ;      objective coefficients
//   rlo, rup = [r] v ... ;  row bounds;  lo, up = [j] v ... ;  column bounds
//   Q = [i j] v ... ;       off-diagonal entries of the objective's Hessian,
//                           upper triangle (i comes before j in Col)
//   Qd = [j] v ... ;        its diagonal
//   objconst = v ;  sense = 1 (minimise) or -1 (maximise) ;
//   mpsout = 1 ;            write the expanded problem as genlp.mps instead
//                           of solving it
// The variables are x[j] for continuous and y[j] for integer columns; row
// r's function is named after the statement's source position with [r].
// A row without any coefficient is a constant row: checked and reported at
// expansion (message 214), it is no function of the expanded problem.
#pragma once
#include "model/system_interface.h"

class System_genlp : public SystemInterface {
public:
    System_genlp();
    ~System_genlp() override = default;

private:
    void statements();
};

// Constructs the model once (the run_model of the program genlp).
void run_genlp_model();
