#include "graph/index_area_seams.h"

#include "runtime/msg.h"

namespace {
IndexAreaSeams g_seams;
}

IndexAreaSeams& index_area_seams() { return g_seams; }
void reset_index_area_seams() { g_seams = IndexAreaSeams(); }

void index_area_seam_missing(const char* name) {
    MsgStream << "IndexArea: Impossible. " << name << " is not available.\n";
    fatal_exit();
}
