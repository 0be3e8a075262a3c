// The PSPLIB converter and the scheduling test model run as a program: the
// counts it reads match the instance files, the method choice takes rcpsp
// and refuses any other method.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "model/entry.h"
#include "model/sched_problem.h"
#include "models/rcpsp_test_model.h"
#include "runtime/death_text.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::write_file;

// Checks the converter and the test model from outside, as child processes, and the rcpsp route
// from inside. The outside tests convert instance files, run the model on the result and compare
// its printed counts with counts taken straight from the instance. The inside tests replace the
// rcpsp engine's entry with a lambda that reports on stderr and exits with 7, then start the main
// routine in a death-test child; the replaced entry and the changed directory end with that child.
const std::string kData = std::string(KELVO_TEST_DATA_DIR) + "/psplib/";
const std::string kConverter = PSPLIB2DAT_BIN;
const std::string kProgram = RCPSPTEST_BIN;

// What an instance file says, read independently of the converter.
struct FileCounts {
    int jobs = 0, modes = 0, renewable = 0, nonrenewable = 0, arcs = 0;
};

// Reads the file in one pass and recognises lines by their labels. The job count must come before
// the precedence table, because it limits how many table rows are read; a label that never appears
// leaves its count at 0.
FileCounts count_file(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    FileCounts c;
    bool prec = false;
    int seen = 0;
    while (std::getline(in, line)) {
        // The number follows the last colon and includes source and sink. The conversion skips
        // leading blanks and stops at the first character that is no digit.
        if (line.rfind("jobs (incl", 0) == 0) c.jobs = std::stoi(line.substr(line.rfind(':') + 1));
        // The dash and blank before the word keep this test from matching the nonrenewable line.
        if (line.find("- renewable") != std::string::npos) c.renewable = std::stoi(line.substr(line.find(':') + 1));
        if (line.find("- nonrenewable") != std::string::npos)
            c.nonrenewable = std::stoi(line.substr(line.find(':') + 1));
        if (line.rfind("PRECEDENCE RELATIONS:", 0) == 0) {
            prec = true;
            // Skips the line of column titles below the heading, which would otherwise be parsed
            // as the first job.
            std::getline(in, line);
            continue;
        }
        // Stops after one row per job, so later tables of the file are not taken for precedences.
        if (prec && seen < c.jobs) {
            std::istringstream w(line);
            int job = 0, modes = 0, succ = 0;
            w >> job >> modes >> succ;
            // The source's and the sink's modes are not modes of the model.
            if (job != 1 && job != c.jobs) c.modes += modes;
            // Adds up the stated number of successors; the successors themselves are not read.
            // Arcs from the source count too.
            c.arcs += succ;
            ++seen;
        }
    }
    return c;
}

// Must match the program's output character for character, since it is searched for as one string.
// The relation count is fixed at 1 and does not come from the file.
std::string counts_line(const FileCounts& c) {
    return "jobs " + std::to_string(c.jobs) + " modes " + std::to_string(c.modes) + " resources " +
           std::to_string(c.renewable) + " precedences " + std::to_string(c.arcs) + " relations 1";
}

TEST(SchedProgram, ConvertedInstancesGiveTheFilesCounts) {
    testsupport::TempDir tmp;
    // Two single-mode instances (.sm) and one multi-mode instance (.mm).
    for (const char* name : {"j301_1.sm", "j3048_1.sm", "j1010_1.mm"}) {
        const std::string in = kData + name;
        const std::string out = tmp.path() + "/" + name + ".dat";
        // The paths are put in single quotes so that blanks in them do not split the command.
        auto conv = run_in(tmp.path(), "'" + kConverter + "' '" + in + "' '" + out + "'");
        ASSERT_EQ(conv.status, 0) << conv.err;
        // The converted copy kept in the tests is what the converter writes.
        std::string stem = name;
        // Cuts the extension, so j301_1.sm is compared with the kept copy j301_1.dat.
        stem = stem.substr(0, stem.find('.'));
        EXPECT_EQ(read_file(out), read_file(kData + stem + ".dat")) << name;

        const FileCounts c = count_file(in);
        // Guards the comparison below: more than source and sink must have been read, or the
        // counts would say nothing about the instance.
        ASSERT_GT(c.jobs, 2) << name;
        auto run = run_in(tmp.path(), "'" + kProgram + "' -counts '" + out + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(counts_line(c)), std::string::npos) << name << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("first sourceActivity last sinkActivity lists ok kinds ok duedates ok"),
                  std::string::npos)
            << run.out;
        // Single-mode data: one candidate per activity.
        const std::string closing =
            std::string(name).find(".sm") != std::string::npos ? std::to_string(c.jobs) : std::to_string(c.modes + 2);
        // The multi-mode total adds one candidate each for source and sink to the modes of the
        // jobs. For j301_1 both ways agree: 32 jobs, or 30 modes + 2.
        EXPECT_NE(run.out.find("candidates " + std::to_string(c.jobs) + " closing " + closing +
                               " starts ok names ok duedates ok"),
                  std::string::npos)
            << run.out;
        // One indicator per job and own mode, one soft row per
        // non-renewable resource.
        EXPECT_NE(run.out.find("indicators " + std::to_string(c.modes) + " rows " + std::to_string(c.nonrenewable)),
                  std::string::npos)
            << run.out;
    }
}

