/*
 * Checks resdump, which writes the residuals of an interior-point state to a file when a trigger
 * file named VARNOTCH plus its argument exists in the working directory. The first line of the
 * trigger supplies the output name. Each test enters a fresh scratch directory, fills a work store
 * with a tiny hand-made problem, writes a trigger and calls resdump, which takes no store
 * argument. The results are judged by the captured console streams and by the files left behind,
 * so the directory and the store must both exist before the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ipm/resdump.h"
#include "support/scratch_dir.h"
#include "work_store_fixture.h"

using ipm_test::WorkStore;

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before resdump
// looks for it. An existing file is replaced.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
std::string read(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Two variables (x1 with a lower bound, x2 free), no equality row, one
// inequality row with both bounds.
struct DumpStore {
    WorkStore w;
    // Points at the stored item, so a test can switch between the short and long form after
    // construction.
    int* ipmflg;
    DumpStore() {
        ipmflg = w.i("ipmflg", 1);
        w.i("n", 2);
        w.i("m", 1);
        w.i("me", 0);
        w.i("mi", 1);
        w.i("nlo", 1);
        w.i("nup", 0);
        w.i("mlo", 1);
        w.i("mup", 1);
        w.da("x", {1.5, -2.0});
        w.da("s", {0.5});
        w.da("y", {0.25});
        w.da("xl", {1.0});
        w.da("xu", {});
        w.da("gl", {0.0});
        w.da("gu", {2.0});
        w.da("zl", {0.5});
        w.da("zu", {});
        w.da("wl", {0.125});
        w.da("wu", {0.0625});
        w.da("re", {-0.5});
        w.da("gi", {1.0});
        w.da("ge", {});
        w.da("df", {1.0, 2.0});
        w.da("aty", {0.5, 0.25});
        w.da("rlx", {0.0, -3.0});
        w.da("rls", {0.75});
        w.da("rho", {1.0});
        // One entry per bound, as in scmu: nlo + nup + mlo + mup = 1 + 0 + 1 + 1 = 3.
        w.da("erh", {-1.0, -1.0, -1.0});
        w.da("scmu", {1.0, 2.0, 4.0});
        w.d("emu", 0.1);
        w.ia("ixl", {1});
        w.ia("ixu", {});
        w.ia("isl", {1});
        w.ia("isu", {1});
    }
};

TEST(Resdump, TriggerAndSections) {
    ScratchDir td("resdump");  // the test runs in a fresh directory
    ASSERT_TRUE(td.ok());
    DumpStore s;
    // Only the first word is taken as the file name.
    write("VARNOTCH2", "out.txt trailing words\n");
    testing::internal::CaptureStdout();
    // The trigger carries number 2, so a call with 3 must neither print nor create the file.
    resdump(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::ifstream("out.txt").good());

    testing::internal::CaptureStdout();
    resdump(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DUMP residuals in file out.txt\n");
    const std::string short_form = read("out.txt");
    // The products follow from the store: rC(1) = (1.5 - 1.0) * 0.5 = 0.25, and rC(3) = 0.5 *
    // 0.125 + (2.0 - 0.5) * 0.0625 = 0.15625. A missing bound shows as 1D+50 in magnitude, and
    // position -1 marks a maximum over no rows or no violation. The inequality row is numbered n +
    // 1 = 3.
    EXPECT_EQ(short_form,
              "rE[1:       0] max(||) =  0.0000000000D+00 at       -1\n"
              "g(x)  s<0>  b  rE  y  rho\n"
              "rE[       1:       1] max(||) =  5.0000000000D-01 at        1\n"
              "g(x)  s    b<0>  rE  y\n"
              "       1     1.00000D+00   5.00000D-01   0.00000D+00  -5.00000D-01   2.50000D-01\n"
              "rL[1:       2]  max(||) =  3.0000000000D+00 at        2\n"
              "c  Aty zl zu rL (bu-bl)\n"
              "       1     1.00000D+00   5.00000D-01   5.00000D-01   0.00000D+00   0.00000D+00   1.00000D+50\n"
              "       2     2.00000D+00   2.50000D-01   0.00000D+00   0.00000D+00  -3.00000D+00   2.00000D+50\n"
              "rL[       3:       3] max(||) =  7.5000000000D-01 at        3\n"
              "c<0>  -y wl wu rL cu-cl\n"
              "       3     0.00000D+00  -2.50000D-01   1.25000D-01   6.25000D-02   7.50000D-01   2.00000D+00\n"
              "rC[       1:       2] max(||) =  2.50000D-01 at        1\n"
              "violation =  0.00000D+00 at       -1\n"
              "xl x xu zl zu rC\n"
              "       1     1.000D+00   1.50000D+00   1.000D+50   5.00000D-01   0.00000D+00   2.50000D-01\n"
              "       2    -1.000D+50  -2.00000D+00   1.000D+50   0.00000D+00   0.00000D+00   0.00000D+00\n"
              "rC[       3:       3]  absmax =  1.5625000000D-01 at        3\n"
              "violation =  0.0000000000D+00 at       -1\n"
              "gl s gu wl wu rC\n"
              "       3     0.000D+00   5.00000D-01   2.000D+00   1.25000D-01   6.25000D-02   1.56250D-01\n");

    // the long form by ipmflg, and a negative gap as the violation
    *s.ipmflg = 0;
    *s.w.da("x", {0.75, -2.0}).data() = 0.75;
    testing::internal::CaptureStdout();
    // The trigger is not rewritten, so this also needs it to have survived the first dump.
    resdump(2);
    testing::internal::GetCapturedStdout();
    const std::string long_form = read("out.txt");
    EXPECT_NE(long_form.find("xl x xu zl zu mu erh rC\n"), std::string::npos);
    EXPECT_NE(long_form.find("gl s gu wl wu mu erh rC\n"), std::string::npos);
    EXPECT_NE(long_form.find("violation = -2.50000D-01 at        1\n"), std::string::npos) << long_form;
}

TEST(Resdump, FileNamesAreCheckedAndBounded) {
    ScratchDir td("resdump");  // the test runs in a fresh directory
    ASSERT_TRUE(td.ok());
    DumpStore s;
    // A parent path, an absolute path, a subdirectory and an overlong name must all be refused.
    const std::string names[] = {"../x", "/tmp/x", "sub/x", std::string(300, 'a')};
    for (const std::string& n : names) {
        write("VARNOTCH5", n + "\n");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        resdump(5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string err = testing::internal::GetCapturedStderr();
        // One newline means one message line per refused name.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("no dump"), std::string::npos);
    }
    // Catches a name cut down to its last component, which would create x here.
    EXPECT_FALSE(std::ifstream("x").good());
    // an empty trigger file does nothing
    write("VARNOTCH6", "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    resdump(6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
