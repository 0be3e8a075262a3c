// Phases 3 to 7 of preprocessing: the element lists of the generic test
// model on benchmark files, the linear list's constants, repeats and small
// coefficients, the room retries against model doubles, the Hessian
// pattern, and the finite-difference set-up.
#include "prep/element_lists.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bridge_run.h"
#include "front/geterr.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "models/system_genlp.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/finite_diff.h"
#include "prep/prep_driver.h"
#include "prep/problem_entries.h"
#include "prep/work_area.h"
#include "program/method_bindings.h"
#include "tools/mps_read.h"

namespace {

using namespace bridgetest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Takes the place of a phase that a test does not want to run; returning 0 lets prep go on to the
// next one.
int ok_step(PrepAreas&) { return 0; }

// The checks are passed as plain function pointers, so their lambdas cannot capture.
// RoomRetriesAndInvalidNumbers writes its results here and compares them after the model run has
// ended.
int32_t g_outcome = 0, g_nel = 0;
std::string g_out;

// prep with the phases after 7 as successes, enlarging the block while it
// asks for room.
struct PrepRun {
    // The run owns its block and frees it on destruction, so pointers taken from block->iw or
    // block->dw hold only while the PrepRun lives. A later resize may also move the arrays, so the
    // checks take their pointers after run_prep has returned.
    MemBlock* block = nullptr;
    int32_t iret = -1;
    int calls = 0;
    std::string out;
    ~PrepRun() { freeMemBlock(block); }
};

// Phases firstStub to 13 are replaced by ok_step. The default 8 therefore leaves the list phases
// real, 10 also keeps 8 and 9, and 14 makes the loop empty so that the whole of prep runs. Output
// is captured from before prep_begin to the end of the last retry, so r.out holds the messages of
// all attempts together.
void run_prep(PrepRun& r, int maxint = 2000, int maxdou = 2000, int firstStub = 8) {
    MethodEntries e{};
    prep_set_method_entries(e);
    for (int p = firstStub; p <= 13; ++p) prep_steps().phase[p] = ok_step;
    CaptureStdout();
    e.prep_begin();
    r.block = createMemBlock(0, "kelvoPrepMB", maxint, maxdou);
    for (;;) {
        int err = 0;
        e.prep(r.block, &err);
        ++r.calls;
        r.iret = err;
        int status = 0, ni = 0, nd = 0;
        e.prep_memory_status(&status, &ni, &nd);
        // Status 0 means that no more room is wanted, whether prep succeeded or failed, so the
        // outcome has to be read from iret. The call count ends a request that is repeated without
        // end: the loop leaves after the eleventh call at the latest.
        if (status == 0 || r.calls > 10) break;
        // Status 10 asks for integer words and 20 for doubles. Only the size asked for changes and
        // the other keeps its present value, so a run short of both needs two rounds.
        resizeMemBlock(r.block, status == 10 ? ni : r.block->maxint, status == 20 ? nd : r.block->maxdou);
    }
    r.out = GetCapturedStdout();
}

// Fixture that puts the global parameters into a known state and restores them afterwards. It does
// not cover intary[1] and intary[2]; the tests that change those save and restore them themselves.
class ElementLists : public BridgeRun {
protected:
    void SetUp() override {
        // The base set-up comes first, so the values saved are the ones it leaves; TearDown
        // restores them before it calls the base.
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
        // Negative room limits set no small starting size: with -1 the room test expects no
        // "linin0: reset" line, while a limit of 5 produces one.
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
        // Replaced sources and phases live in global tables and would otherwise stay in force for
        // the next test.
        reset_element_sources();
        reset_prep_steps();
        set_output_level(0);
        BridgeRun::TearDown();
    }
    // Runs the generic model on the data converted from the MPS file.
    void run_genlp(const std::string& mps, void (*check)(System* m)) {
        // The MPS file is parsed, written in the model's own data format, read back as text and
        // handed to read_data_text. The model then runs the check during its short lifetime. The
        // parsed problem stays in g_problem, so a check can compare the lists with the file and
        // not with numbers copied into the test.
        mpsread::Problem p;
        std::string error;
        ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
        // mkdtemp overwrites the six X's with the name it has chosen, so this must be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/genlpXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + "/model.dat";
        ASSERT_TRUE(mpsread::write_data_file(p, path, mps, &error)) << error;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // The text is already in memory. The file has to go first, because rmdir removes only an
        // empty directory.
        std::remove(path.c_str());
        rmdir(dir);
        g_problem = p;
        g_check = check;
        read_data_text(text.str().c_str());
        { System_genlp model; }
        // Without this count a test would pass if the model never reached its check. The counter
        // is then cleared so that a further run starts from zero.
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
    // Callers pass job 1 for a variable and 2 for a function. The name is built from the returned
    // length, so no terminator is needed in field. For "x[X01]" the brackets are at 1 and 5, and
    // substr(2, 3) gives "X01"; a name without '[' is returned whole.
    char field[32];
    int32_t length = 0;
    lngnum_(&job, &number, field, &length);
    const std::string name(field, static_cast<size_t>(length));
    const size_t open = name.find('['), close = name.rfind(']');
    return open == std::string::npos ? name : name.substr(open + 1, close - open - 1);
}

using Pairs = std::map<std::pair<std::string, std::string>, double>;
// A pair that is not listed reads as 0. Using find keeps the map unchanged, where operator[] would
// add the key.
double value_of(const Pairs& pairs, const std::string& a, const std::string& b) {
    const auto it = pairs.find({a, b});
    return it == pairs.end() ? 0.0 : it->second;
}

using Entry = std::tuple<int32_t, int32_t, double>;

// The linear list (first, column, next, value) as (function, variable, value).
std::vector<Entry> linear_entries(const MemBlock* b, int32_t first, int32_t column, int32_t next, int32_t value,
                                  int32_t nfnc) {
    // first, column, next and value are 1-based positions in the block, so element i of an array
    // that starts at first is iw[first + i - 2]: with first = 101, element 1 is iw[100]. A link of
    // 0 ends the chain, and a column of 0 marks the function's constant. Entries come out in chain
    // order, which callers sort when the order does not matter.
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
        // Zero costs are left out because the whole maps are compared below: a key with value 0 in
        // want but not in got would make them unequal.
        for (int j = 0; j < p.cols(); ++j)
            if (p.cost[static_cast<size_t>(j)] != 0.0) want[{"", p.colNames[static_cast<size_t>(j)]}] += p.cost[static_cast<size_t>(j)];
        const std::vector<Entry> model = linear_entries(r.block, s.ills, s.jlls, s.jplls, s.alls, s.nfnc);
        const int32_t* kfun = r.block->iw + (s.kfun - 1);
        for (const Entry& e : model) {
            const int32_t i = std::get<0>(e), j = std::get<1>(e);
            ASSERT_NE(j, 0) << "a constant entry";
            // kfun is -1 for the objective, which is given the same empty name as in want.
            const std::string row = kfun[i - 1] == -1 ? "" : element_name(2, i);
            got[{row, element_name(1, j)}] += std::get<2>(e);
        }
        // The comparison is exact, so the coefficients must come through the written data file and
        // the lists without any rounding.
        EXPECT_EQ(got, want);
        // The working list is the model-numbered one through the orders.
        const int32_t* vorder = r.block->iw + (s.vorder - 1);
        const int32_t* forder = r.block->iw + (s.forder - 1);
        std::vector<Entry> mapped, working = linear_entries(r.block, s.lfirst, s.lcol, s.lnext, s.lval, s.nfnc);
        for (const Entry& e : model) mapped.emplace_back(forder[std::get<0>(e) - 1], vorder[std::get<1>(e) - 1], std::get<2>(e));
        // The two numberings may chain the same entries in different orders, so only the sorted
        // contents have to agree.
        std::sort(mapped.begin(), mapped.end());
        std::sort(working.begin(), working.end());
        EXPECT_EQ(working, mapped);
    });
}

