/*
 * Holds solver settings in process-wide variables that the setters write and the getters read
 * back. A reset assigns a fresh record, so the member initialisers are the defaults; the iis
 * switch lies outside that record and survives it.
 */
#include "kelvo/bb_settings.h"

namespace {

struct BbSettings {
    int print = 0;
    int memoryLimitMb = -1;
    double gapTolerance = -1.0;
};
BbSettings g_bb;

int g_iis_detect = 1;

}  // namespace

void set_bb_print(int on) { g_bb.print = on != 0 ? 1 : 0; }
void set_memory_limit(int megabytes) { g_bb.memoryLimitMb = megabytes; }
void set_gap_tolerance(double tolerance) { g_bb.gapTolerance = tolerance; }

int bb_settings_print_switch() { return g_bb.print; }
int bb_settings_memory_limit_mb() { return g_bb.memoryLimitMb; }
double bb_settings_gap_tolerance() { return g_bb.gapTolerance; }
void reset_bb_settings_store() { g_bb = BbSettings(); }

void set_iis_detect(const int* on) {
    // Null leaves the switch unchanged.
    if (on) g_iis_detect = *on;
}
void get_iis_detect(int* on) {
    if (on) *on = g_iis_detect;
}
