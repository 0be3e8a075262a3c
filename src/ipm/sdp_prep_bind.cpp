// The block structure bound into preprocessing's semidefinite set-up.
#include "ipm/sdp_prep.h"
#include "prep/sdp_setup_seams.h"

namespace {

// Keeps the call order that sdp_prep.h sets; the count comes last because it is the result handed
// back.
int setup(int nvar, int n, const int32_t* list) {
    sdpprep_setup_blocks(nvar);
    sdpprep_load_elems();
    sdpprep_init_tables(n, nvar, list);
    return sdpprep_count_nonempty(n);
}

int bind_prep_sdp_seams() {
    PrepSdpSeams& s = prep_sdp_seams();
    s.setup = setup;
    s.listNonempty = sdpprep_list_nonempty;
    s.fullSize = sdpprep_full_size;
    s.nonemptyPointers = sdpprep_nonempty_pointers;
    return 0;
}

// Exists only so that its initializer makes the binding call during static initialization.
[[maybe_unused]] const int g_prep_sdp_seams_bound = bind_prep_sdp_seams();

}  // namespace
