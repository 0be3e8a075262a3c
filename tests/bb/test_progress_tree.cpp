// Progress events and lines, vector files, tree save, replay and check.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "simplex/mip_dat.h"
#include "bb/tree_file.h"
#include "kelvo/mem_block.h"
#include "kelvo/result_hooks.h"
#include "runtime/run_control.h"
#include "simplex/sx_ad.h"
#include "support/scratch_dir.h"
#include "support/stops.h"

namespace {

double g_now = 0.0;
double test_clock() { return g_now; }

struct Report {
    int calls = 0, force = 0, npiv = 0, nprob = 0, llen = 0;
    double upper = 0, lower = 0;
} g_rep;
void record_report(int force, int npiv, double inc, double bound, int nprob, int llen) {
    ++g_rep.calls;
    g_rep.force = force;
    g_rep.npiv = npiv;
    g_rep.upper = inc;
    g_rep.lower = bound;
    g_rep.nprob = nprob;
    g_rep.llen = llen;
}
void iterations(int* root, int* nodes) {
    *root = 10;
    *nodes = 7;
}
int g_root_status = 3;
int root_solve(MipDat& m) {
    // The loaded values reach the root solve through the branch request.
    return m.branchTree_ == &m.loadedTree_ ? g_root_status : -9;
}

std::string slurp(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs in its own temporary directory (the tree files live in the current one).
struct Bb : ::testing::Test {
    IpParam prm;
    MipDat mip;
    SxAD sx;
    std::optional<ScratchDir> dir;
    void SetUp() override {
        int zero = 0;
        set_problem_kind_flag(&zero);
        set_bb_clock(&test_clock);
        set_bb_progress_report(&record_report);
        set_bb_iteration_counters(nullptr);
        set_bb_root_solve(&root_solve);
        g_rep = Report();
        g_now = 0.0;
        g_root_status = 3;
        mip.param_ = &prm;
        mip.sx_ = &sx;
        ASSERT_TRUE(dir.emplace("bbtree").ok());
    }
    void TearDown() override {
        dir.reset();
        set_bb_clock(nullptr);
        set_bb_progress_report(nullptr);
        set_bb_iteration_counters(nullptr);
        set_bb_root_solve(nullptr);
        set_run_control_word(0);
    }
    BranchAndBoundNode* node(double bound, int status = 3) {
        BranchAndBoundNode* n = new BranchAndBoundNode(&mip);
        n->bound = bound;
        n->status = status;
        return n;
    }
};

// ---- progress ----

TEST_F(Bb, PeriodicEventsAreThrottled) {
    prm.repFreqT_ = 3.0;
    mip.addOpenNode(node(4.0));
    g_now = 10.0;
    mip.progress(1);
    EXPECT_EQ(g_rep.calls, 1);
    EXPECT_EQ(mip.bestBound_, 4.0);
    EXPECT_EQ(mip.lastReportTime_, 10.0);
    mip.open_[0]->bound = 5.0;
    mip.bestOpenPos_ = -1;
    g_now = 12.9;
    mip.progress(1);  // less than 3 s later: nothing at all
    EXPECT_EQ(g_rep.calls, 1);
    EXPECT_EQ(mip.bestBound_, 4.0);
    EXPECT_EQ(mip.lastReportTime_, 10.0);
    g_now = 13.0;
    mip.progress(1);
    EXPECT_EQ(g_rep.calls, 2);
    EXPECT_EQ(mip.bestBound_, 5.0);
    EXPECT_EQ(mip.bestBoundOn_, 2);
}

TEST_F(Bb, BoundUpdateRules) {
    prm.repFreqT_ = 0.0;
    mip.children_.push(node(4.0));
    mip.children_.push(node(-1e50, -2));
    mip.addOpenNode(node(2.0));
    for (int e : {1, 8, 9}) {
        mip.status_ = 0;
        mip.progress(e);
        EXPECT_EQ(mip.bestBoundOn_, 0) << e;  // a child of status -2 suppresses it
    }
    mip.children_[1]->status = 3;
    mip.children_[1]->bound = 6.0;
    mip.progress(8);
    EXPECT_EQ(mip.bestBound_, 2.0);  // the open node is smaller than the children
    mip.progress(0);                 // start: no update
    EXPECT_EQ(mip.bestBoundOn_, 1);
    mip.open_[0]->bound = 1.0;
    mip.bestOpenPos_ = -1;
    mip.progress(8);  // never decreases
    EXPECT_EQ(mip.bestBound_, 2.0);

    // End with another status word: the current node against the open node.
    MipDat m;
    m.param_ = &prm;
    m.status_ = 1;
    m.current_ = new BranchAndBoundNode(&m);
    m.current_->status = 3;
    m.current_->bound = 7.0;
    m.progress(9);
    EXPECT_EQ(m.bestBound_, 7.0);
    m.current_->status = -2;
    m.current_->bound = 9.0;
    m.progress(9);
    EXPECT_EQ(m.bestBound_, 7.0);
    EXPECT_EQ(m.bestBoundOn_, 1);
}

TEST_F(Bb, ProvenIncumbentAtEnd) {
    prm.printMode_ = 1;
    mip.objScale_ = -2.0;
    mip.incumbentCount_ = 1;
    mip.incumbentObj_ = 12.5;
    mip.status_ = 0;
    testing::internal::CaptureStdout();
    mip.progress(9);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mip.bestBound_, 12.5);
    EXPECT_NE(out.find("1.250000e+01|0.000000e+00/i1"), std::string::npos) << out;
    EXPECT_EQ(g_rep.force, 1);
    EXPECT_EQ(g_rep.upper, 25.0);
    EXPECT_EQ(g_rep.lower, 25.0);
}

// The incumbent is claimed as the bound only when no node is being solved
// and no bound record below the cut-off is left.
TEST_F(Bb, IncumbentIsClaimedOnlyWhenNothingIsOpen) {
    mip.incumbentCount_ = 1;
    mip.incumbentObj_ = 4.0;
    mip.cutoffOn_ = 1;
    mip.cutoff_ = 4.0;
    mip.current_ = node(-1e50, -2);  // the root, still being solved
    mip.progress(8);
    EXPECT_EQ(mip.bestBoundOn_, 0);
    delete mip.current_;
    mip.current_ = nullptr;
    mip.unresolvedId_ = 0;
    mip.unresolvedBound_ = -1e50;
    mip.progress(1);
    mip.status_ = 0;
    mip.progress(9);
    EXPECT_EQ(mip.bestBoundOn_, 0);
    mip.unresolvedBound_ = 4.0;  // at the cut-off: resolved
    mip.progress(9);
    EXPECT_EQ(mip.bestBoundOn_, 1);
    EXPECT_EQ(mip.bestBound_, 4.0);
}

TEST_F(Bb, QuietReportAndRunControl) {
    prm.printMode_ = 0;
    mip.printLevel_ = 0;
    mip.open_.push(node(3.0, 4));
    mip.unbounded_.push(node(-1e50, -2));
    mip.nodeCounter_ = 12;
    set_run_control_word(2);
    testing::internal::CaptureStdout();
    mip.progress(8);
    mip.progress(9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(run_control_word(), 0);  // event 9 consumes a pending stop
    EXPECT_EQ(g_rep.calls, 2);
    EXPECT_EQ(g_rep.upper, 1e50);
    EXPECT_EQ(g_rep.lower, -1e50);  // unbounded nodes: no bound known
    EXPECT_EQ(g_rep.nprob, 12);
    EXPECT_EQ(g_rep.llen, 2);
}

TEST_F(Bb, MarksAndDumpFile) {
    mip.printLevel_ = 4;
    mip.nodeCounter_ = 30;
    testing::internal::CaptureStdout();
    mip.progress(8);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find('I'), std::string::npos);
    EXPECT_EQ(mip.markedNode_, 30);
    mip.progress(9);
    EXPECT_EQ(slurp("dump"), "$");
}

TEST_F(Bb, ProgressLineBytes) {
    set_bb_iteration_counters(&iterations);
    g_now = 1.5;
    mip.incumbentCount_ = 2;
    mip.incumbentObj_ = 12.5;
    mip.lastImprovement_ = 0.5;
    mip.bestBoundOn_ = 1;
    mip.bestBound_ = 10.0;
    mip.maxDepth_ = 3;
    mip.open_.push(node(11.0));
    mip.unbounded_.push(node(-1e50, -2));
    mip.incumbentId_ = 5;
    mip.incumbentParentId_ = 2;
    mip.incumbentOrigin_ = 1;
    mip.nodeCounter_ = 40;
    mip.status_ = 1;
    sx.status_ = 3;
    testing::internal::CaptureStdout();
    mip.printProgress(true);
    mip.incumbentDepth_ = 4;
    mip.incumbentParentId_ = -1;
    mip.incumbentOrigin_ = 8;
    mip.printProgress(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n1.500000e+00|1.250000e+01(5.000000e-01)|2.500000e+00/i2, h-/3, s2, n5/2, p17"
              " (by SX), bs=1, ss=optimized @ 40n, 10s, 7p\n"
              "\n1.500000e+00|1.250000e+01(5.000000e-01)|2.500000e+00/i2, h4/3, s2, n5, p17"
              " (by TSQP)\n");
}

// The first pump incumbent stops the search (the user's stop, with a
// feasible solution; not the incumbent count limit): the open nodes stay and
// keep the bound below the incumbent.
TEST_F(Bb, PumpIncumbentStopsSearchWithoutProvingIt) {
    prm.printMode_ = -1;
    mip.incumbentOrigin_ = 99;
    mip.incumbentCount_ = 1;
    mip.incumbentObj_ = 5.0;
    mip.addOpenNode(node(1.0));
    mip.pumpNode_ = mip.open_[0];
    testing::internal::CaptureStdout();
    mip.progress(8);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(by FP), i=0.000000e+00/0"), std::string::npos) << out;
    EXPECT_EQ(mip.status_, 4);
    EXPECT_EQ(mip.resultCode(), 28);
    EXPECT_EQ(mip.open_.count, 1);
    EXPECT_EQ(mip.pumpNode_, mip.open_[0]);
    EXPECT_EQ(mip.bestBound_, 1.0);
    mip.progress(9);
    EXPECT_EQ(mip.bestBound_, 1.0);
    EXPECT_EQ(g_rep.lower, 1.0);
    // An incumbent from elsewhere does not stop the search.
    mip.status_ = 5;
    mip.incumbentOrigin_ = 0;
    testing::internal::CaptureStdout();
    mip.progress(8);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mip.status_, 5);
}

