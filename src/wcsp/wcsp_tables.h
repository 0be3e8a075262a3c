// Process-wide tables of the weighted constraint-satisfaction method: the
// row weights and targets registered while rows are entered, and the build
// tables one translation fills for its solve.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/wcsp_registration.h"
#include "runtime/block.h"

class kelvoResult;
class PGVar;

// --- registration (kept for the whole run): model/wcsp_registration.h ---

// Back to the start of a run: empty tables, initial defaults.
void wcsp_reset_registration();

// Defaults of the translation, refreshed from the parameter block at every
// translation where the block holds a replacement.
struct WcspDefaults {
    double objectiveTarget = -1.0;
    double objectiveWeight = 1.0;
    double objectiveWeightA = 0.0;
    double constraintWeight = -1.0;
};
WcspDefaults& wcsp_defaults();

// --- build tables (one solve) ----------------------------------------------

struct WcspBuild {
    int m = 0;  // translated constraints
    int g = 0;  // all-different groups
    int v = 0;  // value groups
    int d = 0;  // direct variables
    int n = 0;  // WCSP variables, d + v
    int s = 0;  // value slots
    int X = 0;  // model variables
    int F = 0;  // model functions

    std::vector<int> functionRole;        // F
    std::vector<int> constraintFunction;  // m + g
    std::vector<int> groupMemberStart;    // v + 1
    std::vector<int> groupMembers;
    std::vector<int> memberSlot;          // X, -1 outside groups
    std::vector<int> wcspVariableOf;      // X
    std::vector<int> modelVariableOf;     // d
    std::vector<std::vector<double>> valueMap;  // X, empty: none
    std::vector<int> valueBase;           // n + 1
    std::vector<int> domainMax;           // n
    std::vector<int> adPositionOf;        // X, -1 without one
    std::vector<int> modelVariableOfAdPosition;
    std::vector<PGVar*> pgVarOf;          // X
    double* adValues = nullptr;           // the engine's value array (not owned)
    // Row coefficients, constant terms and quadratic elements: freed once the
    // constraints are preprocessed.
    std::vector<double> constantTerm;     // m
    std::vector<int> slotCoefStart, slotCoefSlot;  // m + 1, count
    std::vector<double> slotCoefValue;
    std::vector<int> alldiffVarStart, alldiffVars;        // g + 1, count
    std::vector<int> quadraticFunctionOf;                 // m
    std::vector<int> quadFunc, quadVar1, quadVar2;
    std::vector<double> quadCoef;
    std::vector<double> constraintLower, constraintUpper;  // m + g
    std::vector<int> constraintBoundType;
    std::vector<double> constraintWeight;
    // The penalty shape's coefficients as registered (m + g) and per
    // constraint 1 for a linear row, 2 for another (m).
    std::vector<double> constraintWeightA, constraintWeightB;
    std::vector<int> constraintKind;
    std::vector<double> functionValue;  // m + g once taken (empty before: 0)
    // Per WCSP variable, filled with the result record: the position of the
    // chosen value in the declared domain and its value index (0, 0 for a
    // variable without a domain and for group variables).
    std::vector<int> domainPosition, domainValueIndex;  // n
    int objectiveConstraint = -1;
};

// The tables of the running solve; null outside one.
WcspBuild* wcsp_build();
// Fresh, empty tables (the old ones released).
WcspBuild& wcsp_new_build();

// The subject that the last refusal named.
std::string& wcsp_error_subject_text();
const char* wcsp_error_subject();
int wcsp_objective_constraint();
// Model name of constraint k's function; "" outside the tables.
const char* wcsp_function_name(int k);

// The kept solution (value index per WCSP variable); null when none.
std::vector<int>* wcsp_kept_solution();
void wcsp_keep_solution(std::unique_ptr<std::vector<int>> s);

// Releases the build tables and the kept solution; a second call releases nothing.
void wcsp_free_globals();
// Names the record's variables and functions from the build tables.
void wcsp_name_result(kelvoResult* r);

// Text of at most `limit` bytes, cut at a UTF-8 character boundary.
std::string wcsp_cut_text(const std::string& s, size_t limit);
