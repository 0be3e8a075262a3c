// The front-end summary of a result record and the standard-output blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/summary.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "runtime/frontend.h"

namespace {

// Collects each status record in the order received, so a test can call outputSummary several
// times and look at the newest.
class LastList : public KelvoAuxOutputListener {
public:
    void writeNameList(int, const char*, const char*, const char*, const char*) override {}
    void writeStatus(const StatusRecord& status) override { lists.push_back(status); }
    void finish(const char*) override {}
    std::vector<StatusRecord> lists;
};

// The rows of a list as "label,value".
std::vector<std::string> lines(const StatusRecord& list) {
    std::vector<std::string> out;
    for (const StatusRow& row : list) {
        std::string line;
        for (std::size_t k = 0; k < row.size(); ++k) line += (k ? "," : "") + row[k];
        out.push_back(line);
    }
    return out;
}

bool hasLabel(const StatusRecord& list, const std::string& label) {
    for (const StatusRow& row : list)
        if (!row.empty() && row[0] == label) return true;
    return false;
}

std::string valueOf(const StatusRecord& list, const std::string& label) {
    for (const StatusRow& row : list)
        if (row.size() == 2 && row[0] == label) return row[1];
    return "<none>";
}

// The hooks, the listener, the front-end mode, the result path and the item list are all global.
// The hooks are saved and put back, the others are set to fixed defaults, so the tests can run in
// any order.
class Summary : public testing::Test {
protected:
    void SetUp() override {
        savedHooks = result_hooks();
        set_aux_output_listener(&listener);
        clear_summary_list();
    }
    void TearDown() override {
        set_aux_output_listener(nullptr);
        result_hooks() = savedHooks;
        set_front_end_mode(0);
        set_result_path(".");
        clear_summary_list();
    }
    // The reference points into the listener's vector and may dangle once another outputSummary
    // appends to it, so call last() again after each one. ASSERT cannot be used in a function that
    // returns a value; the static empty record stands in when nothing was sent.
    const StatusRecord& last() {
        EXPECT_FALSE(listener.lists.empty());
        static const StatusRecord none;
        return listener.lists.empty() ? none : listener.lists.back();
    }
    // A minimisation by the simplex, 5 variables, 3 rows with the objective,
    // solved normally.
    void solvedRecord(kelvoResult& r, int algorithm, int nInt, const char* message, int code) {
        // The row count of 3 includes the objective, which is why the summary reports 2
        // constraints.
        r.setProblemInfo(5, nInt, 3, 1, algorithm, 0, 0, 0, 0, 0, 0);
        r.setSolveResult(4, 12.5, 1e-9, 0.0, 1e-8, 0, message, code, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 7, 0,
                         -1);
    }

    ResultHooks savedHooks;
    LastList listener;
};

TEST_F(Summary, NormalEndListsHeaderAndResultButNoBranchAndBoundItems) {
    kelvoResult r;
    solvedRecord(r, 13, 0, "", 0);
    r.partialProblemCount = 3;  // a branch-and-bound ran, yet ended normally
    // The bounds and the gap are filled in only to show that they stay out: a normal end lists the
    // number of partial problems but not these.
    r.bbLower = 1.0;
    r.bbUpper = 2.0;
    r.gap = 0.5;
    r.outputSummary();
    const StatusRecord& l = last();
    const std::vector<std::string> got = lines(l);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "バージョン,11.1.9");
    EXPECT_EQ(got[1], "ステータス,最適化正常終了");
    EXPECT_EQ(valueOf(l, "変数の数"), "5                ");
    EXPECT_EQ(valueOf(l, "制約式の数"), "2                ");
    EXPECT_EQ(valueOf(l, "目的"), "最小化");
    EXPECT_EQ(valueOf(l, "アルゴリズム"), "直線探索内点法");
    EXPECT_EQ(valueOf(l, "目的関数値"), "12.5             ");
    EXPECT_EQ(valueOf(l, "内点法反復"), "4                ");
    EXPECT_EQ(valueOf(l, "部分問題数"), "3                ");
    // The time differs from run to run, so only the beginning of the last row is compared.
    EXPECT_EQ(got.back().rfind("経過時間(秒),", 0), 0u);
    for (const char* absent : {"下界値", "上界値", "活性部分問題の数", "上界，下界ギャップ", "終了理由",
                               "整数変数の数", "問題種別", "PATH"})
        EXPECT_FALSE(hasLabel(l, absent)) << absent;
    EXPECT_TRUE(summary_list().empty());  // released after the hand-over
}