// ---- vector files ----

std::string written(const SxVec<int>& v) {
    std::FILE* f = std::tmpfile();
    write_vector(f, v);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    std::fclose(f);
    return s;
}

TEST_F(Bb, VectorFileFormat) {
    SxVec<int> v;
    v.reallocate(3, 2);
    v[0] = 1;
    v[1] = 0;
    EXPECT_EQ(written(v), "Vi( 3, 2 )\n1\n0\n");
    v.count = 0;
    EXPECT_EQ(written(v), "Vi( 3, 0 )\n");

    SxVec<int> a, b;
    a.reallocate(5, 4);
    for (int i = 0; i < 4; ++i) a[i] = i * 7 - 9;
    ASSERT_EQ(save_vector("v.txt", a), 1);
    ASSERT_EQ(load_vector("v.txt", b), 1);
    // Reading reserves room for the entries the file holds, not the
    // capacity its writer had.
    EXPECT_EQ(b.capacity, 4);
    ASSERT_EQ(b.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], a[i]);

    SxVec<double> x, y;
    x.reallocate(2, 2);
    x[0] = 1.5;
    x[1] = -2.25e-3;
    ASSERT_EQ(save_vector("v.txt", x), 1);
    EXPECT_EQ(slurp("v.txt"), "Vd( 2, 2 )\n1.500000e+00\n-2.250000e-03\n");
    ASSERT_EQ(load_vector("v.txt", y), 1);
    EXPECT_EQ(y[0], 1.5);
    EXPECT_EQ(y[1], -2.25e-3);
    std::remove("v.txt");
    EXPECT_EQ(load_vector("v.txt", y), 0);
    EXPECT_EQ(save_vector("no/such/dir/v.txt", a), 0);
}

