/*
 * Holds private copies of two diagonals from pshdxs until popdxs, and setrr uses them in its dual
 * residuals during that time.
 */
#include "ipm/setrr_copies.h"

#include <cstdio>
#include <memory>

#include "runtime/msg.h"

namespace ipm {

namespace {
std::unique_ptr<double[]> g_dgx, g_dgs;
}  // namespace

int pshdxs(int32_t n, const double* dgx, int32_t mi, const double* dgs) {
    std::printf("pshdxs, pushed dgx,dgs, n = %d, mi = %d\n", n, mi);
    // At least one element is allocated, because a non-null dgxsv is the sign of pushed copies,
    // even for n = 0. A second push replaces the first.
    g_dgx.reset(new double[static_cast<size_t>(n > 0 ? n : 1)]);
    g_dgs.reset(new double[static_cast<size_t>(mi > 0 ? mi : 1)]);
    for (int32_t i = 0; i < n; ++i) g_dgx[static_cast<size_t>(i)] = dgx[i];
    for (int32_t i = 0; i < mi; ++i) g_dgs[static_cast<size_t>(i)] = dgs[i];
    return 0;
}

int popdxs() {
    std::printf("popdxs, poped dgx,dgs\n");
    if (!g_dgx) {
        std::printf("Impossible, popdxs, dgxsv is null\n");
        fatal_exit();
    }
    if (!g_dgs) {
        std::printf("Impossible, popdxs, dgssv is null\n");
        fatal_exit();
    }
    g_dgx.reset();
    g_dgs.reset();
    return 0;
}

const double* dgxsv() { return g_dgx.get(); }
const double* dgssv() { return g_dgs.get(); }

}  // namespace ipm
