// Save and restart files of the interior-point variables: the file layout,
// a load that gives the point back, the switch file, the perturbation, and
// bad files that end the run before any vector is written.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ipm/ipm_start.h"
#include "support/scratch_dir.h"

namespace {

// A point of n 3, mi 2, m 3 (me 1), nlo 2, nup 2, mlo 1, mup 2 with scale
// factors that are not 1; the vectors live in one page that a test can
// make read-only.
class Point {
public:
    // Each vector is cut from the page in a fixed order: x, s, y, zl, zu, wl, wu, rho, emu.
    // fill(), all() and the perturbation test address entries by their place in that order, so a
    // reordered take() call changes what they mean. v also keeps pointers into this object's own
    // index and scale arrays, so a Point must not be copied.
    Point() {
        // mprotect works on whole pages, which is why the vectors live in a mapping of their own
        // and not on the heap. Once protected, no unrelated data shares the read-only page.
        page_ = static_cast<double*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        double* p = page_;
        // take() advances p without a bounds check. The lengths asked for must add up to kUsed,
        // here 19 doubles or 152 of the 4096 bytes.
        auto take = [&](int len) {
            double* q = p;
            p += len;
            return q;
        };
        // The counts must agree with the lengths taken below and with the index arrays; mi is m -
        // me = 3 - 1 = 2, the rows that have a slack.
        v.n = 3, v.mi = 2, v.m = 3, v.me = 1, v.nlo = 2, v.nup = 2, v.mlo = 1, v.mup = 2;
        v.x = take(3), v.s = take(2), v.y = take(3), v.zl = take(2), v.zu = take(2), v.wl = take(1);
        v.wu = take(2), v.rho = take(3), v.emu = take(1);
        v.ixl = ixl, v.ixu = ixu, v.isl = isl, v.isu = isu, v.scvc = scvc, v.scvr = scvr;
        fill(0.0);
    }
    ~Point() { munmap(page_, kPage); }
    // Every entry: base + its position in the page.
    void fill(double base) {
        // A base of 0.0 is a special case that clears every entry. Any other base gives a ramp of
        // distinct values, so swapped entries show up: base 1.25 runs from -0.75 at k = 0 to 5.91
        // at k = 18, with both signs and no zero.
        for (int k = 0; k < kUsed; ++k) page_[k] = base == 0.0 ? 0.0 : base + 0.37 * k - 2.0;
    }
    std::vector<double> all() const { return std::vector<double>(page_, page_ + kUsed); }
    // No method makes the page writable again, so fill() has to come before this call.
    void protect() { mprotect(page_, kPage, PROT_READ); }

    IpmVarFile v;
    static constexpr int kUsed = 3 + 2 + 3 + 2 + 2 + 1 + 2 + 3 + 1;

private:
    static constexpr size_t kPage = 4096;
    double* page_;
    // The index entries count from 1: ixl {1, 3} puts the two lower bounds on x(1) and x(3). Slack
    // i belongs to row me + i, whose factor is scvr[me + i], because scvr[0] is the factor of the
    // objective.
    const int32_t ixl[2] = {1, 3}, ixu[2] = {2, 3}, isl[1] = {1}, isu[2] = {1, 2};
    const double scvc[3] = {2.0, 0.5, 4.0};
    const double scvr[4] = {-3.0, 2.0, 5.0, 0.25};
};

class Restart : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.emplace("ipmrestart").ok()); }
    // The file names and the perturbation are settings outside the fixture that would last into
    // the next test. Clearing them here keeps the tests independent of their order.
    void TearDown() override {
        ipm_set_save_file(nullptr);
        ipm_set_load_file(nullptr);
        ipm_set_perturbation(0.0);
        dir_.reset();
    }
    // The temporary stream is flushed and closed at the end of the statement, so a load on the
    // next line sees the whole text. An existing file is replaced.
    static void write(const char* name, const std::string& text) { std::ofstream(name) << text; }
    static std::string read(const char* name) {
        std::stringstream t;
        t << std::ifstream(name).rdbuf();
        return t.str();
    }
    std::optional<ScratchDir> dir_;
};