TEST_F(Bb, BadVectorFilesLeaveEmpty) {
    struct Case {
        std::string text;
        const char* message;  // after "bad.txt:"
    };
    const Case bad[] = {
        {"Vi( 3, -1 )\n", "1: capacity and count must be whole numbers from 0 to 67108864"},
        {"Vi( 2, 3 )\n1\n2\n3\n", "1: count 3 is above the capacity 2"},
        {"Vi( 2000000000, 1 )\n5\n", "1: capacity and count must be whole numbers"},
        {"Vi( 3, 3 )\n1\n2\n", "3: the file ends after 2 of the 3 entries its header announces"},
        {"Vi( 3, 2 )\n1\nx\n", "3: entry 2 \"x\" is not a 32-bit integer"},
        {"1\n2\n", "1: not a vector header \"Vi( capacity, count )\""},
        {"Vd( 2, 2 )\n1.0\n", "1: not a vector header \"Vi( capacity, count )\""},
        {"Vi( 2, 2 )\n1\n99999999999\n", "3: entry 2 \"99999999999\" is not a 32-bit integer"},
        {"Vd( 1, 1 )\n1.5\n", "1: not a vector header"},
        {"\n\nVi( 67108864, 67108864 )\n7\n",
         "4: the file ends after 1 of the 67108864 entries its header announces"},
        {"Vi( 1, 1 )\n" + std::string(70, '1') + "\n", "2: entry 1 is longer than 64 characters"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        std::ofstream("bad.txt") << c.text;
        SxVec<int> v;
        v.fill(4, 9);
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_vector("bad.txt", v), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("bad.txt:") + c.message), std::string::npos) << out;
        EXPECT_EQ(v.count, 0);
    }
    std::remove("bad.txt");
}

