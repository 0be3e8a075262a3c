// The semidefinite test model gensdp in-process on converted SDPLIB copies
// and the format example: the block structure that preprocessing exports
// (read by a recording method dispatcher through the work store), the
// automatic method choice, and the end of a solve at the dispatcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "ipm/sdp_prep.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "model/sdp_data.h"
#include "model/system.h"
#include "models/system_gensdp.h"
#include "prep/model_bridge.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const std::string kSdplib = std::string(KELVO_TEST_DATA_DIR) + "/bench/sdplib";
const char* const kSrc = "test";

// What the recording dispatcher read after the structure copy.
struct Seen {
    int calls = 0, method = -1, nvar = 0, nfnc = 0, n = 0, nblk = 0, alen = 0, nnzero = 0, atsize = 0;
    std::vector<int> adim, amat, anzero, ahzero;
};
Seen g_seen;

template <class T>
std::vector<T> view(const T* p, int n) {
    return p && n > 0 ? std::vector<T>(p, p + n) : std::vector<T>();
}

void recording_mncal(MemBlock*, MemBlock*, int*) {
    DataPool* pool = DataPool::instance();
    auto I = [&](const char* name) { return *pool->get(name, kSrc, 0)->intValue(); };
    ++g_seen.calls;
    sdpprep_copy_entry();
    g_seen.method = I("method");
    g_seen.nvar = I("nvar");
    g_seen.nfnc = I("nfnc");
    g_seen.n = I("n");
    g_seen.nblk = I("nblk");
    g_seen.alen = I("alen");
    g_seen.nnzero = I("nnzero");
    g_seen.atsize = I("atsize");
    g_seen.adim = view(pool->get("adim", kSrc, 0)->intArray(), g_seen.nblk);
    g_seen.amat = view(pool->get("amat", kSrc, 0)->intArray(), (g_seen.n + 1) * g_seen.nblk + 1);
    g_seen.anzero = view(pool->get("anzero", kSrc, 0)->intArray(), g_seen.nnzero);
    g_seen.ahzero = view(pool->get("ahzero", kSrc, 0)->intArray(), g_seen.nblk + 1);
    // The dump goes into the run's standard output.
    sdpcnf();
    sdpprep_free_values();
}

class GensdpModel : public DriverRun {
protected:
    // Converts the file, then runs the model on it in a fresh directory with
    // the given parameter lines (none: no parameter file); answers stdout.
    std::string run(const std::string& in, const char* prm) {
        GenlpRun how;
        how.prm = prm ? prm : "";
        how.prmFile = prm != nullptr;
        how.mncal = recording_mncal;
        g_seen = Seen();
        return run_model(how, [] { System_gensdp model; },
                         [&in] {
                             const RunResult c =
                                 testsupport::run_in(".", std::string(SDPA2DAT_BIN) + " '" + in + "' model.dat");
                             EXPECT_EQ(c.status, 0) << c.err;
                             read_data_text(testsupport::read_file("model.dat").c_str());
                             return true;
                         });
    }
};

// The blocks' coefficient entries as the data holds them.
struct BlockEntries {
    std::vector<int> var, row, col;
    std::vector<double> val;
    bool operator==(const BlockEntries& o) const {
        return var == o.var && row == o.row && col == o.col && val == o.val;
    }
};
BlockEntries block_entries(const SDPData& d) {
    BlockEntries e;
    const int n = d.getNgelem();
    e.var.resize(n);
    e.row.resize(n);
    e.col.resize(n);
    e.val.resize(n);
    d.getVind(n, e.var.data());
    d.getElems(n, e.row.data(), e.col.data(), e.val.data());
    return e;
}

// What the Hessian call of the model answered on linear blocks.
struct HessianSeen {
    int calls = 0, ne = -1, ir = -1;
    bool entriesKept = false, sweptWithDual = true;
    int entries = 0;
    // The gradient call at another point, and a full evaluation there.
    int gradNe = -1, gradIr = -1;
    bool gradEntriesAsEvaluated = false;
};
HessianSeen g_hess;

// After the preprocessing: the Hessian call with a dual matrix in the work
// store, at the model's point with weights 2 (the preprocessing asked with
// weights 1, so no answer is kept for these).
void hessian_probe_mncal(MemBlock*, MemBlock*, int*) {
    DataPool* pool = DataPool::instance();
    ++g_hess.calls;
    sdpprep_copy_entry();
    System* sys = current_system();
    const SDPData* data = sys->getSDPData();
    if (!data) return;
    const BlockEntries before = block_entries(*data);
    g_hess.entries = static_cast<int>(before.var.size());
    const int atsize = *pool->get("atsize", kSrc, 0)->intValue();
    std::vector<double> zz(static_cast<size_t>(atsize), 1.0);
    pool->addDoubleArray("zz", zz.data(), atsize, kSrc, 0);
    int32_t n = sys->NumVars(), m = sys->NumFuncs(), room = 1000, ne = -1, ir = -1;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m), 2.0), vals(1000);
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = *sys->getVarValue(i);
    std::vector<int32_t> rows(1000), cols(1000);
    hessnl(&n, &m, x.data(), y.data(), &room, &ne, rows.data(), cols.data(), vals.data(), &ir);
    g_hess.ne = ne;
    g_hess.ir = ir;
    g_hess.entriesKept = block_entries(*data) == before;
    // A second-order sweep weighted by Z registers the blocks' extended Hessian.
    g_hess.sweptWithDual = pool->exists("nexh");
    // The gradient call at a moved point: its entries are those a full
    // evaluation there makes.
    for (double& v : x) v += 0.5;
    ne = ir = -1;
    gradnl(&n, x.data(), &room, &ne, rows.data(), cols.data(), vals.data(), &ir);
    g_hess.gradNe = ne;
    g_hess.gradIr = ir;
    const BlockEntries afterGradient = block_entries(*data);
    sys->evalAllFuncs();
    g_hess.gradEntriesAsEvaluated = afterGradient == block_entries(*data);
    pool->remove("zz", kSrc, 0);
    sdpprep_free_values();

}

// One line of the set's optima.tsv: name, m, n.
struct Instance {
    std::string name;
    int m = 0, n = 0;
};
std::vector<Instance> sdplib_copies() {
    std::vector<Instance> out;
    std::ifstream tsv(kSdplib + "/optima.tsv");
    std::string line;
    std::getline(tsv, line);
    while (std::getline(tsv, line)) {
        std::istringstream in(line);
        Instance i;
        in >> i.name >> i.m >> i.n;
        out.push_back(i);
    }
    return out;
}

class GensdpCopies : public GensdpModel, public testing::WithParamInterface<Instance> {};

// Blocks and counts of a copy against optima.tsv: the variables are m, the
// positive blocks' orders and the diagonal rows add up to n; without a
// parameter file the choice is lsdp (18) and the structure is complete.
TEST_P(GensdpCopies, ExpandToTheirCounts) {
    const Instance& c = GetParam();
    const std::string out = run(kSdplib + "/" + c.name + ".dat-s.gz", nullptr);
    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_EQ(g_seen.method, 18);
    EXPECT_EQ(g_seen.nvar, c.m);
    const int order = std::accumulate(g_seen.adim.begin(), g_seen.adim.end(), 0);
    const int diagonalRows = g_seen.nfnc - 1 - g_seen.nblk;
    EXPECT_EQ(order + diagonalRows, c.n);
    ASSERT_FALSE(g_seen.amat.empty());
    EXPECT_EQ(g_seen.amat.back(), g_seen.alen + 1);
    EXPECT_EQ(g_seen.ahzero.back(), g_seen.nnzero + 1);
    int squares = 0;
    for (int d : g_seen.adim) squares += d * d;
    EXPECT_EQ(g_seen.atsize, squares);
}

