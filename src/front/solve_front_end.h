// The single entry through which the model's solve driver hands one solve
// to the library: parameters, method, rules, report file, the run, the
// result file and, for the method `range`, the range analysis.
#pragma once
#include <string>

#include "kelvo/solve_state.h"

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

// The base name of the run's report and result files; empty before the
// first solve.
const std::string& result_base_name();
// Back to the start of a run (tests).
void reset_solve_front_end();
