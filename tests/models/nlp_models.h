// Small nonlinear test models, written as the model translator writes a
// compiled model: each declares a set I of variable indices, a variable
// x[I] whose start values come from the data (x = [i] v ;), its
// constraints and its objective, then solves. The data files name the
// elements of I and the published starts (tests/data/nlp/).
//
//   hs006  min (1 - x1)^2            10 (x2 - x1^2) == 0
//   hs007  min log(1 + x1^2) - x2    (1 + x1^2)^2 + x2^2 == 4
//   hs035  min 9 - 8x1 - 6x2 - 4x3 + 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3
//          x1 + x2 + 2x3 <= 3, x >= 0
//   hs039  min -x1                   x2 - x1^3 - x3^2 == 0, x1^2 - x2 - x4^2 == 0
//   hs043  min x1^2 + x2^2 + 2x3^2 + x4^2 - 5x1 - 5x2 - 21x3 + 7x4, three
//          quadratic rows >= 0
//   hs065  min (x1 - x2)^2 + (x1 + x2 - 10)^2 / 9 + (x3 - 5)^2
//          x1^2 + x2^2 + x3^2 <= 48, -4.5 <= x1, x2 <= 4.5, -5 <= x3 <= 5
//   hs071  min x1 x4 (x1 + x2 + x3) + x3
//          x1 x2 x3 x4 >= 25, sum x^2 == 40, 1 <= x <= 5
//   hs071w   hs071 with the objective times the data's w
//   hs078w   min w x1 x2 x3 x4 x5     sum x^2 == 10, x2 x3 - 5 x4 x5 == 0,
//          x1^3 + x2^3 == -1
//   nlpinf   min x1 + x2             x1^2 + x2^2 <= -1, 0 <= x <= 1 (infeasible)
//   nlpunb   min -x1 - x2            x1 x2 <= 1, x >= 0 (unbounded)
//   chainros chained Rosenbrock over x[I]: min sum over the links (i, j) of
//          100 (x[j] - x[i]^2)^2 + (1 - x[i])^2, with the successor j of i
//          given as data nxt[i]; one row per pair p = (u[p], v[p]) of I:
//          x[u]^2 + x[v]^2 <= 4.
//   sinsum   min sin x1 + sin(10 x1 / 3), 2.7 <= x1 <= 7.5 (several local minima)
//   discinf  min x1 + x2             x1^2 + x2^2 <= 1, x1 + x2 >= 3 (infeasible)
//   pool1    a one-pool blending problem with bilinear quality balances
//   nlsdp    min x2 - x1             [[1, x1^2], [x1^2, x2]] positive
//          semidefinite: one matrix over the positions P[b] of B = {1}
//          with the entry a + q x2 + s x1^2 (a, q, s over B x Idx x Idx)
#pragma once

// Chooses the model that run_nlp_model constructs; false when no model has
// the name.
bool select_nlp_model(const char* name);
// Constructs the chosen model once (the run_model of the program nlpmodels).
void run_nlp_model();