INSTANTIATE_TEST_SUITE_P(Sdplib, GensdpCopies, testing::ValuesIn(sdplib_copies()),
                         [](const testing::TestParamInfo<Instance>& i) {
                             // Test names take no '-' (gpp124-1).
                             std::string name = i.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The format example with csdp: two blocks of order 2; variable 1 has no
// entry in block 2, so it has an empty slot there and block 2 lists only
// variable 2; the dump shows the elements and entries.
TEST_F(GensdpModel, FormatExampleWithCsdp) {
    const std::string out = run(kSdplib + "/example.dat-s", "meth: csdp\n");
    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_EQ(g_seen.method, 19);
    EXPECT_EQ(g_seen.nblk, 2);
    EXPECT_EQ(g_seen.adim, (std::vector<int>{2, 2}));
    ASSERT_EQ(g_seen.n, 2);
    // Block 1: x1 at (1,1), (2,2); x2 at (2,2); constants at (1,1), (2,2).
    // Block 2: x2 at (1,1), (2,1), (2,2); constants at (1,1), (2,2).
    EXPECT_EQ(g_seen.alen, 10);
    EXPECT_EQ(g_seen.amat, (std::vector<int>{1, 3, 4, 6, 6, 9, 11}));
    EXPECT_EQ(g_seen.anzero, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(g_seen.ahzero, (std::vector<int>{1, 3, 4}));
    EXPECT_NE(out.find("nblk = "), std::string::npos) << out;
    EXPECT_NE(out.find("sdpcnf: GRAD     1    1    1      1.0000000000D+00"), std::string::npos)
        << out;
    EXPECT_NE(out.find("sdpcnf: GRAD     0    2    2     -4.0000000000D+00"), std::string::npos)
        << out;
    EXPECT_NE(out.find("sdpcnf: ELEM     2    1"), std::string::npos) << out;
}

// Linear functions and linear blocks: the model's Hessian call answers no
// element and leaves the blocks' coefficient entries as the first
// derivatives made them, without the second-order sweep (which visited
// every block entry once per variable: three quarters of the set-up on
// gpp500-2). The gradient call at another point keeps the entries an
// evaluation there would make (it skips that evaluation: a tenth of the
// time of control8).
TEST_F(GensdpModel, HessianCallOnLinearBlocksKeepsTheEntries) {
    GenlpRun how;
    how.prmFile = false;
    how.mncal = hessian_probe_mncal;
    g_hess = HessianSeen();
    const std::string in = kSdplib + "/truss1.dat-s.gz";
    const std::string out = run_model(how, [] { System_gensdp model; },
                                      [&in] {
                                          const RunResult c = testsupport::run_in(
                                              ".", std::string(SDPA2DAT_BIN) + " '" + in + "' model.dat");
                                          EXPECT_EQ(c.status, 0) << c.err;
                                          read_data_text(testsupport::read_file("model.dat").c_str());
                                          return true;
                                      });
    ASSERT_EQ(g_hess.calls, 1) << out;
    EXPECT_GT(g_hess.entries, 0);
    EXPECT_EQ(g_hess.ne, 0);
    EXPECT_EQ(g_hess.ir, 0);
    EXPECT_TRUE(g_hess.entriesKept);
    EXPECT_FALSE(g_hess.sweptWithDual);
    EXPECT_EQ(g_hess.gradNe, 0);
    EXPECT_EQ(g_hess.gradIr, 0);
    EXPECT_TRUE(g_hess.gradEntriesAsEvaluated);
}

// The program gensdp on the example: the line-search method runs its
// interior-point iterations on the blocks (the road from the dispatcher to
// the driver and its semidefinite steps), and a run that does not reach the
// optimum ends with status 1, never with a solution reported as optimal.
TEST(GensdpProgram, ExampleRunsTheSemidefiniteIterations) {
    TempDir dir;
    ASSERT_EQ(testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " '" + kSdplib +
                                                  "/example.dat-s' model.dat")
                  .status,
              0);
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
    EXPECT_NE(r.out.find("METHOD                         LINE_SEARCH_IPM_FOR_LINEAR_SDP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<iteration begin>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
    const bool optimal = r.out.find("STATUS                                                OPTIMAL") != std::string::npos;
    EXPECT_EQ(r.status == 0, optimal) << r.out;
}

// Small hand-made problems solved end to end by both linear methods: one
// 1x1 block, a 2x2 block with an off-diagonal constant, a 2x2 block with an
// off-diagonal coefficient, two blocks of different variables.
TEST(GensdpProgram, SmallProblemsReachTheirOptima) {
    struct Case {
        const char* name;
        const char* sdpa;
        double optimum;
    } cases[] = {
        {"x - 1 >= 0", "1 =mdim\n1 =nblocks\n{1}\n1.0\n0 1 1 1 1.0\n1 1 1 1 1.0\n", 1.0},
        {"[[x-1, -1/2], [-1/2, x-1]]", "1 =mdim\n1 =nblocks\n{2}\n1.0\n0 1 1 1 1.0\n0 1 2 2 1.0\n0 1 1 2 0.5\n"
                                       "1 1 1 1 1.0\n1 1 2 2 1.0\n", 1.5},
        {"[[5x-3, 2x], [2x, 6x-4]]", "1 =mdim\n1 =nblocks\n{2}\n20.0\n0 1 1 1 3.0\n0 1 2 2 4.0\n"
                                     "1 1 1 1 5.0\n1 1 1 2 2.0\n1 1 2 2 6.0\n", 20.0},
        {"two blocks", "2 =mdim\n2 =nblocks\n{1,1}\n1.0 1.0\n0 1 1 1 1.0\n0 2 1 1 2.0\n1 1 1 1 1.0\n"
                       "2 2 1 1 1.0\n", 3.0},
    };
    for (const Case& c : cases)
        for (const char* meth : {"lsdp", "csdp"}) {
            TempDir dir;
            std::ofstream(dir.path() + "/p.dat-s") << "\"" << c.name << "\n" << c.sdpa;
            std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << meth << "\nend\n";
            ASSERT_EQ(testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " p.dat-s model.dat").status, 0);
            const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
            EXPECT_EQ(r.status, 0) << c.name << " " << meth << "\n" << r.out;
            const size_t at = r.out.find("VALUE_OF_OBJECTIVE");
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_NEAR(std::stod(r.out.substr(at + 18, r.out.find('\n', at) - at - 18)), c.optimum, 1e-6 * (1.0 + c.optimum))
                << c.name << " " << meth;
        }
}

// A diagonal block of which only the first row has entries (min x with
// x - 1 >= 0, optimum 1 by hand): its other rows reduce to 0 <= 0. The
// first of them gets warning 214, the rest one line with their number, not
// a warning each.
TEST(GensdpProgram, TrivialRowsOfABlockAreCountedInOneLine) {
    const struct {
        int order;
        int more;  // rows in the count line, 0: no such line
    } cases[] = {{2, 0}, {3, 1}, {3000, 2998}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        TempDir dir;
        std::ofstream(dir.path() + "/p.dat-s")
            << "1\n1\n" << -c.order << "\n1.0\n0 1 1 1 1.0\n1 1 1 1 1.0\n";
        ASSERT_EQ(testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " p.dat-s model.dat").status, 0);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::size_t first = r.out.find("<<TALVIK 214>>");
        ASSERT_NE(first, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("<<TALVIK 214>>", first + 1), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[1,2,2]) は以下の式に等価です \"0 <= 0\""), std::string::npos) << r.out;
        const std::string line = " の他の " + std::to_string(c.more) + " 行も定数に等価です (常に満たされる).\n";
        EXPECT_EQ(r.out.find(line) != std::string::npos, c.more > 0) << r.out;
        if (c.more == 0) {
            EXPECT_EQ(r.out.find(" の他の "), std::string::npos) << r.out;
        }
        const std::size_t at = r.out.find("VALUE_OF_OBJECTIVE");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NEAR(std::stod(r.out.substr(at + 18, r.out.find('\n', at) - at - 18)), 1.0, 1e-6);
    }
}

// A range end in gensdp's data that is no number: the run stops with
// message 377 at the data file's line (not the model's), exit 1, no result.
TEST(GensdpProgram, TextAsARangeEndNamesTheDataLine) {
    const std::string head = "Var = 1 ;\nBlk = 1 ;\nbsize = [1] 1 ;\nc = [1] 1 ;\nF = [0 1 1 1] 1 [1 1 1 1] 1 ;\n";
    const std::string tail = "V0 = 0 .. 1 ;\nZ0 = 0 ;\nPB = 1 ;\nPos = [1] 1 1 ;\nVP = [1 1 1] 0 1 ;\n";
    const struct {
        std::string idx;
        const char* expected;
    } cases[] = {
        {"Idx = 1 .. nan ;\n", "model.dat:6: text \"nan\" in a range"},
        {"Idx = 1 ..\n  inf ;\n", "model.dat:7: text \"inf\" in a range"},
        {"Idx = x .. 3 ;\n", "model.dat:6: text \"x\" in a range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idx);
        TempDir dir;
        std::ofstream(dir.path() + "/model.dat") << head << c.idx << tail;
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("<<TALVIK 377>> ") + c.expected + " where a number is needed\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("STATUS"), std::string::npos) << r.out;
    }
}

// A variable of a block fixed by its bounds: min x2 - x1 with [[1, x1],
// [x1, x2 + x3]] positive semidefinite and x3 = 0.25. x2 >= x1^2 - 0.25
// gives the optimum -0.5 at x1 = 0.5, x2 = 0 (by hand). Every semidefinite
// method reaches it. The model folds a fixed variable's entries into the
// block's constant, so no removed variable names an entry and the check of
// the Newton matrix set-up that refuses one is not met.
TEST(GensdpProgram, FixedVariableInABlock) {
    const std::string data =
        "Var = 1 2 3 ;\nXL = 3 ;\nXU = 3 ;\nlo = [3] 0.25 ;\nup = [3] 0.25 ;\nBlk = 1 ;\nbsize = [1] 2 ;\n"
        "c = [1] -1 [2] 1 ;\nF = [0 1 1 1] -1 [1 1 1 2] 1 [2 1 2 2] 1 [3 1 2 2] 1 ;\nIdx = 1 .. 2 ;\n"
        "V0 = 0 .. 3 ;\nZ0 = 0 ;\nPB = 1 ;\nPos = [1] 1 1 1 2 2 2 ;\nVP = [1 1 2] 1 [1 2 2] 2 3 ;\n";
    for (const char* meth : {"lsdp", "csdp", "qnsdp", "trsdp"}) {
        SCOPED_TRACE(meth);
        TempDir dir;
        std::ofstream(dir.path() + "/model.dat") << data;
        std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << meth << "\nout: mode = ver\nend\n";
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("target Variable is removed"), std::string::npos) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/gensdp.sol");
        EXPECT_NE(sol.find("STATUS                                                OPTIMAL"), std::string::npos) << sol;
        const size_t at = sol.find("VALUE_OF_OBJECTIVE");
        ASSERT_NE(at, std::string::npos) << sol;
        EXPECT_NEAR(std::stod(sol.substr(at + 18, sol.find('\n', at) - at - 18)), -0.5, 1e-6);
    }
}

// The value gensdp prints for a converted file under one method.
double solved_value(const std::string& file, const char* meth) {
    TempDir dir;
    std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << meth << "\nend\n";
    EXPECT_EQ(testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " '" + file + "' model.dat").status, 0);
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
    EXPECT_EQ(r.status, 0) << file << " " << meth << "\n" << r.out;
    EXPECT_NE(r.out.find("STATUS                                                OPTIMAL"), std::string::npos) << r.out;
    const size_t at = r.out.find("VALUE_OF_OBJECTIVE");
    if (at == std::string::npos) {
        ADD_FAILURE() << r.out;
        return 0.0;
    }
    return std::stod(r.out.substr(at + 18, r.out.find('\n', at) - at - 18));
}

