// The iteration log entry of one interior-point iteration, the IE status
// (the exterior-tolerant form of the complementarity function) with its
// small save stack, and the two cancellation-free functions of that form.
#pragma once

// Log entry of iteration itn with residual res at output level 1: the first
// value after "    res=", every fifth iteration a value, otherwise a dot.
void itlog_residual(const int* itn, const double* res);

// Room of the save stack.
constexpr int kIEStackSize = 4;

// Saves the current status and makes st current; a full stack is an
// internal fault (message, fatal exit).
void pushIEStatus(int st);
// Restores the last saved status; an empty stack is an internal fault.
void popIEStatus();
int currentIEStatus();
// 1 when the current status is non-zero.
int ie_status_on();
// The status below every saved one, or the current one when none is saved.
int baseIEStatus();

// Raw access for the start of a solve: the number of saved entries, and a
// reset that empties the stack and sets the current status.
int ie_stack_depth();
void ie_status_reset(int status);

// 1 - b / sqrt(a^2 + b^2) without cancellation (1.0 at b = 0).
double ieWeight(const double* a, const double* b);
// c/2 + (b - c/2) * a / sqrt(a^2 + d^2), with its limits as d -> 0.
double ieSlope(const double* a, const double* b, const double* c, const double* d);
