// The program's assembly: the method-entry table of the front end bound to
// the preprocessing, the numerical dispatcher, the output phase, the sparse
// solver, the simplex engine, the scheduling engines and the weighted-CSP
// method.
#include "program/method_bindings.h"

#include "bb/bb_entries.h"
#include "front/method_entries.h"
#include "front/output_phase.h"
#include "dispatch/mncal.h"
#include "kelvo/mem_block.h"
#include "marvek/marvek_load.h"
#include "prep/prep_driver.h"
#include "sched/rcpsp_entry.h"
#include "simplex/sx_record.h"
#include "sparse/dspsi.h"
#include "wcsp/wcsp_driver.h"

namespace {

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

}  // namespace

void prep_set_method_entries(MethodEntries& e) {
    reset_prep_steps();
    e.prep_begin = prep_entry_begin;
    e.prep_initial_sizes = prep_entry_initial_sizes;
    e.prep = prep_entry_run;
    e.prep_memory_status = prep_entry_memory_status;
    e.prep_highwater = prep_entry_highwater;
    e.prep_saved_sizes = prep_entry_saved_sizes;
    e.bind_prep_work = prep_entry_bind_work;
    e.layout_calc_block = prep_entry_layout_calc;
    e.bind_calc_work = prep_entry_bind_calc;
    e.print_profiles = prep_entry_profiles;
}

MethodEntries program_method_entries() {
    MethodEntries e;
    mncal_set_method_entries(e);
    output_phase_set_method_entries(e);
    e.linear_solver_type = linear_solver_type;
    e.dspsl_release = dspsl_release;
    marvek_set_method_entries(e);
    wcsp_set_method_entries(e);
    prep_set_method_entries(e);
    sched_set_method_entries(e);
    simplex_set_method_entries(e);
    bind_bb_search();
    return e;
}

MethodEntries& method_entries() {
    static MethodEntries e = program_method_entries();
    return e;
}