// Instances whose blocks sum to order 4 or more (the barrier parameter must
// fall with the mean complementarity over the block orders) and instances
// whose variables appear in the blocks in another order than in the objective
// (truss1, control1). Tolerances are relative 1e-6, or half a unit of the
// last digit the table of optima gives.
TEST(GensdpProgram, InstancesReachTheirOptima) {
    struct Case {
        const char* file;
        const char* meth;
        double optimum, tol;
    } cases[] = {
        {"example.dat-s", "csdp", 30.0, 30e-6},
        {"theta1.dat-s.gz", "lsdp", 23.0, 23e-6},
        {"theta1.dat-s.gz", "csdp", 23.0, 23e-6},
        {"mcp100.dat-s.gz", "lsdp", 226.1574, 5e-5},
        {"mcp100.dat-s.gz", "csdp", 226.1574, 5e-5},
        {"truss1.dat-s.gz", "lsdp", -8.999996, 9e-6},
        {"truss1.dat-s.gz", "csdp", -8.999996, 9e-6},
        {"control1.dat-s.gz", "lsdp", 17.78463, 5e-6},
        {"control1.dat-s.gz", "csdp", 17.78463, 5e-6},
        // The quasi-Newton word on linear data (the peer's values): its
        // matrix is the zero Hessian, not a damped approximation of it.
        {"theta1.dat-s.gz", "qnsdp", 23.0, 23e-6},
        {"theta2.dat-s.gz", "qnsdp", 32.879169, 32.9e-6},
        {"control2.dat-s.gz", "qnsdp", 8.3, 8.3e-6},
        {"truss5.dat-s.gz", "qnsdp", -132.63568, 132.7e-6},
        // The terms of A(Z) far above the costs (control problems: three
        // orders): the dual residual is measured against them.
        {"control3.dat-s.gz", "qnsdp", 13.633266, 13.7e-6},
        {"control3.dat-s.gz", "trsdp", 13.633266, 13.7e-6},
        {"control3.dat-s.gz", "csdp", 13.633266, 13.7e-6},
        {"truss7.dat-s.gz", "qnsdp", -900.00140, 900e-6},
        {"gpp124-2.dat-s.gz", "csdp", -46.862295, 46.9e-6},
        // The dense all-ones row of the graph partitions: its dual residual
        // over the costs stays at a third of the barrier parameter, which
        // must still fall until the gap is within its floor (csdp's values,
        // -7.3430762 and -81.868959). On gpp250-2 a parameter lowered past
        // that leaves the blocks unfactorable (at 1e-9): the run ends at a
        // gap within its floor, not refused.
        {"gpp124-1.dat-s.gz", "lsdp", -7.3430763, 7.4e-6},
        {"gpp124-1.dat-s.gz", "qnsdp", -7.3430763, 7.4e-6},
        {"gpp124-1.dat-s.gz", "csdp", -7.3430763, 7.4e-6},
        {"gpp250-2.dat-s.gz", "csdp", -81.868959, 81.9e-6},
        // The quasi-Newton word on truss2: its barrier parameter must not
        // run ahead of the gap, where the steps vanish.
        {"truss2.dat-s.gz", "qnsdp", -123.38036, 123.4e-6},
        // The trust-region word on Lovasz numbers, whose start is far from
        // feasible: its steps must reach the cone boundary, not stall at
        // 1e-4 with the barrier parameter held at one.
        {"theta1.dat-s.gz", "trsdp", 23.0, 23e-6},
        {"theta2.dat-s.gz", "trsdp", 32.879169, 32.9e-6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(solved_value(kSdplib + "/" + c.file, c.meth), c.optimum, c.tol) << c.file << " " << c.meth;
}

// The RESIDUAL line of an OPTIMAL run shows the measure the run stopped
// on, so it lies within the tolerance it was judged by: 1e-8 (1e-7 for the
// line-search word), or the 1e-6 floor of the relative gap where the gap
// stopped falling (x1 fixed at 2 by two rows) or the trial blocks stopped
// factoring (gpp124-1 under qnsdp, at a relative gap of 1.7e-7). On
// control3 the dual residual over the costs alone is 3e-8, three orders
// below its terms.
TEST(GensdpProgram, OptimalRunsPrintTheResidualTheyWereJudgedBy) {
    TempDir dir;
    const std::string fixedRow = dir.path() + "/fixed.dat-s";
    std::ofstream(fixedRow) << "2 =mdim\n2 =nblocks\n{2, -2}\n1 1\n0 1 1 2 -1\n0 2 1 1 2\n0 2 2 2 -2\n"
                               "1 1 2 2 1\n1 2 1 1 1\n1 2 2 2 -1\n2 1 1 1 1\n";
    const struct {
        std::string file;
        const char* meth;
        double tolerance;
    } cases[] = {
        {kSdplib + "/control3.dat-s.gz", "qnsdp", 1e-8}, {kSdplib + "/control3.dat-s.gz", "trsdp", 1e-8},
        {kSdplib + "/control3.dat-s.gz", "csdp", 1e-8},  {kSdplib + "/control3.dat-s.gz", "lsdp", 1e-7},
        {fixedRow, "lsdp", 1e-6},                         {fixedRow, "qnsdp", 1e-8},
        {kSdplib + "/gpp124-1.dat-s.gz", "qnsdp", 1e-6},
    };
    for (const auto& c : cases) {
        TempDir run;
        std::ofstream(run.path() + "/kelvo.prm") << "begin\nmeth: " << c.meth << "\nend\n";
        ASSERT_EQ(testsupport::run_in(run.path(), std::string(SDPA2DAT_BIN) + " '" + c.file + "' model.dat").status,
                  0);
        const RunResult r = testsupport::run_in(run.path(), std::string(GENSDP_BIN) + " model.dat");
        ASSERT_NE(r.out.find("STATUS                                                OPTIMAL"), std::string::npos)
            << c.file << " " << c.meth << "\n" << r.out;
        const size_t at = r.out.find("\nRESIDUAL");
        ASSERT_NE(at, std::string::npos) << r.out;
        const double residual = std::stod(r.out.substr(at + 9, r.out.find('\n', at + 1) - at - 9));
        EXPECT_GE(residual, 0.0) << c.file << " " << c.meth;
        EXPECT_LT(residual, c.tolerance) << c.file << " " << c.meth;
    }
}

// The line-search method with its looser tolerance (1e-7) on the format
// example and on x - 1 >= 0: neither has a bounded variable, so the dynamic
// scaling has no multiplier order to aim at and must leave the objective (and
// with it the gap of the stopping test) unscaled; scaled by the order of the
// first direction (1/600 on the example) the run stopped 1e-4 above 30.
TEST(GensdpProgram, RemainingInstancesReachTheirOptima) {
    struct Case {
        const char* file;
        const char* meth;
        double optimum, tol;
    } cases[] = {
        {"example.dat-s", "lsdp", 30.0, 30e-6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(solved_value(kSdplib + "/" + c.file, c.meth), c.optimum, c.tol) << c.file << " " << c.meth;
    TempDir dir;
    std::ofstream(dir.path() + "/x1.dat-s") << "\"x - 1 >= 0\n1 =mdim\n1 =nblocks\n{1}\n1.0\n0 1 1 1 1.0\n1 1 1 1 1.0\n";
    EXPECT_NEAR(solved_value(dir.path() + "/x1.dat-s", "lsdp"), 1.0, 2e-6);
}

// Runs that cannot end at an optimum: they end with status 1 and a message
// of the calculation table, within the iteration limit, and report no
// optimal solution. An empty message allows any of the table's messages.
TEST(GensdpProgram, FailuresEndWithAMessage) {
    struct Case {
        const char* name;
        const char* file;  // a copy in the data folder, or
        const char* sdpa;  // a hand model
        const char* meth;
        const char* message;
    } cases[] = {
        {"infp1", "infp1.dat-s.gz", nullptr, "lsdp", ""},
        {"infp1", "infp1.dat-s.gz", nullptr, "csdp", ""},
        {"infd1", "infd1.dat-s.gz", nullptr, "lsdp", ""},
        {"infd1", "infd1.dat-s.gz", nullptr, "csdp", ""},
        // [[x, 1], [1, -x]] >= 0 has no solution.
        {"infeasible", nullptr, "1 =mdim\n1 =nblocks\n{2}\n1.0\n0 1 1 2 -1.0\n1 1 1 1 1.0\n1 1 2 2 -1.0\n", "lsdp", ""},
        {"infeasible", nullptr, "1 =mdim\n1 =nblocks\n{2}\n1.0\n0 1 1 2 -1.0\n1 1 1 1 1.0\n1 1 2 2 -1.0\n", "csdp", ""},
        // min -x s.t. [[x, 0], [0, 1]] >= 0 is unbounded.
        {"unbounded", nullptr, "1 =mdim\n1 =nblocks\n{2}\n-1.0\n0 1 2 2 -1.0\n1 1 1 1 1.0\n", "lsdp", ""},
        {"unbounded", nullptr, "1 =mdim\n1 =nblocks\n{2}\n-1.0\n0 1 2 2 -1.0\n1 1 1 1 1.0\n", "csdp", ""},
        // x >= 1 as a diagonal block: a linear row, no matrix.
        {"no matrix", nullptr, "1 =mdim\n1 =nblocks\n{-1}\n1.0\n0 1 1 1 1.0\n1 1 1 1 1.0\n", "csdp",
         "<<KELVO 124>> No SDP constraint is detected."},
        {"example", "example.dat-s", nullptr, "higher",
         "<<KELVO 123>> The SDP constraint cannot be treated by specified algorithm."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string in = kSdplib + "/" + (c.file ? c.file : "");
        if (!c.file) {
            in = dir.path() + "/p.dat-s";
            std::ofstream(in) << "\"" << c.name << "\n" << c.sdpa;
        }
        std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << c.meth << "\nend\n";
        ASSERT_EQ(testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " '" + in + "' model.dat").status, 0);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
        const std::string what = std::string(c.name) + " " + c.meth + "\n" + r.out;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out.find("STATUS                                                OPTIMAL"), std::string::npos) << what;
        const size_t at = r.out.find("ERROR_TYPE");
        ASSERT_NE(at, std::string::npos) << what;
        const std::string message = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(message.find(*c.message ? c.message : "<<KELVO "), std::string::npos) << what;
        const size_t its = r.out.find("ITERATION_COUNT");
        if (its != std::string::npos) {
            EXPECT_LE(std::stoi(r.out.substr(its + 15, r.out.find('\n', its) - its - 15)), 151) << what;
        }
    }
}

// The nonlinear semidefinite methods on min x2 - x1 s.t. [[1, x1^2], [x1^2,
// x2]] >= 0 (the test model nlsdp): optimum -0.75 * 4^(-1/3) at x1 =
// 4^(-1/3). Without a parameter file the choice is the trust-region method
// (an element of degree 2). Its two directions need the blocks' terms of the
// right-hand side and the elements' second derivatives weighted by Z; without
// them it stalled at the iteration limit near -0.12. The same model with its
// index set listed in reverse numbers the variables of the expressions
// otherwise than the solver: second derivatives placed on the wrong
// variable cost trsdp 37 iterations on one order against 11 on the other.
TEST(GensdpProgram, NonlinearBlockReachesItsOptimum) {
    const double optimum = -0.75 * std::cbrt(0.25), x1 = std::cbrt(0.25);
    for (const char* meth : {"", "qnsdp", "trsdp"}) {
        int iterations[2] = {0, 0};
        for (int order = 0; order < 2; ++order) {
            const char* data = order == 0 ? "nlsdp.dat" : "nlsdp_rev.dat";
            TempDir dir;
            if (*meth) std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << meth << "\nend\n";
            const RunResult r = testsupport::run_in(
                dir.path(), std::string(NLPMODELS_BIN) + " nlsdp '" + KELVO_TEST_DATA_DIR + "/nlp/" + data + "'");
            const std::string what = std::string("meth '") + meth + "' " + data + "\n" + r.out;
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_NE(r.out.find(*meth == 'q' ? "BFGS_LINE_SEARCH_IPM_FOR_SDP" : "TRUST_REGION_IPM_FOR_SDP"),
                      std::string::npos)
                << what;
            const size_t at = r.out.find("VALUE_OF_OBJECTIVE");
            ASSERT_NE(at, std::string::npos) << what;
            EXPECT_NEAR(std::stod(r.out.substr(at + 18, r.out.find('\n', at) - at - 18)), optimum, 1e-6) << what;
            const size_t its = r.out.find("ITERATION_COUNT");
            ASSERT_NE(its, std::string::npos) << what;
            iterations[order] = std::stoi(r.out.substr(its + 15, r.out.find('\n', its) - its - 15));
            EXPECT_LE(iterations[order], 20) << what;
            std::ifstream sol(dir.path() + "/nlsdp.sol");
            std::string line;
            double value = 0.0;
            bool seen = false;
            while (std::getline(sol, line))
                if (line.rfind("V# ", 0) == 0 && line.find(" x[1] ") == line.find(' ', 3)) {
                    value = std::stod(line.substr(line.find(" x[1] ") + 6));
                    seen = true;
                }
            ASSERT_TRUE(seen) << what;
            // The stopping test bounds the gap; along the curve x2 = x1^4 the
            // objective is flat at the optimum, so x1 is known to about the
            // square root of the gap.
            EXPECT_NEAR(value, x1, 1e-5) << what;
        }
        EXPECT_LE(std::abs(iterations[0] - iterations[1]), 2) << "meth '" << meth << "'";
    }
}

// The linear methods take the elements as constant coefficients; on a
// block with an element of degree 2 they refuse, instead of reporting the
// optimum of the problem linearised at the start (lsdp gave OPTIMAL at
// -0.0625, csdp an internal error).
TEST(GensdpProgram, LinearMethodsRefuseANonlinearBlock) {
    for (const char* meth : {"lsdp", "csdp"}) {
        TempDir dir;
        std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << meth << "\nend\n";
        const RunResult r = testsupport::run_in(
            dir.path(), std::string(NLPMODELS_BIN) + " nlsdp '" + KELVO_TEST_DATA_DIR + "/nlp/nlsdp.dat'");
        const std::string what = std::string(meth) + "\n" + r.out;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out.find("STATUS                                                OPTIMAL"), std::string::npos)
            << what;
        EXPECT_NE(r.out.find("<<KELVO 123>> The SDP constraint cannot be treated by specified algorithm."),
                  std::string::npos)
            << what;
    }
}

// ---- scale, accuracy and ends of the four method words ----

// One gensdp run on an SDPA file under a method word ("auto": no parameter
// file): exit status, the printed status, objective and message, and the
// variables and message of the result file.
struct SdpRun {
    int status = -1;
    bool optimal = false, solFile = false;
    double objective = std::nan("");
    std::vector<double> x;
    std::string message, solMessage, out, conversionErr;
};

std::string printed(const std::string& text, const char* key) {
    const size_t at = text.find(std::string(key) + " ");
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    std::istringstream in(text.substr(at + std::strlen(key), end - at - std::strlen(key)));
    std::string word, all;
    while (in >> word) all += (all.empty() ? "" : " ") + word;
    return all;
}

SdpRun run_sdpa(const std::string& file, const std::string& meth) {
    TempDir dir;
    if (meth != "auto") std::ofstream(dir.path() + "/kelvo.prm") << "begin\nmeth: " << meth << "\nend\n";
    SdpRun r;
    const RunResult conversion = testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " '" + file + "' model.dat");
    r.conversionErr = conversion.err;
    if (conversion.status != 0) {
        ADD_FAILURE() << "conversion of " << file;
        return r;
    }
    const RunResult run = testsupport::run_in(dir.path(), std::string(GENSDP_BIN) + " model.dat");
    r.status = run.status;
    r.out = run.out;
    r.optimal = printed(run.out, "STATUS") == "OPTIMAL";
    const std::string obj = printed(run.out, "VALUE_OF_OBJECTIVE");
    if (!obj.empty()) r.objective = std::stod(obj);
    r.message = printed(run.out, "ERROR_TYPE");
    std::ifstream sol(dir.path() + "/gensdp.sol");
    r.solFile = sol.good();
    std::string line;
    while (std::getline(sol, line)) {
        if (line.rfind("V# ", 0) == 0) {
            std::istringstream in(line);
            std::string tag, number, name;
            double v = 0.0;
            in >> tag >> number >> name >> v;
            r.x.push_back(v);
        }
        if (line.rfind("ERROR_TYPE", 0) == 0) r.solMessage = printed(line + "\n", "ERROR_TYPE");
    }
    return r;
}

// A run ends OPTIMAL (status 0) with its objective, read in units of
// `whole`, within 1e-6 of `size` of the optimum, or with status 1 and a
// numbered message. Gives back whether it ended OPTIMAL.
bool expect_right_or_numbered(const SdpRun& r, double optimum, double whole, double size, const std::string& what) {
    if (!r.optimal) {
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.message.rfind("<<KELVO ", 0), 0u) << what;
        return false;
    }
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_NEAR(r.objective / whole, optimum, 1e-6 * size) << what;
    return true;
}

