/*
 * Adds one numbered section per solve to the run's result file, and holds the naming, number
 * formatting and method names that go with it. write_solution_file picks the file name, opens it
 * through platform::SafeFile, writes the banner, lets the record add its problem block, status
 * block and tables, then commits. firstResultWrite and resultCount carry the run from one solve to
 * the next: a failed commit puts the count back, a successful one makes later opens append.
 * Optional facts come from hooks, which are tested for null before use.
 */
#include "io/result_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"
#include "platform/safe_file.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"

namespace {

// Stays true until a section has been committed. Its negation is the append argument of
// SafeFile::open, so clearing it earlier would make the next solve append to a file this run never
// wrote.
bool firstResultWrite = true;
// Banners written so far; the next banner prints this plus one.
int resultCount = 0;
int outputLevel = 0;
// Backs the pointer result_path_name returns, so callers that need the path for longer copy it
// into a std::string first.
std::string pathNameBuffer;

// Bounds for a name the run writes to (with room for the ".sol" suffix).
constexpr size_t kMaxPath = 4000;
// With the four characters of ".sol" the longest name is 254 bytes, within the 255 that common
// file systems allow for one component.
constexpr size_t kMaxComponent = 250;

void put(FILE* f, const std::string& text) { result_put_message(f, text.c_str()); }

bool isMethod(int algorithm, std::initializer_list<int> codes) {
    for (int c : codes)
        if (algorithm == c) return true;
    return false;
}

}  // namespace

