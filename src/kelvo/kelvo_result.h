// The record of one solve: problem header, per-variable and per-function
// vectors, outcome, progress and the blocks of particular methods. The
// solvers fill it through the setters; the writers and the model read it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SDPData;

// Names by position. The texts sit one after another in chunks of a store
// (each after its 4-byte length and followed by a zero byte), so a list of
// many rows costs no allocation per name, and a growing list copies nothing.
// A name set again gets its text appended (the old bytes stay unused). A
// read stays valid until the list is assigned, swapped or destroyed.
class NameList {
public:
    size_t size() const { return refs.size(); }
    bool empty() const { return refs.empty(); }
    // Names past the old size are empty.
    void resize(size_t n) { refs.resize(n, nullptr); }
    // n names, each `text`.
    void assign(size_t n, std::string_view text);
    void set(size_t i, std::string_view text);
    // (An empty name reads as no bytes at a null pointer.)
    std::string_view operator[](size_t i) const {
        const char* p = refs[i];
        if (!p) return {};
        uint32_t len;
        std::memcpy(&len, p - sizeof len, sizeof len);
        return {p, len};
    }
    const char* c_str(size_t i) const { return refs[i] ? refs[i] : ""; }
    void swap(NameList& other) noexcept {
        refs.swap(other.refs);
        chunks.swap(other.chunks);
        std::swap(room, other.room);
        std::swap(left, other.left);
        std::swap(lastChunk, other.lastChunk);
    }
    friend bool operator==(const NameList& a, const std::vector<std::string>& b);

private:
    // Stores the text (not empty); where it starts.
    const char* append(std::string_view text);
    std::vector<const char*> refs;  // null: the empty name
    std::vector<std::unique_ptr<char[]>> chunks;
    char* room = nullptr;  // the free end of the last chunk
    size_t left = 0;
    size_t lastChunk = 0;  // the size of the last regular chunk
};

class kelvoResult {
public:
    kelvoResult() = default;
    ~kelvoResult();
    kelvoResult(const kelvoResult&) = delete;
    kelvoResult& operator=(const kelvoResult&) = delete;

    // Releases the name, the message and every array the record owns.
    void freeVectors();

    // --- header ---
    void setProblemInfo(int nvar, int nintvar, int nfnc, int minimizeFlag, int algorithm, int unused,
                        int quasiNewtonType, int fdLevel, int extra, int dummyObj, int crossoverFlag);
    void setScheduleCounts(int activities, int modes, int resources, int precedences,
                           int immediatePrecedences, int generalConstraints, int algorithm,
                           int objectiveKind);
    void setProblemClass(int cls) { problemClass = cls; }
    // Blank-trimmed copy; an empty (or null) text leaves no name.
    void setProblemName(const char* text);
    // Copies the name into a 32-byte buffer as strncpy would (zero padded,
    // no terminator when 32 bytes are used), cut on a character boundary.
    void copyProblemName(char* buf) const;
    void setVariableName(int i, const char* text);
    void setFunctionName(int j, const char* text);
    void setSdpData(const SDPData* d) { sdpData = d; }

    // --- outcome and progress ---
    void setVectors(int nvar, const double* x, const int* kvar, const double* dual, const double* lower,
                    const double* upper, const int* status, int nfnc, const double* fvalue,
                    const int* kfnc, const double* fdual, const double* flower, const double* fupper,
                    const int* fstatus, const int* varKindIn, const int* fncKindIn);
    void setSolveResult(int iter, double objective, double resid, double elapsed, double tol, int flag,
                        const char* message, int code, int gradEvals, int hessEvals, int funcEvals,
                        int factorizations, double gradTime, double hessTime, double funcTime,
                        double factorTime, int eqSize, int eqNelem, int pivotsA, int pivotsB,
                        int partialProblems);
    void setScheduleResult(double soft, int iter, double elapsed, const char* message, int code, int best,
                           int flag);
    void setSimplexProgress(int phaseNo, int pivotsA, double violation, double optimality,
                            double objective);
    void setBranchAndBoundProgress(int pivotsB, double upper, double lower, int partialProblems,
                                   int activeProblems, int feasibleSolutions, double gapValue,
                                   int64_t mem0, int64_t mem1, int64_t mem2, int64_t mem3);
    void setWcspProgress(int unused, double hard, double semiHard, double soft, double best);
    // Copies the penalties (nFnc), the maps and the two pointer arrays (nVar
    // entries each, may be null); the texts stay the search's.
    void setWcspVectors(int nModelVar, const int* varMap, int nModelFnc, const int* fncMap,
                        const double* penalty, const char* const* valueText,
                        const char* const* domainText);
    void setScheduleVectors(int activities, const char* const* modeName, int nRow, const double* value,
                            const int* type, const double* lower, const double* upper,
                            const char* const* rowName, const double* weight);
    void setMessage(const char* text) { errorMessage = text ? text : ""; }
    void setTerminateReason(const char* text) { terminateReason = text; }