// Every method word on the file text: OPTIMAL and right or a numbered end,
// OPTIMAL where solves(word) says it must be.
template <class Solves>
void expect_every_word(const std::string& name, const std::string& text, double optimum, double whole, double size,
                       Solves solves) {
    TempDir dir;
    const std::string file = dir.path() + "/p.dat-s";
    std::ofstream(file) << text;
    for (const char* word : {"auto", "csdp", "qnsdp", "trsdp"}) {
        const SdpRun r = run_sdpa(file, word);
        const std::string what = name + " " + word + "\n" + r.out;
        if (solves(std::string(word))) {
            EXPECT_TRUE(r.optimal) << what;
        }
        expect_right_or_numbered(r, optimum, whole, size, what);
    }
}

// The 2x2 block [[x-1, -1/2], [-1/2, x-1]] (optimum 1.5 at x = 1.5) and
// control1 with every number times a factor: x stays, the optimum follows
// the factor. Every method word ends OPTIMAL with objective / factor to 1e-6
// relative of the optimum (control1: the peer's 17.784627, primal = dual)
// and x that of the 2x2. control1's x is not fixed that finely by an
// objective at 1e-8: the methods' unscaled runs differ by 1.5e-4 in x1, so
// its x is held to 1e-3 of the same word's unscaled run. (The result file
// prints x to 6 digits; the 2x2's objective is x times the factor, which
// holds x to 1e-6.)
TEST(GensdpProgram, AnyScaleOfTheDataGivesTheSameRelativeAccuracy) {
    TempDir dir;
    const char* const words[] = {"auto", "csdp", "qnsdp", "trsdp"};
    struct Problem {
        const char* name;
        double optimum;
        std::vector<double> x;  // empty: against the unscaled run
    } problems[] = {{"2x2", 1.5, {1.5}}, {"control1", 17.784627, {}}};
    for (const Problem& p : problems)
        for (const char* word : words) {
            std::vector<double> unscaledX;
            // Unscaled first: its x is the reference of control1.
            for (double factor : {1.0, 1e-6, 1e-3, 1e3, 1e6}) {
                char tag[32];
                std::snprintf(tag, sizeof tag, "%g", factor);
                const std::string file = dir.path() + "/" + p.name + "_" + tag + ".dat-s";
                if (std::string(word) == "auto") {
                    char scaled[64];
                    std::snprintf(scaled, sizeof scaled, "%.17g", factor);
                    if (std::string(p.name) == "2x2") {
                        std::ofstream(file) << "1 =mdim\n1 =nblocks\n{2}\n" << scaled << "\n0 1 1 1 " << scaled
                                            << "\n0 1 2 2 " << scaled << "\n0 1 1 2 " << 0.5 * factor << "\n1 1 1 1 "
                                            << scaled << "\n1 1 2 2 " << scaled << "\n";
                    } else {
                        ASSERT_EQ(testsupport::run_in(dir.path(),
                                                      "(zcat '" + kSdplib + "/control1.dat-s.gz' | awk -v CONVFMT=%.17g -v s=" +
                                                          scaled +
                                                          " '/^[\"*]/{next} ++n<4{print;next} "
                                                          "n==4{for(i=1;i<=NF;i++)$i*=s} n>4{$5*=s} 1' > '" +
                                                          file + "')")
                                      .status,
                                  0);
                    }
                }
                const SdpRun r = run_sdpa(file, word);
                const std::string what = std::string(p.name) + " x " + tag + " " + word + "\n" + r.out;
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_TRUE(r.optimal) << what;
                EXPECT_NEAR(r.objective / factor, p.optimum, 1e-6 * p.optimum) << what;
                if (factor == 1.0) unscaledX = r.x;
                const std::vector<double>& want = p.x.empty() ? unscaledX : p.x;
                const double tol = p.x.empty() ? 1e-3 : 1e-6;
                ASSERT_EQ(r.x.size(), want.size()) << what;
                for (size_t j = 0; j < want.size(); ++j)
                    EXPECT_NEAR(r.x[j], want[j], tol * std::max(1.0, std::fabs(want[j]))) << what << " x" << j + 1;
            }
        }
}

