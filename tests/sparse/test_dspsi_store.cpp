// The partitioned solver's order.
#include <gtest/gtest.h>

#include <vector>

#include "sparse/dspsi_store.h"

TEST(DspsiOrderTest, DenseColumnsAndRowsGoLast) {
    const int cols[1] = {3}, rows[1] = {2};
    ASSERT_EQ(setOrder(1, cols, 1, rows, 4, 3), 0);
    const DspsiOrder& o = dspsi_order();
    EXPECT_EQ(std::vector<int>(o.iperm, o.iperm + 8), (std::vector<int>{-1, 1, 2, 4, 3, 5, 7, 6}));
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(o.invp[o.iperm[k]], k);
    EXPECT_EQ(o.invp[0], -1);
    EXPECT_EQ(o.ns, 3);
    EXPECT_EQ(o.ms, 2);
    // Reduced positions: the dense column, the sparse rows, the dense row.
    EXPECT_EQ(densePartIndex(1), 3);
    EXPECT_EQ(densePartIndex(2), 5);
    EXPECT_EQ(densePartIndex(4), 6);

    // Nothing dense: the identity.
    ASSERT_EQ(setOrder(0, nullptr, 0, nullptr, 4, 3), 0);
    for (int k = 0; k <= 7; ++k) EXPECT_EQ(dspsi_order().iperm[k], k == 0 ? -1 : k);
    freeOrder();
    EXPECT_EQ(dspsi_order().iperm, nullptr);
}