// The error code decides what becomes of the message. With a nonzero code the status is a fixed
// error text and the message gets a row of its own, split behind its tag. With code 0 a nonempty
// message is itself the status, and an empty one means a normal end.
TEST_F(Summary, ErrorCodeGivesErrorStatusAndMessageItem) {
    kelvoResult r;
    solvedRecord(r, 13, 0, "<<KELVO 30>> terminated by user. [preprocess]", 30);
    r.outputSummary();
    const std::vector<std::string> got = lines(last());
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1], "ステータス,最適化エラー発生");
    EXPECT_EQ(got[2], "<<KELVO 30>>,terminated by user. [preprocess]");

    // Code 0: the message is the status itself.
    kelvoResult quiet;
    solvedRecord(quiet, 13, 0, "limit reached", 0);
    quiet.outputSummary();
    EXPECT_EQ(lines(last())[1], "ステータス,limit reached");
}

// Problem information was never set on this record, so the rows about variables, constraints and
// algorithm are missing.
TEST_F(Summary, WithoutHeaderOnlyVersionStatusAndFrontEndItems) {
    set_front_end_mode(1);
    set_result_path("/results");
    // With these two hooks empty, the mode and path set above through the front-end functions are
    // the ones that take effect.
    result_hooks().front_end_mode = nullptr;
    result_hooks().result_path = nullptr;
    result_hooks().current_module_name = [] { return "tarnel2"; };
    kelvoResult r;
    r.setTerminateReason("TIME_LIMIT");
    r.outputSummary();
    EXPECT_EQ(lines(last()), (std::vector<std::string>{"バージョン,11.1.9", "ステータス,最適化正常終了",
                                                       "終了理由,TIME_LIMIT", "PATH,/results",
                                                       "PROBLEM_NAME(TITLE),tarnel2"}));
}

TEST_F(Summary, MaximisationNotEndedNormallySwapsTheBounds) {
    kelvoResult r;
    // The fourth argument is the direction: 0 maximises, 1 minimises. All 4 variables are integer.
    r.setProblemInfo(4, 4, 2, 0, 3, 0, 0, 0, 0, 0, 0);
    // Memory is passed in bytes, and the shift by 20 turns the figures into whole megabytes. The
    // summary prints the first and third before the brackets and the second and fourth inside:
    // 10/30(20/40).
    r.setBranchAndBoundProgress(5, 9.0, 4.0, 6, 2, 1, 0.25, int64_t(10) << 20, int64_t(20) << 20,
                                int64_t(30) << 20, int64_t(40) << 20);
    r.setMessage("<<KELVO 30>> terminated by user. [bb]");
    r.errorCode = 30;
    r.pivotCountA = 11;
    r.setProblemClass(1);
    r.outputSummary();
    const StatusRecord& l = last();
    EXPECT_EQ(valueOf(l, "下界値"), "9                ");  // bbUpper
    EXPECT_EQ(valueOf(l, "上界値"), "4                ");  // bbLower
    EXPECT_EQ(valueOf(l, "目的"), "最大化");
    EXPECT_EQ(valueOf(l, "活性部分問題の数"), "2                ");
    EXPECT_EQ(valueOf(l, "メモリ利用状況(Mbyte)"), "10/30(20/40)");
    EXPECT_EQ(valueOf(l, "上界，下界ギャップ"), "0.25             ");
    EXPECT_EQ(valueOf(l, "単体法計算フェーズ"), "整数解探索");
    // The sum of two counts: 11 from pivotCountA and 5 from the first argument of the progress
    // call.
    EXPECT_EQ(valueOf(l, "単体法ピボット数"), "16               ");
    EXPECT_EQ(valueOf(l, "アルゴリズム"), "単体法+分枝限定法");
    EXPECT_EQ(valueOf(l, "問題種別"), "線形整数計画");
    // The gap takes the place of the optimality norm when branch-and-bound rows are shown.
    EXPECT_FALSE(hasLabel(l, "最適性ノルム"));

    // A bound above 1e49 stays out.
    r.bbLower = 1e50;
    // Because of the swap, bbLower feeds the upper-bound row, so that row disappears while the
    // other stays. Each call builds its list afresh, so the same record can be summarised again.
    r.outputSummary();
    EXPECT_FALSE(hasLabel(last(), "上界値"));
    EXPECT_TRUE(hasLabel(last(), "下界値"));
}

