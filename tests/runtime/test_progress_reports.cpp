// Status records, the reading schedule, expansion progress and the Profiler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "death_text.h"
#include "runtime/dfo_mode.h"
#include "runtime/expansion_item.h"
#include "runtime/profiler.h"
#include "support/runtime_run.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Describes an item as "#<kind>".
void describe_kind(const void*, const void*, int kind, char* buf, int size) {
    std::snprintf(buf, static_cast<std::size_t>(size), "#%d", kind);
}

// Feeds counts to the reading schedule and keeps those that led to a status record. The prefix "x
// " that the expected records carry has to be set with reportReading before the first step.
class ProgressReports : public RuntimeRun {
protected:
    // The counts that the schedule reported, read back from the records.
    std::vector<int> reported;
    // Passes the count as the item kind too, so the text of a report names its count: step(30)
    // expects "x #30". The growth of log_.records tells whether the schedule reported this count
    // or stayed silent.
    void step(int count) {
        const std::size_t before = log_.records.size();
        progress_indicator()->step(count, describe_kind, nullptr, nullptr, count);
        if (log_.records.size() == before) return;
        // A failed ASSERT leaves step but not the calling test, so the count is missing from
        // reported and the final list comparison fails as well.
        ASSERT_EQ(log_.records.size(), before + 1);
        const StatusRecord& r = log_.records.back();
        ASSERT_EQ(r, (StatusRecord{{"ステータス", "データ読み込み中"}, {"", "x #" + std::to_string(count)}}));
        reported.push_back(count);
    }
};

TEST_F(ProgressReports, StatusTitleGoesToTheListenerOnly) {
    send_status_title("データ入力完了");
    EXPECT_EQ(log_.records, (std::vector<StatusRecord>{{{"ステータス", "データ入力完了"}}}));
    // Without a listener the three reports that follow have nowhere to go, and the count of
    // records has to stay at the one written before.
    set_aux_output_listener(nullptr);
    send_status_title("データ入力完了");
    report_expansion_progress(1, 0, "c", 3, 0, "f");
    progress_indicator()->reportReading("y");
    EXPECT_EQ(log_.records.size(), 1u);
}

TEST_F(ProgressReports, ReadingScheduleOverOneFile) {
    progress_indicator()->reportReading("x ");
    ASSERT_EQ(log_.records.size(), 1u);
    EXPECT_EQ(log_.records[0], (StatusRecord{{"ステータス", "データ読み込み中"}, {"", "x "}}));
    // Expected are the counts 1 to 30, then multiples of 100 up to 1000, then multiples of 10000.
    // So 31 and 1100 stay silent, and the loop runs past 10000 to reach one report of the last
    // kind.
    for (int c = 1; c <= 12000; ++c) step(c);
    std::vector<int> expected;
    for (int c = 1; c <= 30; ++c) expected.push_back(c);
    for (int c = 100; c <= 1000; c += 100) expected.push_back(c);
    expected.push_back(10000);
    EXPECT_EQ(reported, expected);

    // Back to phase 1: a first count of 2000 moves one phase only.
    progress_indicator()->resetSchedule();
    EXPECT_EQ(progress_indicator()->schedule->phase, 1);
    reported.clear();
    // 2000 lies past the ends of both early ranges, 30 and 1000. It is still reported, because
    // this step gets no further than phase 2, where multiples of 100 count.
    step(2000);
    EXPECT_EQ(progress_indicator()->schedule->phase, 2);
    step(2100);  // phase 3 from here: a multiple of 100 is no longer reported
    EXPECT_EQ(progress_indicator()->schedule->phase, 3);
    // A multiple of 10000 is still reported in phase 3, so the list holds 2000 and 10000 but not
    // 2100.
    step(10000);
    EXPECT_EQ(reported, (std::vector<int>{2000, 10000}));
}

