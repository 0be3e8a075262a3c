// The branch-and-bound settings of a solve (progress-line switch, memory
// limit, gap tolerance) and the infeasibility-analysis switch. The parameter
// set-up of a solve stores them; the progress line and the dispatcher read
// them.
#pragma once

// Print switch := 1 when `on` is nonzero, else 0.
void set_bb_print(int on);
// Memory limit in MB: at least 0 stops the search when the process uses
// more; below 0 stops it when less than -limit MB of physical memory is left.
void set_memory_limit(int megabytes);
// Gap tolerance; below 0 never stops the search.
void set_gap_tolerance(double tolerance);

int bb_settings_print_switch();
int bb_settings_memory_limit_mb();
double bb_settings_gap_tolerance();
// Print off, limit -1, tolerance -1.0 (the start of every dispatcher run).
void reset_bb_settings_store();

// The iisDetect switch: on (1) at program start and kept across the resets
// of the elastic state.
void set_iis_detect(const int* on);
void get_iis_detect(int* on);