TEST_F(Summary, NoPartialProblemsMeansNoBranchAndBoundBlock) {
    // -1 is the record's "none": no block, and the optimality norm instead of the gap.
    kelvoResult r;
    solvedRecord(r, 3, 0, "x> stop", 1);
    ASSERT_EQ(r.partialProblemCount, -1);
    // A gap is set although no partial problem was counted: the count decides about the block, not
    // the gap.
    r.gap = 3.0;
    r.outputSummary();
    EXPECT_FALSE(hasLabel(last(), "部分問題数"));
    EXPECT_FALSE(hasLabel(last(), "上界，下界ギャップ"));
    EXPECT_TRUE(hasLabel(last(), "最適性ノルム"));
}

TEST_F(Summary, ProblemClassAndAlgorithmWords) {
    struct Case {
        int algorithm, nInt, cls, quasiNewton, crossover;
        const char* algorithmWord;
        const char* classWord;
    };
    // The algorithm text is put together from parts: the method, then the quasi-Newton variant or
    // crossover, then branch and bound if there are integer variables. Algorithm 10 has its full
    // text already and ignores the quasi-Newton setting. For the class, 5 integer variables out of
    // 5 read as pure integer, 2 out of 5 as mixed; class 0 gives no row.
    const Case cases[] = {
        {3, 5, 1, 0, 0, "単体法+分枝限定法", "線形整数計画"},
        {13, 2, 2, 0, 1, "直線探索内点法+クロスオーバー+分枝限定法", "２次混合整数計画"},
        {13, 0, 3, 0, 1, "直線探索内点法+クロスオーバー", "非線形計画"},
        {0, 0, 1, 1, 0, "直線探索+BFGS", "線形計画"},
        {0, 0, 1, 2, 0, "直線探索+対角BFGS", "線形計画"},
        {6, 0, 1, 3, 0, "省メモリBFGS直線探索+L-BFGS", "線形計画"},
        {10, 0, 3, 1, 0, "大域的最適化+分枝限定法", "非線形計画"},
        {21, 0, 0, 0, 0, "半正定値計画専用信頼領域内点法", nullptr},
    };
    for (const Case& c : cases) {
        kelvoResult r;
        r.setProblemInfo(5, c.nInt, 3, 1, c.algorithm, 0, c.quasiNewton, 0, 0, 0, c.crossover);
        r.setProblemClass(c.cls);
        r.outputSummary();
        EXPECT_EQ(valueOf(last(), "アルゴリズム"), c.algorithmWord) << c.algorithm;
        EXPECT_EQ(valueOf(last(), "問題種別"), c.classWord ? c.classWord : "<none>") << c.algorithm;
    }
}

