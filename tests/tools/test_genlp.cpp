// The programs mps2dat and genlp: conversion and its errors, the counts
// after expansion, the round trip through the MPS writer, the solve that
// ends in the missing method, the phases of a verbose solve, usage, and an
// MPS file that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "tools/mps_read.h"

namespace {

using mpsread::Problem;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kBench = std::string(KELVO_TEST_DATA_DIR) + "/bench";

// Converts the instance and has genlp write the expanded problem as
// <dir>/genlp.mps; the genlp run's result.
RunResult convert_and_write(const TempDir& dir, const std::string& instance) {
    RunResult c = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + instance + "' model.dat");
    EXPECT_EQ(c.status, 0) << c.err;
    testsupport::write_file(dir.path() + "/mpsout.dat", "mpsout = 1 ;\n");
    return testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat mpsout.dat");
}

// The model names of the writer's X and F names, from its name tables.
std::unordered_map<std::string, std::string> name_table(const std::string& mpsText) {
    std::unordered_map<std::string, std::string> names;
    std::istringstream in(mpsText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("*   X", 0) != 0 && line.rfind("*   F", 0) != 0) continue;
        const std::size_t dash = line.find("  -  ");
        if (dash == std::string::npos) continue;
        std::string generated = line.substr(4, dash - 4);
        generated.erase(generated.find_last_not_of(' ') + 1);
        std::string model = line.substr(dash + 5);
        model.erase(model.find_last_not_of(' ') + 1);
        names[generated] = model;
    }
    return names;
}

// The element of a model name: "x[NAME]", "genlp.tvk:32[NAME]<1>" -> NAME.
std::string element_of(const std::string& modelName) {
    const std::size_t open = modelName.find('['), close = modelName.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return modelName;
    return modelName.substr(open + 1, close - open - 1);
}

bool near(double a, double b, double scale) {
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 5e-6 * scale + 1e-300;
}
double mag(double a, double b) { return std::max(std::fabs(a), std::fabs(b)); }

// The problem in the writer's file, its rows and columns put back in the
// original order by way of the name tables and the data names.
struct WrittenBack {
    Problem p;
    std::vector<int> colOf;  // written column -> original column
    std::vector<int> rowOf;  // written row -> original row
    bool note = false;       // the header says maximisation was converted
};

WrittenBack read_back(const std::string& mpsPath, const Problem& original) {
    WrittenBack w;
    std::string error;
    EXPECT_TRUE(mpsread::read_mps(mpsPath, w.p, &error)) << error;
    const std::string text = testsupport::read_file(mpsPath);
    w.note = text.find("*   NOTE      CONVERTED maximize to mininize\n") != std::string::npos;
    const auto names = name_table(text);

    std::unordered_map<std::string, int> col, row;
    const std::vector<std::string> cols = mpsread::data_names(original.colNames);
    const std::vector<std::string> rows = mpsread::data_names(original.rowNames);
    for (int j = 0; j < original.cols(); ++j) col[cols[j]] = j;
    for (int r = 0; r < original.rows(); ++r) row[rows[r]] = r;
    for (const std::string& x : w.p.colNames) {
        auto it = names.find(x);
        EXPECT_NE(it, names.end()) << x;
        auto c = it == names.end() ? col.end() : col.find(element_of(it->second));
        EXPECT_NE(c, col.end()) << x;
        w.colOf.push_back(c == col.end() ? -1 : c->second);
    }
    for (const std::string& f : w.p.rowNames) {
        auto it = names.find(f);
        EXPECT_NE(it, names.end()) << f;
        auto r = it == names.end() ? row.end() : row.find(element_of(it->second));
        EXPECT_NE(r, row.end()) << f;
        w.rowOf.push_back(r == row.end() ? -1 : r->second);
    }
    return w;
}