// A valid file for the Point's sizes; value of entry i of block b: 10 b + i.
std::string valid_file() {
    const char* names[9] = {"x", "s", "y", "zl", "zu", "wl", "wu", "rho", "emu"};
    const int counts[9] = {3, 2, 3, 2, 2, 1, 2, 3, 1};
    std::string t;
    char line[64];
    for (int b = 0; b < 9; ++b) {
        t += "### " + std::string(names[b]) + " " + std::to_string(counts[b]) + "\n";
        for (int i = 0; i < counts[b]; ++i) {
            // Blocks count from 1 in the value: x holds 10, 11, 12, zl holds 40, 41 and emu holds
            // 90. Each number therefore names its block and entry when a check fails.
            std::snprintf(line, sizeof line, "%6d %17.10e\n", i, 10.0 * (b + 1) + i);
            t += line;
        }
    }
    return t;
}

TEST_F(Restart, SaveWritesNineBlocksInUnscaledUnitsAndLoadGivesThePointBack) {
    Point p;
    p.fill(1.25);
    const std::vector<double> saved = p.all();
    testing::internal::CaptureStdout();
    svvar(p.v, "point.var");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "svvar: SAVE IPM variable in point.var\n");
    const std::string text = read("point.var");
    // Headers in order, the x entries counted from 0 in 6 columns.
    size_t at = 0;
    for (const char* h : {"### x 3\n", "### s 2\n", "### y 3\n", "### zl 2\n", "### zu 2\n", "### wl 1\n",
                          "### wu 2\n", "### rho 3\n", "### emu 1\n"}) {
        // Every search starts one character past the header found before, so a header that is
        // present but out of order fails too.
        const size_t next = text.find(h, at);
        ASSERT_NE(next, std::string::npos) << h;
        at = next + 1;
    }
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("### x 3\n     0 ", 0), 0u);
    EXPECT_NE(text.find("\n     1 "), std::string::npos);
    EXPECT_NE(text.find("\n     2 "), std::string::npos);
    // x(1) / scvc(1) and zl(2) scvc(ixl(2)) / |scvr(1)|, both as %17.10e.
    char want[64];
    // With base 1.25, x(1) is -0.75 and the file must hold -0.75 / 2 = -0.375.
    std::snprintf(want, sizeof want, "     0 %17.10e\n", p.v.x[0] / 2.0);
    EXPECT_NE(text.find(want), std::string::npos) << want;
    // zl(2) is entry 9 of the page, 2.58, and belongs to x(3) with factor 4, so the file must hold
    // 2.58 * 4 / 3 = 3.44. The objective's factor is -3 and enters by its absolute value.
    std::snprintf(want, sizeof want, "     1 %17.10e\n", p.v.zl[1] * 4.0 / 3.0);
    EXPECT_NE(text.find(want), std::string::npos) << want;

    // The vectors are cleared so that the values compared below can come only from the file.
    p.fill(0.0);
    write("onoff", "1 1 1 1 1\n");
    ipm_set_load_file("point.var");
    int32_t status = -1;
    testing::internal::CaptureStdout();
    ldvar(p.v, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ldvar: LOAD variable from point.var\n##code 11111\n");
    EXPECT_EQ(status, 0);
    const std::vector<double> got = p.all();
    // The file keeps eleven significant digits, so the values come back to a relative 1e-9 and not
    // bit for bit. The tolerance scales with the entry, which works because the fill leaves no
    // entry at zero.
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], saved[k], 1e-9 * std::fabs(saved[k])) << k;
}

TEST_F(Restart, NoNamesMeanNoSaveAndNoLoad) {
    Point p;
    p.fill(2.0);
    const std::vector<double> before = p.all();
    EXPECT_EQ(svvar_entry(), 0);
    // Starting from -1 shows that ldvar sets the status itself; 10 is its answer when no point was
    // loaded, 0 when one was.
    int32_t status = -1;
    ldvar(p.v, &status);
    EXPECT_EQ(status, 10);
    EXPECT_EQ(p.all(), before);
}

TEST_F(Restart, UnwritableSaveFileIsReportedAndTheRunGoesOn) {
    Point p;
    testing::internal::CaptureStdout();
    // The directory does not exist in the scratch directory, so the open fails. Reaching the next
    // statement shows that svvar returned instead of ending the process.
    svvar(p.v, "no/such/dir/point.var");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot open no/such/dir/point.var.\n"), std::string::npos) << out;
}

