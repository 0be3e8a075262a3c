// The test model "tarnel2_rows": the sets, data, variables and objective of
// tarnel2, with each not-equal row cost + x + y != 3 written as the linear
// row it means for binary x, y and the cost read:
//   cost 0  no row;  cost 1  x + y <= 1;  cost 2  x == y;  cost 3  x + y >= 1.
// Costs are 0, 1, 2 or 3, as in the data gen_tarnel2.sh writes. The program
// tarnel2_rows (tests/tools/tarnel2_rows_main.cpp) runs it.
#pragma once

// Constructs the model once (the run_model of the program tarnel2_rows).
void run_tarnel2_rows_model();
