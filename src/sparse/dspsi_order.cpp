/*
 * Copies the solver's defect list into the caller's array, writing zeros past the count that the
 * solver hands back.
 */
#include "sparse/dspsi_order.h"

#include <cstddef>
#include <vector>

#include "sparse/dspsi.h"

void dspsi_getOrder(int* len, int* list) {
    if (*len <= 0) return;
    int count = *len, ndrnk = 0;
    std::vector<int> held(static_cast<std::size_t>(*len), 0);
    dspsi_getRankDefects(&count, held.data(), &ndrnk);
    for (int k = 0; k < *len; ++k) list[k] = k < count ? held[static_cast<std::size_t>(k)] : 0;
}
