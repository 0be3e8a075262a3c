// psplibcheck INSTANCE RESULT: checks the schedule of a result file of the
// scheduling test model against its PSPLIB instance (durations,
// precedences, renewable use per period, non-renewable totals). Prints
// "ok MAKESPAN" and exits 0 for a feasible schedule; prints the first
// fault and exits 1 otherwise, 2 when there is no schedule to check.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/psplib_check.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psplibcheck INSTANCE RESULT\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    const std::string sol = text.str();
    const psplib::Instance p = psplib::read_instance(argv[1]);
    const int makespan = psplib::line_value(sol, "VALUE_OF_OBJECTIVE");
    if (p.jobs < 2 || makespan < 0 || sol.find("ACTIVITIES") == std::string::npos) {
        std::printf("no schedule\n");
        return 2;
    }
    const std::string fault = psplib::check(p, psplib::read_schedule(sol), makespan);
    if (!fault.empty()) {
        std::printf("%s\n", fault.c_str());
        return 1;
    }
    std::printf("ok %d\n", makespan);
    return 0;
}
