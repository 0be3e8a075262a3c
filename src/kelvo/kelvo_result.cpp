/*
 * Collects the outcome of one solve in a record that reports and model code read back later. A
 * header setter fixes the problem counts and the algorithm code, and the name and vector setters
 * depend on them: names outside the counts are dropped, and mismatched vector lengths end the run.
 * The vectors, the scalar results and the progress figures arrive through separate setters, which
 * share errorFlag, where 5 means that no solution values are kept. The readers translate model
 * indices through optional index maps and hand out references into the vectors, or a shared dummy
 * cell when there is nothing to refer to.
 */
#include "kelvo/kelvo_result.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "kelvo/result_hooks.h"
#include "runtime/msg.h"

kelvoResult* current_result = nullptr;

// The record of the current solve may be deleted by whoever it was handed
// to; the global pointer must not outlive it.
kelvoResult::~kelvoResult() {
    freeVectors();
    if (current_result == this) current_result = nullptr;
}

namespace {

// Stands for a bound that does not exist, the slack of a free row or variable, and a residual or
// objective without a value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Strips blanks from both ends without copying, so the view is good only as long as the caller's
// text is. Tabs and other white space stay. A null pointer gives an empty view, and so does a text
// of blanks only, because the second loop stops at b.
std::string_view trimmedView(const char* text) {
    if (!text) return std::string_view();
    const char* b = text;
    while (*b == ' ') ++b;
    const char* e = b + std::strlen(b);
    while (e > b && e[-1] == ' ') --e;
    return std::string_view(b, static_cast<size_t>(e - b));
}

std::string trimmed(const char* text) { return std::string(trimmedView(text)); }

// Lets the setters take null for an array the caller does not have: each element then reads as
// def. Only the pointer is tested, so a non-null array must cover the whole index range.
template <class T>
T at(const T* p, int i, T def) {
    return p ? p[i] : def;
}

// Swapping with an empty temporary gives the storage back; clear() would empty the vector but keep
// its capacity.
template <class V>
void release(V& v) {
    V().swap(v);
}

// Ends the run on a broken internal rule. Callers rely on this not returning, for instance the
// index checks, which have no return statement after it. The text is printed as it stands, so it
// must be formatted beforehand.
[[noreturn]] void impossible(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    fatal_exit();
}

bool isMethod(int algorithm, std::initializer_list<int> codes) {
    for (int c : codes)
        if (algorithm == c) return true;
    return false;
}

}  // namespace

// Formats in one pass when the result fits the stack buffer and otherwise repeats the call into a
// string of the exact length. A formatting error gives an empty string.
std::string kelvo_format(const char* fmt, ...) {
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf uses up ap, so the possible second pass needs its own copy, taken before
    // that call.
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    // vsnprintf returns the length without the closing zero, so 255 characters still fit the 256
    // bytes, while 256 characters take the second pass.
    if ((size_t)n < sizeof small) {
        out.assign(small, (size_t)n);
    } else {
        // The extra byte is for the zero that vsnprintf writes; the second resize drops it again.
        out.resize((size_t)n + 1);
        std::vsnprintf(&out[0], out.size(), fmt, ap2);
        out.resize((size_t)n);
    }
    va_end(ap2);
    return out;
}

namespace {
// Chunks start small and double up to the largest size, which still fits the
// blocks that earlier phases of a large run freed.
constexpr size_t kFirstNameChunk = 1024 - 64;
constexpr size_t kNameChunk = (size_t{1} << 16) - 64;
}  // namespace

