// The method driver of the weighted constraint-satisfaction method: one
// solve from the current System to the result record and back.
#pragma once

#include <memory>
#include <vector>

class Wcsp;
class WcspSimpleFunc;
class kelvoResult;

// The dispatcher's entry: print level (0 silent .. 3 debug), time limit and
// iteration limit (-1.0: none). 0 after a search that delivered a solution,
// 1 after a failure that has been reported.
int wcsp_method_entry(int* printLevel, double* timeLimit, double* iterationLimit);
// One solve: the best assignment (value index per WCSP variable) with
// status 0, or null with the KELVO error number in *status.
std::unique_ptr<std::vector<int>> wcsp_solve(int printLevel, double timeLimit, double iterationLimit,
                                             int* status);
// The engine's limits: -1.0 iterations is -1 (none), else truncated; -1.0
// seconds is the largest double.
void wcsp_engine_limits(double timeLimit, double iterationLimit, int* iterations, double* seconds);
// Fills the current record from the kept solution (nothing without one).
int wcsp_store_result();
// Progress (0), end (1 to 7) or error (negative KELVO number) of a solve.
void wcsp_report(int code, double hard, double semiHard, double soft, double objective, int iteration);
// Interrupt handler: prints the current engine's best assignment, exits 1.
[[noreturn]] void wcsp_print_incumbent_and_exit();

void wcsp_open_result_record(int nVariables, int nFunctions, int maximize);
void wcsp_fill_result_record(kelvoResult* r, const std::vector<int>* solution);
// Writes an assignment of all WCSP variables into the model.
void wcsp_load_assignment(const int* values);
void wcsp_update_function_values();
double wcsp_function_value(int k);
// The same, evaluating the given inner nodes of the function in order (see
// AD::evalFunctionInOrder).
double wcsp_function_value_in_order(int k, const int* nodes, int count);

// The engine of the running solve; null outside one.
Wcsp* wcsp_current_engine();

// Installs the interrupt handler for `engine` and makes it the current
// engine; the destructor puts the previous action back and clears it.
class WcspInterruptGuard {
public:
    explicit WcspInterruptGuard(Wcsp* engine);
    ~WcspInterruptGuard();
    WcspInterruptGuard(const WcspInterruptGuard&) = delete;
    WcspInterruptGuard& operator=(const WcspInterruptGuard&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Where the nonlinear constraint class plugs in: makes the constraint for a
// kind-2 row. Null: such a row ends the solve with internal error 7.
using WcspNonlinearFactory = WcspSimpleFunc* (*)(Wcsp* host, int weight, double weight_a, double weight_b,
                                                 int type);
WcspNonlinearFactory& wcsp_nonlinear_factory();

// Last report time and objective, back to their start values (run start, tests).
void wcsp_reset_report_state();

// Binds the result writers' seed and table hooks to this method.
void bind_wcsp_result_hooks();
struct MethodEntries;
// Sets the weighted-CSP entries of `e` (method entry, result, names,
// release of the tables) to this method's.
void wcsp_set_method_entries(MethodEntries& e);
// The same for the program's bindings (which start with them); puts them
// back after a test swapped them.
void bind_wcsp_method_entries();