    // --- readers ---
    int numConstraints() const { return nFnc - dummyObjective; }
    // Writable entries for the model; the shared dummy when the record holds
    // no such entry (no solution, no vectors, index outside them).
    double& variableDualRef(int i);
    double& variableResultRef(int i);
    double& constraintDualRef(int j);
    // 0 when valid; otherwise message 111/112 on standard error and the fatal exit.
    int checkVariableIndex(const char* op, int index);
    int checkConstraintIndex(const char* op, int index, int excludeLast);
    void dump() const;

    // --- writers (io/result_file.cpp) ---
    void outputProblemSection(FILE* f);
    void outputStatusSection(FILE* f);
    void outputTables(FILE* f);
    // The front-end summary of the record, handed to the listener; refreshes
    // elapsedtime (io/summary.cpp).
    void outputSummary();

    bool hasMessage() const { return !errorMessage.empty(); }
    bool hasVectors() const {
        return vectorsSet && (int)varValue.size() == nVar && (int)fncValue.size() == nFnc;
    }

    // --- fields ---
    std::optional<std::string> problemName;
    int nVar = 0;
    int nIntVar = 0;
    NameList varName;
    std::vector<double> varValue, varDual, varSlack, varLower, varUpper;
    std::vector<int> varStatus;
    int nFnc = 0;
    NameList fncName;
    std::vector<double> fncValue, fncDual, fncSlack, fncLower, fncUpper;
    std::vector<int> fncStatus;
    int iteration = -1;
    double optimal = 0.0;
    double residual = 0.0;
    double elapsedtime = 0.0;
    double tolerance = 0.0;
    int errorFlag = 0;
    std::string errorMessage;  // empty when none
    int errorCode = 0;
    int gradEvalCount = 0, hessEvalCount = 0, funcEvalCount = 0, factorizationCount = 0;
    double gradEvalTime = 0.0, hessEvalTime = 0.0, funcEvalTime = 0.0, factorizationTime = 0.0;
    int algorithm_ = 0;
    int finiteDifferenceLevel = 0;
    int quasiNewton = 0;
    int crossover = 0;
    int lineqSize = 0, lineqNelem = 0;
    int minimize = 0;
    int headerExtra = 0;
    std::vector<int> varBoundType;
    std::vector<int> fncType;
    std::vector<int> varKind;
    std::vector<int> fncKind;
    std::vector<double> wcspPenalty;  // present when non-empty
    std::vector<int> varIndexMap;
    std::vector<int> fncIndexMap;
    int pivotCountA = -1, pivotCountB = 0;
    int partialProblemCount = -1;  // a value <= 0 means none
    double violationNorm = 0.0, optimalityMeasure = 0.0;
    double bbUpper = 0.0, bbLower = 0.0;
    int phase = 0;
    int activeProblemCount = 0, feasibleSolutionCount = 0;
    double gap = -1.0;
    int memoryMb[4] = {0, 0, 0, 0};
    int dummyObjective = 0;
    int headerSet = 0;
    int resultSet = 0;
    int vectorsSet = 0;
    int problemClass = 0;
    double iisInfeasibility = -1.0;
    double boundInfeasibility = 0.0;
    double constraintInfeasibility = 0.0;
    double hardPenalty = -1.0, semiHardPenalty = -1.0, softPenalty = -1.0, bestObjective = 0.0;
    double hardPenaltyCopy = -1.0, softPenaltyCopy = -1.0;
    const char* terminateReason = nullptr;
    int nActivity = 0, nMode = 0, nPrecedence = 0, nImmediatePrecedence = 0, nGeneralConstraint = 0,
        nResource = 0;
    int scheduleObjective = -1;
    double scheduleBest = -1.0;
    unsigned char countsFromVectors = 0;
    std::vector<std::string> activityModeName;
    int nActivityModeName = 0;
    int scheduleRowCount = 0;
    std::vector<double> scheduleRowValue;
    std::vector<int> scheduleRowType;
    std::vector<double> scheduleRowLower, scheduleRowUpper;
    std::vector<std::string> scheduleRowName;
    std::vector<double> scheduleRowWeight;
    std::vector<const char*> varValueText, varDomainText;  // texts not owned
    const SDPData* sdpData = nullptr;
    // When the switch is set, the output phase keeps a copy of the final
    // objective coefficients here (per model variable).
    int keepFinalSolution = 0;
    std::vector<double> finalSolutionCopy;

private:
    static double& dummy();
};

// The record of the running solve.
extern kelvoResult* current_result;

// True for an objective the record keeps as "no value": not a number, or
// above 1e49 (the methods' stand-in for none).
bool objective_has_no_value(double objective);

// Status words indexed by varStatus / fncStatus; "" outside 0..6.
const char* result_status_word(int status);

// printf into a string of whatever length the text needs.
std::string kelvo_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
