#include "graph/index_area_seams.h"

#include "graph/index_area_group_data.h"
#include "runtime/msg.h"

namespace {
// The group data is bound from the start; the other services by their owners.
IndexAreaSeams initial_seams() {
    IndexAreaSeams s;
    bind_group_data_seams(s);
    return s;
}
}  // namespace

IndexAreaSeams& index_area_seams() {
    static IndexAreaSeams seams = initial_seams();
    return seams;
}
void reset_index_area_seams() { index_area_seams() = initial_seams(); }

void index_area_seam_missing(const char* name) {
    MsgStream << "IndexArea: Impossible. " << name << " is not available.\n";
    fatal_exit();
}