// Every coefficient, bound, range, integer mark and Hessian entry of the
// written problem equals the original (6 significant digits); a
// maximisation comes back negated.
void expect_same_problem(const Problem& o, const WrittenBack& w, const std::string& label) {
    const Problem& p = w.p;
    const double s = o.sense;
    EXPECT_EQ(w.note, o.sense < 0) << label;
    EXPECT_EQ(p.sense, 1) << label;
    ASSERT_EQ(p.cols(), o.cols()) << label;
    // A row without coefficients is a constant row of the model, checked at
    // expansion; it is no function and so not in the file.
    std::vector<char> hasTerms(o.rows(), 0);
    for (const mpsread::Triplet& t : o.A) hasTerms[t.row] = 1;
    int nonEmpty = 0;
    for (char h : hasTerms) nonEmpty += h;
    ASSERT_EQ(p.rows(), nonEmpty) << label;
    std::vector<int> seen(o.rows(), 0);
    for (int r : w.rowOf)
        if (r >= 0) ++seen[r];
    for (int r = 0; r < o.rows(); ++r) EXPECT_EQ(seen[r], hasTerms[r]) << label << " " << o.rowNames[r];
    EXPECT_TRUE(near(s * p.objConstant, o.objConstant, mag(p.objConstant, o.objConstant))) << label;

    for (int j = 0; j < p.cols(); ++j) {
        const int k = w.colOf[j];
        ASSERT_GE(k, 0) << label;
        const std::string& n = o.colNames[k];
        EXPECT_TRUE(near(s * p.cost[j], o.cost[k], mag(p.cost[j], o.cost[k]))) << label << " cost " << n;
        EXPECT_TRUE(near(p.colLower[j], o.colLower[k], mag(p.colLower[j], o.colLower[k]))) << label << " lo " << n;
        EXPECT_TRUE(near(p.colUpper[j], o.colUpper[k], mag(p.colUpper[j], o.colUpper[k]))) << label << " up " << n;
        EXPECT_EQ(p.isInteger[j], o.isInteger[k]) << label << " " << n;
    }
    for (int r = 0; r < p.rows(); ++r) {
        const int k = w.rowOf[r];
        ASSERT_GE(k, 0) << label;
        const std::string& n = o.rowNames[k];
        // A range's upper end is rhs + range: both rounded.
        const double scale = mag(p.rowLower[r], o.rowLower[k]) +
                             (std::isfinite(p.rowLower[r]) && std::isfinite(p.rowUpper[r])
                                  ? std::fabs(p.rowUpper[r] - p.rowLower[r])
                                  : 0.0);
        EXPECT_TRUE(near(p.rowLower[r], o.rowLower[k], scale)) << label << " rlo " << n;
        EXPECT_TRUE(near(p.rowUpper[r], o.rowUpper[k], scale + mag(p.rowUpper[r], o.rowUpper[k])))
            << label << " rup " << n;
        EXPECT_EQ(p.rowType[r] == 'N', o.rowType[k] == 'N') << label << " " << n;
    }

    std::map<std::pair<int, int>, double> a, b;
    for (const mpsread::Triplet& t : o.A) a[{t.row, t.col}] += t.value;
    for (const mpsread::Triplet& t : p.A) b[{w.rowOf[t.row], w.colOf[t.col]}] += t.value;
    EXPECT_EQ(a.size(), b.size()) << label;
    for (const auto& e : a) {
        auto it = b.find(e.first);
        ASSERT_NE(it, b.end()) << label << " A " << o.rowNames[e.first.first] << "," << o.colNames[e.first.second];
        EXPECT_TRUE(near(it->second, e.second, mag(it->second, e.second))) << label;
    }

    std::map<std::pair<int, int>, double> qa, qb;
    for (const mpsread::Triplet& t : o.Q) qa[{t.row, t.col}] += t.value;
    for (const mpsread::Triplet& t : p.Q) {
        int i = w.colOf[t.row], j = w.colOf[t.col];
        if (i > j) std::swap(i, j);
        qb[{i, j}] += s * t.value;
    }
    EXPECT_EQ(qa.size(), qb.size()) << label;
    for (const auto& e : qa) {
        auto it = qb.find(e.first);
        ASSERT_NE(it, qb.end()) << label << " Q";
        EXPECT_TRUE(near(it->second, e.second, mag(it->second, e.second))) << label << " Q";
    }
}

Problem read_original(const std::string& path) {
    Problem p;
    std::string error;
    EXPECT_TRUE(mpsread::read_mps(path, p, &error)) << error;
    return p;
}

