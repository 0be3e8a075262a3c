// The report of unmatched and ambiguous elements.
#include <string>

#include "expr_node_doubles.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"

namespace {

using namespace exprtest;
using ElemReport = ExprNodes;

// CaptureStdout must be closed by GetCapturedStdout before another capture starts, so each call
// does both and can be repeated within one test. A null header asks for the report's default
// heading.
std::string printed_report(const char* header) {
    testing::internal::CaptureStdout();
    elem_match_report().print(header);
    return testing::internal::GetCapturedStdout();
}

TEST_F(ElemReport, EntriesPrintTheirNamesAndContextByKind) {
    ElemMatchReport& r = elem_match_report();
    r.setOwner("x");
    // Names added after openEntry belong to the entry opened last, so a, b and c join this one and
    // d starts the next.
    r.openEntry(ElemMatchReport::UnmatchedInIndex, "i");
    for (const char* n : {"a", "b", "c"}) r.addElementName(n);
    // The context passed here never reaches the text: for this kind the report prints the fixed
    // words "in condition".
    r.openEntry(ElemMatchReport::UnmatchedInCondition, "ignored");
    r.addElementName("d");
    r.openEntry(ElemMatchReport::Ambiguous, nullptr);  // no context: an empty one
    r.addElementName("e");
    r.addElementName("f");
    r.closeEntries();
    // closedCount counts calls of closeEntries, not entries: three entries were opened above but
    // closed together.
    EXPECT_EQ(r.closedCount(), 1);
    EXPECT_STREQ(r.owner(), "x");
    const std::string out = printed_report(nullptr);
    const std::string entries =
        "unmatched Element: a,b,c\t ( in index of i )\n"
        "unmatched Element: d\t ( in condition )\n"
        "ambiguous Element: e,f\t ( in  )\n";
    // Only the tail is compared, since the output starts with the message lines that come before
    // the entries.
    EXPECT_EQ(out.substr(out.size() - entries.size()), entries);
    const std::string head = "talvik:<< UNMATCHED or AMBIGUOUS element(s) detected >>\n";
    EXPECT_NE(out.find("<<TALVIK 70>>"), std::string::npos);
    EXPECT_NE(out.find(head + entries), std::string::npos);
    EXPECT_NE(printed_report("Equation").find("Equation\nunmatched"), std::string::npos);
}

TEST_F(ElemReport, WithoutDetailsOnlyTheLineEndPrecedesTheEntries) {
    ElemMatchReport& r = elem_match_report();
    r.openEntry(ElemMatchReport::UnmatchedInIndex, "j");
    r.addElementName("k");
    r.closeEntries();
    // With the switch at 0 both the default heading and a given one are dropped, but the entries
    // themselves must still come out.
    set_message_detail_switch(0);
    const std::string out = printed_report("title");
    EXPECT_EQ(out.find("title"), std::string::npos);
    const std::string tail = "\nunmatched Element: k\t ( in index of j )\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.find("UNMATCHED"), std::string::npos);
}

TEST_F(ElemReport, ResetKeepsTheClosingCountAndResetAllClearsIt) {
    ElemMatchReport& r = elem_match_report();
    r.openEntry(ElemMatchReport::Ambiguous, "s");
    r.addElementName("a");
    r.closeEntries();
    // A second close with no new entry in between still counts, which gives the 2 expected below.
    r.closeEntries();
    r.reset();
    EXPECT_EQ(r.entryCount(), 0);
    EXPECT_EQ(r.nameCount(), 0);
    EXPECT_EQ(r.closedCount(), 2);
    // Entries after a reset start afresh.
    r.openEntry(ElemMatchReport::UnmatchedInIndex, "i");
    r.addElementName("z");
    r.closeEntries();
    const std::string out = printed_report(nullptr);
    EXPECT_EQ(out.find("ambiguous Element"), std::string::npos);
    EXPECT_NE(out.find("unmatched Element: z\t"), std::string::npos);
    r.resetAll();
    EXPECT_EQ(r.closedCount(), 0);
}

TEST_F(ElemReport, ManyEntriesGrowTheArrays) {
    ElemMatchReport& r = elem_match_report();
    for (int k = 0; k < 40; ++k) {
        // Every pass opens its own entry with one name, so entries and names both reach 40;
        // checking n0 and n39 shows that the first and last survive the growth.
        r.openEntry(ElemMatchReport::UnmatchedInIndex, "i");
        r.addElementName(("n" + std::to_string(k)).c_str());
    }
    r.closeEntries();
    EXPECT_EQ(r.entryCount(), 40);
    EXPECT_EQ(r.nameCount(), 40);
    const std::string out = printed_report(nullptr);
    EXPECT_NE(out.find("unmatched Element: n0\t"), std::string::npos);
    EXPECT_NE(out.find("unmatched Element: n39\t ( in index of i )\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ElemReport, IndexAreasAndConditionsWriteIntoTheReport) {
    ElemNameNode* i = new ElemNameNode("i", nullptr, nullptr, nullptr);
    IndexArea* area = new IndexArea(i);
    ElemNode* nodes[1] = {i};
    // The area binds i and is then offered the same i as an outer element. That double binding is
    // what gets recorded as ambiguous, with an empty context.
    int cns[1] = {i->getlastContNum()};
    area->collectOuterElems(1, nodes, cns);
    ElemMatchReport& r = elem_match_report();
    ASSERT_EQ(r.entryCount(), 1);
    EXPECT_EQ(r.entryKind(0), ElemMatchReport::Ambiguous);
    r.closeEntries();
    const std::string out = printed_report(nullptr);
    EXPECT_NE(out.find("ambiguous Element: i\t ( in  )\n"), std::string::npos);
}

}  // namespace
