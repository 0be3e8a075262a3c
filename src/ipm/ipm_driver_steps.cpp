// The driver's step table bound to the routines of the interior-point
// folder.
#include <cstdio>

#include "io/result_file.h"
#include "ipm/barrier_updates.h"
#include "ipm/ipm_driver.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_residual_entries.h"
#include "ipm/ipm_start.h"
#include "ipm/ipm_variants.h"
#include "ipm/iter_traces.h"
#include "ipm/resdump.h"
#include "ipm/sdp_blocks.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_steps.h"
#include "ipm/vec_stats.h"
#include "kelvo/data_pool.h"
#include "prep/work_area.h"
#include "runtime/run_info.h"

namespace {

// Passed with the line number on each pool lookup made through Items.
constexpr const char* kSrc = "mncCalled";

// Looks items up by name at each call, so a step works on what the pool holds when it runs, not on
// values taken when the table was built. The scalar getters dereference at once and return copies;
// da hands out the pool's own array, so writes through it change the shared data.
struct Items {
    DataPool* pool = DataPool::instance();
    int32_t i(const char* name) const { return *pool->get(name, kSrc, __LINE__)->intValue(); }
    double d(const char* name) const { return *pool->get(name, kSrc, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleArray(); }
};

void scmu_update(bool restart, double muFactor) {
    const Items w;
    // Both variants share one argument list, so restart only picks the function; muFactor comes
    // from the driver and the rest from the pool.
    auto fn = restart ? updateScmuRestart : updateScmu;
    fn(muFactor, w.i("nlo"), w.i("nup"), w.i("mlo"), w.i("mup"), w.da("dgxl"), w.da("dgxu"), w.da("dgsl"),
       w.da("dgsu"), w.da("zl"), w.da("zu"), w.da("wl"), w.da("wu"), w.da("erh"), w.d("emu"), w.da("scmu"));
}

int crossing_weights(double cap, bool byDirection) {
    const Items w;
    // Without byDirection the four step arrays are passed as null and their names are not even
    // looked up.
    const auto step = [&](const char* name) { return byDirection ? w.da(name) : nullptr; };
    return raiseCrossingWeights(w.i("nlo"), w.i("nup"), w.i("mlo"), w.i("mup"), w.da("dgxl"), w.da("dgxu"),
                                w.da("dgsl"), w.da("dgsu"), w.da("zl"), w.da("zu"), w.da("wl"), w.da("wu"),
                                step("delzl"), step("delzu"), step("delwl"), step("delwu"), w.da("erh"), cap);
}

void multiplier_stats() {
    const Items w;
    const int m = w.i("m");
    // The second call reuses this array and it is dropped on return, so the driver gets no figures
    // back.
    double stats[4];
    const int level = get_output_level();
    vvord_(1e-12, level, "delY", &m, w.da("dely"), stats);
    vvord_(1e-12, level, "Y", &m, w.da("y"), stats);
}

double run_clock() {
    // The clock delivers a float, widened on return; near 100000 seconds its values lie 1/128 s
    // apart, which limits differences taken late in a long run.
    float t = 0.0f;
    elapsed_seconds(&t);
    return t;
}

}  // namespace

// Only fills the table; no step runs here. Routines whose signature fits are bound directly, the
// others through lambdas that fix arguments, group calls or read a result from the pool. The
// lambdas capture nothing, so the table may be copied freely.
IpmDriverSteps ipm_real_driver_steps() {
    IpmDriverSteps s;
    s.bound_counts = stixs_entry;
    s.varini = [] { return varini_entry(1, 1, 0); };
    s.sclg = [](int level, int issdp, int isnlsdp) { return sclg(level, issdp, &isnlsdp); };
    s.sdp_scale = [](int level, int isnlsdp) { return sdp_scale_data(level, isnlsdp); };
    s.nonlinear_rows = ipm::announce_nonlinear_rows;
    s.vrini2 = vrini2_entry;
    s.chkdgp = chkdgp_entry;
    s.setrc = setrc_entry;
    s.setrl = setrl_entry;
    s.eq_residual = ipm_eq_residual_entry;
    s.measures = ipm_kkt_measures_entry;
    s.setitv = ipm::setitv_entry;
    s.chkitv = ipm::chkitv_entry;
    s.rhoupdt = ipm::rhoupdt_entry;
    s.stapxs_primal = ipm::stapxs_entry;
    s.stapxs_pd = ipm::stapxs_pd_entry;
    s.itvho = itvho_entry;
    s.stsst = stsst_entry;
    s.stxsst = stxsst_entry;
    // The semidefinite steps.
    s.stxzstsdp = stxzstsdp;
    s.sdp_setup = [] {
        // The fill routine is registered before the setup runs, so it is already in place for
        // whatever follows.
        ipm::setitv_set_tt3_fill(cltt3sdp);
        return sdp_run_setup_entry();
    };
    s.sdp_start_factor = [] {
        // The element values at the current x give F(x).
        getdelaz_refresh();
        return sdp_inside_factor(10.0);
    };
    s.sdp_initial = [] {
        // The element values of the nonlinear methods at the initial point
        // (they were taken at the model's starting values, which the
        // initial point need not keep).
        getdelaz_refresh();
        initxx();
        initzz_entry();
    };
    s.sdp_gap = [] { calxzgap_entry(); };
    s.sdp_atz = [] { calatz_entry(); };
    s.sdp_residual = [] {
        // This call must come first: the value returned is read back from the pool item, which
        // would otherwise still hold its earlier content.
        setresdp_entry();
        return Items().d("resdp");
    };
    s.sdp_factors = [] {
        // The first failure ends the step: 110 when cholxz_entry reports one, in which case
        // invxx_entry is not run, and 112 when invxx_entry does. Zero means both went through.
        if (cholxz_entry() != 0) return 110;
        if (invxx_entry() != 0) return 112;
        return 0;
    };
    s.sdp_directions = [] {
        caldxx_entry();
        caldzz_entry();
    };
    s.rhoupdsdp = [] { rhoupdsdp_entry(); };
    s.stapxssdp = [] {
        getdelaz_keep_prev();
        return stapxssdp_entry();
    };
    s.sdp_move = [] {
        updxx_entry();
        // The flag is tested after the update, so a refresh works from the moved point.
        if (Items().i("isnlsdp") != 0) sdpprep_refresh_entry();
    };
    s.sdp_release = [](int method) {
        sdp_run_release();
        sdpprep_free_values();
        // Only method 21 has this further release to make.
        if (method == 21) stxzstsdpRelease();
    };
    s.scmu_update = scmu_update;
    s.emupdt = emupdt;
    s.gmmupd = gmmupd;
    s.crossing_weights = crossing_weights;
    s.stapzw = stapzw;
    s.stapy = ipm::stapy_entry;
    s.gqsv0 = ipm::gqsv0_entry;
    s.cnfhes = ipm::cnfhes_entry;
    s.vrupdt = ipm::vrupdt_entry;
    s.svvar = svvar_entry;
    s.jogl00 = jogl00;
    s.setgpm = setgpm;
    s.disctp = disctp;
    s.ittrace = ittrace;
    s.distrj = distrj;
    s.stop_request = ipm_stop_request;
    s.primal_dim = ipm_primal_dim;
    s.resdump = resdump;
    s.multiplier_stats = multiplier_stats;
    s.itlog_residual = [](int itn, double res) {
        // The routine takes its arguments by address, so the counter is first copied into a
        // variable of the exact type.
        const int32_t i = itn;
        itlog_residual(&i, &res);
    };
    s.push_ie = pushIEStatus;
    s.pop_ie = popIEStatus;
    s.clock = run_clock;
    return s;
}
