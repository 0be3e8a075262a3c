// Front-end mode: the listener that turns status records and name lists
// into the files a graphical front-end follows.
#pragma once
#include "runtime/frontend.h"

class KelvoAuxOutputAdapter : public KelvoAuxOutputListener {
public:
    void writeNameList(int listNo, const char* name, const char* className, const char* description,
                       const char* text) override;
    void writeStatus(const StatusRecord& status) override;
    void finish(const char* text) override;
};

// Switches front-end mode on: sets the flag, installs the adapter as the
// listener and keeps a copy of the result path ("." when none is given).
void install_front_end_output(const char* result_path);
