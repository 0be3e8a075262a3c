// Interim entries of the methods and phase bodies that have not landed yet.
// A method reached through one of them ends its solve with a status-5
// internal-error record. Remove each entry as its method lands (the
// weighted-CSP entries are the method's own, and so are the preprocessing
// entries, the linear-solver type and the sparse solver's release).
#include "front/kelvo_result.h"
#include "front/mem_block.h"
#include "front/method_entries.h"
#include "front/output_phase.h"
#include "ipm/mncal.h"
#include "marvek/marvek_load.h"
#include "prep/prep_driver.h"
#include "sched/rcpsp_entry.h"
#include "sparse/dspsi.h"
#include "wcsp/wcsp_driver.h"

const char* const kInterimMethodMessage = "<<KELVO 7>> internal error.";

namespace {

int g_range_state = -1;

int linear_solver_type() {
    int type = 0;
    get_linear_solver_type(&type);
    return type;
}
// Job -10 of the sparse solver: frees everything it holds.
void dspsl_release(int* err) {
    int job = -10, zero = 0;
    DSPSL(&job, &zero, &zero, &zero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, err);
}
int switch_off() { return 0; }
SxBasis* no_basis() { return nullptr; }
void store_range_state(int s) { g_range_state = s; }
int range_unknown(double* a, double* b, double* c, double* d) {
    *a = *b = *c = *d = 0.0;
    return 1;
}
void delete_no_basis(SxBasis*) {}

}  // namespace

MethodEntries interim_method_entries() {
    MethodEntries e;
    mncal_set_method_entries(e);
    output_phase_set_method_entries(e);
    e.linear_solver_type = linear_solver_type;
    e.dspsl_release = dspsl_release;
    e.warm_start_switch = switch_off;
    e.current_basis = no_basis;
    e.set_range_analysis_state = store_range_state;
    e.lp_range_query = range_unknown;
    e.delete_basis = delete_no_basis;
    marvek_set_method_entries(e);
    wcsp_set_method_entries(e);
    prep_set_method_entries(e);
    sched_set_method_entries(e);
    return e;
}

MethodEntries& method_entries() {
    static MethodEntries e = interim_method_entries();
    return e;
}
