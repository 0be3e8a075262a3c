// Front-end mode: the listener that turns status records and name lists
// into the files a graphical front-end follows.
#pragma once
#include "runtime/frontend.h"

class TableWriter;

class KelvoAuxOutputAdapter : public KelvoAuxOutputListener {
public:
    // Saves the text as "<result dir>/<name>.csv" (list 0) or
    // "<result dir>/<name>_<listNo + 1>.csv"; no name: nothing (the end mark).
    void writeNameList(int listNo, const char* name, const char* className, const char* description,
                       const char* text) override;
    // Replaces the progress file named by PLX_KELVO_PROGRESS_FILE with the
    // record: one line per row, fields joined by ",", an empty field "..".
    void writeStatus(const StatusRecord& status) override;
    void finish(const char* text) override;
};

// Switches front-end mode on: sets the flag, installs the adapter as the
// listener and keeps a copy of the result path ("." when none is given).
void install_front_end_output(const char* result_path);

// The result table of the weighted-CSP search: the method makes it with
// the program globals (or on first use) and destroys it at process exit.
extern TableWriter* wcspOutputTable;

// In front-end mode, writes the weighted-CSP result table as
// "<result dir>/wcspout.csv" when it has rows; 1 when written, else 0.
int write_wcspout_csv();