// Stores a four-byte length, the characters and a closing zero, and returns the address of the
// characters. "abc" takes 4 + 3 + 1 = 8 bytes. The returned pointer stays valid while the list
// keeps its chunks, since a full chunk is left in place and not reallocated.
const char* NameList::append(std::string_view text) {
    if (text.size() > UINT32_MAX) throw std::length_error("NameList: name too long");
    const size_t need = sizeof(uint32_t) + text.size() + 1;
    if (left < need) {
        // The old chunks stay: a text read from this list stays readable.
        const size_t next =
            chunks.empty() ? kFirstNameChunk : std::min(2 * (lastChunk + 64) - 64, kNameChunk);
        // A name longer than the planned chunk gets a chunk of just its own size. lastChunk
        // records the planned size, not this one, so a single long name does not speed up the
        // growth. The plan runs 960, 1984, 4032 and so on up to 65472: 2 * (960 + 64) - 64 = 1984.
        const size_t size = std::max(need, next);
        lastChunk = next;
        chunks.emplace_back(new char[size]);
        room = chunks.back().get();
        left = size;
    }
    const uint32_t len = static_cast<uint32_t>(text.size());
    // Entries are packed without padding, so room may be unaligned for a uint32_t: after a
    // one-letter name the next entry starts 6 bytes further on. The length therefore goes in
    // through memcpy and not through a cast pointer.
    std::memcpy(room, &len, sizeof len);
    char* at = room + sizeof len;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    room += need;
    left -= need;
    return at;
}

// Stores the text once and lets all n entries point to it. The new list is complete before the
// swap, so text may itself come from the list being replaced. An empty text makes null entries and
// takes no chunk.
void NameList::assign(size_t n, std::string_view text) {
    NameList fresh;
    fresh.refs.assign(n, text.empty() ? nullptr : fresh.append(text));
    swap(fresh);
}

// The index is not checked here; callers size the list first. Replacing a name adds the new text
// at the end and leaves the old one in its chunk, so repeated changes make the list grow.
void NameList::set(size_t i, std::string_view text) { refs[i] = text.empty() ? nullptr : append(text); }

