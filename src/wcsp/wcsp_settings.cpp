#include "wcsp/wcsp_settings.h"

#include <cstdio>
#include <iostream>

#include "io/table_writer.h"
#include "runtime/run_info.h"

int wcspRandomSeed = 1;
int wcspTryCount = 1;
int wcspPhaseOneMaxtime = -1;
int wcspPhaseTwoMaxInterval = -1;
int wcspBestTrySeed = 1;

namespace {

double runClock() {
    float seconds = 0.0f;
    elapsed_seconds(&seconds);
    return seconds;
}

bool standInStopRequested() { return false; }

void standInReport(int, double, double, double, double, int) {}

int standInObjectiveConstraint() { return -1; }

const char* standInFunctionName(int) { return ""; }

TableWriter* standInOutputTable() {
    static TableWriter table;
    return &table;
}

}  // namespace

WcspSeams wcsp_default_seams() {
    return WcspSeams{runClock,  standInStopRequested, standInReport,
                     standInObjectiveConstraint, standInFunctionName, standInOutputTable};
}

WcspSeams& wcsp_seams() {
    static WcspSeams seams = wcsp_default_seams();
    return seams;
}

void wcsp_flush() {
    std::cout.flush();
    std::fflush(stdout);
}
