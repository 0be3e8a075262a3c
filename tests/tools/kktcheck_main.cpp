// kktcheck PROBLEM.mps RESULT.sol: checks the result file of an LP against
// the problem's own data (see kkt_check.h). Prints one line
//   ok|FAIL status objective dual-objective gap worst-stationarity sign-faults [fault]
// and exits 0 when the check holds, 1 when it does not, 2 on a read error.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/kkt_check.h"
#include "tools/mps_read.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kktcheck PROBLEM.mps RESULT.sol\n");
        return 2;
    }
    mpsread::Problem p;
    std::string error;
    if (!mpsread::read_mps(argv[1], p, &error)) {
        std::fprintf(stderr, "kktcheck: %s\n", error.c_str());
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kktcheck: cannot read %s\n", argv[2]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const kktcheck::Report r = kktcheck::check(p, text.str());
    std::printf("%s %s %.10g %.10g %.2e %.2e %d %s\n", r.ok ? "ok" : "FAIL", r.status.empty() ? "-" : r.status.c_str(),
                r.objective, r.dualObjective, r.objectiveGap, r.worstStationarity, r.signFaults,
                r.firstFault.c_str());
    return r.ok ? 0 : 1;
}
