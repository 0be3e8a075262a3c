// Re-optimisation, warm re-solves and the work-store helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "simplex/sx_ad.h"
#include "sx_triplet_lp.h"

using namespace sxre;

namespace {

struct Quiet {
    int saved = sxQuietMarks;
    Quiet() { sxQuietMarks = 1; }
    ~Quiet() { sxQuietMarks = saved; }
};

}  // namespace

TEST(SxReopt, ColdCallsSolveBenchInstances) {
    Quiet q;
    const struct {
        const char* file;
        double optimum;
    } cases[] = {{"afiro.mps.gz", -4.647531429e+02}, {"sc50a.mps.gz", -6.457507706e+01}};
    for (const auto& c : cases) {
        TripletLp lp = from_mps(c.file);
        SxAD a;
        Result r = reopt(a, lp);
        EXPECT_EQ(r.status, 3) << c.file;
        EXPECT_EQ(r.flag, 1) << c.file;
        expect_rel(c.optimum, r.obj + lp.objConstant, 1e-9, c.file);
        EXPECT_LT(max_violation(lp, r.x), 1e-7) << c.file;
    }
}