TEST(GenlpRoundTrip, WrittenProblemEqualsTheOriginal) {
    const char* const instances[] = {
        "netlib/afiro.mps.gz",    "netlib/sc50a.mps.gz",    "netlib/blend.mps.gz",  "netlib/boeing1.mps.gz",
        "netlib/e226.mps.gz",     "netlib/forplan.mps.gz",  "netlib/standgub.mps.gz", "miplib3/p0033.mps.gz",
        "miplib3/flugpl.mps.gz",  "miplib3/bell5.mps.gz",   "miplib3/lseu.mps.gz",  "qp/qjh_quadobj.mps",
        "qp/2821-qmatrix.mps",    "qp/share2qp.mps",
    };
    for (const char* name : instances) {
        const std::string path = kBench + "/" + name;
        TempDir dir;
        const RunResult r = convert_and_write(dir, path);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
        const Problem o = read_original(path);
        expect_same_problem(o, read_back(dir.path() + "/genlp.mps", o), name);
    }
}

// Rows of one variable with coefficient 1 stay rows, also when every row
// of their kind is one; variables' own bounds stay bounds.
TEST(GenlpRoundTrip, SingleVariableRowsStayRows) {
    TempDir files;
    const std::string path = files.path() + "/single.mps";
    testsupport::write_file(path,
                            "NAME single\nROWS\n N obj\n G g1\n G g2\n L l1\n E e1\n"
                            "COLUMNS\n x obj 1 g1 1\n x l1 1\n y g2 1 l1 1\n z e1 1\n"
                            "RHS\n rhs g1 2 g2 3\n rhs l1 8 e1 4\nBOUNDS\n UP bnd x 5\n LO bnd z 1\nENDATA\n");
    TempDir dir;
    const RunResult r = convert_and_write(dir, path);
    ASSERT_EQ(r.status, 0) << r.out;
    const Problem o = read_original(path);
    const WrittenBack w = read_back(dir.path() + "/genlp.mps", o);
    EXPECT_EQ(w.p.rows(), 4);
    expect_same_problem(o, w, "single");
}

// A matrix denser than the sparse-loop threshold is read by a loop over
// every row and column. Its data given out of order (a row's entries split
// into several runs, columns not in the order of their sets, integer and
// continuous columns interleaved) still yields every coefficient in its
// place, for each kind of row.
TEST(GenlpRoundTrip, DenseMatrixGivenOutOfOrder) {
    TempDir files;
    const std::string path = files.path() + "/dense.mps";
    testsupport::write_file(path,
                            "NAME dense\nROWS\n N obj\n G g1\n L l1\n E e1\n L r1\n N f1\nCOLUMNS\n"
                            " x1 obj 1 g1 2\n x1 l1 3 f1 1\n M1 'MARKER' 'INTORG'\n y1 obj -1 g1 1\n"
                            " y1 e1 4 r1 2\n M2 'MARKER' 'INTEND'\n x2 l1 -1 e1 1\n x2 r1 5\n"
                            " M3 'MARKER' 'INTORG'\n y2 obj 2 l1 1\n y2 f1 3 r1 -2\n M4 'MARKER' 'INTEND'\n"
                            " x3 g1 7 e1 -3\nRHS\n rhs g1 1 l1 10\n rhs e1 2 r1 4\nRANGES\n rng r1 6\n"
                            "BOUNDS\n UP bnd y1 5\n UP bnd y2 3\n UP bnd x3 8\nENDATA\n");
    TempDir dir;
    const RunResult c = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + path + "' model.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    std::string data = testsupport::read_file(dir.path() + "/model.dat");
    const std::size_t a = data.find("A = ");
    ASSERT_NE(a, std::string::npos);
    const std::size_t end = data.find(';', a);
    ASSERT_NE(end, std::string::npos);
    data.replace(a, end + 1 - a,
                 "A = [\"r1\" *] \"y2\" -2 \"x2\" 5 [\"g1\" *] \"x3\" 7 \"x1\" 2 [\"f1\" *] \"y2\" 3\n"
                 "    [\"e1\" *] \"x3\" -3 \"y1\" 4 [\"l1\" *] \"y2\" 1 \"x1\" 3 [\"r1\" *] \"y1\" 2\n"
                 "    [\"g1\" *] \"y1\" 1 [\"e1\" *] \"x2\" 1 [\"l1\" *] \"x2\" -1 [\"f1\" *] \"x1\" 1 ;");
    testsupport::write_file(dir.path() + "/model.dat", data);
    testsupport::write_file(dir.path() + "/mpsout.dat", "mpsout = 1 ;\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat mpsout.dat");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Problem o = read_original(path);
    ASSERT_EQ(o.A.size(), 14u);
    expect_same_problem(o, read_back(dir.path() + "/genlp.mps", o), "dense");
}