// afiro cleaned: the singleton rows X05 and X27 become the bounds of X01 and
// X22, one type-1 record each; nothing else is fixed or removed.
TEST_F(ElementLists, AfiroCleaningTurnsTwoSingletonRowsIntoBounds) {
    calcprm::method = 3;
    intary[22] = 3;
    // A failed ASSERT inside the check returns from that lambda alone, so control still reaches
    // the line that restores this switch.
    const int savedSwitch = intary[2];
    intary[2] = 1;
    run_genlp(kBench + "/netlib/afiro.mps.gz", [](System*) {
        PrepRun r;
        // Stubs start at 10, so phases 8 and 9 run for real and the cleaning's records can be read
        // from the block.
        run_prep(r, 2000, 2000, 10);
        ASSERT_EQ(r.iret, 0) << r.out;
        const PrepScalars& s = prep_scalars;
        const int32_t* iw = r.block->iw;
        const double* dw = r.block->dw;
        EXPECT_EQ(s.cleanFlag, 0);
        ASSERT_EQ(s.nrln, 2);
        ASSERT_EQ(s.nerln, 2);
        std::map<std::string, std::tuple<std::string, double, int32_t, int32_t>> records;
        for (int32_t k = 1; k <= s.nrln; ++k) {
            // ihrln holds the start of each record's entries, and the following word is the start
            // of the next record. A difference of 1 means a single coefficient, so reading the
            // entry at first is enough.
            const int32_t first = iw[s.ihrln + k - 2];
            EXPECT_EQ(iw[s.ihrln + k - 1] - first, 1);
            records[element_name(2, iw[s.irln + k - 2])] =
                std::make_tuple(element_name(1, iw[s.jrln + first - 2]), dw[s.arln + first - 2], iw[s.itrln + k - 2],
                                iw[s.njrln + k - 2]);
        }
        const std::map<std::string, std::tuple<std::string, double, int32_t, int32_t>> want = {
            {"X05", std::make_tuple("X01", 1.0, 1, 1)}, {"X27", std::make_tuple("X22", 1.0, 1, 1)}};
        EXPECT_EQ(records, want);
        int32_t removed = 0;
        for (int32_t i = 1; i <= s.nfnc; ++i) removed += iw[s.removedFlags + i - 2];
        EXPECT_EQ(removed, 2);
        for (int32_t j = 1; j <= s.nvar; ++j) {
            const std::string name = element_name(1, j);
            EXPECT_EQ(iw[s.fixedFlags + j - 2], 0) << name;
            const double lo = dw[s.blw + j - 2], up = dw[s.buw + j - 2];
            const int32_t kind = iw[s.kvarw + j - 2];
            // The coefficient in both rows is 1.0, so the right-hand side becomes the upper bound
            // without a division: 80 for X01 and 500 for X22. The lower bound stays 0, and the
            // kind becomes 3 now that both sides are bounded.
            if (name == "X01" || name == "X22") {
                EXPECT_EQ(kind, 3) << name;
                EXPECT_EQ(lo, 0.0) << name;
                EXPECT_EQ(up, name == "X01" ? 80.0 : 500.0) << name;
            } else {
                // kvarw, blw and buw are the working copies that cleaning changes, while kvar and
                // bl keep the model's data. For the untouched variables the two must agree.
                EXPECT_EQ(kind, iw[s.kvar + j - 2]) << name;
                EXPECT_EQ(lo, dw[s.bl + j - 2]) << name;
            }
        }
        EXPECT_EQ(s.nadd, 0);
    });
    intary[2] = savedSwitch;
}

// afiro through every phase: the internal form's counts and maps, and the
// linear data, bounds and right-hand sides in scaled form.
int g_cleaning = 0;
// The parameter is the value of intary[2], 1 with cleaning and 0 without. Each value runs as a
// test of its own, with its own SetUp and TearDown.
class AfiroInternalForm : public ElementLists, public testing::WithParamInterface<int> {};