// Data of order 1e6 (csdp: 1.8329690e+06): solved by every word at x =
// (-1.55355, -0.015645), as the same data without the e6; before, the
// penalty limit called it infeasible. The penalty limit of a semidefinite
// run is never infeasibility.
TEST(GensdpProgram, LargeDataAreSolvedNotCalledInfeasible) {
    TempDir dir;
    const std::string file = dir.path() + "/big.dat-s";
    std::ofstream(file) << "2 =mdim\n2 =nblocks\n{-1, 2}\n-1.2e6 2e6\n0 1 1 1 -1.1e6\n0 2 1 1 1e6\n0 2 1 2 -2.2e6\n"
                           "0 2 2 2 -4.8e6\n1 1 1 1 0.7e6\n1 2 1 1 -1.3e6\n2 1 1 1 0.8e6\n2 2 1 1 0.7e6\n"
                           "2 2 2 2 0.1e6\n";
    for (const char* word : {"auto", "lsdp", "csdp", "qnsdp", "trsdp"}) {
        const SdpRun r = run_sdpa(file, word);
        const std::string what = std::string(word) + "\n" + r.out;
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_TRUE(r.optimal) << what;
        EXPECT_NEAR(r.objective, 1.8329690e6, 1.832969e6 * 1e-6) << what;
        ASSERT_EQ(r.x.size(), 2u) << what;
        EXPECT_NEAR(r.x[0], -1.55355, 1e-5) << what;
        EXPECT_NEAR(r.x[1], -0.015645, 1e-5) << what;
        EXPECT_EQ(r.out.find("<<KELVO 11>>"), std::string::npos) << what;
    }
}

// OPTIMAL only within 1e-6 of the peers: arch8 7.0569800 (csdp, primal =
// dual), hinf2 10.9670565 .. 10.9670642 (sdpa two ways; 10.9670634 the
// default's primal), hinf1 2.0326165 (sdpa, primal = dual) .. 2.0326596
// (csdp's primal; its dual 2.0326297). The line-search method stopped on
// vg = 8.8e-8 < 1e-7 over gnom 335 on arch8 (7.056987567) and on hinf2 at
// 10.96715338; on hinf1 both linear methods stopped at gaps of 2e-5 to 5e-5
// of the objective (2.03263726, 2.0326248). Any other end is a numbered
// message.
TEST(GensdpProgram, OptimalOnlyWithinTheToleranceOfThePeers) {
    struct Case {
        const char* file;
        double lo, hi;
    } cases[] = {{"arch8.dat-s.gz", 7.0569800, 7.0569800},
                 {"hinf2.dat-s.gz", 10.9670565, 10.9670642},
                 {"hinf1.dat-s.gz", 2.0326165, 2.0326596}};
    for (const Case& c : cases)
        for (const char* word : {"auto", "lsdp", "csdp"}) {
            const SdpRun r = run_sdpa(kSdplib + "/" + c.file, word);
            const std::string what = std::string(c.file) + " " + word + "\n" + r.out;
            EXPECT_EQ(r.optimal, r.status == 0) << what;
            if (r.optimal) {
                EXPECT_GE(r.objective, c.lo - 1e-6 * c.lo) << what;
                EXPECT_LE(r.objective, c.hi + 1e-6 * c.hi) << what;
            } else {
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_EQ(r.message.rfind("<<KELVO ", 0), 0u) << what;
            }
        }
    // arch8 is solved by the automatic choice.
    const SdpRun r = run_sdpa(kSdplib + "/arch8.dat-s.gz", "auto");
    EXPECT_TRUE(r.optimal) << r.out;
}

// Runs that cannot reach an optimum end with a numbered message and write
// their result file. The second block of the first is the constant -I: the
// step vanished from iteration 4 while the direction grew, and at iteration
// 120 the eigenvalue routine overflowed (TALVIK 233, no result file). The
// second, min x1 s.t. [[x1, 1], [1, x2]] >= 0, has the infimum 0 that no
// point attains: qnsdp called 1.0137e-5 at x2 = 98738 optimal, its dual
// residual times x2 the 1e-5 left.
TEST(GensdpProgram, StalledAndUnattainedRunsEndWithAMessageAndAResultFile) {
    TempDir dir;
    const std::string infeasible = dir.path() + "/minus_identity.dat-s";
    std::ofstream(infeasible) << "1 =mdim\n2 =nblocks\n{2, 2}\n1.0\n0 1 1 1 1.0\n0 1 2 2 1.0\n0 1 1 2 0.5\n"
                                 "0 2 1 1 1.0\n0 2 2 2 1.0\n1 1 1 1 1.0\n1 1 2 2 1.0\n";
    const std::string infimum = dir.path() + "/infimum.dat-s";
    std::ofstream(infimum) << "2 =mdim\n1 =nblocks\n{2}\n1.0 0.0\n0 1 1 2 -1.0\n1 1 1 1 1.0\n2 1 2 2 1.0\n";
    for (const char* word : {"auto", "lsdp", "csdp", "qnsdp", "trsdp"}) {
        const SdpRun r = run_sdpa(infeasible, word);
        const std::string what = std::string("-I block ") + word + "\n" + r.out;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_FALSE(r.optimal) << what;
        EXPECT_EQ(r.out.find("<<TALVIK 233>>"), std::string::npos) << what;  // the floating-point abort
        EXPECT_TRUE(r.solFile) << what;
        EXPECT_EQ(r.solMessage.rfind("<<KELVO ", 0), 0u) << what;
        EXPECT_EQ(r.solMessage, r.message) << what;
        const SdpRun u = run_sdpa(infimum, word);
        const std::string uwhat = std::string("infimum ") + word + "\n" + u.out;
        if (u.optimal) {
            EXPECT_LE(std::fabs(u.objective), 1e-6) << uwhat;
        } else {
            EXPECT_EQ(u.status, 1) << uwhat;
            EXPECT_EQ(u.message.rfind("<<KELVO ", 0), 0u) << uwhat;
            EXPECT_TRUE(u.solFile) << uwhat;
        }
    }
}


// ---- data in other units: whole, objective, per block and row, per variable ----

// An SDPA problem as numbers: c, and the entries (matrix, block, row,
// column, value); blocks with a negative size are diagonal.
struct Sdpa {
    int m = 0;
    std::vector<int> sizes;
    std::vector<double> c;
    struct Entry {
        int mat, blk, row, col;
        double v;
    };
    std::vector<Entry> entries;
};

Sdpa parse_sdpa(const std::string& text) {
    std::istringstream in(text);
    std::string line, numbers;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '"' && line[0] != '*') numbers += line + "\n";
    for (char& ch : numbers)
        if (ch == '{' || ch == '}' || ch == ',' || ch == '(' || ch == ')' || ch == '=') ch = ' ';
    // "=mdim" and "=nblocks" leave words after the counts.
    std::istringstream num(numbers);
    Sdpa p;
    int nblk = 0;
    std::string word;
    num >> p.m;
    std::getline(num, line);
    num >> nblk;
    std::getline(num, line);
    p.sizes.resize(nblk);
    for (int& b : p.sizes) num >> b;
    p.c.resize(p.m);
    for (double& v : p.c) num >> v;
    Sdpa::Entry e{};
    while (num >> e.mat >> e.blk >> e.row >> e.col >> e.v) p.entries.push_back(e);
    return p;
}

// The problem in other units: the objective times `objective`, the entries
// of block b (of a diagonal block: of its row r) times block(b, r), c_i
// and every entry of F_i times column(i). Optimum times objective, x_i
// divided by column(i).
template <class Block, class Column>
std::string scaled_sdpa(const Sdpa& p, double objective, Block block, Column column) {
    std::ostringstream out;
    out.precision(17);
    out << p.m << " =mdim\n" << p.sizes.size() << " =nblocks\n{";
    for (size_t b = 0; b < p.sizes.size(); ++b) out << (b ? ", " : "") << p.sizes[b];
    out << "}\n";
    for (int i = 0; i < p.m; ++i) out << (i ? " " : "") << p.c[i] * objective * column(i + 1);
    out << "\n";
    for (const Sdpa::Entry& e : p.entries)
        out << e.mat << " " << e.blk << " " << e.row << " " << e.col << " "
            << e.v * objective * block(e.blk, e.row) * (e.mat > 0 ? column(e.mat) : 1.0) << "\n";
    return out.str();
}

// Factors 10^-6 .. 10^6 (a fixed pattern, seeded per case).
double pattern_factor(int k, int seed) { return std::pow(10.0, ((k * 7 + seed * 5) % 13) - 6); }

// The text of a gzip'ed SDPA file of the test set.
std::string gunzipped(const std::string& file) {
    const RunResult r = testsupport::run_in(".", "zcat '" + file + "'");
    EXPECT_EQ(r.status, 0) << file;
    return r.out;
}