bool operator==(const NameList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Maps status 0 to 6 to its word, so 3 gives "EQUAL"; a number outside that range gives an empty
// string and not null, which lets callers print the result directly.
const char* result_status_word(int status) {
    static const char* const words[] = {"FREE", "LOWER", "UPPER", "EQUAL", "INFS", "TGIN", "TGOUT"};
    return status >= 0 && status < 7 ? words[status] : "";
}

// The target for readers that must return a reference but have no element. It is one static cell
// for all records, so its content says nothing about any particular solve.
double& kelvoResult::dummy() {
    static double d = 0.0;
    return d;
}

// Gives back the storage of the vectors, names and message and clears vectorsSet. The header
// counts and scalar results stay, so nVar can be larger than the vectors afterwards; code that
// reads elements has to compare with the vector's size, as the readers and dump() do.
void kelvoResult::freeVectors() {
    problemName.reset();
    release(errorMessage);
    release(varName);
    release(varValue);
    release(varDual);
    release(varSlack);
    release(varLower);
    release(varUpper);
    release(varStatus);
    release(fncName);
    release(fncValue);
    release(fncDual);
    release(fncSlack);
    release(fncLower);
    release(fncUpper);
    release(fncStatus);
    release(varBoundType);
    release(fncType);
    release(varKind);
    release(fncKind);
    release(wcspPenalty);
    release(varIndexMap);
    release(fncIndexMap);
    release(activityModeName);
    release(scheduleRowValue);
    release(scheduleRowType);
    release(scheduleRowLower);
    release(scheduleRowUpper);
    release(scheduleRowName);
    release(scheduleRowWeight);
    release(varValueText);
    release(varDomainText);
    vectorsSet = 0;
}

// ---------------------------------------------------------------- header

void kelvoResult::setProblemInfo(int nvar, int nintvar, int nfnc, int minimizeFlag, int algorithm,
                                 int /*unused*/, int quasiNewtonType, int fdLevel, int extra,
                                 int dummyObj, int crossoverFlag) {
    nVar = nvar;
    nIntVar = nintvar;
    nFnc = nfnc;
    minimize = minimizeFlag;
    algorithm_ = algorithm;
    quasiNewton = quasiNewtonType;
    finiteDifferenceLevel = fdLevel;
    headerExtra = extra;
    // Reduced to 0 or 1 because checkConstraintIndex subtracts it from the number of functions.
    dummyObjective = dummyObj != 0 ? 1 : 0;
    // Algorithm 3 drops the crossover flag; setSolveResult takes its pivot counts by the algorithm
    // code anyway.
    crossover = algorithm == 3 ? 0 : crossoverFlag;
    headerSet = 1;
}

// The header for scheduling problems. It leaves nVar and nFnc alone; with algorithm 11 or 12,
// setVectors takes those two from its own arguments.
void kelvoResult::setScheduleCounts(int activities, int modes, int resources, int precedences,
                                    int immediatePrecedences, int generalConstraints, int algorithm,
                                    int objectiveKind) {
    nActivity = activities;
    nMode = modes;
    nResource = resources;
    nPrecedence = precedences;
    nImmediatePrecedence = immediatePrecedences;
    nGeneralConstraint = generalConstraints;
    algorithm_ = algorithm;
    scheduleObjective = objectiveKind;
    headerSet = 1;
}

// Null or empty text removes the name, while a text of blanks is trimmed and kept as an empty
// name.
void kelvoResult::setProblemName(const char* text) {
    if (!text || !*text) {
        problemName.reset();
        return;
    }
    problemName = trimmed(text);
}

// Fills exactly 32 bytes and pads with zeros. A name of 32 bytes or more can fill the cell with no
// closing zero, so buf is a fixed-width field and not a C string. If a two-byte character occupies
// bytes 31 and 32, n steps back from 32 to 31 and the last byte becomes zero.
void kelvoResult::copyProblemName(char* buf) const {
    const size_t cap = 32;
    size_t n = 0;
    if (problemName) {
        const std::string& s = *problemName;
        n = s.size() < cap ? s.size() : cap;
        // never end inside a multi-byte character
        while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        std::memcpy(buf, s.data(), n);
    }
    std::memset(buf + n, 0, cap - n);
}

// Needs nVar from the header: an index outside it is ignored without a message. The list is sized
// on the first accepted name, which lets setVectors find it at full length and keep it.
void kelvoResult::setVariableName(int i, const char* text) {
    if (i < 0 || i >= nVar) return;
    if ((int)varName.size() < nVar) varName.resize(nVar);
    varName.set(i, trimmedView(text));
}

void kelvoResult::setFunctionName(int j, const char* text) {
    if (j < 0 || j >= nFnc) return;
    if ((int)fncName.size() < nFnc) fncName.resize(nFnc);
    fncName.set(j, trimmedView(text));
}

// ---------------------------------------------------------------- outcome

void kelvoResult::setVectors(int nvar, const double* x, const int* kvar, const double* dual,
                             const double* lower, const double* upper, const int* status, int nfnc,
                             const double* fvalue, const int* kfnc, const double* fdual,
                             const double* flower, const double* fupper, const int* fstatus,
                             const int* varKindIn, const int* fncKindIn) {
    // With no solution and no sizes there is nothing to store, and returning here also avoids the
    // count checks below, which would end the run for a model with a non-zero header.
    if (errorFlag == 5 && nvar == 0 && nfnc == 0) return;
    const bool schedule = algorithm_ == 11 || algorithm_ == 12;
    // For these algorithms the header carries no variable and function counts, so they are set
    // from the arguments and the two checks below then hold by construction.
    if (schedule) {
        nVar = nvar;
        nFnc = nfnc;
        countsFromVectors = 1;
    }
    if (nvar != nVar)
        impossible(kelvo_format("setVectors: Impossible. nvar = %d nVar = %d\n", nvar, nVar));
    if (nfnc != nFnc)
        impossible(kelvo_format("setVectors: Impossible. nfnc = %d nFnc = %d\n", nfnc, nFnc));

    // The counts are right: the model's variables may take x now.
    ResultHooks& hooks = result_hooks();
    if (!isMethod(algorithm_, {9, 11, 12}) && x && nvar > 0 && hooks.set_all_var_values)
        hooks.set_all_var_values(x, nvar);

    // In this case the loops still store bounds, types and kinds, but values, duals, statuses and
    // slacks stay zero. The bounds then remain as passed in, because the type switch that
    // overwrites them is skipped.
    const bool noSolution = errorFlag == 5;

    // Names set earlier survive when the length agrees; a list of any other length is replaced by
    // empty names.
    if ((int)varName.size() != nVar) varName.assign(nVar, "");
    varValue.assign(nVar, 0.0);
    varDual.assign(nVar, 0.0);
    varSlack.assign(nVar, 0.0);
    varLower.assign(nVar, 0.0);
    varUpper.assign(nVar, 0.0);
    varStatus.assign(nVar, 0);
    varBoundType.assign(nVar, 0);
    varKind.assign(nVar, 0);
    boundInfeasibility = 0.0;
    for (int i = 0; i < nVar; ++i) {
        varLower[i] = at(lower, i, 0.0);
        varUpper[i] = at(upper, i, 0.0);
        const int type = at(kvar, i, 4);
        varBoundType[i] = type;
        varKind[i] = at(varKindIn, i, 0);
        if (noSolution) continue;
        const double v = at(x, i, 0.0);
        varValue[i] = v;
        varDual[i] = at(dual, i, 0.0);
        varStatus[i] = at(status, i, 0);
        double slack;
        // The type decides which bounds count, and the other side is overwritten, so a caller's
        // filler value there is not kept. A negative slack is a violation: for type 3 with bounds
        // 0 and 10 and v = -0.5, slack is min(-0.5, 10.5) = -0.5.
        switch (type) {
        case 0:
            slack = v - varLower[i];
            varUpper[i] = varLower[i];
            break;
        case 1:
            slack = v - varLower[i];
            varUpper[i] = kInf;
            break;
        case 2:
            slack = varUpper[i] - v;
            varLower[i] = -kInf;
            break;
        case 3:
            slack = std::min(v - varLower[i], varUpper[i] - v);
            break;
        case 4:
            slack = kInf;
            varLower[i] = -kInf;
            varUpper[i] = kInf;
            break;
        default:
            impossible(kelvo_format("Impossible. Invalid type of variable. kvar[%d] = %d\n", i, type));
        }
        varSlack[i] = slack;
        // Keeps the most negative slack, so the measure is zero or below: slacks of 2, -0.5 and
        // -0.1 leave -0.5.
        if (slack < boundInfeasibility) boundInfeasibility = slack;
    }

    if ((int)fncName.size() != nFnc) fncName.assign(nFnc, "");
    fncValue.assign(nFnc, 0.0);
    fncDual.assign(nFnc, 0.0);
    fncSlack.assign(nFnc, 0.0);
    fncLower.assign(nFnc, 0.0);
    fncUpper.assign(nFnc, 0.0);
    fncStatus.assign(nFnc, 0);
    fncType.assign(nFnc, 0);
    fncKind.assign(nFnc, 0);
    constraintInfeasibility = 0.0;
    for (int j = 0; j < nFnc; ++j) {
        fncLower[j] = at(flower, j, 0.0);
        fncUpper[j] = at(fupper, j, 0.0);
        const int type = at(kfnc, j, 4);
        fncType[j] = type;
        fncKind[j] = at(fncKindIn, j, 0);
        if (noSolution) continue;
        const double v = at(fvalue, j, 0.0);
        fncValue[j] = v;
        fncDual[j] = at(fdual, j, 0.0);
        fncStatus[j] = at(fstatus, j, 0);
        // Types -1 and 4 keep this infinite slack and so cannot affect the infeasibility measure.
        // Type -1 also has its dual forced to zero.
        double slack = kInf;
        switch (type) {
        case -1:
            fncDual[j] = 0.0;
            fncLower[j] = -kInf;
            fncUpper[j] = kInf;
            break;
        case 0:
            slack = v - fncLower[j];
            fncUpper[j] = fncLower[j];
            break;
        case 1:
            slack = v - fncLower[j];
            fncUpper[j] = kInf;
            break;
        case 2:
            slack = fncUpper[j] - v;
            fncLower[j] = -kInf;
            break;
        case 3:
            slack = std::min(v - fncLower[j], fncUpper[j] - v);
            break;
        case 4:
            fncLower[j] = -kInf;
            fncUpper[j] = kInf;
            break;
        default:  // not produced by the callers: no slack, bounds as given
            break;
        }
        fncSlack[j] = slack;
        // Rows with status 6 or kind 4 keep their own slack in fncSlack but do not count towards
        // the overall violation.
        if (fncStatus[j] != 6 && fncKind[j] != 4 && slack < constraintInfeasibility)
            constraintInfeasibility = slack;
    }
    vectorsSet = 1;
}

// NaN needs its own test because every ordered comparison with it is false.
bool objective_has_no_value(double objective) { return std::isnan(objective) || objective > 1e49; }

// Records the scalar outcome. Which counters are taken depends on algorithm_ and crossover, so the
// header must be set first; counters that do not apply keep their former values.
void kelvoResult::setSolveResult(int iter, double objective, double resid, double elapsed, double tol,
                                 int flag, const char* message, int code, int gradEvals,
                                 int hessEvals, int funcEvals, int factorizations, double gradTime,
                                 double hessTime, double funcTime, double factorTime, int eqSize,
                                 int eqNelem, int pivotsA, int pivotsB, int partialProblems) {
    resultSet = 1;
    errorFlag = flag;
    errorCode = code;
    setMessage(message);
    elapsedtime = elapsed;
    tolerance = tol;
    // Without a solution only the flag, code, message, time and tolerance are new. The early
    // return leaves optimal and the counters as they were.
    if (flag == 5) {
        residual = kInf;
        return;
    }
    // A negative residual means that none was measured, and infinity keeps it from passing a
    // tolerance test.
    residual = resid < 0.0 ? kInf : resid;
    if (algorithm_ != 3 && algorithm_ != 5) {
        gradEvalCount = gradEvals;
        hessEvalCount = hessEvals;
        funcEvalCount = funcEvals;
        factorizationCount = factorizations;
        gradEvalTime = gradTime;
        hessEvalTime = hessTime;
        funcEvalTime = funcTime;
        factorizationTime = factorTime;
        iteration = iter;
    }
    // Algorithm 10, or any run with crossover, can take both groups of counters: with algorithm 10
    // the evaluation counts above and the pivots here are stored. Algorithms 3 and 5 take the
    // pivots only.
    if (algorithm_ == 3 || algorithm_ == 5 || crossover || algorithm_ == 10) {
        pivotCountA = pivotsA;
        pivotCountB = pivotsB;
        partialProblemCount = partialProblems;
        if (partialProblemCount > 0) residual = 0.0;
    }
    // An objective without a value becomes the worst one for the direction of the solve: plus
    // infinity when minimizing, minus infinity when maximizing.
    if (objective_has_no_value(objective))
        optimal = minimize ? kInf : -kInf;
    else
        optimal = objective;

    const ResultHooks& hooks = result_hooks();
    const int own = hooks.original_objective_index ? hooks.original_objective_index() : -1;
    // When a hook names the model's own objective among the functions, the value just solved for
    // becomes the infeasibility and optimal is replaced by that function's value. This reads
    // fncValue, so the vectors have to be in place before this call; otherwise optimal keeps the
    // solver's objective.
    if (own >= 0 && hasVectors() && own < nFnc) {
        iisInfeasibility = std::fabs(optimal);
        optimal = fncValue[own];
    }
    lineqSize = eqSize;
    lineqNelem = eqNelem;
}

void kelvoResult::setScheduleResult(double soft, int iter, double elapsed, const char* message, int code,
                                    int best, int flag) {
    softPenaltyCopy = soft;
    iteration = iter;
    elapsedtime = elapsed;
    setMessage(message);
    errorCode = code;
    errorFlag = flag;
    // -1 means no new best value, and the stored one stays.
    if (best != -1) scheduleBest = (double)best;
    resultSet = 1;
}

void kelvoResult::setSimplexProgress(int phaseNo, int pivotsA, double violation, double optimality,
                                     double objective) {
    phase = phaseNo;
    pivotCountA = pivotsA;
    violationNorm = violation;
    optimalityMeasure = optimality;
    optimal = objective;
    resultSet = 1;
}

// Stores interim figures, with the upper bound doubling as the current optimal value.
void kelvoResult::setBranchAndBoundProgress(int pivotsB, double upper, double lower, int partialProblems,
                                            int activeProblems, int feasibleSolutions, double gapValue,
                                            int64_t mem0, int64_t mem1, int64_t mem2, int64_t mem3) {
    pivotCountB = pivotsB;
    optimal = upper;
    bbUpper = upper;
    bbLower = lower;
    partialProblemCount = partialProblems;
    activeProblemCount = activeProblems;
    feasibleSolutionCount = feasibleSolutions;
    gap = gapValue;
    const int64_t mem[4] = {mem0, mem1, mem2, mem3};
    // A shift by 20 bits divides by 1048576 and drops the fraction, so 3670016 becomes 3.
    for (int k = 0; k < 4; ++k) memoryMb[k] = (int)(mem[k] >> 20);
    // Phase 4 marks that the two bounds have met exactly; any remaining difference gives 3.
    phase = upper == lower ? 4 : 3;
    resultSet = 1;
}

void kelvoResult::setWcspProgress(int /*unused*/, double hard, double semiHard, double soft, double best) {
    hardPenalty = hard;
    semiHardPenalty = semiHard;
    softPenalty = soft;
    bestObjective = best;
    hardPenaltyCopy = hard;
    softPenaltyCopy = soft;
}

// Uses nFnc and nVar for the penalty and text arrays, so the header counts must be right by now.
// The two maps have their own lengths, counted in model indices. A null map leaves the vector
// empty, which the readers take as "use the index unchanged".
void kelvoResult::setWcspVectors(int nModelVar, const int* varMap, int nModelFnc, const int* fncMap,
                                 const double* penalty, const char* const* valueText,
                                 const char* const* domainText) {
    wcspPenalty.assign(penalty ? nFnc : 0, 0.0);
    for (int j = 0; penalty && j < nFnc; ++j) wcspPenalty[j] = penalty[j];
    varIndexMap.clear();
    if (varMap && nModelVar > 0) varIndexMap.assign(varMap, varMap + nModelVar);
    fncIndexMap.clear();
    if (fncMap && nModelFnc > 0) fncIndexMap.assign(fncMap, fncMap + nModelFnc);
    varValueText.clear();
    if (valueText && nVar > 0) varValueText.assign(valueText, valueText + nVar);
    varDomainText.clear();
    if (domainText && nVar > 0) varDomainText.assign(domainText, domainText + nVar);
}

// Negative counts are treated as zero. Missing arrays and null names leave the defaults: zero
// values, type 4 and empty names.
void kelvoResult::setScheduleVectors(int activities, const char* const* modeName, int nRow,
                                     const double* value, const int* type, const double* lower,
                                     const double* upper, const char* const* rowName,
                                     const double* weight) {
    if (activities < 0) activities = 0;
    if (nRow < 0) nRow = 0;
    nActivityModeName = activities;
    activityModeName.assign(activities, std::string());
    for (int k = 0; k < activities; ++k)
        if (modeName && modeName[k]) activityModeName[k] = modeName[k];
    scheduleRowCount = nRow;
    scheduleRowValue.assign(nRow, 0.0);
    scheduleRowType.assign(nRow, 4);
    scheduleRowLower.assign(nRow, 0.0);
    scheduleRowUpper.assign(nRow, 0.0);
    scheduleRowName.assign(nRow, std::string());
    scheduleRowWeight.assign(nRow, 0.0);
    for (int k = 0; k < nRow; ++k) {
        scheduleRowValue[k] = at(value, k, 0.0);
        scheduleRowType[k] = at(type, k, 4);
        scheduleRowLower[k] = at(lower, k, 0.0);
        scheduleRowUpper[k] = at(upper, k, 0.0);
        if (rowName && rowName[k]) scheduleRowName[k] = rowName[k];
        scheduleRowWeight[k] = at(weight, k, 0.0);
    }
}

// ---------------------------------------------------------------- readers

double& kelvoResult::variableDualRef(int i) {
    if (errorFlag == 5) return dummy();
    if (!varIndexMap.empty()) {
        if (i < 0 || i >= (int)varIndexMap.size()) return dummy();
        i = varIndexMap[i];
    }
    if (i < 0 || i >= (int)varDual.size()) return dummy();
    return varDual[i];
}

// The value returned here is the slack, found by the same index translation as in variableDualRef.
double& kelvoResult::variableResultRef(int i) {
    if (errorFlag == 5) return dummy();
    if (!varIndexMap.empty()) {
        if (i < 0 || i >= (int)varIndexMap.size()) return dummy();
        i = varIndexMap[i];
    }
    if (i < 0 || i >= (int)varSlack.size()) return dummy();
    return varSlack[i];
}

double& kelvoResult::constraintDualRef(int j) {
    if (errorFlag == 5) return dummy();
    if (!fncIndexMap.empty()) {
        if (j < 0 || j >= (int)fncIndexMap.size()) return dummy();
        j = fncIndexMap[j];
    }
    if (j < 0 || j >= (int)fncDual.size()) return dummy();
    return fncDual[j];
}

// Returns 0 for a valid index and does not return otherwise: the message and code are stored in
// the record, then the run ends.
int kelvoResult::checkVariableIndex(const char* op, int index) {
    if (index >= 0 && index < nVar) return 0;
    errorMessage = kelvo_format(
        "<<KELVO 111>> Access error in calling \"%s(%d)\". Argument should be in [0,%d] (index for "
        "variable)",
        op ? op : "", index, nVar - 1);
    errorCode = 111;
    impossible(errorMessage + "\n");
}

int kelvoResult::checkConstraintIndex(const char* op, int index, int excludeLast) {
    // The added dummy objective and, on request, the last function are hidden from the caller.
    // With nFnc = 5, dummyObjective = 1 and excludeLast set, limit is 3 and the message gives the
    // range as [0,2].
    const int limit = nFnc - dummyObjective - (excludeLast ? 1 : 0);
    if (index >= 0 && index < limit) return 0;
    errorMessage = kelvo_format(
        "<<KELVO 112>> Access error in calling \"%s(%d)\". Argument should be in [0,%d] (index for "
        "constraint)",
        op ? op : "", index, limit - 1);
    errorCode = 112;
    impossible(errorMessage + "\n");
}

void kelvoResult::dump() const {
    // These helpers supply an empty name or zero where a vector is shorter than the header count,
    // so the record can be printed before the vectors are set or after they are released.
    auto name = [](const NameList& v, int i) { return i < (int)v.size() ? v.c_str(i) : ""; };
    auto val = [](const std::vector<double>& v, int i) { return i < (int)v.size() ? v[i] : 0.0; };
    auto ival = [](const std::vector<int>& v, int i) { return i < (int)v.size() ? v[i] : 0; };
    std::string out = kelvo_format("problemName: %s\n", problemName ? problemName->c_str() : "");
    out += kelvo_format("nVar: %6d\n", nVar);
    for (int i = 0; i < nVar; ++i)
        out += kelvo_format("%6d %-20s %17.10e  %17.10e  %17.10e  <%1d>\n", i, name(varName, i),
                            val(varValue, i), val(varDual, i), val(varSlack, i), ival(varStatus, i));
    out += kelvo_format("nFnc: %6d\n", nFnc);
    for (int j = 0; j < nFnc; ++j)
        out += kelvo_format("%6d %-20s %17.10e  %17.10e  %17.10e  <%1d>\n", j, name(fncName, j),
                            val(fncValue, j), val(fncDual, j), val(fncSlack, j), ival(fncStatus, j));
    MsgStream << out.c_str();
    MsgStream << "iteration = " << iteration << "\n";
    MsgStream << "optimal = " << optimal << "\n";
    MsgStream << "residual = " << residual << "\n";
    MsgStream << "elapsedtime = " << elapsedtime << "\n";
    MsgStream << "tolerance = " << tolerance << "\n";
    MsgStream << "gradEvalCount = " << gradEvalCount << "\n";
    MsgStream << "hessEvalCount = " << hessEvalCount << "\n";
    MsgStream << "funcEvalCount = " << funcEvalCount << "\n";
    MsgStream << "errorFlag = " << errorFlag << "\n";
    MsgStream << "errorMessage = " << errorMessage.c_str() << "\n";
    MsgStream << "gradEvalTime = " << gradEvalTime << "\n";
    MsgStream << "hessEvalTime = " << hessEvalTime << "\n";
    MsgStream << "funcEvalTime = " << funcEvalTime << "\n";
    MsgStream << "algorithm_ = " << algorithm_ << "\n";
    MsgStream << "finiteDifferenceLevel = " << finiteDifferenceLevel << "\n";
    MsgStream << "quasiNewton = " << quasiNewton << "\n";
    MsgStream << "lineqSize = " << lineqSize << "\n";
    MsgStream << "lineqNelem = " << lineqNelem << "\n";
}
