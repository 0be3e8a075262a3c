// The compiled model "gensdp": a semidefinite problem in the standard form
// of the sparse SDPA layout, stated by its data alone. tests/tools/sdpa2dat
// writes such data; the program gensdp (tests/tools/gensdp_main.cpp) runs it.
//
//   min  sum_v c[v] x[v]   over x[v], v in Var (free unless bounded)
//   subject to  lo[v] <= x[v] for v in XL,  x[v] <= up[v] for v in XU,
//   and, for every block b:
//     sum_v x[v] F_{v,b} - F_{0,b}  positive semidefinite
//
// A positive block b (bsize[b] > 0) is one matrix expression M[b] over the
// positions (i, j) of Pos[b] with the entry sum_{v in VP[b,i,j]} F[v,b,i,j]
// x[v] - F[0,b,i,j], and one row 0 <= M[b]. A diagonal block (bsize[b] < 0)
// gives one linear row 0 <= sum_v F[v,b,i,i] x[v] - F[0,b,i,i] per diagonal
// position.
//
// Data objects (an absent entry of F reads 0):
//   Var              the variables 1 .. m
//   Blk              the blocks 1 .. nblocks;  bsize = [b] size ... ;
//   c = [v] c_v ... ;                 objective coefficients
//   XL XU                             variables with a lower / an upper
//                                     bound (absent: none; sdpa2dat writes
//                                     neither), lo = [v] l ... ; up = [v] u ... ;
//   F = [v b i j] value ... ;         entries of F_v (v = 0: F_0), i <= j
//   Idx              1 .. the largest block order;  V0  0 .. m;  Z0  0
//   PB               the positive blocks
//   Pos = [b] i j ... ;               positions of positive block b: i <= j
//                                     with an entry, and every (i, i)
//   DB = b i i ... ;                  positions of the diagonal blocks
//   VP = [b i j] v ... ;              the variables (>= 1) with an entry at
//                                     position (i, j) of block b
#pragma once
#include "model/system_interface.h"

class System_gensdp : public SystemInterface {
public:
    System_gensdp();
    ~System_gensdp() override = default;

private:
    void statements();
};

// Constructs the model once (the run_model of the program gensdp).
void run_gensdp_model();