// The same problem in other units: written whole, objective alone, each
// block and each row of a diagonal block by its own factor, and each
// variable by its own factor (factors 10^-6 .. 10^6, different within a
// file), under the four method words. A run ends OPTIMAL with objective /
// factor within 1e-6 max(1, |optimum|) of the optimum and x (mapped back)
// that of the optimum, or with a numbered message; the automatic choice
// ends OPTIMAL on the whole and objective-alone files. The problems: a
// diagonal block of 3-digit data times 1e-6 (every block 1x1: an LP,
// -7.006197773e-06 at (1.35281, -1.22015), exact); the 2x2 block [[x-1,
// -1/2], [-1/2, x-1]] (1.5 at x = 1.5 by hand); a 2x2 and a diagonal block
// (x1 >= 1.5, x2 >= 2 by hand: 3.5); two matrix blocks and a diagonal block
// (x1 x2 >= 1 and x2 >= 1, the diagonal row active: 3 at (1, 1) by hand);
// control1 (the peer's 17.784627) and truss1 (-9, the peer's -8.9999963),
// whose x the objective does not fix finely and is not checked. The 2x2
// with x in millionths ended OPTIMAL at 1.5005 under every word.
TEST(GensdpProgram, DataInOtherUnitsEndOptimalOnlyAtTheirOptimum) {
    struct Problem {
        const char* name;
        std::string text;
        double optimum;
        std::vector<double> x;
    };
    const std::vector<Problem> problems = {
        {"diagonal 1e-6",
         "2 =mdim\n2 =nblocks\n{1, -2}\n-3.79e-6 1.54e-6\n0 1 1 1 -2.09e-6\n0 2 1 1 -1.25e-6\n0 2 2 2 -2.80e-6\n"
         "1 1 1 1 -1.066e-6\n1 2 1 1 -0.924e-6\n2 1 1 1 0.531e-6\n2 2 2 2 0.11e-6\n",
         -7.006197773e-06, {1.35281, -1.22015}},
        {"2x2", "1 =mdim\n1 =nblocks\n{2}\n1\n0 1 1 1 1\n0 1 2 2 1\n0 1 1 2 0.5\n1 1 1 1 1\n1 1 2 2 1\n", 1.5, {1.5}},
        {"2x2 and diagonal",
         "2 =mdim\n2 =nblocks\n{2, -2}\n1 1\n0 1 1 1 1\n0 1 2 2 1\n0 1 1 2 0.5\n0 2 1 1 2\n0 2 2 2 3\n1 1 1 1 1\n"
         "1 1 2 2 1\n1 2 2 2 1\n2 2 1 1 1\n2 2 2 2 1\n",
         3.5, {1.5, 2.0}},
        {"two blocks and diagonal",
         "2 =mdim\n3 =nblocks\n{2, 2, -2}\n1 2\n0 1 1 2 -1\n0 2 1 1 -2\n0 2 2 2 -1\n0 2 1 2 -0.3\n0 3 1 1 0.2\n"
         "0 3 2 2 1\n1 1 1 1 1\n1 2 1 1 -1\n1 2 2 2 1\n1 3 1 1 1\n2 1 2 2 1\n2 2 1 1 1\n2 3 2 2 1\n",
         3.0, {1.0, 1.0}},
        {"control1", gunzipped(kSdplib + "/control1.dat-s.gz"), 17.784627, {}},
        {"truss1", gunzipped(kSdplib + "/truss1.dat-s.gz"), -9.0, {}},
    };
    enum Units { kWhole, kObjective, kBlocks, kVariables };
    const char* const unitsName[] = {"whole", "objective", "blocks and rows", "variables"};
    TempDir dir;
    int seed = 0;
    for (const Problem& p : problems) {
        const Sdpa data = parse_sdpa(p.text);
        ASSERT_FALSE(data.entries.empty()) << p.name;
        for (const Units units : {kWhole, kObjective, kBlocks, kVariables}) {
            ++seed;
            const int s = seed;
            const double f = units == kWhole || units == kObjective ? pattern_factor(seed, seed) : 1.0;
            auto column = [&](int i) { return units == kVariables ? pattern_factor(i, s + 6) : 1.0; };
            auto block = [&](int b, int r) { return units == kBlocks ? pattern_factor(3 * b + r, s) : 1.0; };
            const std::string file = dir.path() + "/" + std::to_string(seed) + ".dat-s";
            Sdpa scaled = data;
            if (units == kObjective)
                for (double& v : scaled.c) v *= f;
            // A matrix block takes one factor, a diagonal block one per row.
            auto blockOf = [&](int b, int r) { return data.sizes[b - 1] < 0 ? block(b, r) : block(b, 0); };
            std::ofstream(file) << scaled_sdpa(scaled, units == kWhole ? f : 1.0, blockOf, column);
            for (const char* word : {"auto", "csdp", "qnsdp", "trsdp"}) {
                const SdpRun r = run_sdpa(file, word);
                const std::string what = std::string(p.name) + " " + unitsName[units] + " (seed " +
                                         std::to_string(s) + ", factor " + std::to_string(f) + ") " + word + "\n" +
                                         r.out;
                if (std::string(word) == "auto" && (units == kWhole || units == kObjective)) {
                    EXPECT_TRUE(r.optimal) << what;
                }
                if (!expect_right_or_numbered(r, p.optimum, f, std::max(1.0, std::fabs(p.optimum)), what)) continue;
                if (p.x.empty()) continue;
                ASSERT_EQ(r.x.size(), p.x.size()) << what;
                // The result file holds 6 digits; x_i in the file is x_i / its factor.
                for (size_t j = 0; j < p.x.size(); ++j)
                    EXPECT_NEAR(r.x[j] * column(static_cast<int>(j) + 1), p.x[j], 1e-5 * std::fabs(p.x[j]))
                        << what << " x" << j + 1;
            }
        }
    }
    // The 2x2 and diagonal block as it is under the trust-region method.
    std::ofstream(dir.path() + "/plain.dat-s") << problems[2].text;
    const SdpRun r = run_sdpa(dir.path() + "/plain.dat-s", "trsdp");
    EXPECT_TRUE(r.optimal) << r.out;
    EXPECT_NEAR(r.objective, 3.5, 3.5e-6) << r.out;
}

// The stopping test measures the gap against the objective itself, with a
// floor only for an objective near zero. A random file (two matrix blocks
// and a diagonal block, every block, diagonal row and variable in its own
// units, the whole times 7.9286e-5; the peer's optimum of the file as
// first written 1.4667337, primal = dual) ended OPTIMAL 1.4e-6 off: its
// objective is a third of its terms, and the gap was measured against
// those. An optimum of zero at x = 0 (min x with x >= 0) and one of
// cancelling terms (min x2 - x1 with x2 >= x1, 1 <= x1 <= 2), written
// whole in units 1e-6..1e6, end OPTIMAL within 1e-6 of zero in their own
// units; measured against the objective's terms alone they never ended.
TEST(GensdpProgram, GapIsMeasuredAgainstTheObjective) {
    const std::string file = std::string(KELVO_TEST_DATA_DIR) + "/sdp/random_other_units.dat-s";
    const double factor = 7.928643920955327e-05;  // the file's whole factor, as written
    TempDir dir;
    for (const char* word : {"auto", "csdp", "qnsdp", "trsdp"}) {
        const SdpRun r = run_sdpa(file, word);
        const std::string what = std::string("random file ") + word + "\n" + r.out;
        if (!r.optimal) {
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.message.rfind("<<KELVO ", 0), 0u) << what;
        } else {
            EXPECT_NEAR(r.objective / factor, 1.4667337, 1e-6 * 1.4667337) << what;
        }
        if (std::string(word) == "auto") {
            EXPECT_TRUE(r.optimal) << what;
        }
    }
    for (double f : {1e-6, 1.0, 1e6}) {
        std::ostringstream zero, cancel;
        zero.precision(17), cancel.precision(17);
        zero << "1 =mdim\n1 =nblocks\n{1}\n" << f << "\n1 1 1 1 " << f << "\n";
        cancel << "2 =mdim\n2 =nblocks\n{1, -2}\n" << -f << " " << f << "\n0 2 1 1 " << f << "\n0 2 2 2 "
               << -2 * f << "\n1 1 1 1 " << -f << "\n1 2 1 1 " << f << "\n1 2 2 2 " << -f << "\n2 1 1 1 " << f
               << "\n";
        for (const auto& [name, text] : {std::pair<std::string, std::string>{"zero at x = 0", zero.str()},
                                          std::pair<std::string, std::string>{"cancelling terms", cancel.str()}}) {
            const std::string path = dir.path() + "/p.dat-s";
            std::ofstream(path) << text;
            for (const char* word : {"auto", "csdp", "qnsdp", "trsdp"}) {
                const SdpRun r = run_sdpa(path, word);
                const std::string what = name + " x " + std::to_string(f) + " " + word + "\n" + r.out;
                EXPECT_TRUE(r.optimal) << what;
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_LE(std::fabs(r.objective / f), 1e-6) << what;
            }
        }
    }
}

// Random files (two matrix blocks and a diagonal block) written with every
// block, diagonal row and variable in its own units 10^U(-6,6) and the
// whole times a factor: their variables in units 2^5..2^19 apart, kept in
// their mean unit, and blocks kept within 2^8 of one as written, left the
// methods without a step from the start (the first file refused by qnsdp
// and trsdp, the second by all but qnsdp, the third by every word). Every
// word solves the first two at the peer's optimum of the files as first
// written; the third the automatic choice solves, and any word ends there
// OPTIMAL only at that optimum. Two more files (mean_unit) had their
// variables within 2^7 of one another, around a mean unit of 2^-15 and
// 2^11, and a part 2^10.3 from the objective's factor: kept in that mean
// unit, they were refused after 151 iterations by every word but qnsdp.
// A last one (one_unit) has its variables in one unit 2^-13 (each within
// 2^0.94 of it) and a part 2^22.8 from the objective's factor and
// from one: kept in that unit, every word ended with a message (diverged
// or at the iteration limit). Two more (shared_unit: every variable in
// units of 1e6; rows_units: a diagonal block of 5 rows, each row, block and
// variable in its own units) stalled at a gap some 1e-8 of the objective:
// the barrier parameter went on falling tenfold an iteration, far below
// the gap, the steps shrank to none, and every word but qnsdp ended at the
// iteration limit. Two more had their variables in one shared unit while
// the parts lay about as far from one as that unit: shared_unit_10 (every
// variable in units of 1e4, parts 2^2.5 from one) and rows_units_17 (a
// diagonal block of 5 rows, variables within 2^0.93 of a unit 2^-19, a
// part 2^12.9 from its rule). Kept in that unit, the first took no step
// for 16 iterations and the second was refused by every word; balanced
// whole, the first ends with steps of some 0.08 as the gap closes (once
// at the iteration limit).
TEST(GensdpProgram, PartsAndVariablesInOtherUnitsAreSolved) {
    struct Case {
        const char* file;
        double whole, optimum;  // the whole factor as written; the peer's optimum
        bool everyWord;
    } cases[] = {{"random_parts_units_1.dat-s", 0.002584117229819911, -24.123585, true},
                 {"random_parts_units_24.dat-s", 7.946680579606329, -8.010181, true},
                 {"random_parts_units_18.dat-s", 36982.57256176298, -9.9323967, false},
                 {"random_mean_unit_2.dat-s", 3.9015679651603894, -26.035044, true},
                 {"random_mean_unit_24.dat-s", 3961.110974805171, -18.943523, true},
                 {"random_one_unit_16.dat-s", 261.93663897555916, -4.6254853, true},
                 {"random_shared_unit_27.dat-s", 1.0, -8.0585190, true},
                 {"random_rows_units_8.dat-s", 1.0, -11.920515, true},
                 {"random_shared_unit_10.dat-s", 1.0, -10.460930, true},
                 {"random_rows_units_17.dat-s", 0.007200863001671038, -4.6739382, true}};
    for (const Case& c : cases)
        for (const char* word : {"auto", "csdp", "qnsdp", "trsdp"}) {
            const SdpRun r = run_sdpa(std::string(KELVO_TEST_DATA_DIR) + "/sdp/" + c.file, word);
            const std::string what = std::string(c.file) + " " + word + "\n" + r.out;
            if (c.everyWord || std::string(word) == "auto") {
                EXPECT_TRUE(r.optimal) << what;
            }
            if (!expect_right_or_numbered(r, c.optimum, c.whole, std::fabs(c.optimum), what)) continue;
        }
}