TEST_F(ProgressReports, ReadingTextsAreCutAtACharacterBoundary) {
    std::string prefix;
    for (int i = 0; i < 100; ++i) prefix += "あ";  // 300 bytes
    progress_indicator()->reportReading(prefix.c_str());
    ASSERT_EQ(log_.records.size(), 1u);
    // In UTF-8 each of these characters takes 3 bytes, and 85 * 3 = 255. The 86th would need bytes
    // 256 to 258, so a cut at 256 or 257 would leave a broken character.
    EXPECT_EQ(log_.records[0][1][1], prefix.substr(0, 255));  // 85 whole characters
}

TEST_F(ProgressReports, ExpansionProgressRecordsAndItem) {
    ProgressIndicator* p = progress_indicator();
    // The index counts from 0 and the text from 1, so index 2 of 10 gives 3/10. A null or empty
    // name drops the name part, line -1 drops file and line, and objective 1 changes the label. An
    // index equal to the count reports the end of the expansion.
    const struct {
        int count, index;
        const char* name;
        int line, objective;
        const char* status;
    } cases[] = {
        {10, 2, "c1", 29, 0, " 制約式   (3/10 tarnel2.tvk:29 name=\"c1\") 展開中"},
        {1, 0, nullptr, -1, 0, " 制約式   (1/1) 展開中"},
        {4, 0, "", 7, 1, " 目的関数 (1/4 tarnel2.tvk:7) 展開中"},
        {10, 10, "c1", 29, 0, "式展開終了"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        log_.records.clear();
        report_expansion_progress(c.count, c.index, c.name, c.line, c.objective, "tarnel2.tvk");
        EXPECT_EQ(log_.records, (std::vector<StatusRecord>{{{"ステータス", c.status}}}));
        EXPECT_EQ(p->item.itemCount, c.count);
        // The end report sets the current item to -1 but keeps the count and the line, here 10 and
        // 29.
        EXPECT_EQ(p->item.currentItem, c.index == c.count ? -1 : c.index);
        EXPECT_EQ(p->item.itemLine, c.line);
        // Compares addresses: expansion_item() has to hand out the indicator's own item and not a
        // copy, so that both see the same progress.
        EXPECT_EQ(&expansion_item(), &p->item);
    }
}

TEST_F(ProgressReports, ExpansionOutputWhenSwitchedOn) {
    CaptureStdout();
    report_expansion_progress(10, 2, "c1", 29, 0, "tarnel2.tvk");
    // Console output is off until set_expansion_output(1), although the same call already writes a
    // status record.
    EXPECT_EQ(GetCapturedStdout(), "");
    set_expansion_output(1);
    CaptureStdout();
    report_expansion_progress(10, 2, "c1", 29, 0, "tarnel2.tvk");
    report_expansion_progress(10, 10, nullptr, -1, 0, "tarnel2.tvk");
    // One line for two calls: the end report, index 10 of 10, prints nothing. On the console the
    // word for "expanding" stands in front, while in the status record it comes last.
    EXPECT_EQ(GetCapturedStdout(), "展開中 制約式   (3/10 tarnel2.tvk:29 name=\"c1\")\n");
}

TEST_F(ProgressReports, NothingInDerivativeFreeMode) {
    set_dfo_mode_flag(1);
    set_expansion_output(1);
    CaptureStdout();
    report_expansion_progress(10, 2, "c1", 29, 0, "tarnel2.tvk");
    const std::string out = GetCapturedStdout();
    // The mode is switched off before the checks, so the rest of the process does not go on in it.
    set_dfo_mode_flag(0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(log_.records.empty());
    // The report returns without touching the item either, which keeps the -1 of an idle
    // indicator.
    EXPECT_EQ(progress_indicator()->item.currentItem, -1);
}

TEST_F(ProgressReports, MessageLocationLineNamesTheCurrentItem) {
    report_expansion_progress(10, 2, "c1", 29, 0, "tarnel2.tvk");
    CaptureStdout();
    // The location line comes from the item that the report left behind: current item 2 is named
    // as the third formula, with its file, line and name.
    message1(212);
    EXPECT_EQ(GetCapturedStdout(),
              "tarnel2.tvk の 29行目 制約式(3番目の式)\"c1\"の展開中にエラーが起きました．\n"
              "<<TALVIK 212>> ユーザによる中断(モデル展開)\n");
    // The end report puts the current item back to -1, and the same message then comes without a
    // location line.
    report_expansion_progress(10, 10, nullptr, -1, 0, "tarnel2.tvk");
    CaptureStdout();
    message1(212);
    EXPECT_EQ(GetCapturedStdout(), "<<TALVIK 212>> ユーザによる中断(モデル展開)\n");
}

TEST(DfoMode, EnvironmentVariable) {
    const struct {
        const char* value;
        int on;
    } cases[] = {{"1", 1}, {"0", 0}, {"", 0}, {"10", 0}, {nullptr, 0}};
    // The whole text has to be "1": "10" starts with the right character and still leaves the mode
    // off, as an unset variable does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("__KELVO_DFO_MODE", c.value, 1);
        else
            unsetenv("__KELVO_DFO_MODE");
        EXPECT_EQ(dfo_mode_enabled(), c.on);
    }
    // The last case unset the variable, so the 1 read here comes from the flag alone.
    set_dfo_mode_flag(1);
    EXPECT_EQ(dfo_mode_enabled(), 1);
    set_dfo_mode_flag(0);
}

// ---- Profiler ----

double g_now = 0.0;
// Time for the profiler moves when a test assigns g_now, which makes the expected totals exact.
double stepped_clock() { return g_now; }

class ProfilerTest : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        set_profiler_clock(stepped_clock);
    }
    // Takes the stepped clock out before the base class tears the runtime down, in reverse order
    // of SetUp.
    void TearDown() override {
        set_profiler_clock(nullptr);
        RuntimeRun::TearDown();
    }
};

