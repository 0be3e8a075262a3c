// The matrix record of an "AsMatrix" expression: entries by index tuple,
// the build into a lower triangle over the sorted index elements (duplicate
// positions, missing diagonals with their names, column-only elements),
// the odd tuple and the display rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "expr/pg.h"
#include "graph/elem_value.h"
#include "io/show_data_record.h"
#include "model/sdp_data.h"
#include "runtime/value.h"
#include "support/runtime_pools.h"

namespace {

class SdpMatrixBuild : public RuntimePools {};

struct Kept {
    int row, col;
    double value;
    std::string name;  // only for the named zero diagonals
    bool operator==(const Kept& o) const {
        return row == o.row && col == o.col && value == o.value && name == o.name;
    }
};
std::ostream& operator<<(std::ostream& os, const Kept& k) {
    return os << "(" << k.row << "," << k.col << ")=" << k.value << " " << k.name;
}

// Builds a matrix from (row text, column text, value) entries; answers the
// kept entries in order and the dimension.
std::vector<Kept> build(const std::vector<std::tuple<const char*, const char*, double>>& entries, int* dim) {
    SdpMatrix m;
    for (const auto& e : entries) {
        const ElemValue tuple(ElemValue(std::get<0>(e)), ElemValue(std::get<1>(e)));
        m.addEntry(tuple, new PGExprEntity(std::get<2>(e)));
    }
    Block<PGExpr*> out;
    const int count = m.build(out);
    EXPECT_EQ(count, m.entryCount());
    std::vector<Kept> kept;
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(out[k], m.entryExpr(k));
        const std::string name = out[k]->getName() ? out[k]->getName() : "";
        kept.push_back({m.entryRow(k), m.entryCol(k), out[k]->getValue(), name.rfind("diag(", 0) == 0 ? name : ""});
    }
    *dim = m.getDimension();
    return kept;
}

TEST_F(SdpMatrixBuild, PositionsFollowTheSortedIndexElements) {
    struct Case {
        const char* what;
        std::vector<std::tuple<const char*, const char*, double>> entries;
        int dim;
        std::vector<Kept> kept;
    };
    const std::vector<Case> cases = {
        {"(i,j) and (j,i) are one element, the later counts",
         {{"a", "a", 1}, {"b", "a", 2}, {"b", "b", 3}, {"a", "b", 4}},
         2,
         {{0, 0, 1, ""}, {1, 0, 4, ""}, {1, 1, 3, ""}}},
        {"rows by sort order, not appearance",
         {{"c", "c", 1}, {"a", "a", 2}, {"b", "b", 3}, {"c", "a", 4}},
         3,
         {{2, 2, 1, ""}, {0, 0, 2, ""}, {1, 1, 3, ""}, {2, 0, 4, ""}}},
        {"no diagonal entry: named zeros on every diagonal position",
         {{"x", "y", 5}},
         2,
         {{1, 0, 5, ""}, {0, 0, 0, "diag(x)"}, {1, 1, 0, "diag(y)"}}},
        {"an element only as a column counts",
         {{"a", "a", 1}, {"a", "c", 2}},
         2,
         {{0, 0, 1, ""}, {1, 0, 2, ""}, {1, 1, 0, "diag(c)"}}},
        {"two-component index elements",
         {{"1 2", "1 2", 1}, {"1 1", "1 2", 2}},
         2,
         {{1, 1, 1, ""}, {1, 0, 2, ""}, {0, 0, 0, "diag(1,1)"}}},
    };
    for (const Case& c : cases) {
        int dim = -1;
        EXPECT_EQ(build(c.entries, &dim), c.kept) << c.what;
        EXPECT_EQ(dim, c.dim) << c.what;
    }
}

// A long element text is cut in its diagonal name at 1023 bytes, on a
// character boundary (two-byte characters: 511 of them).
TEST_F(SdpMatrixBuild, LongElementTextIsCutOnACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 700; ++i) text += "\xc3\xa9";
    ElemValue row(1, 0), col(ElemValue("b"));
    row[0].setText(text.c_str());
    SdpMatrix m;
    m.addEntry(ElemValue(row, col), new PGExprEntity(1.0));
    Block<PGExpr*> out;
    ASSERT_EQ(m.build(out), 3);
    const std::string name = out[2]->getName();
    const std::string cut = name.substr(5, name.size() - 6);
    EXPECT_EQ(name.substr(0, 5), "diag(");
    EXPECT_EQ(name.back(), ')');
    EXPECT_LE(cut.size(), 1023u);
    EXPECT_EQ(cut, text.substr(0, 1022));
}

TEST_F(SdpMatrixBuild, OddTupleStops) {
    SdpMatrix m;
    EXPECT_EXIT(
        ([&] {
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            m.addEntry(ElemValue("a b c"), new PGExprEntity(1.0));
        })(),
        testing::ExitedWithCode(1), "Impossible, matdim = 1, es.getDim\\(\\) = 3\n");
}

// Each entry is one display row: prefix, row and column components as index
// cells, the entry's value as the value cell.
TEST_F(SdpMatrixBuild, DisplayRowsCarryTheirIndexCells) {
    SdpMatrix m;
    m.addEntry(ElemValue(ElemValue("p"), ElemValue("q")), new PGExprEntity(7.0));
    Block<PGExpr*> out;
    ASSERT_EQ(m.build(out), 3);
    ShowDataRecord rec(3, 3, "M");
    int pos = 0, row = 0;
    m.showData(ElemValue("k"), pos, row, rec);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(pos, 9);
    char buf[32];
    std::vector<std::string> cells;
    for (int i = 0; i < 3; ++i) cells.push_back(rec.indexCellAt(i).toText(sizeof buf, buf));
    EXPECT_EQ(cells, (std::vector<std::string>{"k", "q", "p"}));
    EXPECT_EQ(rec.valueAt(0, 0), 7.0);
    EXPECT_EQ(rec.valueAt(1, 0), 0.0);
}

// The diagnostic print: the index (shifted by a), the top node, and each
// entry whose expression is on the tape.
TEST_F(SdpMatrixBuild, PrintShowsIndexAndTapeEntries) {
    SdpMatrix m;
    m.addEntry(ElemValue(ElemValue("a"), ElemValue("a")), new PGExprEntity(1.0));
    Block<PGExpr*> out;
    ASSERT_EQ(m.build(out), 1);
    out[0]->order = 4;
    m.setIndex(2);
    testing::internal::CaptureStdout();
    m.print(0, 0);
    m.print(3, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SymmetricMatrix( iFunc(NodeNum) = 2 )\nelem#0 (a,a) \n"
              "SymmetricMatrix( iFunc(NodeNum) = 5, iFunc = 2 )\nelem#0 (a,a) \n");
}

}  // namespace
