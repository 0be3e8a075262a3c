/*
 * Holds the search's run-wide settings with their starting values, and fills the table of service
 * pointers with the run clock, the stop poll, the method driver's functions and a result table
 * that is created on first demand.
 */
#include "wcsp/wcsp_settings.h"

#include <cstdio>
#include <iostream>

#include "io/table_writer.h"
#include "kelvo/solve_progress.h"
#include "runtime/global_objects.h"
#include "runtime/run_info.h"
#include "wcsp/wcsp_driver.h"
#include "wcsp/wcsp_tables.h"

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

bool pollStopRequest() {
    int status = 0;
    check_stop_flag_file(&status);
    return status == 10;
}

void make_wcsp_output_table() {
    if (!wcspOutputTable) wcspOutputTable = new TableWriter();
}

void delete_wcsp_output_table() {
    delete wcspOutputTable;
    wcspOutputTable = nullptr;
}

TALVIK_BIND_PROGRAM_GLOBAL(ProgramGlobal::WcspOutputTable, make_wcsp_output_table, delete_wcsp_output_table)

TableWriter* globalOutputTable() {
    make_wcsp_output_table();
    return wcspOutputTable;
}

// The result writers read the seed and the table of the last search.
const int kResultHooksBound = (bind_wcsp_result_hooks(), 0);

}  // namespace

WcspSeams wcsp_default_seams() {
    return WcspSeams{runClock,  pollStopRequest, wcsp_report,
                     wcsp_objective_constraint, wcsp_function_name, globalOutputTable};
}

// The table is built on the first call and handed out by reference, so a pointer replaced here
// stays in force for later callers.
WcspSeams& wcsp_seams() {
    static WcspSeams seams = wcsp_default_seams();
    return seams;
}

// The C++ stream goes first because, while synchronised with stdio, it can pass its text on to
// stdout.
void wcsp_flush() {
    std::cout.flush();
    std::fflush(stdout);
}
