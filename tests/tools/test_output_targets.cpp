// Output files of the programs whose target is no regular file: a pipe, a
// character device or a link to one is refused before the work, named in
// the message, left as it is, and the run fails.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

// min x + y, x + y >= 2.
const char* const kLp =
    "Row = r ;\nRG = r ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\ncost = [x] 1 [y] 1 ;\nrlo = [r] 2 ;\n"
    "lo = [x] 0 [y] 0 ;\nA = [r x] 1 [r y] 1 ;\n";

// The link kinds check that a program looks at what a link leads to and not only at the name it
// was given.
enum class Kind { Fifo, Device, LinkToFifo, LinkToDevice };

// The text goes into the failure trace and the skip notice. The default branch stands for
// LinkToDevice, so a new kind needs its own case here and in the branches of make_target and
// expect_unchanged.
const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Fifo: return "FIFO";
    case Kind::Device: return "device";
    case Kind::LinkToFifo: return "link to a FIFO";
    default: return "link to a device";
    }
}

// Makes `name` in dir as the kind asks (a link points to "node"); false
// with the reason when the system does not allow it.
bool make_target(const std::string& dir, const std::string& name, Kind k, std::string* why) {
    const bool link = k == Kind::LinkToFifo || k == Kind::LinkToDevice;
    // For a link, the special file is called "node" and the target name is given to the link;
    // otherwise the special file itself bears the target name.
    const std::string node = dir + "/" + (link ? "node" : name);
    int rc;
    // A FIFO can be made by an ordinary user, but making a device node usually needs privileges,
    // so the device kinds are the ones likely to end in false.
    if (k == Kind::Fifo || k == Kind::LinkToFifo)
        rc = ::mkfifo(node.c_str(), 0600);
    else
        rc = ::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3));  // a null device, in the temporary directory
    if (rc != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // The link text is relative, so it resolves within dir whatever the current directory is, and
    // expect_unchanged can compare it with plain "node".
    if (link && ::symlink("node", (dir + "/" + name).c_str()) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

// Whether the target is still what make_target made.
void expect_unchanged(const std::string& dir, const std::string& name, Kind k) {
    struct stat st;
    const bool link = k == Kind::LinkToFifo || k == Kind::LinkToDevice;
    // lstat describes the link itself. stat would follow it and could not tell a link from a file
    // that replaced it.
    ASSERT_EQ(::lstat((dir + "/" + name).c_str(), &st), 0);
    if (link) {
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        // readlink writes no terminating zero. The zeroed array, with its last byte held back from
        // the call, provides it for the string comparison.
        char to[64] = {};
        EXPECT_EQ(::readlink((dir + "/" + name).c_str(), to, sizeof to - 1), 4);
        EXPECT_STREQ(to, "node");
        // st is filled again, now for the node behind the link, so the type check below serves
        // both cases.
        ASSERT_EQ(::lstat((dir + "/node").c_str(), &st), 0);
    }
    if (k == Kind::Fifo || k == Kind::LinkToFifo)
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    else
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    // No file with ".~" in its name may be left in the directory after a refused run.
    for (const std::string& f : testsupport::list_dir(dir)) EXPECT_EQ(f.find(".~"), std::string::npos) << f;
}

// programs() fills this by position, so a change in the order of the members must be made there
// too. ipParam comes last with a default so that entries without such a file can leave it out.
struct Program {
    const char* what;
    std::string prm;     // kelvo.prm
    std::string target;  // the output file
    std::string command;
    std::string message;  // the line that names the target
    std::string ipParam = "";  // ip_param.cc ("" for none)
};

// ip_param.cc at its defaults, with the tree save on.
const char* const kTreeSave =
    "nincMax_ = 0;\nnsort_ = 10;\nnsearch_ = 500;\nitrMod_ = 5;\nitrSep_ = 2;\nqimp_ = 1;\nbstr_ = 5;\n"
    "wl_ = 2.0;\nwu_ = 1.0;\ngcheck_ = 1;\npres_mode = 1;\ncutMode_ = 2;\nfpMode_ = 0;\nfpRmax_ = 200;\n"
    "fpTmax_ = -200.0;\nfpMix_ = 0;\nfpMixRi_ = 1.0;\nfpMixRd_ = 0.95;\nfpNprint_ = 10;\nfpNmax_ = 0;\n"
    "fpNmax1_ = 0;\nfpNmax2_ = 0;\nfpTmaxi_ = 0;\nfpTmaxd_ = 10.0;\nfpImaxi_ = 0;\nfpImaxd_ = 1.0;\n"
    "fpPmax_ = -1000;\nprintMode_ = 0;\nprintFreq_ = 100;\nrepFreqN_ = 10;\nrepFreqT_ = 3.0;\ntrLoad_ = 0;\n"
    "trSave_ = 1;\n";

// min x + y, x + y >= 2.5, both integer: a search with incumbents to save.
const char* const kMip =
    "Row = r ;\nRG = r ;\nCol = x y ;\nInt = x y ;\nYL = x y ;\ncost = [x] 1 [y] 1 ;\nrlo = [r] 2.5 ;\n"
    "A = [r x] 1 [r y] 1 ;\n";

// The paths are put in single quotes because the commands go through a shell, as the redirection
// added by the test shows. The MPS entry extends the genlp command by a second data file,
// mpsout.dat. The two save file entries share one command and differ only in the method set in
// kelvo.prm. The tree save message spans two lines, which must follow each other directly in the
// output.
std::vector<Program> programs() {
    const std::string genlp = std::string("'") + GENLP_BIN + "' model.dat";
    const std::string rcpsp = std::string("'") + RCPSPTEST_BIN + "' -save f '" + KELVO_TEST_DATA_DIR +
                              "/psplib/j1010_1.dat'";
    return {
        {"result file", "begin\nmeth: simplex\nend\n", "genlp.sol", genlp,
         "[genlp.sol: exists and is not a regular file]"},
        {"report file", "begin\nmeth: simplex\nout: mode = ver\nend\n", "genlp.rep", genlp,
         "[genlp.rep: exists and is not a regular file]"},
        {"MPS file", "begin\nmeth: simplex\nend\n", "genlp.mps", genlp + " mpsout.dat",
         "[exists and is not a regular file]"},
        {"rcpsp save file", "begin\nmeth: rcpsp\ncrit: maxitn = 50\nend\n", "f", rcpsp,
         "restart file f: cannot write (exists and is not a regular file)"},
        {"marvek save file", "begin\nmeth: marvek\ncrit: maxitn = 50\nend\n", "f", rcpsp,
         "restart file f: cannot write (exists and is not a regular file)"},
        {"tree save file", "begin\nmeth: simplex\nend\n", "mip.out", std::string("'") + GENLP_BIN + "' mip.dat",
         "<<KELVO 25>> Can't open file in current directory [no mip.out made].\n"
         "            [mip.out: exists and is not a regular file]\n",
         kTreeSave},
    };
}

// Six programs and four kinds give 24 combinations, each in a fresh directory, so no target or
// output of one run can affect the next.
TEST(OutputTargets, NoRegularFileIsRefusedAndLeftAsItIs) {
    for (const Program& p : programs()) {
        for (Kind k : {Kind::Fifo, Kind::Device, Kind::LinkToFifo, Kind::LinkToDevice}) {
            SCOPED_TRACE(std::string(p.what) + ", " + kind_name(k));
            TempDir dir;
            std::string why;
            // A system that forbids the node is no failure of the program: the combination is
            // reported as skipped and the loop goes on with the next kind.
            if (!make_target(dir.path(), p.target, k, &why)) {
                std::printf("[ SKIPPED  ] %s as %s: %s\n", p.what, kind_name(k), why.c_str());
                continue;
            }
            testsupport::write_file(dir.path() + "/kelvo.prm", p.prm);
            // All the model files are written for each program; its command line picks the ones it
            // reads. ip_param.cc is written only where the entry has a text for it.
            testsupport::write_file(dir.path() + "/model.dat", kLp);
            testsupport::write_file(dir.path() + "/mpsout.dat", "mpsout = 1 ;\n");
            testsupport::write_file(dir.path() + "/mip.dat", kMip);
            if (!p.ipParam.empty()) testsupport::write_file(dir.path() + "/ip_param.cc", p.ipParam);
            // With empty standard input a prompt gets end of file instead of waiting. Opening a
            // FIFO for writing blocks until a reader comes, so a program that no longer refuses it
            // may show up as a hang.
            const RunResult r = testsupport::run_in(dir.path(), p.command + " </dev/null");
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            // The streams are joined because the programs may report on either one.
            EXPECT_NE((r.out + r.err).find(p.message), std::string::npos) << r.out << r.err;
            expect_unchanged(dir.path(), p.target, k);
        }
    }
}

// The tree save's target as a directory or a socket is refused before the
// solve too; a regular one gets the saved state.
TEST(OutputTargets, TreeSaveTargetIsCheckedBeforeTheSolve) {
    for (const char* kind : {"directory", "socket"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string target = dir.path() + "/mip.out";
        if (std::string(kind) == "directory") {
            ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
        } else {
            // bind creates the socket's file, which remains after the descriptor is closed, so the
            // program finds a socket with nobody listening.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // sun_path is a short fixed array. The strict comparison leaves room for the
            // terminating zero that strcpy adds; a long temporary path stops the test here.
            ASSERT_LT(target.size(), sizeof addr.sun_path);
            std::strcpy(addr.sun_path, target.c_str());
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
            ::close(fd);
        }
        testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: simplex\nend\n");
        testsupport::write_file(dir.path() + "/ip_param.cc", kTreeSave);
        testsupport::write_file(dir.path() + "/mip.dat", kMip);
        const RunResult r = testsupport::run_in(dir.path(), std::string("'") + GENLP_BIN + "' mip.dat </dev/null");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // Only the start of the second line is compared; the reason after the name is left open,
        // as it may differ between a directory and a socket.
        EXPECT_NE(r.out.find("[no mip.out made].\n            [mip.out: "), std::string::npos) << r.out;
        // Refused before the solve: no result written.
        EXPECT_EQ(r.out.find("OPTIMAL"), std::string::npos) << r.out;
        struct stat st;
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(std::string(kind) == "directory" ? S_ISDIR(st.st_mode) : S_ISSOCK(st.st_mode));
    }
    // The counterpart: in this fresh directory mip.out does not exist yet, so the same input must
    // run through and create it.
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: simplex\nend\n");
    testsupport::write_file(dir.path() + "/ip_param.cc", kTreeSave);
    testsupport::write_file(dir.path() + "/mip.dat", kMip);
    const RunResult r = testsupport::run_in(dir.path(), std::string("'") + GENLP_BIN + "' mip.dat </dev/null");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The incumbent's state: one bound code per integer column.
    const std::string saved = testsupport::read_file(dir.path() + "/mip.out");
    EXPECT_EQ(saved.rfind("Vi( 2, 2 )\n", 0), 0u) << saved;
    // The header and two further lines make three newlines, which fits the two integer columns x
    // and y of kMip.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 3) << saved;
}

// A regular file and a link to one are replaced as before.
TEST(OutputTargets, RegularFileThroughALinkIsWritten) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: simplex\nend\n");
    testsupport::write_file(dir.path() + "/model.dat", kLp);
    // The old content makes the target an existing regular file, so the run has to replace it and
    // not just create one.
    testsupport::write_file(dir.path() + "/old.sol", "old\n");
    ASSERT_EQ(::symlink("old.sol", (dir.path() + "/genlp.sol").c_str()), 0);
    const RunResult r = testsupport::run_in(dir.path(), std::string("'") + GENLP_BIN + "' model.dat");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Read by its own name and not through the link, which shows that the output reached the file
    // the link points to.
    const std::string sol = testsupport::read_file(dir.path() + "/old.sol");
    // The least x + y with x + y >= 2 is 2. The blanks belong to the fixed layout of the result
    // file and have to match exactly.
    EXPECT_NE(sol.find("VALUE_OF_OBJECTIVE                                          2\n"), std::string::npos) << sol;
    struct stat st;
    ASSERT_EQ(::lstat((dir.path() + "/genlp.sol").c_str(), &st), 0);
    // genlp.sol must still be a link; writing a new file under that name would put a regular file
    // in its place.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