// The hand-written data of the QP files given only as LP text, one of them
// a maximisation.
TEST(GenlpRoundTrip, HandWrittenQpData) {
    struct Case {
        const char* data;
        int sense;
        int rows;
        double q11;  // the Hessian's first diagonal entry as written (minimised)
    };
    const Case cases[] = {{"qptestnw", 1, 3, 2.0}, {"qpinfeasible", -1, 1, 1.0}, {"qpunbounded", -1, 0, 1.0}};
    for (const Case& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/mpsout.dat", "mpsout = 1 ;\n");
        const RunResult r = testsupport::run_in(
            dir.path(), std::string(GENLP_BIN) + " '" + kBench + "/qp/" + c.data + ".dat' mpsout.dat");
        ASSERT_EQ(r.status, 0) << c.data << "\n" << r.out;
        Problem p;
        std::string error;
        ASSERT_TRUE(mpsread::read_mps(dir.path() + "/genlp.mps", p, &error)) << error;
        const std::string text = testsupport::read_file(dir.path() + "/genlp.mps");
        EXPECT_EQ(text.find("CONVERTED maximize") != std::string::npos, c.sense < 0) << c.data;
        EXPECT_EQ(p.cols(), 2) << c.data;
        EXPECT_EQ(p.rows(), c.rows) << c.data;
        ASSERT_FALSE(p.Q.empty()) << c.data;
        EXPECT_EQ(p.Q[0].row, p.Q[0].col) << c.data;
        EXPECT_EQ(p.Q[0].value, c.q11) << c.data;
    }
}

std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string f;
        while (std::getline(s, f, '\t')) fields.push_back(f);
        rows.push_back(fields);
    }
    return rows;
}

// Functions (objective counted), variables and linear nonzeros (objective
// coefficients counted) after expansion equal the Netlib table; non-free
// rows, columns and integer columns the MIPLIB table.
TEST(GenlpCounts, ExpandedProblemsHaveTheTablesCounts) {
    for (const char* set : {"netlib", "miplib3"}) {
        const auto table = read_tsv(kBench + "/" + set + "/optima.tsv");
        ASSERT_GT(table.size(), 1u);
        for (std::size_t k = 1; k < table.size(); ++k) {
            const auto& t = table[k];
            TempDir dir;
            const RunResult r = convert_and_write(dir, kBench + "/" + set + "/" + t[0] + ".mps.gz");
            ASSERT_EQ(r.status, 0) << t[0] << "\n" << r.out;
            Problem p;
            std::string error;
            ASSERT_TRUE(mpsread::read_mps(dir.path() + "/genlp.mps", p, &error)) << error;
            // Rows without coefficients are reported constant rows, not
            // functions: the first of an equation by message 214, the
            // others by the count line after it.
            int constantRows = 0;
            for (std::size_t at = r.out.find("<<TALVIK 214>>"); at != std::string::npos;
                 at = r.out.find("<<TALVIK 214>>", at + 1))
                ++constantRows;
            const std::string more = " の他の ";
            for (std::size_t at = r.out.find(more); at != std::string::npos; at = r.out.find(more, at + 1))
                constantRows += std::stoi(r.out.substr(at + more.size()));
            const Problem o = read_original(kBench + "/" + set + "/" + t[0] + ".mps.gz");
            std::vector<char> hasTerms(o.rows(), 0);
            for (const mpsread::Triplet& a : o.A) hasTerms[a.row] = 1;
            int emptyRows = 0;
            for (char h : hasTerms) emptyRows += !h;
            EXPECT_EQ(constantRows, emptyRows) << t[0];
            if (std::string(set) == "netlib") {
                EXPECT_EQ(p.rows() + 1 + constantRows, std::stoi(t[1])) << t[0];
                EXPECT_EQ(p.cols(), std::stoi(t[2])) << t[0];
                EXPECT_EQ(static_cast<std::int64_t>(p.A.size()) + p.costNonzeros(), std::stoll(t[3])) << t[0];
            } else {
                int rows = 0, ints = 0;
                for (char c : p.rowType) rows += c != 'N';
                for (char c : p.isInteger) ints += c;
                EXPECT_EQ(rows + constantRows, std::stoi(t[1])) << t[0];
                EXPECT_EQ(p.cols(), std::stoi(t[2])) << t[0];
                EXPECT_EQ(ints, std::stoi(t[3])) << t[0];
            }
        }
    }
}