TEST_P(AfiroInternalForm, IsTheScaledFile) {
    calcprm::method = 3;
    intary[22] = 3;
    const int saved[2] = {intary[1], intary[2]};
    {
        const int cleaning = GetParam();
        intary[1] = 1;
        intary[2] = cleaning;
        // The check cannot capture the parameter, so it reads it from this global, which must be
        // set before run_genlp.
        g_cleaning = cleaning;
        run_genlp(kBench + "/netlib/afiro.mps.gz", [](System*) {
            PrepRun r;
            run_prep(r, 2000, 2000, 14);
            ASSERT_EQ(r.iret, 0) << r.out;
            const PrepScalars& s = prep_scalars;
            const int32_t* iw = r.block->iw;
            const double* dw = r.block->dw;
            const mpsread::Problem& p = ElementLists::g_problem;
            EXPECT_EQ(s.nvar, 32);
            EXPECT_EQ(s.nfnc, 28);
            EXPECT_EQ(s.n, 32);
            // Cleaning turns two rows into upper bounds. Of the 32 variables, 30 keep a lower
            // bound only and 2 have both. Of the 27 rows, 25 remain: 8 equalities and 17
            // upper-bounded rows. The functions number 28 because the objective is counted too.
            EXPECT_EQ(s.nl, g_cleaning ? 30 : 32);
            EXPECT_EQ(s.nlu, g_cleaning ? 2 : 0);
            EXPECT_EQ(s.nu + s.nf, 0);
            EXPECT_EQ(s.m, g_cleaning ? 25 : 27);
            EXPECT_EQ(s.me, 8);
            EXPECT_EQ(s.mu, g_cleaning ? 17 : 19);
            EXPECT_EQ(s.ml + s.mlu, 0);
            EXPECT_EQ(s.mi, s.mu);
            std::map<std::string, int32_t> rowOf;
            for (int32_t i = 1; i <= s.nfnc; ++i) rowOf[element_name(2, i)] = iw[s.ipfr + i - 2];
            int32_t gone = 0;
            for (const auto& e : rowOf) gone += e.second == -1;
            EXPECT_EQ(gone, g_cleaning ? 2 : 0);
            if (g_cleaning) {
                // If the name were not in the map, operator[] would yield 0 and not -1, so a
                // wrongly named row also fails here.
                EXPECT_EQ(rowOf["X05"], -1);
                EXPECT_EQ(rowOf["X27"], -1);
            }
            // File coefficients by (row, column) names; the objective as "".
            std::map<std::pair<std::string, std::string>, double> a;
            for (const mpsread::Triplet& t : p.A)
                a[{p.rowNames[static_cast<size_t>(t.row)], p.colNames[static_cast<size_t>(t.col)]}] += t.value;
            // Zero costs may be entered here, unlike in the list test, because this map is only
            // looked up by name and is not compared as a whole.
            for (int j = 0; j < p.cols(); ++j) a[{"", p.colNames[static_cast<size_t>(j)]}] += p.cost[static_cast<size_t>(j)];
            const double* scvc = dw + (s.scvc - 1);
            const double* scvr = dw + (s.scvr - 1);
            // Row 0 is the objective. iprr starts at row 0 and iprc at column 1, which is why one
            // offset ends in -1 and the other in -2.
            auto row_name = [&](int32_t i) { return i == 0 ? std::string() : element_name(2, iw[s.iprr + i - 1]); };
            auto col_name = [&](int32_t c) { return element_name(1, iw[s.iprc + c - 2]); };
            int32_t entries = 0;
            for (int32_t i = 0; i <= s.m; ++i)
                for (int32_t k = iw[s.il + i - 1]; k < iw[s.il + i]; ++k) {
                    const int32_t c = iw[s.jl + k - 2];
                    ASSERT_GT(c, 0);
                    // Rows are multiplied by scvr and columns divided by scvc, so a scaled
                    // variable is scvc times the original. A coefficient 2 with row factor 3 and
                    // column factor 4 is stored as 2 * 3 / 4 = 1.5.
                    const double want = scvr[i] * a[{row_name(i), col_name(c)}] / scvc[c - 1];
                    EXPECT_NEAR(dw[s.al + k - 2], want, 1e-12 * std::fabs(want)) << row_name(i) << " " << col_name(c);
                    ++entries;
                }
            // Each of the two removed singleton rows takes one coefficient with it, hence 88 - 2 =
            // 86.
            EXPECT_EQ(entries, g_cleaning ? 86 : 88);
            // Upper bounds of X01 and X22; right-hand sides by their rows.
            if (g_cleaning) {
                std::map<std::string, double> up;
                // Columns are ordered as lower-bounded, upper-bounded, then those with both
                // bounds, and xu holds the upper-only bounds before those of the last group. With
                // nl = 30 and nu = 0 the two bounds belong to columns 31 and 32. Bounds were
                // scaled by multiplying with scvc, so dividing gives back the file's values.
                for (int32_t k = 1; k <= s.nlu; ++k) up[col_name(s.nl + s.nu + k)] = dw[s.xu + s.nu + k - 2] / scvc[s.nl + s.nu + k - 1];
                EXPECT_NEAR(up["X01"], 80.0, 1e-12 * 80);
                EXPECT_NEAR(up["X22"], 500.0, 1e-12 * 500);
            }
            std::map<std::string, double> rhs;
            // An 'L' row is finite only above, so its right-hand side is the upper limit; for the
            // equalities the lower limit equals the upper one.
            for (int i = 0; i < p.rows(); ++i)
                rhs[p.rowNames[static_cast<size_t>(i)]] = p.rowType[static_cast<size_t>(i)] == 'L' ? p.rowUpper[static_cast<size_t>(i)] : p.rowLower[static_cast<size_t>(i)];
            for (int32_t i = 1; i <= s.m; ++i) {
                // Equalities come first and use ge; the remaining rows use gu, counted from 1
                // again. With me = 8, row 9 reads gu(1), which is dw[gu - 1].
                const double got = i <= s.me ? dw[s.ge + i - 2] : dw[s.gu + i - s.me - 2];
                const double want = rhs[row_name(i)] * scvr[i];
                EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << row_name(i);
            }
            for (int32_t i = 0; i <= s.m; ++i) EXPECT_EQ(dw[s.sfr + i - 1], 0.0);
            EXPECT_EQ(s.solLen[0], 32);
            for (int32_t j = 0; j < 32; ++j) EXPECT_EQ(dw[s.solPtr[0] + j - 1], 0.0);
        });
    }
    intary[1] = saved[0];
    intary[2] = saved[1];
}
INSTANTIATE_TEST_SUITE_P(CleaningOnOff, AfiroInternalForm, testing::Values(1, 0));

