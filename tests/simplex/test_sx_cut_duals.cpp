// Duals handed back after cut rows were added: the caller's array holds the
// loaded rows only, so the duals of cut rows must not be written past it.
#include <gtest/gtest.h>

#include <vector>

#include "simplex/sx_ad.h"

namespace {

// One loaded row over two columns; the basis then holds a second (cut) row.
void loadOneRow(SxAD& a) {
    SxVec<int> r, c;
    SxVec<double> v;
    r.push(0);
    c.push(0);
    v.push(1.0);
    r.push(0);
    c.push(1);
    v.push(2.0);
    a.colKind_.zeros(2);
    a.loadMatrix(2, 1, r, c, v);
    a.nBasic_ = 2;
    a.dual_.push(1.5);
    a.dual_.push(7.0);
}

TEST(SxCutDuals, CutRowDualsStayOutOfTheCallersArray) {
    const double sentinel = -99.0;
    for (int listed = 0; listed <= 1; ++listed) {
        SCOPED_TRACE(listed ? "active row list" : "rows in basis order");
        SxAD a;
        loadOneRow(a);
        if (listed) {
            a.activeRows_.push(0);
            a.activeRows_.push(1);
        }
        ASSERT_EQ(a.nRowsLoaded_, 1);
        // One slot per loaded row plus a guard slot just past the end.
        std::vector<double> y(2, sentinel);
        a.getDuals(y.data());
        EXPECT_EQ(y[0], 1.5);
        EXPECT_EQ(y[1], sentinel);
    }
}

}  // namespace