TEST_F(Summary, ElasticModeNamesTheIisOrWhyNoneWasFound) {
    // Static because the lambdas below have no captures, and such a lambda can use a local array
    // only if it is static.
    static int rows[2] = {1, 1};
    static int vars[3] = {1, 1, 1};
    result_hooks().elastic_mode = [] { return true; };
    result_hooks().iis_row_flags = [](int* n) -> const int* { *n = 2; return rows; };
    result_hooks().iis_variable_flags = [](int* n) -> const int* { *n = 3; return vars; };
    kelvoResult r;
    solvedRecord(r, 3, 0, "", 0);
    r.iisInfeasibility = 0.5;
    r.outputSummary();
    EXPECT_EQ(valueOf(last(), "アルゴリズム"), "単体法(IIS検出用)");
    // Both rows and all three variables are flagged, which gives the sizes 2 and 3.
    EXPECT_EQ(valueOf(last(), "IISの大きさ"), "2                ");
    EXPECT_EQ(valueOf(last(), "(IIS関連変数の数)"), "3                ");
    EXPECT_EQ(valueOf(last(), "IISの制約違反量"), "0.5              ");

    // Without row flags there is no IIS to report, and the summary gives a reason instead.
    // Numerical trouble is the default; one flagged nonlinear row changes the reason to
    // nonlinearity and adds the count of such rows.
    result_hooks().iis_row_flags = nullptr;
    r.outputSummary();
    EXPECT_EQ(valueOf(last(), "IIS検出失敗理由"), "数値的異常");
    result_hooks().iis_nonlinear_row_flags = [](int* n) -> const int* { *n = 1; return rows; };
    r.outputSummary();
    EXPECT_EQ(valueOf(last(), "IIS検出失敗理由"), "非線形性");
    EXPECT_EQ(valueOf(last(), "(非線形制約の数)"), "1                ");
}

TEST_F(Summary, WcspAndSchedulingBlocks) {
    kelvoResult w;
    w.setProblemInfo(3, 3, 2, 1, 9, 0, 0, 0, 0, 0, 0);
    // The hard penalty is listed even at 0, whereas a semi-hard penalty of 0 is left out. The soft
    // penalty is 4 and the best objective 7.
    w.setWcspProgress(0, 0.0, 0.0, 4.0, 7.0);
    w.setSolveResult(12, 7.0, 0.0, 0.0, 0.0, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1);
    w.outputSummary();
    const StatusRecord& l = last();
    EXPECT_EQ(valueOf(l, "WCSP反復"), "12               ");
    EXPECT_EQ(valueOf(l, "目的関数最良値"), "7                ");
    EXPECT_EQ(valueOf(l, "ハードペナルティ"), "0                ");
    EXPECT_FALSE(hasLabel(l, "セミハードペナルティ"));
    EXPECT_EQ(valueOf(l, "ソフトペナルティ"), "4                ");
    // For this method the best value replaces the usual objective row, and there is no optimality
    // norm.
    EXPECT_FALSE(hasLabel(l, "目的関数値"));
    EXPECT_FALSE(hasLabel(l, "最適性ノルム"));

    kelvoResult s;
    // Of these counts the first, 8, is reported as activities and the fifth, 3, as immediate
    // precedence constraints. As setProblemInfo is not called, there is no row for variables.
    s.setScheduleCounts(8, 2, 1, 5, 3, 0, 11, 1);
    s.resultSet = 1;
    s.iteration = 40;
    s.scheduleBest = 17.0;
    s.outputSummary();
    const StatusRecord& m = last();
    EXPECT_EQ(valueOf(m, "作業の数"), "8                ");
    EXPECT_EQ(valueOf(m, "直前先行制約の数"), "3                ");
    EXPECT_EQ(valueOf(m, "目的"), "納期遅れ最小化");
    EXPECT_EQ(valueOf(m, "アルゴリズム"), "RCPSP");
    EXPECT_EQ(valueOf(m, "問題種別"), "資源制約スケジューリング問題");
    EXPECT_EQ(valueOf(m, "RCPSP反復"), "40               ");
    EXPECT_EQ(valueOf(m, "目的関数最良値"), "17               ");
    EXPECT_FALSE(hasLabel(m, "ソフトペナルティ"));
    EXPECT_FALSE(hasLabel(m, "変数の数"));
}

