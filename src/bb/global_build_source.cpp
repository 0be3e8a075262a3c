// The program's build source: the current module's tape through the model's
// tape view, the prepared problem through the work store.
#include <vector>

#include "bb/global_build.h"
#include "simplex/node_nlp.h"
#include "model/system_tape.h"

namespace {

// Each query is forwarded at once, the tape ones to the ad_ functions and the prepared-problem
// ones to the ls0_ functions. The class has no data members, so nothing is cached and an answer
// reflects the state at the time of the call. Callers provide the output arrays and size them
// beforehand from problemSizes and quadCount.
class ProgramSource : public GlobalBuildSource {
public:
    int varCount() override { return ad_nVar(); }
    int modelVarCount() override { return ad_nSysVar(); }
    int indexOfModelVar(int j) override { return ad_varOrder(j); }
    int nodeCount() override { return ad_nTotal(); }
    int constantBase() override { return ad_constantBase(); }
    int opcode(int i) override { return ad_opcode(i); }
    int operandCount(int i) override { return ad_nSons(i); }
    const int* operands(int i) override { return ad_sonIndex(i); }
    const int* operandSlots(int i) override { return ad_sonPos(i); }
    const double* coefficients(int i) override { return ad_sonCoef(i); }
    double value(int i) override { return ad_value(i); }

    void problemSizes(int& n, int& m) override {
        int nvar = 0, nfnc = 0;
        ls0_problem_sizes(nvar, nfnc, n, m);
    }
    void rowFunctions(int* functions, double* scales) override {
        ls0_function_data(functions, scales);
    }
    void variableMap(int* modelVars, double* scales, double* shifts) override {
        ls0_variable_data(modelVars, scales, shifts);
    }
    int64_t quadCount() override {
        int neq = 0, neqi = 0;
        ls0_element_counts(neq, neqi);
        // neqi counts only when neq is at least 1: neq = 0 with neqi = 5 still yields 0.
        return neq >= 1 ? neqi : 0;
    }
    void quadTerms(int* rows, int* is, int* js, double* values) override {
        ls0_quadratic_triplets(rows, js, is, values);
    }
};

}  // namespace

GlobalBuildSource& program_build_source() {
    // Built on the first call; all callers share this one object.
    static ProgramSource source;
    return source;
}