// qjh with asqp through every phase: a quadratic problem whose packed
// coefficients are the file's in scaled form.
TEST_F(ElementLists, QjhInternalFormIsQuadraticAndScaled) {
    calcprm::method = 5;
    intary[22] = 5;
    const int saved[2] = {intary[1], intary[2]};
    intary[1] = 1;
    intary[2] = 1;
    run_genlp(kBench + "/qp/qjh.mps", [](System*) {
        PrepRun r;
        run_prep(r, 2000, 2000, 14);
        ASSERT_EQ(r.iret, 0) << r.out;
        const PrepScalars& s = prep_scalars;
        const int32_t* iw = r.block->iw;
        const double* dw = r.block->dw;
        EXPECT_EQ(s.problemKind, 2);
        EXPECT_EQ(problem_kind_flag(), 0);
        EXPECT_EQ(iw[s.ihknd - 1], 1);
        // Each packed coefficient: q scvr(0) / (scvc(j) scvc(k)).
        std::map<std::pair<std::string, std::string>, double> q;
        for (const mpsread::Triplet& t : ElementLists::g_problem.Q)
            q[{ElementLists::g_problem.colNames[static_cast<size_t>(t.row)], ElementLists::g_problem.colNames[static_cast<size_t>(t.col)]}] = t.value;
        auto col = [&](int32_t c) { return element_name(1, iw[s.iprc + c - 2]); };
        const double* scvc = dw + (s.scvc - 1);
        int32_t terms = 0;
        // The packed form has three levels: j2q gives the range of pairs under variable j, j1q the
        // partner k of a pair, and ipq the range of that pair's terms. For a term, iq names the
        // row, here 0 for the objective, and aq holds the coefficient.
        for (int32_t j = 1; j <= s.n; ++j)
            for (int32_t p = iw[s.j2q + j - 2]; p < iw[s.j2q + j - 1]; ++p) {
                const int32_t k = iw[s.j1q + p - 2];
                for (int32_t t = iw[s.ipq + p - 2]; t < iw[s.ipq + p - 1]; ++t) {
                    EXPECT_EQ(iw[s.iq + t - 2], 0);
                    // The file may hold an off-diagonal pair in either order or in both, so the
                    // two are added and an absent one counts as 0. A diagonal entry is the same
                    // key twice and must be taken only once.
                    const double file = value_of(q, col(j), col(k)) + (j != k ? value_of(q, col(k), col(j)) : 0.0);
                    const double want = file * dw[s.scvr - 1] / (scvc[j - 1] * scvc[k - 1]);
                    EXPECT_NEAR(dw[s.aq + t - 2], want, 1e-12 * std::fabs(want)) << col(j) << " " << col(k);
                    ++terms;
                }
            }
        // Three diagonal terms and the single x1, x3 pair.
        EXPECT_EQ(terms, 4);
    });
    intary[1] = saved[0];
    intary[2] = saved[1];
}

// A singleton row x <= -1 on x >= 0: the cleaning notes the infeasibility,
// prep runs the later phases but not the initial solution, and ends with 5.
TEST_F(ElementLists, InfeasibleSingletonRowEndsPrepWithCode5) {
    calcprm::method = 3;
    const int savedSwitch = intary[2];
    intary[2] = 1;
    char dir[] = "/tmp/infeasXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string mps = std::string(dir) + "/t.mps";
    {
        // The inner block closes the stream, so the whole file is on disk before run_genlp reads
        // it.
        std::ofstream out(mps);
        // R1 contains only X, with coefficient 1 and right-hand side -1, against the default lower
        // bound 0 of an MPS column. R2 has two variables, so it is not a singleton row.
        out << "NAME t\nROWS\n N obj\n L R1\n L R2\nCOLUMNS\n    X obj 1 R1 1\n    X R2 1\n    Y obj 1 R2 1\n"
               "RHS\n    RHS R1 -1 R2 5\nENDATA\n";
    }
    // A lambda without captures can still use a local with static storage. It keeps its contents
    // between runs of the test, hence the clear.
    static std::vector<int> phases;
    phases.clear();
    run_genlp(mps, [](System*) {
        PrepRun r;
        // prep is called by hand because the later phases have to record themselves instead of
        // being plain stubs. Phases 8 and 9 stay real, since the cleaning has to find the
        // infeasibility. There is no retry loop, so the 2000 words of each kind must suffice at
        // the first call.
        MethodEntries e{};
        prep_set_method_entries(e);
        prep_steps().phase[10] = [](PrepAreas&) { phases.push_back(10); return 0; };
        prep_steps().phase[11] = [](PrepAreas&) { phases.push_back(11); return 0; };
        prep_steps().phase[12] = [](PrepAreas&) { phases.push_back(12); return 0; };
        prep_steps().phase[13] = [](PrepAreas&) { phases.push_back(13); return 0; };
        set_output_level(2);
        CaptureStdout();
        e.prep_begin();
        r.block = createMemBlock(0, "kelvoPrepMB", 2000, 2000);
        int err = 0;
        e.prep(r.block, &err);
        r.out = GetCapturedStdout();
        set_output_level(0);
        EXPECT_EQ(err, 5) << r.out;
        EXPECT_EQ(prep_scalars.cleanFlag, 1);
        EXPECT_NE(r.out.find("infeasible at function "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" DO NOT continue"), std::string::npos) << r.out;
        // The record the front-end makes of prep's code.
        char msg[kGeterrMessageLength + 1] = {};
        int phase = 0, status = 0, number = 0;
        // The buffer is one byte longer than the length passed and starts zeroed, so msg is
        // terminated even when the message fills the whole length.
        geterr(&phase, &err, msg, &status, &number, kGeterrMessageLength);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(std::string(msg).rfind("<<KELVO 2>> infeasible(linear constraints and variable bounds).", 0), 0u);
    });
    // Comparing the whole vector also fixes the order and shows that no phase ran twice.
    EXPECT_EQ(phases, (std::vector<int>{10, 11, 12}));
    std::remove(mps.c_str());
    rmdir(dir);
    intary[2] = savedSwitch;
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
        // The name order need not be the number order: the pair is stored under whichever variable
        // has the smaller number. One of the two lookups therefore gives 0, and the sum is the
        // entry itself.
        const double off = value_of(pairs, "x1", "x3") + value_of(pairs, "x3", "x1");
        EXPECT_NEAR(off, -1.0, 1e-12);
        // The working list under the smaller solver number.
        for (int32_t j2 = 1; j2 <= s.nvar; ++j2)
            for (int32_t k = r.block->iw[s.qhead + j2 - 2]; k != 0; k = r.block->iw[s.qnext + k - 2])
                EXPECT_GE(r.block->iw[s.qpartner + k - 2], j2);
    });
}

