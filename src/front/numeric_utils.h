// Small services the numerical methods share: run time and the fatal stop,
// rounding with a tolerance, integrality tests, aligned trace printing, the
// dynamic-scaling state word, two fixed switches and the hand-over of the
// core's final figures to the result record.
#pragma once
#include <cstdint>

// Seconds on the library's run timer (timer slot 1).
float cpu_seconds();

// Prints "\n<seconds> >> stop - <reason>.\n\n" on standard output and ends
// the run through the fatal exit (status 1, the listener is told).
[[noreturn]] void fatal_stop(const char* reason);

// Rounding and integrality. Results outside the int range saturate at its
// ends; a NaN gives 0.
int round_nearest(double x);
int floor_tol(double x, double tol);
int ceil_tol(double x, double tol);
int floor_tol_flag(double x, double tol, int* k, int* flag);
int ceil_tol_flag(double x, double tol, int* k, int* flag);
// *k := round_nearest(x); 1 when |x - k| <= tol. A nearest integer outside
// the int range answers 0.
int is_integral_tol(double x, int* k, double tol);
int is_integral(double x, double tol);
// The same in 64 bits, for integer bounds and values beyond the int range:
// results are held within +-2^53, beyond which a double holds no odd
// integers; is_integral_tol answers 0 for a nearest integer beyond.
int64_t floor_tol64(double x, double tol);
int64_t ceil_tol64(double x, double tol);
int floor_tol_flag(double x, double tol, int64_t* k, int* flag);
int ceil_tol_flag(double x, double tol, int64_t* k, int* flag);
int is_integral_tol(double x, int64_t* k, double tol);
// The integrality tolerance for a value of size |x|: tol, widened to a few
// rounding steps of a double of that size (an integer carrying the last
// bits of a solve's error is still one; k + 1/65537 at 3e9 is not); at
// most 1/8.
double int_tol_at(double x, double tol);
// The tolerance of a difference of two numbers of sizes a and b (a room, a
// gap, an activity against its bound): tol plus a few dozen rounding
// steps of the larger of them, the error that sums of that size carry.
double diff_tol_at(double a, double b, double tol);

// Aligned printing on standard output.
void print_int_field(int v, int widthRef);
void print_digit_blanks(int n);
void print_blank_column();
void print_real_field(double x);

// The interior-point dynamic-scaling state word (0 at program start).
void set_dynamic_scaling_state(const int* s);
void get_dynamic_scaling_state(int* s);

// Fixed switches of this build: both 1.
void get_bound_switch(int* s);
void get_scaling_switch(int* s);

// The core's final objective in the model's terms (unscaled with the
// preparation block's double work).
double final_objective(int* doubleWorkLength, double* doubleWork);
// Hands the core's final figures to the current record (see the .cpp);
// returns 0.
int report_final_result(const int* printSwitch, const int* status, const int* kelvoNumber,
                        const float* elapsed, const int* intWorkLength, const int* intWork,
                        int* doubleWorkLength, double* doubleWork);
// The residual a normal end reports: the larger of the core's own and the
// output phase's measure on the model; *tolerance the core's stopping
// tolerance, *partialProblems the branch-and-bound's count (either may be
// null).
double printed_residual(double* tolerance, int* partialProblems);
// The core's final objective (1e50 after a solve without result).
void get_final_objective(double* out);