TEST_F(Restart, SwitchesSkipBlocksByTheExpectedCount) {
    // zl skipped (its header claims 5 entries, 2 follow); zu and wl loaded.
    std::string t = valid_file();
    // A count of 5 for a vector of 2 would end the run if zl were loaded. As zl is switched off,
    // the skip must go by the expected 2 entries; skipping 5 would run past the header of zu.
    t.replace(t.find("### zl 2"), 8, "### zl 5");
    write("v.var", t);
    write("onoff", "1 1 1 0 1");
    Point p;
    p.fill(0.0);
    // -7 is neither a cleared entry nor a value the file could give, so it proves that zl was left
    // alone.
    p.v.zl[0] = p.v.zl[1] = -7.0;
    ipm_set_load_file("v.var");
    int32_t status = -1;
    testing::internal::CaptureStdout();
    ldvar(p.v, &status);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("##code 11101\n"), std::string::npos);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(p.v.zl[0], -7.0);
    EXPECT_EQ(p.v.zl[1], -7.0);
    // zu(1) = 50 / (scvc(ixu(1)) / 3) = 50 / (0.5 / 3); wl(1) = 60 / (scvr(1 + me + 1) / 3).
    EXPECT_NEAR(p.v.zu[0], 50.0 * 3.0 / 0.5, 1e-9);
    EXPECT_NEAR(p.v.wl[0], 60.0 * 3.0 / 5.0, 1e-9);
    // emu carries no scale factor, hence the zero tolerance: the file's 90 must arrive unchanged.
    EXPECT_NEAR(*p.v.emu, 90.0, 0.0);
}

TEST_F(Restart, MissingSwitchFileTakesEveryBlock) {
    write("v.var", valid_file());
    Point p;
    ipm_set_load_file("v.var");
    int32_t status = -1;
    testing::internal::CaptureStdout();
    ldvar(p.v, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("##code"), std::string::npos);
    // Loading reverses the scaling of the save: x(3) is 12 * 4 = 48, zl(1) is 40 * 3 / 2 = 60, and
    // wu(2), on row 3 with factor 0.25, is 71 * 3 / 0.25 = 852.
    EXPECT_NEAR(p.v.x[2], 12.0 * 4.0, 1e-12);
    EXPECT_NEAR(p.v.zl[0], 40.0 * 3.0 / 2.0, 1e-9);
    EXPECT_NEAR(p.v.wu[1], 71.0 * 3.0 / 0.25, 1e-9);
}

// The generator the perturbation follows (minimal standard, seed 1).
struct Reference {
    long state = 1;
    double next() {
        // The state stays below 2^31 and the multiplier below 2^16, so the product needs 64 bits;
        // the LL suffix provides them even where long has 32.
        state = static_cast<long>((48271LL * state) % 2147483647LL);
        // The division by 1074 is an integer one. The first state, 48271, gives 44 and so the draw
        // -0.999956; the largest state gives 1999519 and so 0.999519, which keeps draws below 1.
        return static_cast<double>(state / 1074 - 1000000) / 1000000.0;
    }
};

TEST_F(Restart, PerturbationFollowsTheGeneratorAcrossLoads) {
    write("v.var", valid_file());
    ipm_set_load_file("v.var");
    const double D = 0.25;
    ipm_set_perturbation(D);
    // Puts the generator back to its start, to match the fresh Reference whatever was drawn
    // earlier in the process.
    ldvar_random_restart();
    // Declared outside the loop on purpose: the first load must use draws 1 to 15 and the second
    // draws 16 to 30, without a new seed in between.
    Reference ref;
    for (int load = 0; load < 2; ++load) {
        Point p;
        int32_t status = -1;
        testing::internal::CaptureStdout();
        ldvar(p.v, &status);
        testing::internal::GetCapturedStdout();
        // Unperturbed loaded values in the order x, s, y, zl, zu, wl, wu.
        Point q;
        // A load with perturbation 0 must draw nothing. If it did, the second pass would no longer
        // be in step with ref.
        ipm_set_perturbation(0.0);
        testing::internal::CaptureStdout();
        ldvar(q.v, &status);
        testing::internal::GetCapturedStdout();
        ipm_set_perturbation(D);
        const std::vector<double> moved = p.all(), plain = q.all();
        // The first 15 entries of the page, x to wu, are moved; rho and emu are not, and are
        // compared exactly below.
        const int perturbed = 3 + 2 + 3 + 2 + 2 + 1 + 2;
        for (int k = 0; k < perturbed; ++k) {
            const double r = ref.next();
            // Entry 0 as an example: x(1) loads as 10 * 2 = 20, the first draw is -0.999956, and
            // the moved value is 20 - 0.25 * 0.999956 * 21 = 14.750231. The added 1 lets an entry
            // at zero move as well.
            EXPECT_NEAR(moved[static_cast<size_t>(k)], plain[static_cast<size_t>(k)] + D * r * (std::fabs(plain[static_cast<size_t>(k)]) + 1.0),
                        1e-12 * (std::fabs(plain[static_cast<size_t>(k)]) + 1.0))
                << "load " << load << " entry " << k;
            EXPECT_LE(std::fabs(moved[static_cast<size_t>(k)] - plain[static_cast<size_t>(k)]), D * (std::fabs(plain[static_cast<size_t>(k)]) + 1.0));
        }
        for (int k = perturbed; k < Point::kUsed; ++k) EXPECT_EQ(moved[static_cast<size_t>(k)], plain[static_cast<size_t>(k)]);
    }
    // Every draw lies in [-1, 1), so a zero moves by at most D.
    for (int k = 0; k < 200; ++k) {
        const double r = ldvar_random();
        EXPECT_GE(r, -1.0);
        EXPECT_LT(r, 1.0);
    }
}