TEST(SchedProgram, ConverterRefusesBadInput) {
    testsupport::TempDir tmp;
    // The header announces three jobs, but no precedence table follows.
    write_file(tmp.path() + "/bad.sm", "jobs (incl. supersource/sink ):  3\nhorizon : 5\n");
    auto r = run_in(tmp.path(), "'" + kConverter + "' bad.sm out.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("psplib2dat: bad.sm:"), std::string::npos) << r.err;
    struct stat st;
    // A non-zero result means that out.dat does not exist: the refused run must leave no output
    // behind.
    EXPECT_NE(stat((tmp.path() + "/out.dat").c_str(), &st), 0);
    EXPECT_EQ(run_in(tmp.path(), "'" + kConverter + "' only-one").status, 1);
}

TEST(SchedProgram, AnotherMethodIsRefusedForActivities) {
    testsupport::TempDir tmp;
    // The parameter file takes effect because run_in starts the program in the directory that
    // holds it.
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: simplex\nend\n");
    auto r = run_in(tmp.path(), "'" + kProgram + "' '" + kData + "j301_1.dat'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<KELVO 57>> You cannot use any method but \"rcpsp\" for model with Activity."),
              std::string::npos)
        << r.out;
}

// The automatic choice reaches the rcpsp engine's entry.
TEST(SchedProgram, AutomaticChoiceTakesRcpsp) {
    // In this style the child runs the test binary again and repeats the test up to the death
    // statement, so the setup above that statement must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    const std::string data = kData + "j301_1.dat";
    auto child = [&] {
        // Status 120 sets a failed change of directory apart from the expected 7.
        if (chdir(dir.c_str()) != 0) std::_Exit(120);
        // The report goes to stderr because that is the stream EXPECT_EXIT matches. It is
        // unbuffered, so the text gets out although _Exit flushes nothing.
        method_entries().rcpsp_solve = [](int*, double*, double*) {
            std::fprintf(stderr, "rcpsp entry reached\n");
            std::_Exit(7);
        };
        entry_routines().run_model = run_rcpsp_test_model;
        char prog[] = "rcpsptest";
        // argv needs writable, null-terminated strings, hence the copy with its added terminator.
        std::vector<char> file(data.begin(), data.end());
        file.push_back('\0');
        char* argv[] = {prog, file.data(), nullptr};
        // Reached only if the engine entry was not: the exit then carries the main routine's own
        // status, and the expected text is absent.
        std::exit(tarnel2_main(2, argv));
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(7), "rcpsp entry reached");
}

}  // namespace

namespace {

// Validation of converted j301_1 on the rcpsp route, twice, from within the
// engine entry.
TEST(SchedProgram, ValidationOfJ301) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    const std::string data = kData + "j301_1.dat";
    auto child = [&] {
        if (chdir(dir.c_str()) != 0) std::_Exit(120);
        // Runs at the point where the engine would start, when the model has been declared and the
        // method chosen.
        method_entries().rcpsp_solve = [](int*, double*, double*) {
            SchedulingProblemData* s = scheduling_model();
            SchedArrays a, b;
            // Captures both validations together; the expected text ends with empty brackets, so
            // neither may print anything.
            testing::internal::CaptureStdout();
            s->validate(0, 1, {}, a);
            s->validate(0, 1, {}, b);
            const std::string out = testing::internal::GetCapturedStdout();
            // Compares ids, amounts, capacities, pairs and the horizon, so a second validation
            // that appended to or altered the first one's data would show as same 0.
            const bool same = a.modes.modeIds == b.modes.modeIds && a.modes.groupAmounts == b.modes.groupAmounts &&
                              a.caps.capacityValues == b.caps.capacityValues &&
                              a.rel.precedencePred == b.rel.precedencePred &&
                              a.rel.precedenceSucc == b.rel.precedenceSucc && a.caps.horizon == b.caps.horizon;
            std::fprintf(stderr,
                         "activities %d modes %d resources %d precedences %zu horizon %d objective %d weight %d "
                         "general %d fixrows %d same %d output [%s]\n",
                         a.cands.nActivities, a.modes.nModes, a.caps.nResources, a.rel.precedencePred.size(),
                         a.caps.horizon, a.objectiveActivity, a.objectiveIntWeight, a.lin.nModelRows, a.fix.count(),
                         same ? 1 : 0, out.c_str());
            std::_Exit(7);
        };
        entry_routines().run_model = run_rcpsp_test_model;
        char prog[] = "rcpsptest";
        std::vector<char> file(data.begin(), data.end());
        file.push_back('\0');
        char* argv[] = {prog, file.data(), nullptr};
        std::exit(tarnel2_main(2, argv));
    };
    // The pattern is a regular expression, hence the escaped brackets. Activities are numbered
    // from 0, so objective 31 is the last of the 32, and horizon 178 is the extended one.
    EXPECT_EXIT(child(), testing::ExitedWithCode(7),
                "activities 32 modes 30 resources 4 precedences 48 horizon 178 objective 31 weight 1 general 0 "
                "fixrows 0 same 1 output \\[\\]");
}

}  // namespace