// Constants of linear functions: kept however small, unless they are the
// rounding of the value less the gradient times xini.
TEST(LinearList, ConstantsBeyondTheRoundingOfTheirSum) {
    // A khess of 0 marks a function as linear. The constant is the value at xini less the gradient
    // terms there: for f1, 5 - (2 * 1 + 1 * 1) = 2. f2 has no gradient entry, so nothing is
    // subtracted and its 1e-17 is a true constant.
    const int32_t nfnc = 3, ifdf = 0, khess[] = {0, 0, 0};
    const double xini[] = {1.0, 1.0, 1.0};
    // f1 = 2 x1 + x2 + 2 (value 5 at xini); f2 is the constant 1e-17;
    // f3 = 0.1 x1 + 0.2 x2, whose value 0.1 + 0.2 leaves 2.8e-17 of rounding.
    const double values[] = {5.0, 1e-17, 0.1 + 0.2};
    const int32_t ng = 4, grow[] = {1, 1, 3, 3}, gcol[] = {1, 2, 1, 2};
    const double gval[] = {2.0, 1.0, 0.1, 0.2};
    double c[3];
    int32_t clist[3], nc = -1;
    linear_constants(&nfnc, &ifdf, khess, xini, values, &ng, grow, gcol, gval, c, clist, &nc);
    // This makes sure that f3 really leaves a nonzero remainder. If it were exactly 0, the count
    // of 2 would say nothing about the rounding test.
    ASSERT_NE(c[2], 0.0);
    ASSERT_EQ(nc, 2);
    EXPECT_EQ(clist[0], 1);
    EXPECT_EQ(clist[1], 2);
    EXPECT_DOUBLE_EQ(c[0], 2.0);
    EXPECT_EQ(c[1], 1e-17);
}

