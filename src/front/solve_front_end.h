// The single entry through which the model's solve driver hands one solve
// to the library: parameters, method, rules, report file, the run, the
// result file and, for the method `range`, the range analysis.
#pragma once
#include <string>

struct kelvoPrm;
class LpRecord;
class System;
class kelvoResult;

// The record of the solve (owned by the caller), or none when reading the
// parameter file failed.
kelvoResult* solve_front_end(kelvoPrm* prm, System* sys);

// A record with error flag 5, the message and the code, every count 0.
kelvoResult* make_error_result(const char* message, int code);
void transfer_result_names(kelvoResult* r);
// *flag := 1 while the solve runs the method `global`, else 0.
void global_method_selected(int* flag);
// 1 while a solve runs the method `global` (released when that solve ends).
int global_method_latch();
// Sets or releases the latch (the global solve; tests).
void set_global_method_latch(int on);

// Warm start of the simplex engine: the problem record handed in to the
// next solve and the slot the next solve hands its record out to.
void set_start_basis(LpRecord* b);
void set_basis_store(LpRecord** place);
LpRecord* get_start_basis();
LpRecord* get_current_basis();
LpRecord* get_basis_to_keep();
LpRecord** basis_store();
// The record handed in, whether or not the engine found it matching.
LpRecord* start_basis_slot();

// Run-wide state.
int range_subsolve_flag();
int range_analysis_variable();
// Sets the variable under range analysis (tests; -1 none).
void set_range_analysis_variable(int i);
// The base name of the run's report and result files; empty before the
// first solve.
const std::string& result_base_name();
// Back to the start of a run (tests).
void reset_solve_front_end();