#if !defined(__SANITIZE_ADDRESS__)
// The memory a vector file takes follows its entries, not its header: a
// header announcing 2^26 doubles over one entry reads within 64 MB more
// address space. (The address sanitizer reserves its shadow at start-up,
// so no such limit can be set under it.)
// Reads `name` with 64 MB more address space than the process has now;
// exit status 0 when the file was refused whole.
[[noreturn]] void load_within_64_mb_more(const char* name) {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(3);
    std::fclose(statm);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
    dup2(2, 1);  // the reader's message, for the death test to see
    SxVec<double> v;
    std::_Exit(load_vector(name, v) == 0 && v.count == 0 ? 0 : 5);
}

TEST_F(Bb, AVectorHeaderReservesNothingTheFileDoesNotHold) {
    std::ofstream("big.txt") << "Vd( 67108864, 67108864 )\n1.5\n";
    EXPECT_EXIT(load_within_64_mb_more("big.txt"), ::testing::ExitedWithCode(0),
                "big.txt:2: the file ends after 1 of the 67108864 entries");
    std::remove("big.txt");
}
#endif

// ---- tree save, load and check ----

// Catalogue: two binaries (positions 0, 1) and one general integer (2).
void small_catalogue(MipDat& m) {
    m.nDiscrete_ = 3;
    m.nBinary_ = 2;
    m.nGeneral_ = 1;
    m.binaryList_.fill(2, 0);
    m.binaryList_[1] = 1;
    m.generalList_.fill(1, 2);
    m.colPosition_.fill(3, 0);
    m.colPosition_[1] = 1;
    m.colPosition_[2] = 2;
    m.classIndex_.fill(3, -1);
    m.classIndex_[2] = 0;
}