TEST_F(Summary, UnknownMethodEndsTheRun) {
    kelvoResult r;
    r.setProblemInfo(1, 0, 1, 1, 17, 0, 0, 0, 0, 0, 0);
    // The call ends the process, so googletest runs it in a child process and checks the exit code
    // and the text on standard error. The test program itself goes on.
    EXPECT_EXIT(r.outputSummary(), testing::ExitedWithCode(1), "outputScalars0: Impossible algorithm_ = 17\n");
}

TEST_F(Summary, WithoutListenerNothingIsSentButElapsedTimeIsRefreshed) {
    set_aux_output_listener(nullptr);
    kelvoResult r;
    // A negative time cannot come from a clock, so a value of at least 0 afterwards proves that
    // the field was written.
    r.elapsedtime = -5.0;
    r.outputSummary();
    EXPECT_GE(r.elapsedtime, 0.0);
    EXPECT_TRUE(listener.lists.empty());
}

TEST_F(Summary, ItemsPast255AreDropped) {
    // Items 0 to 254 fill the list. The other 45 and the message item after them are dropped
    // without an error, and the earlier ones stay as they were.
    for (int i = 0; i < 300; ++i) add_summary_item("l", std::to_string(i).c_str());
    add_message_item("<<X>> y");
    ASSERT_EQ(summary_list().size(), 255u);
    EXPECT_EQ(summary_list().back()[1], "254");
}

TEST_F(Summary, MessageItemSplitsAfterTheLastTag) {
    struct Case {
        const char* message;
        const char* label;
        const char* value;
    };
    // The label runs up to and including the last ">", and one character behind it is skipped,
    // normally the blank. That is a whole character and not a byte: the full-width stop in the
    // last case vanishes completely. Without a ">" a general label is used.
    const Case cases[] = {
        {"<<KELVO 30>> terminated by user. [preprocess]", "<<KELVO 30>>", "terminated by user. [preprocess]"},
        {"a>b>c", "a>b>", ""},  // the one character after ">" is dropped
        {"abc>", "abc>", ""},
        {"ab>x", "ab>", ""},
        {"no tag", "メッセージ", "no tag"},
        {"<<T 1>>．全角", "<<T 1>>", "全角"},
    };
    for (const Case& c : cases) {
        clear_summary_list();
        add_message_item(c.message);
        ASSERT_EQ(summary_list().size(), 1u);
        EXPECT_EQ(summary_list()[0], (StatusRow{c.label, c.value})) << c.message;
    }
}

TEST_F(Summary, HooksReachTheSummaryAndTheBody) {
    const SolveHooks saved = solve_hooks();
    // Fills the solver's hook table with the summary and body functions. The table is global, so
    // the copy saved above is put back before the test ends.
    bind_summary_hooks();
    kelvoResult r;
    solve_hooks().output_summary(&r);
    EXPECT_EQ(listener.lists.size(), 1u);

    kelvoResult* savedCurrent = current_result;
    r.setSolveResult(1, 2.0, 0.0, 0.0, 0.0, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1);
    // The standard-output blocks take no argument and read this global, so it must point to the
    // record before they are called.
    current_result = &r;
    testing::internal::CaptureStdout();
    solve_hooks().print_result_body();
    print_result_header_to_stdout();
    const std::string out = testing::internal::GetCapturedStdout();
    // With no current result both blocks must return without printing anything.
    current_result = nullptr;
    testing::internal::CaptureStdout();
    print_result_header_to_stdout();
    print_result_body_to_stdout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The global must not keep pointing to r, which is destroyed when the test returns.
    current_result = savedCurrent;
    solve_hooks() = saved;
    EXPECT_NE(out.find("STATUS"), std::string::npos);
    EXPECT_NE(out.find("OPTIMAL"), std::string::npos);
}

}  // namespace