struct BadCase {
    const char* name;
    std::string file;   // "" : no load file at all
    const char* onoff;  // null: no switch file
    // A regular expression searched for in the child's standard error, so dots and parentheses are
    // escaped in the table.
    const char* expect;
};

std::string replaced(std::string t, const std::string& from, const std::string& to) {
    // Only the first occurrence changes. The text must be present, since replace throws when find
    // gives npos.
    t.replace(t.find(from), from.size(), to);
    return t;
}

TEST_F(Restart, BadFilesEndTheRunBeforeAnyVectorIsWritten) {
    const std::string ok = valid_file();
    // 300 characters, over the 255 a header word may have.
    const std::string longWord(300, 'w');
    const std::vector<BadCase> cases = {
        {"missing", "", nullptr, "ldvar: cannot open file v\\.var"},
        {"no ###", replaced(ok, "### x 3", "## x 3"), nullptr, "v\\.var:1: header of block \"x\" without \"###\""},
        {"wrong name", replaced(ok, "### x 3", "### y 3"), nullptr, "v\\.var:1: block \"y\" where \"x\" is expected"},
        {"count not a number", replaced(ok, "### s 2", "### s two"), nullptr,
         "v\\.var:5: count of block \"s\" is not a number"},
        {"count too large", replaced(ok, "### y 3", "### y 4"), nullptr,
         "v\\.var:8: count 4 of block \"y\" larger than its vector \\(3\\)"},
        {"short", ok.substr(0, ok.find("### rho")), nullptr, "v\\.var:23: file ends before block \"rho\""},
        {"short block", ok.substr(0, ok.find("     2 ", ok.find("### rho"))), nullptr,
         "v\\.var:26: file ends inside block \"rho\""},
        {"not a number", replaced(ok, "1.1000000000e+01", "eleven"), nullptr,
         "v\\.var:3: value \"eleven\" is not a number"},
        {"not finite", replaced(ok, "2.1000000000e+01", "inf"), nullptr, "v\\.var:7: value \"inf\" is not finite"},
        {"nan", replaced(ok, "9.0000000000e+01", "nan"), nullptr, "v\\.var:28: value \"nan\" is not finite"},
        {"long header word", replaced(ok, "### zu", "### " + longWord), nullptr,
         "v\\.var:15: header word longer than 255 bytes"},
        {"short onoff", ok, "1 1 1\n", "onoff: 3 integers where five switches are expected"},
        {"onoff word", ok, "1 1 x 1 1\n", "onoff: 2 integers where five switches are expected"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the case before are removed, so a case with no load file or no switch file
        // really runs without it.
        std::remove("v.var");
        std::remove("onoff");
        if (!c.file.empty()) write("v.var", c.file);
        if (c.onoff) write("onoff", c.onoff);
        Point p;
        p.fill(3.0);
        p.protect();  // a write would end the child with a fault, not status 1
        ipm_set_load_file("v.var");
        // The load runs in a child process, because a bad file ends the process. EXPECT_EXIT
        // matches only standard error, so the child first sends its standard output there with
        // dup2. Status 1 with the right message also shows that no vector was written, as a store
        // into the protected page would end the child by a signal.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                int32_t status = 0;
                ldvar(p.v, &status);
            },
            testing::ExitedWithCode(1), c.expect);
    }
}

}  // namespace
