// Writes the QP subproblem as handed to the simplex engine to
// "<problem name>_dump_SP.mps": an MPS-like text with two extra sections,
// HESSIAN and INITIAL. Columns are "X<j>", rows "C<r>", the objective "OBJ";
// bounds are step bounds, initial values the absolute variable values.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kelvo/kelvo_result.h"
#include "platform/safe_file.h"
#include "runtime/msg.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"

namespace {

// Positive values take one more digit so that every number is 12 wide.
const char* num_format(double v) { return v > 0 ? "%1.6E" : "%1.5E"; }

void put_number(std::FILE* f, double v) { std::fprintf(f, num_format(v), v); }

// The problem name as a file-name stem: at most 32 bytes, cut on a
// character boundary; false when it is no plain file name.
bool dump_stem(std::string* stem) {
    char buf[33];
    std::memset(buf, 0, sizeof buf);
    if (current_result != nullptr) current_result->copyProblemName(buf);
    buf[32] = '\0';
    *stem = buf;
    for (unsigned char ch : *stem)
        if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) return false;
    return true;
}

[[noreturn]] void dump_failed() {
    std::fputs("Can't open a file for dumping SP.\n", stdout);
    fatal_exit();
}

}  // namespace

void SqpSubproblem::dumpToFile(const SqpProblem& p) const {
    std::string stem;
    if (!dump_stem(&stem)) dump_failed();
    platform::SafeFile file;
    if (!file.open(stem + "_dump_SP.mps")) dump_failed();
    std::FILE* f = file.stream();
    const int32_t cols = normalMode != 0 ? ncolQP : ncolElastic;

    std::fputs("NAME          DUMP_SP\n", f);
    std::fputs("ROWS\n", f);
    for (int32_t r = 0; r < m; ++r) std::fprintf(f, " E  C%d\n", r);
    std::fputs(" N  OBJ\n", f);

    // Per column: its cost, then its triplets in list order. Each column
    // scans the whole list: columns x entries.
    std::fputs("COLUMNS\n", f);
    for (int32_t j = 0; j < cols; ++j) {
        const double cj = cost[j];
        if (cj != 0.0 && !std::isnan(cj)) {
            std::fprintf(f, "    X%-9dOBJ       ", j);
            put_number(f, cj);
            std::fputc('\n', f);
        }
        for (int64_t k = 0; k < triplets.count; ++k) {
            if (triplets.col[k] != j) continue;
            std::fprintf(f, "    X%-9dC%-9d", j, triplets.row[k]);
            put_number(f, triplets.value[k]);
            std::fputc('\n', f);
        }
    }

    std::fputs("RHS\n", f);
    for (int32_t r = 0; r < m; ++r) {
        std::fprintf(f, "    B         C%-9d", r);
        put_number(f, rhs[r]);
        std::fputc('\n', f);
    }

    std::fputs("BOUNDS\n", f);
    const auto lower = [&](int32_t j) {
        std::fprintf(f, " LO BND1      X%-9d", j);
        put_number(f, stepLower[j]);
        std::fputc('\n', f);
    };
    const auto upper = [&](int32_t j) {
        std::fprintf(f, " UP BND1      X%-9d", j);
        put_number(f, stepUpper[j]);
        std::fputc('\n', f);
    };
    for (int32_t j = 0; j < n; ++j) {
        switch (boundCode[j]) {
            case kSqpLower:
                lower(j);
                break;
            case kSqpUpper:
                upper(j);
                break;
            case kSqpBoth:
                lower(j);
                upper(j);
                break;
            default:
                std::fprintf(f, " FR BND1      X%-9d\n", j);
                break;
        }
    }
    if (normalMode == 0)
        for (int32_t j = ncolQP; j < ncolElastic; ++j) lower(j);

    std::fputs("HESSIAN\n", f);
    std::fputs("    OBJ\n", f);
    for (int64_t k = 0; k < hessian.count; ++k) {
        std::fprintf(f, "    X%-9dX%-9d", hessian.rows[k], hessian.cols[k]);
        put_number(f, hessian.vals[k]);
        std::fputc('\n', f);
    }

    std::fputs("INITIAL\n", f);
    for (int32_t i = 0; i < n; ++i) {
        std::fprintf(f, "    X%-19d", i);
        put_number(f, p.arr.x[i]);
        std::fputc('\n', f);
    }
    if (normalMode == 0) {
        // The elastic columns with their current values, P before N.
        for (int32_t k = 0; k < pCount(); ++k) {
            std::fprintf(f, "    X%-19d", ncolQP + k);
            put_number(f, p.elasticP[k]);
            std::fputc('\n', f);
        }
        for (int32_t k = 0; k < nCount(); ++k) {
            std::fprintf(f, "    X%-19d", ncolQP + pCount() + k);
            put_number(f, p.elasticN[k]);
            std::fputc('\n', f);
        }
    }
    std::fputs("ENDATA\n", f);
    if (!file.commit()) dump_failed();
}
