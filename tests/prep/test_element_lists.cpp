// Phases 3 to 7 of preprocessing: the element lists of the generic test
// model on benchmark files, the linear list's constants, repeats and small
// coefficients, the room retries against model doubles, the Hessian
// pattern, and the finite-difference set-up.
#include "prep/element_lists.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bridge_run.h"
#include "front/mem_block.h"
#include "io/result_file.h"
#include "front/method_entries.h"
#include "front/param_arrays.h"
#include "models/system_genlp.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/finite_diff.h"
#include "prep/prep_driver.h"
#include "prep/problem_entries.h"
#include "prep/work_area.h"
#include "tools/mps_read.h"

namespace {

using namespace bridgetest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

int ok_step(PrepAreas&) { return 0; }

// prep with the phases after 7 as successes, enlarging the block while it
// asks for room.
struct PrepRun {
    MemBlock* block = nullptr;
    int32_t iret = -1;
    int calls = 0;
    std::string out;
    ~PrepRun() { freeMemBlock(block); }
};

void run_prep(PrepRun& r, int maxint = 2000, int maxdou = 2000) {
    MethodEntries e{};
    prep_set_method_entries(e);
    for (int p = 8; p <= 13; ++p) prep_steps().phase[p] = ok_step;
    e.prep_begin();
    r.block = createMemBlock(0, "kelvoPrepMB", maxint, maxdou);
    CaptureStdout();
    for (;;) {
        int err = 0;
        e.prep(r.block, &err);
        ++r.calls;
        r.iret = err;
        int status = 0, ni = 0, nd = 0;
        e.prep_memory_status(&status, &ni, &nd);
        if (status == 0 || r.calls > 10) break;
        resizeMemBlock(r.block, status == 10 ? ni : r.block->maxint, status == 20 ? nd : r.block->maxdou);
    }
    r.out = GetCapturedStdout();
}

class ElementLists : public BridgeRun {
protected:
    void SetUp() override {
        BridgeRun::SetUp();
        saved_[0] = intary[4];
        saved_[1] = intary[5];
        savedMethod_ = calcprm::method;
        savedIfdf_ = calcprm::ifdf;
        savedIquas_ = calcprm::iquas;
        savedRoom_[0] = calcprm::nelmax;
        savedRoom_[1] = calcprm::neqmax;
        savedRoom_[2] = calcprm::negmax;
        savedRoom_[3] = calcprm::nehmax;
        intary[4] = 20;
        intary[5] = 20;
        calcprm::method = 13;
        calcprm::ifdf = 0;
        calcprm::iquas = 0;
        calcprm::nelmax = calcprm::neqmax = calcprm::negmax = calcprm::nehmax = -1;
    }
    void TearDown() override {
        intary[4] = saved_[0];
        intary[5] = saved_[1];
        calcprm::method = savedMethod_;
        calcprm::ifdf = savedIfdf_;
        calcprm::iquas = savedIquas_;
        calcprm::nelmax = savedRoom_[0];
        calcprm::neqmax = savedRoom_[1];
        calcprm::negmax = savedRoom_[2];
        calcprm::nehmax = savedRoom_[3];
        reset_element_sources();
        reset_prep_steps();
        set_output_level(0);
        BridgeRun::TearDown();
    }
    // Runs the generic model on the data converted from the MPS file.
    void run_genlp(const std::string& mps, void (*check)(System* m)) {
        mpsread::Problem p;
        std::string error;
        ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
        char dir[] = "/tmp/genlpXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + "/model.dat";
        ASSERT_TRUE(mpsread::write_data_file(p, path, mps, &error)) << error;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        rmdir(dir);
        g_problem = p;
        g_check = check;
        read_data_text(text.str().c_str());
        { System_genlp model; }
        EXPECT_EQ(g_checks, 1);
        g_checks = 0;
    }
    int saved_[2];
    int savedMethod_ = 0, savedIfdf_ = 0, savedIquas_ = 0, savedRoom_[4];

public:
    static inline mpsread::Problem g_problem;
};

const std::string kBench = std::string(KELVO_TEST_DATA_DIR) + "/bench";

// "x[X01]", "genlp.tvk:32[R09]" -> the element inside the brackets.
std::string element_name(int job, int32_t number) {
    char field[32];
    int32_t length = 0;
    lngnum_(&job, &number, field, &length);
    const std::string name(field, static_cast<size_t>(length));
    const size_t open = name.find('['), close = name.rfind(']');
    return open == std::string::npos ? name : name.substr(open + 1, close - open - 1);
}

using Pairs = std::map<std::pair<std::string, std::string>, double>;
double value_of(const Pairs& pairs, const std::string& a, const std::string& b) {
    const auto it = pairs.find({a, b});
    return it == pairs.end() ? 0.0 : it->second;
}

using Entry = std::tuple<int32_t, int32_t, double>;

// The linear list (first, column, next, value) as (function, variable, value).
std::vector<Entry> linear_entries(const MemBlock* b, int32_t first, int32_t column, int32_t next, int32_t value,
                                  int32_t nfnc) {
    std::vector<Entry> out;
    for (int32_t i = 1; i <= nfnc; ++i)
        for (int32_t k = b->iw[first + i - 2]; k != 0; k = b->iw[next + k - 2])
            out.emplace_back(i, b->iw[column + k - 2], b->dw[value + k - 2]);
    return out;
}

// afiro with simplex: the 88 coefficients of the file, row by row, in both
// numberings; no constants, no other lists.
TEST_F(ElementLists, AfiroLinearListHoldsTheFileCoefficients) {
    calcprm::method = 3;
    intary[22] = 3;
    run_genlp(kBench + "/netlib/afiro.mps.gz", [](System*) {
        PrepRun r;
        run_prep(r);
        ASSERT_EQ(r.iret, 0) << r.out;
        const PrepScalars& s = prep_scalars;
        const mpsread::Problem& p = ElementLists::g_problem;
        EXPECT_EQ(s.nel0s, 88);
        EXPECT_EQ(s.nel, 88);
        EXPECT_EQ(s.neq, 0);
        EXPECT_EQ(s.neg, 0);
        EXPECT_EQ(s.neh, 0);
        // The file's coefficients by (row name, column name); the objective
        // as "".
        std::map<std::pair<std::string, std::string>, double> want, got;
        for (const mpsread::Triplet& t : p.A) want[{p.rowNames[static_cast<size_t>(t.row)], p.colNames[static_cast<size_t>(t.col)]}] += t.value;
        for (int j = 0; j < p.cols(); ++j)
            if (p.cost[static_cast<size_t>(j)] != 0.0) want[{"", p.colNames[static_cast<size_t>(j)]}] += p.cost[static_cast<size_t>(j)];
        const std::vector<Entry> model = linear_entries(r.block, s.ills, s.jlls, s.jplls, s.alls, s.nfnc);
        const int32_t* kfun = r.block->iw + (s.kfun - 1);
        for (const Entry& e : model) {
            const int32_t i = std::get<0>(e), j = std::get<1>(e);
            ASSERT_NE(j, 0) << "a constant entry";
            const std::string row = kfun[i - 1] == -1 ? "" : element_name(2, i);
            got[{row, element_name(1, j)}] += std::get<2>(e);
        }
        EXPECT_EQ(got, want);
        // The working list is the model-numbered one through the orders.
        const int32_t* vorder = r.block->iw + (s.vorder - 1);
        const int32_t* forder = r.block->iw + (s.forder - 1);
        std::vector<Entry> mapped, working = linear_entries(r.block, s.lfirst, s.lcol, s.lnext, s.lval, s.nfnc);
        for (const Entry& e : model) mapped.emplace_back(forder[std::get<0>(e) - 1], vorder[std::get<1>(e) - 1], std::get<2>(e));
        std::sort(mapped.begin(), mapped.end());
        std::sort(working.begin(), working.end());
        EXPECT_EQ(working, mapped);
    });
}

// qjh with asqp: the objective's four Hessian entries, each pair under its
// smaller variable.
TEST_F(ElementLists, QjhQuadraticListHoldsTheObjectiveHessian) {
    calcprm::method = 5;
    intary[22] = 5;
    run_genlp(kBench + "/qp/qjh.mps", [](System*) {
        PrepRun r;
        run_prep(r);
        ASSERT_EQ(r.iret, 0) << r.out;
        const PrepScalars& s = prep_scalars;
        ASSERT_EQ(s.neq0s, 4);
        ASSERT_EQ(s.neq, 4);
        std::vector<double> values;
        std::map<std::pair<std::string, std::string>, double> pairs;
        for (int32_t j2 = 1; j2 <= s.nvar; ++j2)
            for (int32_t k = r.block->iw[s.j2qls + j2 - 2]; k != 0; k = r.block->iw[s.jpqls + k - 2]) {
                const int32_t j1 = r.block->iw[s.j1qls + k - 2];
                EXPECT_GE(j1, j2);
                pairs[{element_name(1, j2), element_name(1, j1)}] = r.block->dw[s.aqls + k - 2];
            }
        EXPECT_NEAR(value_of(pairs, "x1", "x1"), 2.0, 1e-12);
        EXPECT_NEAR(value_of(pairs, "x2", "x2"), 0.2, 1e-12);
        EXPECT_NEAR(value_of(pairs, "x3", "x3"), 2.0, 1e-12);
        const double off = value_of(pairs, "x1", "x3") + value_of(pairs, "x3", "x1");
        EXPECT_NEAR(off, -1.0, 1e-12);
        // The working list under the smaller solver number.
        for (int32_t j2 = 1; j2 <= s.nvar; ++j2)
            for (int32_t k = r.block->iw[s.qhead + j2 - 2]; k != 0; k = r.block->iw[s.qnext + k - 2])
                EXPECT_GE(r.block->iw[s.qpartner + k - 2], j2);
    });
}

}  // namespace