void node_box(BranchAndBoundNode* n, int c0, int c1, int c2, int lo, int up) {
    n->codes.fill(3, 0);
    n->codes[0] = c0;
    n->codes[1] = c1;
    n->codes[2] = c2;
    n->intLower.fill(1, lo);
    n->intUpper.fill(1, up);
}

TEST_F(Bb, LoadedStateOutside) {
    small_catalogue(mip);
    mip.loadedTree_.fill(3, 0);
    mip.loadedTree_[1] = 1;
    mip.loadedTree_[2] = 4;
    BranchAndBoundNode* n = node(0.0);
    const struct {
        int c0, c1, c2, lo, up, want;
    } cases[] = {
        {8, 8, 10, 0, 9, -1}, {5, 6, 10, 0, 9, -1}, {6, 8, 10, 0, 9, 0},
        {8, 5, 10, 0, 9, 1},  {8, 8, 10, 5, 9, 2},  {8, 8, 12, 5, 3, 2},
        {8, 8, 11, 0, 3, -1}, {8, 8, 13, 9, -9, -1},
    };
    for (const auto& c : cases) {
        node_box(n, c.c0, c.c1, c.c2, c.lo, c.up);
        EXPECT_EQ(mip.loadedStateOutside(n), c.want) << c.c0 << c.c1 << c.c2;
    }
    delete n;
}

TEST_F(Bb, TrLoad) {
    small_catalogue(mip);
    // The replay's input is required: a missing file stops with its name.
    EXPECT_STOPS(mip.trLoad(), "<<PARAMETER 5>> mip.in:0: cannot open");
    std::ofstream("mip.in") << "Vi( 3, 3 )\n0\n1\n4\n";
    EXPECT_EQ(mip.trLoad(), 1);
    EXPECT_EQ(mip.loadedTree_[2], 4);
    g_root_status = -2;
    EXPECT_EQ(mip.trLoad(), 1);
    g_root_status = -1;
    EXPECT_EXIT(mip.trLoad(), testing::ExitedWithCode(1), "");
    g_root_status = 3;
    std::ofstream("mip.in") << "Vi( 2, 2 )\n0\n1\n";  // not one value per discrete column
    EXPECT_STOPS(mip.trLoad(), "<<PARAMETER 5>> mip.in:1: 2 values for 3 discrete columns");
}

TEST_F(Bb, TrSaveBeforeIncumbentIsStored) {
    prm.trSave_ = 1;
    mip.incumbentNode_ = node(3.0);
    node_box(mip.incumbentNode_, 5, 6, 7, 2, 2);
    mip.newIncumbent(3.0, mip.incumbentNode_, 0);
    EXPECT_EQ(slurp("mip.out"), "Vi( 3, 3 )\n5\n6\n7\n");
    EXPECT_EQ(mip.incumbentCount_, 1);

    int one = 1;
    set_problem_kind_flag(&one);
    mip.incumbentPoint_.fill(1, 2.5);
    EXPECT_EQ(mip.trSave(), 1);
    EXPECT_EQ(slurp("mip.out"), "Vd( 1, 1 )\n2.500000e+00\n");
    int zero = 0;
    set_problem_kind_flag(&zero);
}

// A save that fails (the file-size limit, as on a full disk) is told once
// and fails the run; a later incumbent then writes no mip.out that the
// notice would contradict, even with room again.
TEST_F(Bb, TrSaveAfterAFailedSaveWritesNothing) {
    prm.trSave_ = 1;
    std::remove("mip.out");
    mip.incumbentNode_ = node(3.0);
    node_box(mip.incumbentNode_, 5, 6, 7, 2, 2);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit none = old;
    none.rlim_cur = 0;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Standard output is not captured here: the capture file would hit the
    // limit too.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const int first = mip.trSave();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(result_run_failed());
    EXPECT_FALSE(std::ifstream("mip.out").good());
    testing::internal::CaptureStdout();
    const int second = mip.trSave();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(result_run_failed());
    EXPECT_FALSE(std::ifstream("mip.out").good());
    result_clear_run_failed();
}

