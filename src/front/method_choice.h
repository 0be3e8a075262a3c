// The method code of a solve: the stored code of the parameter item `meth`
// (intary(23)), or the automatic choice from the model when it holds -10.
#pragma once

constexpr int kAutoMethod = -10;

// The automatic choice for the current System and the facts just collected
// (model/problem_facts.h). Changes no state.
int auto_method();
// The method of this solve, given the automatic choice.
int choose_method(int autoChoice);
// When the stored code is -10: stores the automatic choice and *answer :=
// -1; otherwise *answer := the stored code.
void resolve_auto_method(const int* autoChoice, int* answer);
// Stores the method code.
void set_method_code(const int* code);
// Whether the last resolve_auto_method stored the automatic choice.
bool method_is_automatic();

// Name of a method code (0..22); "INVALID_ALGORITHM" for any other.
const char* method_name(int code);