void result_line_text(FILE* f, const char* label, const char* value) {
    put(f, kelvo_format("%-25s %35s\n", label, value ? value : ""));
}
void result_line_error(FILE* f, const char* label, const char* value) {
    put(f, kelvo_format("%-10s %50s\n", label, value ? value : ""));
}
void result_line_int(FILE* f, const char* label, int value) {
    put(f, kelvo_format("%-35s %25d\n", label, value));
}
void result_line_double(FILE* f, const char* label, double value) {
    put(f, kelvo_format("%-35s %25.10g\n", label, value));
}
std::string result_number_text(const char* fmt, int width, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    // Infinity and NaN leave here with the first text. NaN never compares equal to itself, so the
    // search below could not succeed for it.
    if (!std::isfinite(value) || std::strtod(buf, nullptr) == value) return buf;
    // Seventeen significant digits identify any IEEE double, so the loop ends with a text that
    // reads back. For 1234567.5, "%g" gives 1.23457e+06, which reads as 1234570; the loop then
    // fails up to 7 digits and stops at 8 with 1234567.5.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%*.*g", width, digits, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

std::string result_integer_text(double value) {
    // The limit lies just under 2^63. NaN fails the first comparison, and infinities fail it too,
    // so both take the general path at the end.
    if (std::fabs(value) < 9.2e18 && value == std::trunc(value)) {
        char buf[32];
        // "%.0f" writes whole numbers without an exponent: 1234567 stays 1234567, where "%g" would
        // give 1.23457e+06. At most 19 digits and a sign fit the buffer easily.
        std::snprintf(buf, sizeof buf, "%.0f", value);
        return buf;
    }
    return result_number_text("%g", 0, value);
}

void result_line_double_exact(FILE* f, const char* label, double value) {
    // Both the fixed format and the fallback pad to 25, so the value column stays aligned either
    // way. For 0.1 + 0.2 the fixed format prints 0.3, which reads back as another double, so the
    // line shows 0.30000000000000004.
    const std::string text = result_number_text("%25.10g", 25, value);
    put(f, kelvo_format("%-35s %s\n", label, text.c_str()));
}

void result_line_seconds(FILE* f, const char* label, double value) {
    put(f, kelvo_format("%-35s %25.2f\n", label, value));
}

int get_output_level() { return outputLevel; }
void set_output_level(int level) { outputLevel = level; }

const char* system_code_file_name() { return "CLASS"; }

const char* current_problem_name() {
    const ResultHooks& hooks = result_hooks();
    const char* name = hooks.current_module_name ? hooks.current_module_name() : nullptr;
    return name && *name ? name : "solver";
}

// After this the next section creates the file anew and is numbered 1, with the code and data-file
// lines again. The output level is not part of this state and keeps its value.
void result_file_reset() {
    firstResultWrite = true;
    resultCount = 0;
    pathNameBuffer.clear();
}

// A null name counts as empty. The name must not point into an earlier result of this function,
// because in front-end mode the buffer is overwritten with the directory before the name is
// appended.
const char* result_path_name(const char* name) {
    if (!name) name = "";
    if (result_front_end_mode()) {
        const ResultHooks& hooks = result_hooks();
        const char* dir = hooks.result_path ? hooks.result_path() : result_path();
        pathNameBuffer = dir ? dir : ".";
        pathNameBuffer += "/";
        pathNameBuffer += name;
    } else {
        pathNameBuffer = name;
    }
    return pathNameBuffer.c_str();
}

bool result_base_name_ok(const char* base) {
    if (!base || !*base) return false;
    const size_t len = std::strlen(base);
    if (len > kMaxPath) return false;
    const char* slash = std::strrchr(base, '/');
    const char* last = slash ? slash + 1 : base;
    // Measured after the last slash: "out/run1" gives "run1", while "out/" gives an empty
    // component and is refused.
    const size_t lastLen = std::strlen(last);
    if (lastLen == 0 || lastLen > kMaxComponent) return false;
    if (std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0) return false;
    return true;
}

void write_result_banner(FILE* f) {
    if (resultCount == 0) {
        result_line_text(f, "SYSTEM_CODE_FILE_NAME", system_code_file_name());
        const ResultHooks& hooks = result_hooks();
        // Both hooks are needed, the count and the name lookup; with either one absent the
        // data-file line is left out.
        const int n = hooks.data_file_count && hooks.data_file_name ? hooks.data_file_count() : 0;
        if (n > 0) {
            std::string joined;
            for (int i = 0; i < n; ++i) {
                if (i) joined += ",";
                const char* name = hooks.data_file_name(i);
                joined += name ? name : "";
            }
            result_line_text(f, n >= 2 ? "DATA_FILE_NAMES" : "DATA_FILE_NAME", joined.c_str());
        }
    }
    // Formatting halves the percent signs, so each "%%%%" reaches the file as "%%".
    put(f, kelvo_format("\n%%%%\n%%%%\n%%%%\n%%%% RESULT OF KELVO #%d \n%%%%\n%%%%\n%%%%\n%%%%\n",
                        resultCount + 1));
    // Counted before the caller knows whether the file can be completed, which is why
    // write_solution_file saves the old value first.
    ++resultCount;
}

bool result_location_ok(const char* base, std::string* where, std::string* reason) {
    if (!base || std::strcmp(base, "_NULL_") == 0) return true;
    std::string dir = ".";
    if (result_front_end_mode()) {
        const ResultHooks& hooks = result_hooks();
        const char* path = hooks.result_path ? hooks.result_path() : result_path();
        if (path && *path) dir = path;
    }
    // The directory is checked before the file, and `where` names whichever of the two failed. It
    // may be null when the caller does not need it.
    if (!platform::directory_writable(dir, reason)) {
        if (where) *where = dir;
        return false;
    }
    // A pipe or device in the file's place would be replaced by the file.
    const std::string file = result_front_end_mode() ? std::string(result_path_name("solfile")) + ".txt"
                                                     : std::string(base) + ".sol";
    // Symbolic links are followed first, so the check looks at what the name finally leads to and
    // not at the link.
    if (platform::replaceable_target(platform::resolve_symlinks(file), reason)) return true;
    if (where) *where = file;
    return false;
}

void write_solution_file(kelvoResult* r, const char* base) {
    if (!base || std::strcmp(base, "_NULL_") == 0) return;
    std::string fileName;
    if (result_front_end_mode()) {
        fileName = std::string(result_path_name("solfile")) + ".txt";
    } else {
        // The base name matters only outside front-end mode, where it becomes part of the path. In
        // front-end mode the file is solfile.txt whatever the base is.
        if (!result_base_name_ok(base)) {
            put(stdout, kelvo_format("Invalid result file name \"%s\" [no .sol made].\n", base));
            result_mark_run_failed();
            return;
        }
        fileName = std::string(base) + ".sol";
    }
    // The file is written beside its target and renamed over it only when
    // complete, so a failed write leaves the previous file as it was.
    platform::SafeFile file;
    if (!file.open(fileName, !firstResultWrite)) {
        put(stdout, "<<KELVO 25>> Can't open file in current directory [no .sol made].\n");
        put(stdout, "            [" + fileName + ": " + file.reason() + "]\n");
        result_mark_run_failed();
        return;
    }
    FILE* f = file.stream();
    const int savedCount = resultCount;
    write_result_banner(f);
    // A null record still gets its banner, so it uses up a section number.
    if (r) {
        r->outputProblemSection(f);
        r->outputStatusSection(f);
        r->outputTables(f);
    }
    // On failure the section never reached the file, so its number is handed to the next solve. If
    // it was the first, the count returns to 0 and the code and data-file lines are written again
    // next time.
    if (!file.commit()) {
        resultCount = savedCount;
        put(stdout, "<<KELVO 25>> Can't write file [no .sol made].\n");
        put(stdout, "            [" + fileName + ": " + file.reason() + "]\n");
        result_mark_run_failed();
        return;
    }
    // Only a file written whole starts the run's result file.
    firstResultWrite = false;
    if (get_output_level() >= 1) result_line_text(stdout, "SOLUTION_FILE", fileName.c_str());
}

// Codes 11 and 12 share a name, and 17 has none. outputProblemSection treats a null result as
// fatal, so a new algorithm code needs an entry here before a record can carry it.
const char* result_method_name(int algorithm) {
    switch (algorithm) {
    case 0: return "LINE_SEARCH";
    case 1: return "TRUST_REGION";
    case 2: return "BFGS_LINE_SEARCH";
    case 3: return "SIMPLEX";
    case 4: return "HIGHER_ORDER";
    case 5: return "ACTIVE_SET_QP";
    case 6: return "LIMITED_MEMORY_BFGS";
    case 7: return "LINE_SEARCH_SQP";
    case 8: return "TRUST_REGION_SQP";
    case 9: return "WCSP";
    case 10: return "GLOBAL";
    case 11:
    case 12: return "RCPSP";
    case 13: return "LINE_SEARCH_IPM";
    case 14: return "TRUST_REGION_IPM";
    case 15: return "LINE_SEARCH_EPM";
    case 16: return "TRUST_REGION_EPM";
    case 18: return "LINE_SEARCH_IPM_FOR_LINEAR_SDP";
    case 19: return "LINE_SEARCH_IPM_FOR_CONVEX_SDP";
    case 20: return "BFGS_LINE_SEARCH_IPM_FOR_SDP";
    case 21: return "TRUST_REGION_IPM_FOR_SDP";
    default: return nullptr;
    }
}

void kelvoResult::outputProblemSection(FILE* f) {
    // Scheduling records have counts of their own and return before the headerSet test, so this
    // block is written whether or not that flag is set.
    if (algorithm_ == 11 || algorithm_ == 12) {
        if (problemName) result_line_text(f, "PROBLEM_NAME", problemName->c_str());
        result_line_int(f, "NUMBER_OF_ACTIVITIES", nActivity);
        result_line_int(f, "NUMBER_OF_MODES", nMode);
        result_line_int(f, "NUMBER_OF_RESOURCES", nResource);
        result_line_int(f, "NUMBER_OF_PRECEDENCES", nPrecedence);
        result_line_int(f, "NUMBER_OF_IMPRECEDENCES", nImmediatePrecedence);
        result_line_int(f, "NUMBER_OF_GENERAL_CONSTRAINT", nGeneralConstraint);
        result_line_text(f, "METHOD", "RCPSP");
        return;
    }
    if (!headerSet) return;
    const char* method = result_method_name(algorithm_);
    if (!method) {
        std::fprintf(stderr, "outputScalars0: Impossible algorithm_ = %d\n", algorithm_);
        std::fflush(stderr);
        // This call must not return: method is null here and is used below to build a string.
        fatal_exit();
    }
    const ResultHooks& hooks = result_hooks();
    if (problemName) result_line_text(f, "PROBLEM_NAME", problemName->c_str());
    result_line_int(f, "NUMBER_OF_VARIABLES", nVar);
    if (nIntVar != 0) result_line_int(f, "(#INTEGER/DISCRETE)", nIntVar);
    // The dummy objective is taken off the count: 5 functions with dummyObjective 1 are reported
    // as 4.
    result_line_int(f, "NUMBER_OF_FUNCTIONS", nFnc - dummyObjective);
    if (sdpData)
        result_line_int(f, "(#SDPCONSTRAINT)",
                        hooks.sdp_matrix_count ? hooks.sdp_matrix_count(sdpData) : 0);
    result_line_text(f, "PROBLEM_TYPE", minimize ? "MINIMIZATION" : "MAXIMIZATION");
    std::string name = method;
    // A derivative-free method name replaces the table's name before the crossover suffix is
    // added, so the suffix applies to whichever name was chosen.
    if (result_dfo_mode() && hooks.dfo_method_name) {
        const char* dfoName = hooks.dfo_method_name();
        if (dfoName) name = dfoName;
    }
    if (crossover) name += "_WITH_CROSSOVER";
    result_line_text(f, "METHOD", name.c_str());
    // The range test guards the index: 1 selects BFGS, 3 selects LBFGS, and any other value writes
    // no line.
    if (quasiNewton >= 1 && quasiNewton <= 3) {
        static const char* const words[] = {"BFGS", "DBFGS", "LBFGS"};
        result_line_text(f, "QUASI_NEWTON_TYPE", words[quasiNewton - 1]);
    }
    if (finiteDifferenceLevel == 2) result_line_text(f, "FINITE_DIFFERENCE_LEVEL", "GRADIENT,HESSIAN");
    if (finiteDifferenceLevel == 1) result_line_text(f, "FINITE_DIFFERENCE_LEVEL", "HESSIAN");
}

void kelvoResult::outputStatusSection(FILE* f) {
    if (!resultSet) return;
    const ResultHooks& hooks = result_hooks();
    const bool dfo = result_dfo_mode();
    const bool msg = hasMessage();
    const char* message = errorMessage.c_str();

    // A terminate reason takes precedence over the other branches, in DFO mode as well. Without
    // one, DFO mode goes by the sign of errorCode, and the other modes go by whether there is a
    // message.
    if (terminateReason) {
        result_line_text(f, "STATUS", msg ? "ERROR" : "NORMAL");
        result_line_text(f, "TERMINATE_REASON", terminateReason);
    } else if (!dfo) {
        result_line_text(f, "STATUS", msg ? "NON_OPTIMAL" : "OPTIMAL");
    } else if (errorCode < 0) {
        result_line_text(f, "STATUS", "INTERMEDIATE");
    } else if (errorCode == 0) {
        // With code 0 in DFO mode the message itself is the status word.
        result_line_text(f, "STATUS", message);
    } else {
        result_line_text(f, "STATUS", "NON_OPTIMAL");
        result_line_error(f, "ERROR_TYPE", message);
    }
    if (!dfo && msg) result_line_error(f, "ERROR_TYPE", message);

    if (result_elastic_mode()) {
        int nIis = 0;
        const int* iisRows = hooks.iis_row_flags ? hooks.iis_row_flags(&nIis) : nullptr;
        if (iisRows && nIis > 0) {
            int nIisVars = 0;
            // Called for the count alone; the returned flags are not needed here.
            if (hooks.iis_variable_flags) hooks.iis_variable_flags(&nIisVars);
            result_line_int(f, "DETECTED_IIS_SIZE", nIis);
            result_line_int(f, "(#IIS_RELATED_VAR)", nIisVars);
            if (iisInfeasibility >= 0.0) result_line_double(f, "INFEASIBILITY_OF_IIS", iisInfeasibility);
        } else {
            int nNonlinear = 0;
            const int* nonlinear =
                hooks.iis_nonlinear_row_flags ? hooks.iis_nonlinear_row_flags(&nNonlinear) : nullptr;
            // The first cause that applies is reported: nonlinear rows, then integer variables,
            // and a numerical error when neither is present.
            if (nonlinear && nNonlinear > 0) {
                result_line_text(f, "NO_IIS_FOUND_BY", "NON_LINEARLITY");
                result_line_int(f, "(#NONLINEAR_CONSTR.)", nNonlinear);
            } else if (nIntVar != 0) {
                result_line_text(f, "NO_IIS_FOUND_BY", "INTEGRARITY");
            } else {
                result_line_text(f, "NO_IIS_FOUND_BY", "NUMERICAL_ERROR");
            }
        }
    }

    // Flag 5 drops the objective, the counters and the residual, and outputTables writes nothing
    // for it. The infeasibilities and the elapsed time below are still written.
    if (errorFlag != 5) {
        // The file keeps every digit the value needs; the console line
        // keeps its fixed format.
        if (std::isfinite(optimal)) {
            if (f == stdout)
                result_line_double(f, "VALUE_OF_OBJECTIVE", optimal);
            else
                result_line_double_exact(f, "VALUE_OF_OBJECTIVE", optimal);
        }
        const bool partial = partialProblemCount > 0;
        // Methods 3, 5 and 10 report simplex pivots where the others report iterations. The gap
        // needs both partial problems and a message.
        if (isMethod(algorithm_, {3, 5, 10})) {
            result_line_int(f, "SIMPLEX_PIVOT_COUNT", pivotCountA + pivotCountB);
            if (partial) {
                result_line_int(f, "PARTIAL_PROBLEM_COUNT", partialProblemCount);
                if (msg) result_line_double(f, "GAP", gap);
            }
        } else {
            result_line_int(f, "ITERATION_COUNT", iteration);
            if (!isMethod(algorithm_, {9, 11, 12})) result_line_int(f, "FUNC_EVAL_COUNT", funcEvalCount);
            if (!isMethod(algorithm_, {7, 8, 9, 11, 12}) && !dfo)
                result_line_int(f, "FACTORIZATION_COUNT", factorizationCount);
            if (crossover) {
                result_line_int(f, "SIMPLEX_PIVOT_COUNT_FOR_CROSSOVER", pivotCountA + pivotCountB);
                if (partial) result_line_int(f, "PARTIAL_PROBLEM_COUNT", partialProblemCount);
            }
        }
        const bool noResidual =
            algorithm_ == 10 || (algorithm_ == 3 && partial) || (crossover && partial);
        if (!noResidual) {
            // The same field is labelled PENALTY for 9 and 11 and RESIDUAL for the rest, except
            // 12, which prints neither.
            if (algorithm_ == 9 || algorithm_ == 11)
                result_line_double(f, "PENALTY", residual);
            else if (algorithm_ != 12)
                result_line_double(f, "RESIDUAL", residual);
            if (algorithm_ == 9)
                result_line_int(f, "RANDOM_SEED", hooks.wcsp_random_seed ? hooks.wcsp_random_seed() : 0);
        }
    }

    // A zero infeasibility is left out, except for method 10, which always shows both lines. The
    // sign is dropped.
    if (std::fabs(boundInfeasibility) > 0.0 || algorithm_ == 10)
        result_line_double(f, "BOUND_INFEASIBILITY", std::fabs(boundInfeasibility));
    if (std::fabs(constraintInfeasibility) > 0.0 || algorithm_ == 10)
        result_line_double(f, "CONSTRAINT_INFEASIBILITY", std::fabs(constraintInfeasibility));
    result_line_seconds(f, "ELAPSED_TIME(sec.)", elapsedtime);
}