TEST(Mps2dat, BadInputIsReportedWithoutOutputFile) {
    struct Case {
        const char* text;
        const char* expected;  // after "mps2dat: <file>:"
    };
    const Case cases[] = {
        {"NAME x\nROWS\n N obj\nSECTION\nENDATA\n", "4: unknown section \"SECTION\""},
        {"NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1.2.3\nENDATA\n", "5: bad number \"1.2.3\""},
        {"NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1\n", "5: missing ENDATA"},
        // Only MPS numbers that a double holds: no inf, hexadecimal or overflow.
        {"NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1e400\nENDATA\n",
         "5: number \"1e400\" outside the range of a double"},
        {"NAME x\nROWS\n N obj\nCOLUMNS\n x obj inf\nENDATA\n", "5: bad number \"inf\""},
        {"NAME x\nROWS\n N obj\nCOLUMNS\n x obj 0x1\nENDATA\n", "5: bad number \"0x1\""},
        {"NAME x\nROWS\n N obj\n L c\nCOLUMNS\n x c 1\nRHS\n R c 1e400\nENDATA\n",
         "8: number \"1e400\" outside the range of a double"},
        {"NAME x\nROWS\n N obj\n L c\nCOLUMNS\n x c 1\nRHS\n R c 1\nRANGES\n R c -1E+999\nENDATA\n",
         "10: number \"-1E+999\" outside the range of a double"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/in.mps", c.text);
        const RunResult r = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " in.mps out.dat");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("mps2dat: in.mps:") + c.expected + "\n");
        EXPECT_EQ(testsupport::list_dir(dir.path()), std::vector<std::string>{"in.mps"}) << c.text;
    }
    TempDir dir;
    const RunResult usage = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " only-one");
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.err.find("Usage: mps2dat IN OUT"), std::string::npos);
}