// Blocks in other units are solved, not refused: theta1 with every block
// entry times 1e4 and times 1e-4 (the objective as it is; the peer 23) and
// truss1 with its blocks times 1e5, 1e-5, 1e5, 1e-5, 1e5, 1e-5, 1 (the
// peer -8.9999963, the optimum -9), under the automatic choice.
TEST(GensdpProgram, BlocksInOtherUnitsReachThePeerValues) {
    struct Case {
        const char* name;
        std::vector<double> factors;  // per block; one for all when alone
        double optimum;
    } cases[] = {{"theta1", {1e4}, 23.0}, {"theta1", {1e-4}, 23.0},
                 {"truss1", {1e5, 1e-5, 1e5, 1e-5, 1e5, 1e-5, 1}, -9.0}};
    TempDir dir;
    int k = 0;
    for (const Case& c : cases) {
        const Sdpa data = parse_sdpa(gunzipped(kSdplib + "/" + c.name + ".dat-s.gz"));
        ASSERT_FALSE(data.entries.empty()) << c.name;
        auto block = [&](int b, int) { return c.factors.size() == 1 ? c.factors[0] : c.factors[b - 1]; };
        const std::string file = dir.path() + "/" + std::to_string(++k) + ".dat-s";
        std::ofstream(file) << scaled_sdpa(data, 1.0, block, [](int) { return 1.0; });
        const SdpRun r = run_sdpa(file, "auto");
        const std::string what = std::string(c.name) + " x " + std::to_string(c.factors[0]) + "\n" + r.out;
        EXPECT_TRUE(r.optimal) << what;
        EXPECT_NEAR(r.objective, c.optimum, 1e-6 * std::fabs(c.optimum)) << what;
    }
}

// Entries below the machine epsilon and variables in one shared unit far
// from one, under the four method words: OPTIMAL only within 1e-6 of the
// optimum (relative), and where marked under every word. The problems:
// a diagonal block x1 + x2 >= 1e6 written a x1 + a x2 >= 1e-10 (1e-10 / a
// exact; an LP, which the semidefinite words may refuse); a random file of
// a 2x2 and two diagonal blocks, whole, rows and variables in their own
// units, whose x3 terms on a row are 9.4e-17 x3 at x3 = -2.2e5 (the peer
// 7.8762251e-05 with its factors divided out, tight tolerances); a random
// 2x2 and diagonal block in millionths (the peer 1.8057840 on the file
// times 1e6); [[x-1, -1/2], [-1/2, x-1]] (1.5 by hand) and [[x1, 1], [1,
// x2]] with x1 + x2 (2 by hand), and truss1, truss5 and control1 (the
// peer's -8.9999963, -132.63568 and 17.784627), each with c and every F_i
// times one shared unit s; arch0 and arch8 with every variable times 1e-6
// and 1e4 (the peer's 0.56651726 / 0.56651727 and 7.0569800 on those
// copies), whose bound rows x >= 1e-6 put the variables' balanced unit far
// below the size the block gives them; these the quasi-Newton word solves
// too, and the trust-region word (its first-order stages once broke the
// dual equations near the end: arch0's at a point already solved, arch8's
// just before). Such files once ended OPTIMAL 0.6% off, or were refused
// after 151 iterations.
TEST(GensdpProgram, TinyEntriesAndOneSharedUnitAreSolved) {
    struct Case {
        std::string name, text;
        double optimum;
        bool everyWord;
        bool qnsdpToo = false;
        bool trsdpToo = false;
    };
    std::vector<Case> cases;
    for (const char* a : {"1e-16", "2e-16", "5e-16"})
        cases.push_back({std::string("tiny entries ") + a,
                         std::string("2 =mdim\n1 =nblocks\n{-3}\n1 1\n0 1 1 1 1e-10\n1 1 1 1 ") + a + "\n2 1 1 1 " +
                             a + "\n1 1 2 2 1\n2 1 3 3 1\n",
                         1e-10 / std::stod(a), false});
    cases.push_back({"random, parts and variables in their units",
                     "3 =mdim\n3 =nblocks\n{2, -2, -4}\n0.00505 -3.98 -1.54e-10\n0 1 1 1 8.61e-06\n0 1 1 2 -7.15e-06\n"
                     "0 1 2 2 4.55e-06\n0 2 1 1 7.57e-07\n0 2 2 2 4.96e-07\n0 3 1 1 0.0149\n0 3 2 2 -3.47e-12\n"
                     "0 3 3 3 -1.22e-11\n0 3 4 4 -6.92e-06\n1 1 1 2 -0.00183\n1 1 2 2 0.00113\n1 2 1 1 1.06e-05\n"
                     "1 2 2 2 -7.81e-05\n1 3 1 1 1.57\n1 3 2 2 2.2e-09\n1 3 3 3 8.85e-10\n2 1 1 2 -0.58\n"
                     "2 2 1 1 -0.0389\n2 2 2 2 -0.072\n2 3 1 1 -566\n2 3 2 2 -8.28e-07\n2 3 3 3 -2.37e-07\n"
                     "2 3 4 4 0.0388\n3 1 1 1 -6.31e-11\n3 1 1 2 3.16e-12\n3 1 2 2 -1.34e-12\n3 2 1 1 -2.52e-12\n"
                     "3 2 2 2 -3.22e-12\n3 3 1 1 -1.58e-08\n3 3 2 2 9.4e-17\n3 3 3 3 7.5e-17\n3 3 4 4 2.78e-11\n",
                     7.8762251e-05, true});
    cases.push_back({"random in millionths",
                     "2 =mdim\n2 =nblocks\n{-3, 2}\n8.421e-07 5.094e-06\n0 1 1 1 0.6702\n0 1 2 2 0.202\n"
                     "0 1 3 3 -0.3366\n0 2 1 1 -2.955\n0 2 1 2 -0.4361\n0 2 2 2 0.2446\n1 1 2 2 1.425e-06\n"
                     "1 2 1 1 -1.246e-06\n1 2 1 2 -0.4422e-06\n2 1 1 1 2.492e-06\n2 1 2 2 -1.991e-06\n"
                     "2 1 3 3 1.087e-06\n2 2 1 1 0.8365e-06\n2 2 1 2 1.351e-06\n2 2 2 2 1.806e-06\n",
                     1.8057840, true});
    struct Shared {
        const char* name;
        std::string text;
        double optimum;
        bool everyWord;
    };
    const Shared shared[] = {
        {"2x2", "1 =mdim\n1 =nblocks\n{2}\n1\n0 1 1 1 1\n0 1 2 2 1\n0 1 1 2 0.5\n1 1 1 1 1\n1 1 2 2 1\n", 1.5, true},
        {"[[x1, 1], [1, x2]]", "2 =mdim\n1 =nblocks\n{2}\n1 1\n0 1 1 2 -1\n1 1 1 1 1\n2 1 2 2 1\n", 2.0, true},
        {"truss1", gunzipped(kSdplib + "/truss1.dat-s.gz"), -8.9999963, true},
        {"truss5", gunzipped(kSdplib + "/truss5.dat-s.gz"), -132.63568, true},
        {"control1", gunzipped(kSdplib + "/control1.dat-s.gz"), 17.784627, false},
    };
    for (const Shared& sh : shared) {
        const Sdpa data = parse_sdpa(sh.text);
        for (double unit : {1e-6, 1e-4, 1e4, 1e6})
            cases.push_back({std::string(sh.name) + " in units " + std::to_string(unit),
                             scaled_sdpa(data, 1.0, [](int, int) { return 1.0; }, [unit](int) { return unit; }),
                             sh.optimum, sh.everyWord});
    }
    const struct {
        const char* name;
        double unit, optimum;
        bool trsdpToo;
    } arch[] = {{"arch0", 1e-6, 0.56651726, true}, {"arch0", 1e4, 0.56651727, true}, {"arch8", 1e-6, 7.0569800, true},
                {"arch8", 1e4, 7.0569800, true}};
    for (const auto& a : arch)
        cases.push_back({std::string(a.name) + " in units " + std::to_string(a.unit),
                         scaled_sdpa(parse_sdpa(gunzipped(kSdplib + "/" + a.name + ".dat-s.gz")), 1.0,
                                     [](int, int) { return 1.0; }, [&a](int) { return a.unit; }),
                         a.optimum, false, true, a.trsdpToo});
    for (const Case& c : cases)
        expect_every_word(c.name, c.text, c.optimum, 1.0, std::fabs(c.optimum), [&c](const std::string& word) {
            return c.everyWord || word == "auto" || (c.qnsdpToo && word == "qnsdp") || (c.trsdpToo && word == "trsdp");
        });
}