TEST_F(ProfilerTest, FindAppendsOnceAndNestedBeginEndCountsOneInterval) {
    Profiler* p = profiler();
    ASSERT_NE(p, nullptr);
    const std::string name = "setOrder";
    EXPECT_EQ(p->find("a"), 0);
    EXPECT_EQ(p->find(name.c_str()), 1);
    // The literal and name.c_str() are different pointers to equal text; comparing pointers would
    // append a third slot here.
    EXPECT_EQ(p->find("setOrder"), 1);  // compared by text
    EXPECT_EQ(p->count, 2);

    // The depth runs 1, 2, 1, 0, and the interval counts when it is back at 0. The total is
    // 50000.25 - 49999.5 = 0.75; the inner pair from 49999.8 to 50000.0 adds neither time nor a
    // call.
    g_now = 49999.5;
    p->begin(0);
    g_now = 49999.8;
    p->begin(0);
    g_now = 50000.0;
    p->end(0);
    g_now = 50000.25;
    p->end(0);
    const ProfilerSlot& s = p->slots[0];
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(s.maxDepth, 2);
    EXPECT_DOUBLE_EQ(s.total, 0.75);

    g_now = 60000.0;
    // The name is new, so beginByName appends it as the third slot and returns index 2.
    EXPECT_EQ(p->beginByName("b"), 2);
    g_now = 60001.0;
    EXPECT_EQ(p->endByName("b"), 2);
    EXPECT_EQ(p->slots[2].calls, 1);
    EXPECT_DOUBLE_EQ(p->slots[2].total, 1.0);
}

TEST_F(ProfilerTest, IndexOutsideTheTableEndsTheRun) {
    EXPECT_FATAL_TEXT(profiler()->begin(5), "Profiler::begin(int n) invalid parameter n = 5\n");
    EXPECT_FATAL_TEXT(profiler()->end(-1), "Profiler::end(int n) invalid parameter n = -1\n");
    // With one slot in the table index 0 is valid, and end(1) tests the first index past the end.
    profiler()->find("a");
    EXPECT_FATAL_TEXT(profiler()->end(1), "Profiler::end(int n) invalid parameter n = 1\n");
}

TEST(WallclockSeconds, StaysBelowTheWrap) {
    const double t = wallclock_seconds();
    // The bound leaves room for a fraction above 50000: 50000.9 would pass, 50001.0 would not.
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 50001.0);
}

}  // namespace