// Without a parameter file an LP gets the interior-point method, framed by
// its iteration lines, and reaches the optimum.
TEST(Genlp, AutomaticChoiceForAfiroRunsTheInteriorPoint) {
    TempDir dir;
    RunResult c = testsupport::run_in(dir.path(),
                                      std::string(MPS2DAT_BIN) + " '" + kBench + "/netlib/afiro.mps.gz' afiro.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " afiro.dat");
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t begin = r.out.find("<iteration begin>");
    EXPECT_NE(begin, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<iteration end>", begin), std::string::npos) << r.out;
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    const size_t at = sol.find("VALUE_OF_OBJECTIVE ");
    ASSERT_NE(at, std::string::npos) << sol;
    EXPECT_NEAR(std::stod(sol.substr(at + 19)), -464.7531429, 1e-6 * 464.75);
}

// In verbose mode the three phases show in order: preprocessing, the
// calculation routine, the output phase with its residual summary.
TEST(Genlp, VerboseAfiroRunsThroughTheThreePhases) {
    TempDir dir;
    RunResult c = testsupport::run_in(dir.path(),
                                      std::string(MPS2DAT_BIN) + " '" + kBench + "/netlib/afiro.mps.gz' afiro.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: simplex\nout: mode = ver\nend\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " afiro.dat");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t at = 0;
    for (const char* line : {"savdat: number of arrays (niary,ndary) = ", "sclvf: SCALING PROCESS START.",
                             "Original ro:", "KELVO: Preprocess Completed.", "ENTER calculation routine\n",
                             "EXIT  calculation routine\n", "KELVO: allocate work for output.", "nrsvec: ",
                             "VALUE_OF_OBJECTIVE"}) {
        const size_t next = r.out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << r.out;
        at = next;
    }
}

TEST(Genlp, UsageAndUnwritableMpsFile) {
    TempDir dir;
    const RunResult h = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " -h");
    EXPECT_EQ(h.status, 1);
    EXPECT_NE(h.out.find("Usage: "), std::string::npos);
    EXPECT_NE(h.out.find("[-h] [datafiles...]"), std::string::npos);

    // A directory where the file should go: the writer cannot open it.
    ASSERT_EQ(::mkdir((dir.path() + "/genlp.mps").c_str(), 0755), 0);
    testsupport::write_file(dir.path() + "/p.dat", "Col = a ;\nCnt = a ;\nXL = a ;\ncost = [a] 1 ;\nmpsout = 1 ;\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " p.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot open file \"genlp.mps\""), std::string::npos) << r.out;
}

// Text where the model needs a number ends the run at the data file and line
// of the token, whichever way the model reads the data.
TEST(Genlp, TextWhereANumberIsNeededNamesTheDataLine) {
    const std::string lp = "Row = c1 ;\nRL = c1 ;\nCol = x y ;\nCnt = x y ;\nA = [c1 x] 1 [c1 y] 1 ;\n";
    const std::string cost = "cost = [x] -1 [y] -2 ;\n", rup = "rup = [c1] 4 ;\n";
    const struct {
        const char* name;
        std::string data;      // p.dat
        std::string args;      // after the program name
        std::string expected;  // "FILE:LINE: text ..." after the message tag
        std::string place = "";  // the model statement being expanded ("": not checked)
    } cases[] = {
        // The objective's expansion is named at its line of genlp.tvk.
        {"objective cost", lp + rup + "cost = [x] -1\n   [y] abc\n;\n", "p.dat", "p.dat:8: text \"abc\" of the data \"cost\"",
         "genlp.tvk の 26行目 目的関数(2番目の式)\"obj\"の展開中にエラーが起きました．\n"},
        {"quadratic cost", lp + rup + cost + "Qd = [y] abc ;\n", "p.dat", "p.dat:8: text \"abc\" of the data \"Qd\"",
         "genlp.tvk の 26行目 目的関数(2番目の式)\"obj\"の展開中にエラーが起きました．\n"},
        {"row bound", lp + cost + "rup = [c1]\n\"4\" ;\n", "p.dat", "p.dat:8: text \"4\" of the data \"rup\""},
        {"row bound in a dense statement", lp + cost + "rup = {c1} abc ;\n", "p.dat",
         "p.dat:7: text \"abc\" of the data \"rup\""},
        {"objective constant", lp + cost + rup + "objconst = big ;\n", "p.dat",
         "p.dat:8: text \"big\" of the data \"objconst\""},
        {"value the model reads itself", lp + cost + rup + "\nsense = max ;\n", "p.dat",
         "p.dat:9: text \"max\" of the data \"sense\""},
        {"-data text", lp + cost, "p.dat -data 'rup = [c1] 4 ; objconst = zz ;'",
         "-data:1: text \"zz\" of the data \"objconst\""},
        {"CSV value column", lp + rup, "p.dat cost.csv", "cost.csv:3: text \"abc\" of the data \"cost\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/p.dat", c.data);
        testsupport::write_file(dir.path() + "/cost.csv", "j,cost\nx,-1\ny,abc\n");
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("<<TALVIK 377>> " + c.expected + " where a number is needed\n"), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(r.out.find("STATUS"), std::string::npos) << r.out;
        if (!c.place.empty()) {
            EXPECT_NE(r.out.find(c.place), std::string::npos) << r.out;
        }
    }
}

}  // namespace

namespace {

// sense is 1 (minimise) or -1 (maximise); any other value is refused rather
// than read as minimise. min -x - 2y, max x + 2y on x + y <= 4, x, y >= 0:
// both 8 in size at y = 4.
TEST(Genlp, SenseOtherThanOneOrMinusOneIsRefused) {
    const std::string lp = "Row = c1 ; RL = c1 ; Col = x y ; Cnt = x y ; XL = x y ; A = [c1 x] 1 [c1 y] 1 ; rup = [c1] 4 ;";
    const struct {
        std::string data;
        int status;
        std::string out;
        double objective = 0.0;
    } cases[] = {
        {lp + " cost = [x] -1 [y] -2 ; sense = 1 ;", 0, "MINIMIZATION", -8.0},
        {lp + " cost = [x] 1 [y] 2 ; sense = -1 ;", 0, "MAXIMIZATION", 8.0},
        {lp + " cost = [x] -1 [y] -2 ; sense = 2 ;", 1, "genlp: sense = 2: 1 (minimise) or -1 (maximise) expected\n"},
        {lp + " cost = [x] -1 [y] -2 ; sense = -0.5 ;", 1,
         "genlp: sense = -0.5: 1 (minimise) or -1 (maximise) expected\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        TempDir dir;
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " -data '" + c.data + "'");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.out), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("STATUS") == std::string::npos, c.status != 0) << r.out;
        if (c.status == 0) {
            const size_t at = r.out.find("VALUE_OF_OBJECTIVE");
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_NEAR(std::stod(r.out.substr(at + 18)), c.objective, 1e-6) << r.out;
        }
    }
}

}  // namespace