// Small coefficients, constants and repeats, in both numberings.
TEST(LinearList, ConstantsSmallCoefficientsAndRepeats) {
    const int32_t nfnc = 2, nvar = 3, ifdf = 0, khess[] = {0, 0};
    const int32_t ng = 2, grow[] = {1, 1}, gcol[] = {1, 2};
    const double gval[] = {2.0, 1.0};
    const int32_t nc = 2, clist[] = {1, 2};
    const double c[] = {2.0, 1e-17};
    // Raw linear elements: a small coefficient, a zero and one pair twice.
    const int32_t nl = 4, lrow[] = {1, 2, 2, 2}, lcol[] = {3, 3, 3, 1};
    // The pair (2, 3) occurs twice and is summed, 4.0 + 1.5 = 5.5, while the zero at (2, 1) is
    // dropped. That leaves 2 of the 4 elements; with 2 gradient entries and 2 constants the count
    // is 6.
    const double lval[] = {1e-17, 4.0, 1.5, 0.0};
    const int32_t vorder[] = {3, 1, 2}, forder[] = {2, 1};
    struct Case {
        int32_t renumber;
        std::vector<Entry> want;
    };
    // Within a function the linear elements come first, then the gradient entries, then the
    // constant under column 0. With renumber = 1, function 1 becomes 2 and variable 3 becomes 2,
    // so (1, 3, 1e-17) turns into (2, 2, 1e-17). Column 0 is not mapped.
    const Case cases[] = {
        {0, {{1, 3, 1e-17}, {1, 1, 2.0}, {1, 2, 1.0}, {1, 0, 2.0}, {2, 3, 5.5}, {2, 0, 1e-17}}},
        {1, {{1, 2, 5.5}, {1, 0, 1e-17}, {2, 2, 1e-17}, {2, 3, 2.0}, {2, 1, 1.0}, {2, 0, 2.0}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.renumber);
        // The outputs start at -1, a value that none of the expectations accept, so a result that
        // was not set shows up. The list arrays have room for the 4 + 2 + 2 = 8 raw entries.
        int32_t first[2], column[10], next[10], marker[4], count = -1, dropped = -1, ir = -1;
        double value[10];
        const int32_t linearOnly = 1;
        gnllst(&linearOnly, &cs.renumber, &nvar, &nfnc, &nl, lrow, lcol, lval, &ng, grow, gcol, gval, &nc, clist, c,
               &ifdf, khess, vorder, forder, first, column, next, value, marker, &count, &dropped, &ir);
        EXPECT_EQ(ir, 0);
        EXPECT_EQ(count, 6);
        EXPECT_EQ(dropped, 1);
        std::vector<Entry> got;
        for (int32_t i = 1; i <= nfnc; ++i)
            for (int32_t k = first[i - 1]; k != 0; k = next[k - 1]) got.emplace_back(i, column[k - 1], value[k - 1]);
        EXPECT_EQ(got, cs.want);
    }
}

// The zero test of every function is relative to its largest coefficient:
// entries all far below one stay, only those below 1e-300 of the largest and
// below epsmch (and zeros and subnormals) go.
TEST(LinearList, EntriesFarBelowOneAreKept) {
    const int32_t nfnc = 2, nvar = 3, ifdf = 0, khess[] = {0, 0};
    const int32_t vorder[] = {1, 2, 3}, forder[] = {1, 2}, ng = 0, nc = 0, renumber = 0, linearOnly = 0;
    struct Case {
        const char* what;
        std::vector<double> objective;  // the costs of x1, x2, x3
        std::vector<Entry> want;
        int32_t dropped;
        std::vector<Entry> aside;  // the nonzero entries left out
    };
    // The limit is 1e-300 times the function's largest coefficient, capped at epsmch. With largest
    // 1.0, 1e-301 goes and 2e-300 stays. With 1e300 the product would be 1, but the cap keeps 1.0
    // and drops only 1e-17. 1e-310 goes because it is subnormal, while 1e-305 is still a normal
    // number. A dropped zero is counted but not set aside, which is why the first case expects 1
    // dropped and an empty list.
    const Case cases[] = {
        {"tiny costs kept", {1e-20, 3e-25, 0.0}, {{1, 1, 1e-20}, {1, 2, 3e-25}, {2, 1, 1e-20}, {2, 2, 1.0}}, 1, {}},
        {"below 1e-300 of the largest", {1.0, 1e-301, 2e-300}, {{1, 1, 1.0}, {1, 3, 2e-300}, {2, 1, 1e-20}, {2, 2, 1.0}},
         1, {{1, 2, 1e-301}}},
        {"never more than below epsmch", {1e300, 1.0, 1e-17}, {{1, 1, 1e300}, {1, 2, 1.0}, {2, 1, 1e-20}, {2, 2, 1.0}},
         1, {{1, 3, 1e-17}}},
        {"subnormal", {1e-310, 0.0, 1e-305}, {{1, 3, 1e-305}, {2, 1, 1e-20}, {2, 2, 1.0}}, 2, {{1, 1, 1e-310}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 2: x1 at 1e-20, x2 at 1; the x1 term is as large as the other
        // when x1 is 1e20.
        const int32_t nl = 5, lrow[] = {1, 1, 1, 2, 2}, lcol[] = {1, 2, 3, 1, 2};
        // The second function shows that the limit is taken per function: its own largest
        // coefficient is 1, so its 1e-20 stays even while the first function holds 1e300.
        const double lval[] = {c.objective[0], c.objective[1], c.objective[2], 1e-20, 1.0};
        int32_t first[2], column[8], next[8], marker[4], count = -1, dropped = -1, ir = -1;
        double value[8];
        gnllst(&linearOnly, &renumber, &nvar, &nfnc, &nl, lrow, lcol, lval, &ng, nullptr, nullptr, nullptr, &nc,
               nullptr, nullptr, &ifdf, khess, vorder, forder, first, column, next, value, marker, &count, &dropped,
               &ir);
        EXPECT_EQ(ir, 0);
        EXPECT_EQ(dropped, c.dropped);
        std::vector<Entry> got;
        for (int32_t i = 1; i <= nfnc; ++i)
            for (int32_t k = first[i - 1]; k != 0; k = next[k - 1]) got.emplace_back(i, column[k - 1], value[k - 1]);
        EXPECT_EQ(got, c.want);
        // Kept aside for the answer check's rows as the model holds them.
        std::vector<Entry> aside;
        // Each case expects only its own entries, so gnllst has to start this list afresh at every
        // call.
        for (const DroppedEntry& d : dropped_linear_entries()) aside.emplace_back(d.function, d.variable, d.value);
        EXPECT_EQ(aside, c.aside);
    }
}

// A linear source double: twelve elements over the bridge model's
// functions, or an invalid function number.
bool g_invalid = false;
// The needed count goes into *ne before the room is tested, so that the caller knows how much to
// provide after code 10; nothing is written to the arrays in that case. The 12 (function,
// variable) pairs are all different, since the pattern repeats only after 30, and no value is 0,
// so all of them reach the list. In the invalid case the sixth element becomes function 99 with
// variable 1 + 5 % 5 = 1, the numbers in the expected message.
int twelve_elements(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* vars, double* vals, int32_t* ierr) {
    *ne = 12;
    *ierr = 0;
    if (*nemax < 12) {
        *ierr = 10;
        return 0;
    }
    for (int32_t k = 0; k < 12; ++k) {
        funcs[k] = g_invalid && k == 5 ? 99 : 1 + k % 6;
        vars[k] = 1 + k % 5;
        vals[k] = 1.0 + k;
    }
    return 0;
}

TEST_F(ElementLists, RoomRetriesAndInvalidNumbers) {
    struct Case {
        int room;
        bool invalid;
        int32_t iret;
        const char* present;
        const char* absent;
    };
    const Case cases[] = {
        {5, false, 0, "linin0: reset nemax(nelmax) from     5 to    12\n", nullptr},
        {-1, false, 0, nullptr, "linin0: reset"},
        {-1, true, 10, "gnllst: Invalid func. number (ip,i,j) = (         6,        99,         1)\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        // The source double has a fixed signature and no other way to learn which case is running.
        g_invalid = c.invalid;
        calcprm::nelmax = c.room;
        run(System_bridge::Linear, [](System*) {
            element_sources().funl = twelve_elements;
            set_output_level(2);
            PrepRun r;
            run_prep(r);
            set_output_level(0);
            g_outcome = r.iret;
            g_out = r.out;
            g_nel = prep_scalars.nel;
        });
        EXPECT_EQ(g_outcome, c.iret) << g_out;
        if (c.present) {
            EXPECT_NE(g_out.find(c.present), std::string::npos) << g_out;
        }
        if (c.absent) {
            EXPECT_EQ(g_out.find(c.absent), std::string::npos) << g_out;
        }
        if (c.iret == 0) {
            EXPECT_EQ(g_nel, 12);
        }
        if (c.invalid) {
            EXPECT_NE(g_out.find("  prep: Error in  linin\n"), std::string::npos);
        }
    }
    g_invalid = false;
}

// Exact derivatives with a quasi-Newton Hessian: no Hessian elements.
// Differences: the pattern is every pair of variables that share a
// nonlinear function, row <= column.
TEST_F(ElementLists, HessianPatternByKind) {
    run(System_bridge::Nonlinear, [](System*) {
        calcprm::iquas = 1;
        set_output_level(1);
        PrepRun skip;
        run_prep(skip);
        EXPECT_EQ(skip.iret, 0) << skip.out;
        EXPECT_NE(skip.out.find("SKIP calling hessnl, iquas = 1\n"), std::string::npos) << skip.out;
        EXPECT_EQ(prep_scalars.neh, 0);
        EXPECT_EQ(prep_scalars.nhnmx0, 0);

        calcprm::iquas = 0;
        calcprm::ifdf = 1;
        set_output_level(2);
        // The second run overwrites prep_scalars, so the checks on the first run have to stand
        // before it.
        PrepRun fd;
        run_prep(fd, 20000, 20000);
        set_output_level(0);
        ASSERT_EQ(fd.iret, 0) << fd.out;
        const PrepScalars& s = prep_scalars;
        const int32_t* iw = fd.block->iw;
        EXPECT_NE(fd.out.find("prep: HESSIAN IS CALCULATED BY FINITE DIFFERENCE.\n"), std::string::npos);
        // The numbers are printed right-aligned in ten columns, so the padding is ten less the
        // number of digits.
        EXPECT_NE(fd.out.find("gnglst: (ne,neg0) = (" + std::string(10 - std::to_string(s.neg).size(), ' ') +
                              std::to_string(s.neg) + ","),
                  std::string::npos)
            << fd.out;
        EXPECT_NE(fd.out.find("gnhlst: (ne,neh0) = (" + std::string(10 - std::to_string(s.neh).size(), ' ') +
                              std::to_string(s.neh) + "," +
                              std::string(10 - std::to_string(s.nhnmx0).size(), ' ') + std::to_string(s.nhnmx0) +
                              ")\n"),
                  std::string::npos)
            << fd.out;
        // Expected: from the working gradient list of the nonlinear rows.
        const int32_t* khess = iw + (s.khess - 1);
        const int32_t* forder = iw + (s.forder - 1);
        std::set<std::pair<int32_t, int32_t>> want, got;
        for (int32_t i = 1; i <= s.nfnc; ++i) {
            if (khess[i - 1] == 0) continue;
            std::vector<int32_t> vars;
            // khess is indexed by the model's function number, but ghead by the working number, so
            // the head is reached through forder. The variables in gcol are working numbers, as
            // are the rows and columns of the Hessian list.
            for (int32_t k = iw[s.ghead + forder[i - 1] - 2]; k != 0; k = iw[s.gnext + k - 2])
                vars.push_back(iw[s.gcol + k - 2]);
            // Variables 4 and 2 in one function give (2, 2), (2, 4) and (4, 4). The set merges
            // pairs that several functions share.
            for (int32_t a : vars)
                for (int32_t b : vars)
                    if (a <= b) want.insert({a, b});
        }
        // Two empty sets would compare equal, so the pattern has to contain something for the
        // comparison below to mean anything.
        ASSERT_FALSE(want.empty());
        for (int32_t r = 1; r <= s.nvar; ++r) {
            int32_t last = 0;
            for (int32_t k = iw[s.hhead + r - 2]; k != 0; k = iw[s.hnext + k - 2]) {
                const int32_t c = iw[s.hcol + k - 2];
                // A strict increase also rules out repeats within a row, so the size of the set
                // got equals the number of entries in the list.
                EXPECT_GT(c, last) << "columns increase along a row";
                last = c;
                got.insert({r, c});
            }
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(s.neh, static_cast<int32_t>(got.size()));
    });
}

// The finite-difference areas: the estimate, a shortage retried with more
// room, the words used, and the removal of cleaned variables at the end.
int32_t g_removed = 0;
std::vector<int32_t> g_groups;
// Used as phase 10. It takes nvar words at the free position ist as the column map ipfc, enters -1
// for g_removed and the variable's own number otherwise, and moves ist past them. It does not test
// for room, so the block must have nvar integer words left. It also copies the difference groups,
// before the end of prep rewrites them.
int removing_structure(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    s.ipfc = s.ist;
    for (int32_t j = 1; j <= s.nvar; ++j) a.iw[s.ist - 1 + j - 1] = j == g_removed ? -1 : j;
    s.ist += s.nvar;
    const int32_t* iwf = a.iw + (s.iwf - 1);
    g_groups.assign(iwf + (fd_state.gmem - 1), iwf + (fd_state.gmem - 1) + fd_state.nftvar);
    return 0;
}

TEST_F(ElementLists, FiniteDifferenceAreas) {
    run(System_bridge::Nonlinear, [](System*) {
        calcprm::ifdf = 1;
        set_output_level(2);
        // A start too small for the estimate, enough for the lists.
        PrepRun r;
        // 250 integers and 400 doubles are meant to carry the run through the list phases and then
        // fall short in inifdf, whose message and a second call are expected below.
        run_prep(r, 250, 400);
        set_output_level(0);
        ASSERT_EQ(r.iret, 0) << r.out;
        const PrepScalars& s = prep_scalars;
        EXPECT_GT(r.calls, 1);
        EXPECT_NE(r.out.find("inifdf: iw() too short. Needed at least"), std::string::npos) << r.out;
        // The estimate assumes the gradient entries are spread evenly: entries per function,
        // rounded down, plus 1, then squared. With g = 10, nfnc = 6 and nvar = 5, root is 2 and
        // neh is 4, so nreqi = 12 + 2 * (6 + 60) = 144 and nreqd = 45 + 4 + 12 = 61.
        const int64_t g = s.nanmx0, root = g / s.nfnc + 1, neh = root * root;
        const int64_t nreqi = 3 * neh + 2 * (s.nfnc + 4 * (g + s.nvar));
        const int64_t nreqd = 3 * (g + s.nvar) + neh + 2 * static_cast<int64_t>(s.nfnc);
        char line[160];
        std::snprintf(line, sizeof line, "inifdf: nreqi = %7lld nreqd = %7lld neh(estimated) = %7lld\n",
                      static_cast<long long>(nreqi), static_cast<long long>(nreqd), static_cast<long long>(neh));
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        // The first two words of the integer area hold the lengths in use, integers then doubles.
        // A niwf above 2 therefore means that more than these two words were stored.
        EXPECT_EQ(s.niwf, r.block->iw[s.iwf - 1]);
        EXPECT_EQ(s.ndwf, r.block->iw[s.iwf]);
        EXPECT_GT(s.niwf, 2);
        std::snprintf(line, sizeof line, "inifdf: niwf = %5d ndwf = %5d\n", s.niwf, s.ndwf);
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    });
}

TEST_F(ElementLists, CleanedVariablesLeaveTheDifferenceGroups) {
    run(System_bridge::Nonlinear, [](System*) {
        calcprm::ifdf = 1;
        g_removed = Y + 1;
        MethodEntries e{};
        prep_set_method_entries(e);
        for (int p = 8; p <= 13; ++p) prep_steps().phase[p] = ok_step;
        // This has to follow the loop, which would otherwise overwrite it with ok_step.
        prep_steps().phase[10] = removing_structure;
        e.prep_begin();
        MemBlock* b = createMemBlock(0, "kelvoPrepMB", 20000, 20000);
        int err = -1;
        e.prep(b, &err);
        ASSERT_EQ(err, 0);
        const int32_t* iwf = b->iw + (prep_scalars.iwf - 1);
        // The groups are copied because iwf points into the block, which is freed on the next
        // line.
        const std::vector<int32_t> after(iwf + (fd_state.gmem - 1), iwf + (fd_state.gmem - 1) + fd_state.nftvar);
        freeMemBlock(b);
        ASSERT_EQ(after.size(), g_groups.size());
        // If the removed variable were in no group, the loop below would only show that nothing
        // changed.
        ASSERT_NE(std::count(g_groups.begin(), g_groups.end(), g_removed), 0);
        for (size_t k = 0; k < after.size(); ++k)
            EXPECT_EQ(after[k], g_groups[k] == g_removed ? -1 : g_groups[k]) << k;
    });
}

// No gradient entry: the estimate is 1.
TEST_F(ElementLists, AnEmptyGradientListEstimatesOneHessianEntry) {
    // With no entries the mean is 0 / nfnc + 1 = 1 and its square is 1, so the estimate does not
    // fall to zero.
    run(System_bridge::Linear, [](System*) {
        calcprm::ifdf = 1;
        set_output_level(2);
        PrepRun r;
        run_prep(r);
        set_output_level(0);
        EXPECT_EQ(prep_scalars.nanmx0, 0);
        EXPECT_NE(r.out.find("neh(estimated) =       1\n"), std::string::npos) << r.out;
    });
}

// A dense objective: 200,000 gradient entries over six functions make an
// estimate beyond the int32 range; the request is not representable
// instead of a wrapped size.
int dense_gradient(const int32_t*, const double*, const int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols,
                   double* vals, int32_t* ierr) {
    *ne = 200000;
    *ierr = 0;
    // The count is reported before the room is tested, so the first requests are for 200,000
    // elements, which an int32 can still hold.
    if (*nemax < *ne) {
        *ierr = 10;
        return 0;
    }
    // Only five different (row, column) pairs occur, but the estimate works from the raw count of
    // 200,000. With six functions the root is 33,333 + 1 = 33,334 and its square 1,111,155,556.
    // That still fits an int32, but the integer request contains three times as much, about
    // 3.33e9, and does not.
    for (int32_t k = 0; k < *ne; ++k) {
        rows[k] = 2;
        cols[k] = 1 + k % 5;
        vals[k] = 1.0;
    }
    return 0;
}

TEST_F(ElementLists, AHugeEstimateIsAnUnrepresentableRequest) {
    run(System_bridge::Nonlinear, [](System*) {
        calcprm::ifdf = 1;
        element_sources().gradnl = dense_gradient;
        MethodEntries e{};
        prep_set_method_entries(e);
        for (int p = 8; p <= 13; ++p) prep_steps().phase[p] = ok_step;
        e.prep_begin();
        MemBlock* b = createMemBlock(0, "kelvoPrepMB", 1000, 1000);
        int err = 0, status = 0, ni = 0, nd = 0;
        for (int call = 0; call < 10; ++call) {
            e.prep(b, &err);
            e.prep_memory_status(&status, &ni, &nd);
            // The flag is tested before the resize because ni cannot carry such a size. Earlier
            // rounds are ordinary shortages and are granted; ten rounds bound the loop.
            if (status == 0 || memory_request_unrepresentable()) break;
            ASSERT_EQ(resizeMemBlock(b, status == 10 ? ni : b->maxint, status == 20 ? nd : b->maxdou), 0);
        }
        // prep_scalars and the request flag live outside the block, so they can still be read
        // after it is freed. Status and err stay at 10, the code of an integer shortage.
        freeMemBlock(b);
        EXPECT_EQ(prep_scalars.nanmx0, 200000);
        EXPECT_EQ(status, 10);
        EXPECT_EQ(memory_request_unrepresentable(), 1);
        EXPECT_EQ(err, 10);
    });
}

}  // namespace