TEST_F(Bb, TrCheckFollowsAndStops) {
    small_catalogue(mip);
    mip.loadedTree_.fill(3, 0);
    mip.loadedTree_[1] = 1;
    mip.loadedTree_[2] = 4;
    mip.current_ = node(0.0);
    node_box(mip.current_, 8, 8, 10, 0, 9);
    for (int i = 0; i < 3; ++i) mip.children_.push(BranchAndBoundNode::initChild(mip.current_));
    node_box(mip.children_[0], 8, 8, 10, 0, 3);  // misses 4
    node_box(mip.children_[1], 8, 6, 10, 4, 9);
    node_box(mip.children_[2], 5, 8, 10, 4, 4);
    for (int i = 0; i < 3; ++i) mip.children_[i]->status = 3;
    g_now = 2.0;
    testing::internal::CaptureStdout();
    mip.trCheck();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "2.000000e+00|trDiv-2 : " + std::to_string(mip.current_->id) + " / [1] " +
                  std::to_string(mip.children_[1]->id) + " [2] " +
                  std::to_string(mip.children_[2]->id) + "\n");
    EXPECT_EQ(mip.replayNode_, mip.children_[2]);
    mip.trCheck();  // the replay node is not the current node: nothing
    EXPECT_EQ(mip.replayNode_, mip.children_[2]);

    // Now divide the replay node; no child contains the state.
    mip.current_->status = -1;
    BranchAndBoundNode* cur = mip.current_;
    mip.current_ = mip.children_[2];
    mip.children_[2] = cur;
    for (int i = 0; i < 3; ++i) mip.children_[i]->status = -1;
    mip.trCheck();  // no incumbent yet: tolerated
    mip.incumbentId_ = 3;
    mip.incumbentNode_ = node(0.0);
    node_box(mip.incumbentNode_, 8, 8, 10, 0, 9);
    mip.trCheck();  // the incumbent node holds the state
    node_box(mip.incumbentNode_, 8, 5, 10, 0, 9);
    EXPECT_EXIT(
        {
            if (!std::freopen("out.txt", "w", stdout)) std::_Exit(3);
            mip.trCheck();
        },
        testing::ExitedWithCode(1), "");
    const std::string out = slurp("out.txt");
    EXPECT_NE(out.find(" >> stop - trLost.\n\n"), std::string::npos) << out;
    std::remove("out.txt");

    MipDat empty;
    empty.param_ = &prm;
    EXPECT_EXIT(empty.trCheck(), testing::ExitedWithCode(1), "");
}

}  // namespace

// ---- end of a node-engine search ----

TEST_F(Bb, FinishTreeSearchReleasesRootOnce) {
    prm.printMode_ = 0;
    mip.root_ = node(3.0);
    mip.open_.push(mip.root_);
    mip.incumbentNode_ = mip.root_;
    mip.current_ = mip.root_;
    mip.incumbentCount_ = 1;
    mip.incumbentObj_ = 3.0;
    mip.status_ = 0;
    testing::internal::CaptureStdout();
    const int rc = mip.finishTreeSearch();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mip.root_, nullptr);
    EXPECT_EQ(mip.incumbentNode_, nullptr);
    EXPECT_EQ(mip.current_, nullptr);
    EXPECT_EQ(mip.open_[0], nullptr);
    EXPECT_EQ(g_rep.force, 1);  // the final progress event ran
    EXPECT_EQ(rc, mip.resultCode());
    EXPECT_EQ(rc, 0);  // finished with an incumbent, nothing left open
    // Without a root only the report and the code remain.
    EXPECT_EQ(mip.finishTreeSearch(), rc);
}
