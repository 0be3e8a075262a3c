// Writes the expanded problem of a module as a fixed-column MPS file
// "<problemName>.mps": rows F1.., columns X1.., integer markers, bounds,
// start values and a HESSIAN block per row with second-order terms.
#pragma once

class System;

// 1 when the file is complete; 0 after a message on standard output (the
// problem cannot be written, or the file cannot be opened or written; no
// incomplete file is left behind). A null name takes the run's problem name.
// The variables are moved to a reference point while the file is written and
// get their exact values back afterwards.
int writeMps(System* sys, const char* problemName);
