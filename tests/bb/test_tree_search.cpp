// The tree search over the node engine, driven by a scripted engine: ends,
// node choice, child keys and lists, division statistics, per-node engines,
// replay of a saved point and limits.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simplex/mip_dat.h"
#include "bb/tree_engine.h"
#include "bb/tree_file.h"
#include "front/geterr.h"
#include "kelvo/mem_block.h"
#include "kelvo/solve_progress.h"
#include "runtime/run_control.h"
#include "support/scratch_dir.h"

namespace {

// Time seen by the search once the fixture installs test_clock. It moves only when a test changes
// it, so a time limit is reached after a fixed number of solves, however fast the machine is.
double g_now = 0.0;
double test_clock() { return g_now; }

// Asks geterr for the text behind a result code. The whole buffer is copied and then stripped of
// blanks and NULs at its end, so the result is the same whether the text is padded with blanks or
// zeros.
std::string message_of(int code) {
    char msg[kGeterrMessageLength];
    std::memset(msg, 0, sizeof msg);
    int phase = 1, status = 0, number = 0;
    geterr(&phase, &code, msg, &status, &number, kGeterrMessageLength);
    std::string s(msg, kGeterrMessageLength);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// What the scripted engines do; shared by an engine and its child copies.
struct Script {
    // Must be set before a search starts, since childCount gets no node argument and reads
    // mip->current_ instead.
    MipDat* mip = nullptr;
    std::vector<std::string> log;
    // Copied into an engine when it is constructed, so a later change does not reach an engine
    // that already exists. A test that needs another value has to build its engine after setting
    // it.
    int startStatus = 3;
    // Simplex status after loading (parent, division k).
    std::function<int(const BranchAndBoundNode*, int)> load = [](const BranchAndBoundNode*, int) {
        return 3;
    };
    // Fills status, bound and candidates of a node (k: its slot, -1 root).
    std::function<void(BranchAndBoundNode*, int)> solve;
    // Number of children for the current node: 0 leaves it undivided, and a negative value reports
    // it infeasible.
    std::function<int(const BranchAndBoundNode*)> divide = [](const BranchAndBoundNode*) {
        return 0;
    };
    std::function<int(const BranchAndBoundNode*)> contains = [](const BranchAndBoundNode*) {
        return 0;
    };
    // Simplex status given to a new child engine; a test returns -1 to make the child infeasible
    // before it is solved.
    std::function<int(const BranchAndBoundNode*)> childStatus = [](const BranchAndBoundNode*) {
        return 3;
    };
    int depthFirst = 0;
    int slot = -1;
    // Running sums of what the search passes to countDivision.
    int divisions = 0, unproductive = 0, children = 0;
    double gain = 0.0;
    // Only child copies are counted here: liveEngines falls again when one is destroyed,
    // madeEngines does not.
    int liveEngines = 0, madeEngines = 0;
};

// The main engine and its child copies hold a reference to one Script, so a test can change
// callbacks after the engine exists and read one log in call order. What an engine owns itself is
// its simplex status and whether it is a child.
class Scripted : public TreeEngine {
public:
    Scripted(Script& s, bool child) : s_(s), child_(child) {
        status_ = s.startStatus;
        if (child_) ++s_.liveEngines, ++s_.madeEngines;
    }
    // The child_ test keeps the counts to child engines. It also keeps the main engine's
    // destructor away from s_: the fixture declares the Script after the MipDat, so the Script is
    // destroyed first.
    ~Scripted() override {
        if (child_) --s_.liveEngines;
    }
    // Sets the status that lpStatus reports until the next load; the callback sees the parent and
    // the division number, and -1 makes that child infeasible.
    void loadNode(BranchAndBoundNode* node, int k) override {
        s_.log.push_back("load " + std::to_string(node->id) + "/" + std::to_string(k));
        status_ = s_.load(node, k);
    }
    int lpStatus() const override { return status_; }
    void solveNode(BranchAndBoundNode* node, int k) override {
        // The two words differ in their first letter, so countLogged("solve ") counts the main
        // engine's solves and leaves out those of child engines.
        s_.log.push_back(std::string(child_ ? "csolve " : "solve ") + std::to_string(k));
        if (s_.solve) s_.solve(node, k);
    }
    int childCount() override {
        s_.log.push_back("div " + std::to_string(s_.mip->current_->id));
        return s_.divide(s_.mip->current_);
    }
    void storeBox(BranchAndBoundNode* node) override {
        s_.log.push_back("box " + std::to_string(node->id));
    }
    void localSolveAtNode(BranchAndBoundNode* node) override {
        s_.log.push_back("local " + std::to_string(node->id));
    }
    int containsPoint(const BranchAndBoundNode* node) override { return s_.contains(node); }
    // The constructor first sets startStatus, which is then replaced by the status scripted for
    // this child. The caller owns the copy, and its lifetime is what liveEngines measures.
    std::unique_ptr<TreeEngine> childEngine(BranchAndBoundNode* child) override {
        auto e = std::make_unique<Scripted>(s_, true);
        e->status_ = s_.childStatus(child);
        return e;
    }
    int depthFirstPredicate() const override { return s_.depthFirst; }
    int divisionSlot() const override { return s_.slot; }
    // The first argument is ignored; the others are added up, so a test checks totals over the
    // whole search.
    void countDivision(int, int d, int u, int c, double g) override {
        s_.divisions += d, s_.unproductive += u, s_.children += c, s_.gain += g;
    }

private:
    Script& s_;
    bool child_;
    int status_ = 3;
};

// Clock, run control word, stop polling and serial are global to the process, so SetUp resets them
// before the search and TearDown puts the first three back for tests that follow. Parameters are
// reached through a pointer to prm, so a test may still change them after SetUp.
struct TreeFixture : ::testing::Test {
    void SetUp() override {
        reset_mipdat_serial_for_test();
        set_bb_clock(&test_clock);
        g_now = 0.0;
        reset_stop_request_poll();
        set_run_control_word(0);
        mip.param_ = &prm;
        s.mip = &mip;
        // Built with the default startStatus of 3; EndsAtTheRoot makes its own MipDat because it
        // needs other values at this point.
        mip.treeEngine_ = std::make_unique<Scripted>(s, false);
    }
    void TearDown() override {
        set_bb_clock(nullptr);
        set_run_control_word(0);
        reset_stop_request_poll();
    }
    // Compares whole entries, so "box 0" does not match "box 01"; countLogged is the one that
    // compares prefixes.
    bool logged(const std::string& e) const {
        for (const auto& l : s.log)
            if (l == e) return true;
        return false;
    }
    int countLogged(const std::string& prefix) const {
        int c = 0;
        for (const auto& l : s.log) c += l.compare(0, prefix.size(), prefix) == 0;
        return c;
    }
    IpParam prm;
    MipDat mip;
    Script s;
};

// A solved node with one fractional entry.
void solved(BranchAndBoundNode* n, int status, double bound, std::vector<double> cands = {0.0}) {
    n->status = status;
    n->bound = bound;
    // One entry is enough to keep the node from counting as having nothing fractional; its value
    // stays 0. EndsAtTheRoot resizes this to 0 for the opposite case.
    n->fractional.zeros(1);
    // Without an incumbent these values feed the node's key: the default of 0 leaves the key equal
    // to the bound, while 10 on a bound of 1 gives 11.
    n->candidateValues.zeros(static_cast<int>(cands.size()));
    for (size_t i = 0; i < cands.size(); ++i) n->candidateValues[static_cast<int>(i)] = cands[i];
}

TEST_F(TreeFixture, EndsAtTheRoot) {
    struct Case {
        const char* name;
        // The first three are statuses from different moments: engine construction, loading the
        // root and solving it. The case with -1 at construction must end before anything is
        // loaded, hence its empty log.
        int buildStatus, loadStatus, rootStatus, fractional;
        int code;
        bool loaded;
    };
    const Case cases[] = {
        {"infeasible root", 3, -1, 3, 1, 20, true},
        {"engine infeasible at build", -1, 3, 3, 1, 20, false},
        {"no fractional entry", 3, 3, 3, 0, 20, true},
        {"root closed", 3, 3, -1, 1, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MipDat m;
        Script sc;
        sc.mip = &m;
        // Has to come before make_unique, as the engine copies the status in its constructor.
        sc.startStatus = c.buildStatus;
        sc.load = [&](const BranchAndBoundNode*, int) { return c.loadStatus; };
        sc.solve = [&](BranchAndBoundNode* n, int) {
            solved(n, c.rootStatus, 1.0);
            n->fractional.zeros(c.fractional);
        };
        // Offers children to whoever asks, so a search that went on past the root would leave a
        // "div" entry and fail the loop below.
        sc.divide = [](const BranchAndBoundNode*) { return 2; };
        m.param_ = &prm;
        m.treeEngine_ = std::make_unique<Scripted>(sc, false);
        EXPECT_EQ(m.treeSearch(), c.code);
        EXPECT_EQ(m.status_, 0);
        EXPECT_EQ(m.incumbentCount_, 0);
        EXPECT_EQ(!sc.log.empty(), c.loaded);
        for (const auto& l : sc.log) EXPECT_NE(l.substr(0, 3), "div");
        EXPECT_EQ(m.open_.count + m.unbounded_.count, 0);
    }
    EXPECT_THAT(message_of(20), ::testing::HasSubstr("<<KELVO 16>> Infeasible MIP."));
}

// Binary tree of depth 6: slot 0 children have the lower bound, slot 1
// children the lower key. Each taken node is classified against the open
// list: 'K' only key-minimal, 'B' only bound-minimal, '*' both (fits
// either rule), '!' neither.
struct Choice {
    int itrMod, itrSep, depthFirst;
    std::string expect;  // from iteration 1 on
};

// Runs one search and returns a letter for each checked choice. The nodes are built so that the
// two rules disagree: from a root with bound 0, slot 0 gets bound 1 and key 11, slot 1 bound 2 and
// key 2.
std::string run_choices(TreeFixture& f, const Choice& c) {
    f.prm.itrMod_ = c.itrMod;
    f.prm.itrSep_ = c.itrSep;
    f.s.depthFirst = c.depthFirst;
    std::string got;
    f.s.solve = [&](BranchAndBoundNode* n, int k) {
        // While children are solved, current_ is still their parent, so bounds grow by 1 or 2 for
        // each level.
        const double b = k < 0 ? 0.0 : f.mip.current_->bound;
        if (k < 0)
            solved(n, 3, 0.0);
        else if (k == 0)
            solved(n, 3, b + 1.0, {10.0});
        else
            solved(n, 3, b + 2.0, {0.0});
    };
    // Called for a node just taken, which makes this the place to judge the choice. Ties count as
    // minimal because the comparisons use <=.
    f.s.divide = [&](const BranchAndBoundNode* cur) {
        bool minKey = true, minBound = true;
        for (int i = 0; i < f.mip.open_.count; ++i) {
            minKey = minKey && cur->key <= f.mip.open_[i]->key;
            minBound = minBound && cur->bound <= f.mip.open_[i]->bound;
        }
        got += minKey && minBound ? '*' : minKey ? 'K' : minBound ? 'B' : '!';
        return cur->depth < 6 ? 2 : 0;
    };
    f.mip.treeSearch();
    // Drops the root, which had no rivals. A search with too few nodes yields a shorter string and
    // so fails the comparison.
    std::string fit = got.substr(1, c.expect.size());
    // A node that is minimal under both rules says nothing about which one was used, so it takes
    // the expected letter; '!' is kept and shows up as a mismatch.
    for (size_t i = 0; i < fit.size(); ++i)
        if (fit[i] == '*') fit[i] = c.expect[i];
    return fit;
}

// With period 5 and split 2, iteration i goes by key when i % 5 < 2 and by bound otherwise:
// iteration 1 gives K, 2 to 4 give B, 5 and 6 give K.
TEST_F(TreeFixture, ChoiceAlternatesBetweenKeyAndBound) {
    EXPECT_EQ(run_choices(*this, {5, 2, 0, "KBBBKKBBBKKBBB"}), "KBBBKKBBBKKBBB");
}
// A period of 1 is a case of its own: the remainder 0 is not below the split 0, yet the choice
// still goes by key.
TEST_F(TreeFixture, ChoiceByKeyOnlyForSmallPeriod) {
    EXPECT_EQ(run_choices(*this, {1, 0, 0, "KKKKKKKKKKKK"}), "KKKKKKKKKKKK");
}
// The same period and split as in the alternating test, so the depth-first answer alone must
// switch the bound rule off.
TEST_F(TreeFixture, ChoiceByKeyOnlyWhenDepthFirst) {
    EXPECT_EQ(run_choices(*this, {5, 2, 1, "KKKKKKKKKKKK"}), "KKKKKKKKKKKK");
}

TEST_F(TreeFixture, UnboundedNodesComeFirstBeforeAnIncumbent) {
    // Slot 0 children have no finite bound, slot 1 children a bound with
    // candidates whose largest magnitude is -5.
    s.solve = [](BranchAndBoundNode* n, int k) {
        if (k == 0)
            solved(n, -2, -1e50);
        else
            solved(n, 3, k < 0 ? 0.0 : 1.0, {2.0, -5.0, 5.0});
    };
    int served = 0;
    s.divide = [&](const BranchAndBoundNode* cur) {
        // Once a node with a finite bound is taken, no unbounded one may be waiting. Its key is 1
        // - 5 = -4: the value largest in magnitude is added with its sign, and -5 wins over the
        // later 5.
        if (cur->status == 3 && cur->depth > 0) {
            EXPECT_EQ(mip.unbounded_.count, 0);
            EXPECT_EQ(cur->key, 1.0 - 5.0);
        }
        // Nodes of status -2 wait in unbounded_, so the open list must hold only those with status
        // 3.
        for (int i = 0; i < mip.open_.count; ++i) EXPECT_EQ(mip.open_[i]->status, 3);
        ++served;
        return cur->depth < 4 ? 2 : 0;
    };
    mip.treeSearch();
    // Nodes of depth 0 to 3 divide in two and nothing is cut without an incumbent: 1 + 2 + 4 + 8 +
    // 16 = 31.
    EXPECT_EQ(served, 31);
    EXPECT_EQ(mip.status_, 0);
}

TEST_F(TreeFixture, AfterAnIncumbentAllChildrenAreKeyedByBoxDistance) {
    mip.incumbentCount_ = 1;
    // Well above the children's bounds, so the incumbent changes the keys without cutting any
    // child.
    mip.incumbentObj_ = 100.0;
    s.solve = [](BranchAndBoundNode* n, int k) {
        if (k == 0) {
            solved(n, -2, -1e50);
        } else {
            // The candidate 7 would give a key of 8; the expected 26 shows that the box distance
            // is used instead.
            solved(n, 3, 1.0, {7.0});
            if (k == 1) {  // upper bound only, then lower and upper from 25
                n->boxCodes.zeros(2);
                n->boxCodes[0] = 3;
                n->boxCodes[1] = 1;
                n->boxLower.zeros(2);
                n->boxUpper.zeros(2);
                // Entry 0 allows all values up to 30, zero included, so it adds no distance. Entry
                // 1 lies in [25, 26] and is 25 away from zero, more than the minimum of 10.
                n->boxLower[0] = -1e50;
                n->boxLower[1] = 25.0;
                n->boxUpper[0] = 30.0;
                n->boxUpper[1] = 26.0;
            }
        }
    };
    std::vector<double> keys;
    s.divide = [&](const BranchAndBoundNode* cur) {
        // With an incumbent, even the child of status -2 goes to the open list.
        EXPECT_EQ(mip.unbounded_.count, 0);
        if (cur->depth > 0) keys.push_back(cur->key);
        return cur->depth < 1 ? 2 : 0;
    };
    mip.treeSearch();
    ASSERT_EQ(keys.size(), 2u);
    // Distance at least 10; the box reaching 25 gives 25.
    EXPECT_THAT(keys, ::testing::UnorderedElementsAre(-1e50 + 10.0, 1.0 + 25.0));
}

TEST_F(TreeFixture, OneSurvivorTakesItsParentsPlaceAndInfeasibleChildrenUseIds) {
    // Slot 0 is infeasible on loading, so a division leaves just the child in slot 1.
    s.load = [](const BranchAndBoundNode*, int k) { return k == 0 ? -1 : 3; };
    s.solve = [](BranchAndBoundNode* n, int k) { solved(n, 3, k < 0 ? 0.0 : 1.0); };
    std::vector<std::vector<int>> seen;
    s.divide = [&](const BranchAndBoundNode* cur) {
        seen.push_back({cur->id, cur->parentId, cur->depth});
        // Two divisions, then an undivided node. The survivor keeps id 0, parent -1 and depth 0,
        // as if the root itself had been tightened.
        return seen.size() < 3 ? 2 : 0;
    };
    mip.treeSearch();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& v : seen) EXPECT_EQ(v, (std::vector<int>{0, -1, 0}));
    EXPECT_EQ(mip.nodeCounter_, 5);  // root, two divisions with two ids each
    // The root and the one survivor of both divisions; the infeasible children are loaded but not
    // solved.
    EXPECT_EQ(countLogged("solve "), 3);
    // The undivided node is rechecked and searched once.
    EXPECT_TRUE(logged("box 0"));
    EXPECT_TRUE(logged("local 0"));
    EXPECT_EQ(mip.undividedId_, 0);
}

TEST_F(TreeFixture, NodeFoundInfeasibleWhileDividingIsClosed) {
    s.solve = [](BranchAndBoundNode* n, int k) { solved(n, 3, k < 0 ? 0.0 : 1.0); };
    // Unlike 0, which leaves an undivided node to be rechecked and searched locally, -1 closes the
    // node: no "box" or "local" entry, and undividedId_ stays -1.
    s.divide = [](const BranchAndBoundNode*) { return -1; };
    EXPECT_EQ(mip.treeSearch(), 20);
    EXPECT_EQ(countLogged("local"), 0);
    EXPECT_EQ(countLogged("box"), 0);
    EXPECT_EQ(mip.undividedId_, -1);
}

TEST_F(TreeFixture, DivisionStatistics) {
    s.slot = 3;
    s.load = [](const BranchAndBoundNode*, int k) { return k == 3 ? -1 : 3; };
    // Bound changes against the root's 2, giving 2.5, 152 and 1. There is no entry for slot 3,
    // which must be found infeasible on loading and so not reach solve.
    const double childBound[] = {0.5, 150.0, -1.0};
    s.solve = [&](BranchAndBoundNode* n, int k) {
        solved(n, 3, k < 0 ? 2.0 : 2.0 + childBound[k]);
    };
    s.divide = [](const BranchAndBoundNode* cur) { return cur->depth == 0 ? 4 : 0; };
    mip.treeSearch();
    // Only the root divides: three survivors of four children, the gain of
    // 150 and the loss of 1 are left out.
    EXPECT_EQ(s.divisions, 1);
    EXPECT_EQ(s.unproductive, 2);
    EXPECT_EQ(s.children, 4);
    EXPECT_DOUBLE_EQ(s.gain, 0.5);
}

TEST_F(TreeFixture, EachChildGetsItsOwnEngineThatDiesWithIt) {
    // Switches the search to one engine per child; without it the main engine would load and solve
    // the children.
    prm.juncMode_ = 1;
    // Ids 3, 10, 17 and so on are infeasible from the start, which mixes engines that are dropped
    // at once with engines that live on in the open list.
    s.childStatus = [](const BranchAndBoundNode* c) { return c->id % 7 == 3 ? -1 : 3; };
    s.solve = [](BranchAndBoundNode* n, int k) { solved(n, 3, k < 0 ? 0.0 : 1.0); };
    int nodes = 0;
    s.divide = [&](const BranchAndBoundNode* cur) {
        if (cur->depth > 0) {
            EXPECT_NE(cur->engine, nullptr);
        }
        // At most one engine for each open node and one for the node being divided; a higher count
        // means that a closed node kept its engine.
        EXPECT_LE(s.liveEngines, mip.open_.count + 1);
        return ++nodes < 200 ? 2 : 0;
    };
    mip.treeSearch();
    EXPECT_GE(s.madeEngines, 200);
    EXPECT_EQ(s.liveEngines, 0);
    // Children whose engine found them infeasible were never solved.
    EXPECT_LT(countLogged("csolve"), s.madeEngines);
    // Just the root is solved by the main engine.
    EXPECT_EQ(countLogged("solve "), 1);
}

// The stop message goes to standard output; death tests read stderr.
void stdout_to_stderr_and_search(MipDat& m) {
    // Flushed first so that text already buffered still goes to the old standard output. The
    // redirection happens in the child process of the death test and does not touch the parent's
    // output.
    std::fflush(stdout);
    dup2(2, 1);
    m.treeSearch();
}

TEST_F(TreeFixture, SolveTakesTheEngineSearchWhenTheSwitchIsOn) {
    int one = 1, zero = 0;
    set_problem_kind_flag(&one);
    s.solve = [](BranchAndBoundNode* n, int) { solved(n, 3, 0.0); };
    EXPECT_EQ(mip.solve(), 24);  // finished with the undivided root open
    // The flag is global, so it is switched off again before the checks, or later tests would run
    // with it.
    set_problem_kind_flag(&zero);
    EXPECT_TRUE(logged("load 0/-1"));
    EXPECT_TRUE(logged("solve -1"));
    EXPECT_TRUE(logged("div 0"));
}

// Replay runs in a scratch directory; the contains callback decides by id.
struct ReplayFixture : TreeFixture {
    // The base SetUp has to run first, since it builds the engine and the script that are adjusted
    // here. Only the root divides, so a replay meets nodes 0, 1 and 2.
    void SetUp() override {
        TreeFixture::SetUp();
        ASSERT_TRUE(dir.emplace("tree_replay_").ok());
        prm.trLoad_ = 1;
        s.solve = [](BranchAndBoundNode* n, int k) { solved(n, 3, k < 0 ? 0.0 : 1.0); };
        s.divide = [](const BranchAndBoundNode* cur) { return cur->depth == 0 ? 2 : 0; };
    }
    // Returns void because ASSERT_EQ needs to return from the function it stands in.
    void writePoint() {
        SxVec<double> p;
        p.zeros(2);
        p[0] = 1.5;
        ASSERT_EQ(save_vector("mip.in", p), 1);
    }
    std::optional<ScratchDir> dir;
};

TEST_F(ReplayFixture, MissingFileStops) {
    EXPECT_EXIT(stdout_to_stderr_and_search(mip), ::testing::ExitedWithCode(1),
                "<<PARAMETER 5>> mip\\.in:0: cannot open \\(No such file or directory\\); trLoad_ = 1 of "
                "ip_param\\.cc replays it\\.");
}

// The default contains callback answers 0, so the check already fails at the root.
TEST_F(ReplayFixture, RootOutsideThePointStops) {
    writePoint();
    EXPECT_EXIT(stdout_to_stderr_and_search(mip), ::testing::ExitedWithCode(1), ">> stop - trTest/root\\.");
}

TEST_F(ReplayFixture, NoChildHoldingThePointStops) {
    writePoint();
    // The root passes, but neither child holds the point, so the replay fails one step later than
    // in the previous test.
    s.contains = [](const BranchAndBoundNode* n) { return n->depth == 0; };
    EXPECT_EXIT(stdout_to_stderr_and_search(mip), ::testing::ExitedWithCode(1), ">> stop - trLost\\.");
}

TEST_F(ReplayFixture, TwoChildrenHoldingThePointAreListed) {
    writePoint();
    s.contains = [](const BranchAndBoundNode*) { return 1; };
    ::testing::internal::CaptureStdout();
    mip.treeSearch();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Node 0 was divided; slot 0 holds node 1 and slot 1 holds node 2. Two holders are reported
    // without stopping the search.
    EXPECT_THAT(out, ::testing::HasSubstr("|trDiv-2 : 0 / [0] 1 [1] 2\n"));
    EXPECT_EQ(mip.testPoint_.count, 2);
    EXPECT_EQ(mip.testPoint_[0], 1.5);
}

// Limits end the search with the status of the object; the message is the
// one geterr gives for the result code.
TEST_F(TreeFixture, LimitsAndStopRequest) {
    struct Case {
        const char* name;
        int limit;  // 0 node limit, 1 time limit, 2 stop request
        bool incumbent;
        const char* message;
    };
    const Case cases[] = {
        {"nodes, incumbent", 0, true, "<<KELVO 17>>"},
        {"nodes, none", 0, false, "<<KELVO 19>>"},
        {"time, incumbent", 1, true, "<<KELVO 21>>"},
        {"time, none", 1, false, "<<KELVO 22>>"},
        {"stop, incumbent", 2, true, "<<KELVO 31>>"},
        {"stop, none", 2, false, "<<KELVO 32>>"},
    };
    // A fresh MipDat and Script for each case, as incumbent, limits and status would carry over.
    // The clock and the run control word are global and are reset by hand, or one stop request
    // would end the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_now = 0.0;
        set_run_control_word(0);
        reset_stop_request_poll();
        MipDat m;
        Script sc;
        sc.mip = &m;
        m.param_ = &prm;
        m.treeEngine_ = std::make_unique<Scripted>(sc, false);
        if (c.incumbent) m.incumbentCount_ = 1, m.incumbentObj_ = 50.0;
        if (c.limit == 0) m.nodeLimit_ = 6;
        if (c.limit == 1) m.timeLimitOn_ = 1, m.timeLimit_ = 3.0;
        int solves = 0;
        sc.solve = [&](BranchAndBoundNode* n, int k) {
            solved(n, 3, k < 0 ? 0.0 : 1.0);
            // One unit for each solve, so the time limit of 3 is reached after a few nodes.
            g_now += 1.0;
            // Raised in the middle of the search, at the fourth solve, so the request arrives
            // while nodes are still open.
            if (c.limit == 2 && ++solves == 4) set_run_control_word(2);
        };
        // The tree has no end of its own, so only the limit or the stop request can finish the
        // search.
        sc.divide = [](const BranchAndBoundNode*) { return 2; };
        const int code = m.treeSearch();
        EXPECT_EQ(m.status_, c.limit == 0 ? 2 : c.limit == 1 ? 1 : 4);
        EXPECT_THAT(message_of(code), ::testing::HasSubstr(c.message));
        // An interrupted search must not leave behind children that were made but not yet placed.
        EXPECT_EQ(m.children_.count, 0);
    }
}

}  // namespace
