// Reading of MPS files (fixed or free format, plain or gzip) into triplets,
// and the data file of the generic test model genlp written from them.
//
// What is read:
//   NAME, ROWS, COLUMNS (with 'MARKER' 'INTORG' / 'INTEND' lines), RHS,
//   RANGES, BOUNDS (UP LO FX FR MI PL BV LI UI), OBJSENSE (MAX / MIN),
//   QUADOBJ and QSECTION of the objective (upper triangle, mirrored),
//   QMATRIX (the full matrix), ENDATA; and the HESSIAN blocks (objective
//   only) and INITIAL section (ignored) that the program's MPS writer adds.
// Rules:
//   - A line is read by the fixed columns (2-3, 5-12, 15-22, 25-36, 40-47,
//     50-61) when it fits them, else split at blanks; so names with blanks
//     inside work in fixed-format files. '*' starts a comment line.
//   - The first N row is the objective; later N rows are free rows.
//   - The objective's RHS entry is minus the objective constant.
//   - RANGES: G rows [rhs, rhs+|R|], L rows [rhs-|R|, rhs], E rows
//     [rhs, rhs+R] for R > 0 and [rhs+R, rhs] for R < 0.
//   - Columns default to [0, +inf), integer columns too; UP with a
//     negative value on a column whose lower bound is still the default 0
//     makes the lower bound -inf.
//   - Explicit zero coefficients are dropped; a second entry of one column
//     and row (or objective), next to the first or after other columns, is
//     refused with its line.
//   - One vector each in RHS, RANGES and BOUNDS: a second vector name, a
//     second RHS or RANGES entry of a row and a second bound on one side of
//     a column (UP after FX, say) are refused with the line; LO with UP and
//     MI with UP set the two sides and stay.
//   - A range whose bound b +- |R| is past the range of a double is refused
//     with the line of the range.
//   - Lines longer than 1 MiB are refused.
//   - Quadratic sections add up (a sum past a double is refused). QUADOBJ / QSECTION entries are mirrored
//     into the upper triangle; a pair given in both orders with the same
//     value counts once. QMATRIX entries (i, j) and (j, i) each give half.
//   - Reading goes on after ENDATA (a second NAME line is ignored); a file
//     without any ENDATA is an error.
// Reading is one pass over the file, with hash maps from names to indexes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mpsread {

struct Triplet {
    int row;  // row index (for Q: the smaller column index)
    int col;  // column index
    double value;
};

// A problem: minimise (sense 1) or maximise (sense -1)
//   cost'x + objConstant + 1/2 x'Qx
//   subject to  rowLower <= A x <= rowUpper,  colLower <= x <= colUpper,
//   x[j] integer where isInteger[j].
// Infinite bounds are +-infinity. Row indexes exclude the objective row.
struct Problem {
    std::string name;     // of the NAME line ("" when none)
    std::string objName;  // the objective row ("" when the file has none)
    int sense = 1;        // 1 minimise, -1 maximise
    double objConstant = 0.0;

    std::vector<std::string> rowNames;
    std::vector<char> rowType;  // 'E', 'L', 'G' or 'N' (free)
    std::vector<double> rowLower, rowUpper;

    std::vector<std::string> colNames;
    std::vector<double> colLower, colUpper, cost;
    std::vector<char> isInteger;  // 1 for an integer column

    // The line of the file that gave each name (empty when not read).
    std::vector<long> rowLines, colLines;

    std::vector<Triplet> A;  // constraint coefficients, column by column
    std::vector<Triplet> Q;  // upper triangle (row <= col), one per pair; Q[j][j] on the diagonal

    int rows() const { return static_cast<int>(rowNames.size()); }
    int cols() const { return static_cast<int>(colNames.size()); }
    // Objective coefficients other than zero.
    std::int64_t costNonzeros() const;
};

// Reads the file (.mps or .mps.gz, told by its content). On failure answers
// false with *error = "<path>:<line>: <reason>".
bool read_mps(const std::string& path, Problem& out, std::string* error);

// The element names the data file gives: the names themselves, except that
// a name the data reader would take for a number gets leading '_' (more
// when that name exists already).
std::vector<std::string> data_names(const std::vector<std::string>& names);

// Writes the data file of the model genlp (see tests/models/system_genlp.h).
// On failure answers false with *error set (no file is left behind).
bool write_data_file(const Problem& p, const std::string& path, const std::string& source, std::string* error);

}  // namespace mpsread