// An LP as a diagonal block whose first column has only tiny entries
// (2.5e-17 .. 8.9e-8, the other's 2e4 .. 2e14; both free). Scaled by the
// large entries, that column's fell below 1e-20 and kept the factor 1: the
// simplex saw a free column in no row and called the model unbounded, the
// higher-order method never moved it. Every word ends OPTIMAL at the exact
// optimum -506518.8421239555 (two-row vertex in rationals; glpsol --exact
// -506518.8421) with the printed point holding each row to 1e-9 of its terms.
TEST(GensdpProgram, ColumnOfTinyEntriesIsScaledLikeAnyOther) {
    const double c[2] = {4.579687374141254e-13, 10286222237.410547};
    const double rows[5][3] = {{-2.458686547915415e-17, 21573.850171461992, -44.83841176346029},
                               {-5.747696018715544e-09, -243513766269828.2, -7430131577.303409},
                               {2.958416965672579e-10, 22034665674719.453, -1144359188.881694},
                               {9.76469508090538e-11, 1816636826501.968, -88004240.26945445},
                               {8.935307181629362e-08, -232792502523153.72, -184295598950.74405}};
    const double optimum = -506518.8421239555;
    std::ostringstream text;
    text.precision(17);
    text << "2 =mdim\n1 =nblocks\n{-5}\n" << c[0] << " " << c[1] << "\n";
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 5; ++i)
            text << k << " 1 " << i + 1 << " " << i + 1 << " " << (k == 0 ? rows[i][2] : rows[i][k - 1]) << "\n";
    TempDir dir;
    const std::string file = dir.path() + "/p.dat-s";
    std::ofstream(file) << text.str();
    for (const char* word : {"auto", "simplex", "higher", "lipm", "tipm"}) {
        const SdpRun r = run_sdpa(file, word);
        const std::string what = std::string(word) + "\n" + r.out;
        ASSERT_TRUE(r.optimal) << what;
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_NEAR(r.objective, optimum, 1e-6 * std::fabs(optimum)) << what;
        ASSERT_EQ(r.x.size(), 2u) << what;
        for (const auto& row : rows) {
            const double t1 = row[0] * r.x[0], t2 = row[1] * r.x[1];
            const double size = std::max({std::fabs(t1), std::fabs(t2), std::fabs(row[2])});
            EXPECT_GE(t1 + t2 - row[2], -1e-9 * size) << what;
        }
    }
}

// A diagonal row with no variable that cannot hold (0 >= 1): the run is
// refused with the expansion's message, exit 1, and a result file that
// says so; the run once stopped without one.
TEST(GensdpProgram, RowThatCannotHoldIsRefusedWithAResultFile) {
    TempDir dir;
    const std::string file = dir.path() + "/p.dat-s";
    std::ofstream(file) << "1 =mdim\n2 =nblocks\n{-1, -1}\n1\n0 1 1 1 1\n1 2 1 1 1\n";
    for (const char* word : {"auto", "csdp"}) {
        const SdpRun r = run_sdpa(file, word);
        const std::string what = std::string(word) + "\n" + r.out;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_FALSE(r.optimal) << what;
        EXPECT_TRUE(r.solFile) << what;
        EXPECT_EQ(r.solMessage.rfind("<<TALVIK 216>>", 0), 0u) << what;
    }
}

// Small files a hand solves. x1 fixed at 2 by two diagonal rows (x1 - 2 >= 0,
// 2 - x1 >= 0) leaves no interior; [[x2, 1], [1, x1]] >= 0 gives x2 = 1/2
// and the optimum 2.5; the same with the variables in one shared unit
// (x / s, optimum unchanged) and with the two rows as 1x1 blocks; x1 alone
// pinned with [[x1, 1], [1, x1]] >= 0, which holds there (2). min
// x1 - x2 with x1 x2 >= 1, x1 >= x2, x1 <= 3 has the optimum 0 on the
// segment x1 = x2 in [1, 3], its terms cancelling; the same whole times
// 1e-3, 1e3 and 1e-6 (optimum 0). The words listed solve each; the others
// end with a numbered message.
TEST(GensdpProgram, EasyFilesAreSolved) {
    struct Case {
        std::string name, text;
        double optimum, whole;
        std::vector<std::string> solvers;
    };
    const std::string cancel = "2 =mdim\n2 =nblocks\n{2, -2}\n1 -1\n0 1 1 2 -1\n1 1 1 1 1\n2 1 2 2 1\n"
                               "1 2 1 1 1\n2 2 1 1 -1\n0 2 2 2 -3\n1 2 2 2 -1\n";
    std::vector<Case> cases = {
        {"x1 fixed by two rows",
         "2 =mdim\n2 =nblocks\n{2, -2}\n1 1\n0 1 1 2 -1\n0 2 1 1 2\n0 2 2 2 -2\n1 1 2 2 1\n1 2 1 1 1\n"
         "1 2 2 2 -1\n2 1 1 1 1\n",
         2.5,
         1.0,
         {"auto", "csdp", "qnsdp", "trsdp"}},
        {"x1 fixed by two 1x1 blocks",
         "2 =mdim\n3 =nblocks\n{2, 1, 1}\n1 1\n0 1 1 2 -1\n0 2 1 1 2\n0 3 1 1 -2\n1 1 2 2 1\n1 2 1 1 1\n"
         "1 3 1 1 -1\n2 1 1 1 1\n",
         2.5,
         1.0,
         {"auto", "csdp", "qnsdp", "trsdp"}},
        {"every variable pinned, the constant block holds",
         "1 =mdim\n2 =nblocks\n{2, -2}\n1\n0 1 1 2 -1\n0 2 1 1 2\n0 2 2 2 -2\n1 1 1 1 1\n1 1 2 2 1\n1 2 1 1 1\n"
         "1 2 2 2 -1\n",
         2.0,
         1.0,
         {"auto", "csdp", "qnsdp", "trsdp"}},
        {"optimum 0, cancelling terms", cancel, 0.0, 1.0, {"auto", "csdp", "qnsdp", "trsdp"}},
    };
    const Sdpa fixed = parse_sdpa(cases[0].text);
    for (double unit : {1e-6, 1e-4, 1e4, 1e6})
        cases.push_back({"x1 fixed by two rows, variables times " + std::to_string(unit),
                         scaled_sdpa(fixed, 1.0, [](int, int) { return 1.0; }, [unit](int) { return unit; }), 2.5,
                         1.0, {"auto", "csdp", "qnsdp", "trsdp"}});
    const Sdpa data = parse_sdpa(cancel);
    for (double whole : {1e-3, 1e3, 1e-6})
        cases.push_back({"optimum 0, cancelling terms, whole times " + std::to_string(whole),
                         scaled_sdpa(data, whole, [](int, int) { return 1.0; }, [](int) { return 1.0; }), 0.0,
                         whole, {"auto", "csdp", "qnsdp", "trsdp"}});
    for (const Case& c : cases)
        expect_every_word(c.name, c.text, c.optimum, c.whole, std::max(1.0, std::fabs(c.optimum)),
                          [&c](const std::string& word) {
                              return std::find(c.solvers.begin(), c.solvers.end(), word) != c.solvers.end();
                          });
    // The fixed variable comes back at its value beside x2 = 1/2. Pinned
    // at 2 where [[x1, 3], [3, x1]] >= 0 needs x1 >= 3, the problem is
    // infeasible (csdp: infeasible): never OPTIMAL.
    TempDir dir;
    const std::string file = dir.path() + "/p.dat-s", infeasible = dir.path() + "/q.dat-s";
    std::ofstream(file) << cases[0].text;
    std::ofstream(infeasible) << "1 =mdim\n2 =nblocks\n{2, -2}\n1\n0 1 1 2 -3\n0 2 1 1 2\n0 2 2 2 -2\n1 1 1 1 1\n"
                                 "1 1 2 2 1\n1 2 1 1 1\n1 2 2 2 -1\n";
    for (const char* word : {"auto", "csdp", "qnsdp", "trsdp"}) {
        SdpRun r = run_sdpa(file, word);
        ASSERT_EQ(r.x.size(), 2u) << word << "\n" << r.out;
        EXPECT_NEAR(r.x[0], 2.0, 1e-9) << word;
        EXPECT_NEAR(r.x[1], 0.5, 1e-6) << word;
        r = run_sdpa(infeasible, word);
        EXPECT_FALSE(r.optimal) << word << "\n" << r.out;
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.message.rfind("<<KELVO ", 0), 0u) << word;
    }
}

// A variable with no entry in any block is named by the conversion: at no
// cost it is left out of the model (any value is optimal); where it was the
// only one the run has no variables and is refused with a result file.
TEST(GensdpProgram, VariablesInNoBlockAreNamed) {
    TempDir dir;
    const std::string file = dir.path() + "/p.dat-s";
    // min x1 with x1 - 1 >= 0; x2 appears nowhere: 1 by hand.
    std::ofstream(file) << "2 =mdim\n1 =nblocks\n{1}\n1 0\n0 1 1 1 1\n1 1 1 1 1\n";
    SdpRun r = run_sdpa(file, "auto");
    EXPECT_NE(r.conversionErr.find("variable 2 appears in no block and costs nothing"), std::string::npos)
        << r.conversionErr;
    EXPECT_EQ(r.conversionErr.find("no variable is left"), std::string::npos) << r.conversionErr;
    EXPECT_TRUE(r.optimal) << r.out;
    EXPECT_NEAR(r.objective, 1.0, 1e-6) << r.out;

    // The only variable in no block: 1.018 >= 0 holds, nothing to solve for.
    std::ofstream(file) << "1 =mdim\n1 =nblocks\n{1}\n0.0\n0 1 1 1 -1.018\n";
    r = run_sdpa(file, "auto");
    EXPECT_NE(r.conversionErr.find("variable 1 appears in no block"), std::string::npos) << r.conversionErr;
    EXPECT_NE(r.conversionErr.find("no variable is left to solve for"), std::string::npos) << r.conversionErr;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(r.optimal) << r.out;
    EXPECT_TRUE(r.solFile) << r.out;
    EXPECT_EQ(r.solMessage.rfind("<<KELVO 3>>", 0), 0u) << r.out;

    // With a cost it is named as making the problem unbounded.
    std::ofstream(file) << "2 =mdim\n1 =nblocks\n{1}\n1 2\n0 1 1 1 1\n1 1 1 1 1\n";
    r = run_sdpa(file, "auto");
    EXPECT_NE(r.conversionErr.find("variable 2 appears in no block but has a cost"), std::string::npos)
        << r.conversionErr;
    EXPECT_FALSE(r.optimal) << r.out;
}

}  // namespace
