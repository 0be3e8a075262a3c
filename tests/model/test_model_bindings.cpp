// The module's entries that element nodes and the element-match report bind
// themselves: pending elements marked fixed, the report closed under a label.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "expr/elem_report.h"
#include "graph/const_set_node.h"
#include "graph/elem_name_node.h"
#include "model/registers.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/runtime_root.h"

namespace {

// Every test runs on a freshly started runtime with the owners' bindings in place. Messages are
// set to English because the report text is compared word for word.
class ModelBindings : public testing::Test {
protected:
    void SetUp() override {
        reset_model_seams();
        talvik_start_root();
        set_message_language(MessageLanguage::English);
    }
    void TearDown() override {
        elem_match_report().resetAll();
        set_message_language(MessageLanguage::Japanese);
        talvik_end_root();
        reset_model_seams();
    }
};

TEST_F(ModelBindings, AResetPutsTheOwnersBindingsBack) {
    ModelSeams& s = model_seams();
    // A default ModelSeams replaces whatever was bound before, so the pointers checked below can
    // only have come from the reset that follows.
    s = ModelSeams();  // as the tests' doubles start
    reset_model_seams();
    EXPECT_NE(s.bound_new, nullptr);
    EXPECT_NE(s.elem_mark_fixed, nullptr);
    EXPECT_NE(s.element_report_close, nullptr);
    EXPECT_NE(s.reset_set_eval_rows, nullptr);
    EXPECT_NE(s.index_area_copy, nullptr);
    EXPECT_NE(s.index_area_same, nullptr);
    EXPECT_NE(s.index_area_signature, nullptr);
    EXPECT_NE(s.empty_index_area, nullptr);
}

TEST_F(ModelBindings, RemovingACondRowMarksThePendingElementsFixed) {
    auto* set = new ConstSetNodeGeneral();
    set->addElem(new ConstElemNodeValue("1"));
    auto* i = new ElemNameNode("i", nullptr, set, nullptr);
    int row = 0;
    auto* eq = reinterpret_cast<EquationNode*>(&row);  // only its identity is used
    push_cond_row(eq);
    // The condition row must be pushed first: fixing the element and releasing it while that row
    // stands is what leaves it both free and pending.
    i->markFixed();
    i->releaseFixedVal();  // free again, and pending
    ASSERT_EQ(pending_elem_count(), 1);
    ASSERT_TRUE(i->isFreeElem());
    remove_from_cond_row(eq);
    EXPECT_FALSE(i->isFreeElem());
}

TEST_F(ModelBindings, ReportIsClosedPrintedAndResetUnderTheLabel) {
    ASSERT_NE(model_seams().element_report_close, nullptr);
    ElemMatchReport& report = elem_match_report();
    report.openEntry(ElemMatchReport::UnmatchedInIndex, "S");
    report.addElementName("i");
    report.addElementName("k");
    report.openEntry(ElemMatchReport::UnmatchedInCondition, nullptr);
    report.addElementName("m");
    // The counter is compared by difference, so reports closed earlier do not matter.
    const int closed = report.closedCount();
    // Flush before capturing, so text still buffered does not land in the capture, and again
    // before reading it, so the report is complete.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    model_seams().element_report_close("Equation");
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Names of one entry are joined by commas, as in "i,k". An entry opened with a null set name
    // prints only "in condition".
    EXPECT_NE(out.find("unmatched Element: i,k\t ( in index of S )\nunmatched Element: m\t ( in condition )\n"),
              std::string::npos)
        << out;
    EXPECT_STREQ(report.owner(), "Equation");
    EXPECT_EQ(report.closedCount(), closed + 1);
    EXPECT_EQ(report.entryCount(), 0);
}

}  // namespace
