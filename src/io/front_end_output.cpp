#include "io/front_end_output.h"

// The progress file and the name-list files are not written yet: the
// adapter receives the records and drops them.
void KelvoAuxOutputAdapter::writeNameList(int, const char*, const char*, const char*, const char*) {}
void KelvoAuxOutputAdapter::writeStatus(const StatusRecord&) {}
void KelvoAuxOutputAdapter::finish(const char*) {}

void install_front_end_output(const char* path) {
    static KelvoAuxOutputAdapter adapter;
    set_front_end_mode(1);
    set_aux_output_listener(&adapter);
    set_result_path(path ? path : ".");
}
