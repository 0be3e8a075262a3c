// Turns a numerical phase's internal code into the record's status, the
// KELVO message number and its text.
#pragma once

// Length of the message buffer the numerical side passes.
constexpr int kGeterrMessageLength = 80;

// Phases 0 preprocessing, 1 calculation, 2 output. Code 0: *status and
// *number := 0, the message is left as it is. Otherwise the phase's table
// sets *status (5 no usable result, 10 abnormal end with a result), *number
// and the first `msgLen` bytes of `msg` (the text, padded with blanks, no
// terminator). Codes 28 and 29 of phase 1 read the branch-and-bound end
// reason, which resets the run-control word. Any other phase with a non-zero
// code is an internal fault and ends the run. Returns 0.
int geterr(const int* phase, const int* code, char* msg, int* status, int* number, int msgLen);
