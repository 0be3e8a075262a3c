/*
 * Replaces parameters still holding the -10 marker with defaults that depend on the method number,
 * and sets up the core variables of a run. adjprm wraps the caller's two arrays in an Adjuster,
 * which writes into them directly, and picks a default set by intary(23). Filling goes through
 * i(), d() and dFrom(), where the first value written wins, so a method's own defaults must come
 * before the shared set. Assignments through I() override whatever the user gave.
 * load_run_parameters works from the values fetch_adjusted_params delivers and passes them on to
 * the core's switches.
 */
#include "prep/adjprm.h"

#include <cstdio>

#include "io/result_file.h"
#include "kelvo/bb_settings.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "runtime/msg.h"

namespace {

// The marker is an ordinary number, so a user value of exactly -10 counts as unset and is
// replaced.
constexpr int kUnset = -10;
constexpr double kUnsetD = -10.0;

// Positions in intary.
enum : int {
    kScal = 2, kMaxitn = 9, kNonz = 11, kMode = 15, kMeth = 23, kYsteps = 28, kHessian = 29, kMuupd = 45,
    kRankdefecthes = 48, kPhase = 49, kOut = 61, kMaxtim = 67, kModth = 75, kIis = 87, kIpmtyp = 90,
};
// Positions in dblary.
enum : int {
    kMzu = 1, kMzl = 2, kMmu = 3, kMtol = 4, kBeta = 5, kGamma = 6, kAdd = 9, kEps = 11, kEpsm = 15,
    kEpsadd = 19, kMmu0 = 23, kU = 26,
    kMmuBfgs = 70, kMmuHigh = 71, kMmuLine = 72, kMmuTrust = 73,
    kMtolBfgs = 74, kMtolHigh = 75, kMtolLine = 76, kMtolTrust = 77,
    kMzlBfgs = 78, kMzlLine = 79, kMzlTrust = 80, kMzuBfgs = 81, kMzuLine = 82, kMzuTrust = 83,
    kBetaBfgs = 84, kBetaLine = 85, kEpsHigh = 87, kGammaBfgs = 89, kGammaLine = 90, kGammaTrust = 91,
    kUBfgs = 95, kUHigh = 96, kULine = 97, kUTrust = 98, kGammaHigh = 99,
    kMmuLipm = 113, kMmuTipm = 114, kMmuLepm = 115, kMmuTepm = 116,
    kMtolLipm = 117, kMtolTipm = 118, kMtolLepm = 119, kMtolTepm = 120,
};

// x <- v: the value replaces only the marker.
class Adjuster {
public:
    Adjuster(int* ia, double* da) : ia_(ia), da_(da) {}
    // Positions count from 1 as in the enums: I(23) is ia_[22]. There is no range check, so the
    // arrays must reach the highest position used.
    int& I(int k) { return ia_[k - 1]; }
    double& D(int k) { return da_[k - 1]; }
    void i(int k, int v) {
        if (I(k) == kUnset) I(k) = v;
    }
    void d(int k, double v) { default_double(&D(k), &v); }
    // If the source position itself holds -10.0, the target stays unset and a later default can
    // still fill it.
    void dFrom(int k, int source) { d(k, D(source)); }

    // Line-search interior point; Mmu0, Mmu and Mtol from the given sources
    // unless a method set them before.
    void setL(double mmu0, int mmuSource, int mtolSource) {
        i(kHessian, 0);
        dFrom(kMzu, kMzuLine);
        dFrom(kMzl, kMzlLine);
        d(kMmu0, mmu0);
        dFrom(kMmu, mmuSource);
        dFrom(kMtol, mtolSource);
        dFrom(kBeta, kBetaLine);
        dFrom(kGamma, kGammaLine);
        i(kMuupd, 0);
        i(kYsteps, 1);
        d(kEpsm, 1e-30);
        d(kEpsadd, 1e-14);
        dFrom(kU, kULine);
        i(kRankdefecthes, 1);
        d(kEps, -1.0);
        i(kMaxitn, 150);
    }
    void setL() { setL(200.0, kMmuLine, kMtolLine); }

    // Trust region: the common set.
    void setT() {
        // kBeta is not filled here, unlike in setL and setB.
        i(kHessian, 0);
        dFrom(kMzu, kMzuTrust);
        dFrom(kMzl, kMzlTrust);
        d(kMmu0, 200.0);
        dFrom(kMmu, kMmuTrust);
        dFrom(kMtol, kMtolTrust);
        dFrom(kGamma, kGammaTrust);
        i(kMuupd, 0);
        i(kYsteps, 0);
        d(kEpsm, 1e-30);
        d(kEpsadd, 1e-14);
        dFrom(kU, kUTrust);
        i(kRankdefecthes, 0);
        d(kEps, -1.0);
        i(kMaxitn, 150);
    }

    // Quasi-Newton.
    void setB() {
        // kHessian is left out because the callers differ: bfgs and qnsdp fill in 1 and lbfgs 3
        // before calling this.
        dFrom(kMzu, kMzuBfgs);
        dFrom(kMzl, kMzlBfgs);
        d(kMmu0, 200.0);
        dFrom(kMmu, kMmuBfgs);
        dFrom(kMtol, kMtolBfgs);
        dFrom(kBeta, kBetaBfgs);
        dFrom(kGamma, kGammaBfgs);
        i(kMuupd, 1);
        i(kYsteps, 0);
        d(kEpsm, 1e-30);
        d(kEpsadd, 1e-14);
        dFrom(kU, kUBfgs);
        i(kRankdefecthes, 0);
        d(kEps, -1.0);
        i(kMaxitn, 150);
    }

private:
    int* ia_;
    double* da_;
};

[[noreturn]] void no_method(int code) {
    // Written as the core's list-directed record on its output unit.
    MsgStream << " adjprm: Impossible intary(23) = " << code << "\n";
    fatal_exit();
}

}  // namespace

void default_double(double* x, const double* def) {
    if (*x == kUnsetD) *x = *def;
}

// Does not look at the method in intary(23), and leaves kIpmtyp and kBeta as they are.
void fill_unset_parameters(int* ia, double* da) { Adjuster(ia, da).setT(); }

int adjprm(const int* phase, int* ia, double* da, char* /*chrary*/, const int* /*itemLength*/) {
    Adjuster a(ia, da);
    // An output level given by the user stays; otherwise it follows kMode, and remains -10 if
    // kMode is unset too.
    a.i(kOut, a.I(kMode));
    a.I(kPhase) = *phase;
    const int meth = a.I(kMeth);
    // Just the marker stops the run. An unknown number such as 22 reaches the default branch,
    // which fills nothing further.
    if (meth == kUnset) no_method(meth);

    switch (meth) {
    case 0:  // line
        a.I(kIpmtyp) = 0;
        a.setL();
        break;
    case 13:  // lipm
        a.I(kIpmtyp) = 1;
        a.setL(200.0, kMmuLipm, kMtolLipm);
        break;
    case 15:  // lepm
        a.I(kIpmtyp) = 2;
        a.setL(10.0, kMmuLepm, kMtolLepm);
        break;
    case 18:  // lsdp
        // Switched off even if the user turned it on. The three sdp methods handled here and below
        // also leave kIpmtyp as it came in.
        a.I(kIis) = 0;
        // Must precede setL, whose -1.0 for kEps then finds the marker gone; a kEps from the user
        // survives both.
        a.d(kEps, 1e-7);
        a.setL();
        break;
    case 19:  // csdp
    case 21:  // trsdp
        a.I(kIis) = 0;
        a.setL();
        break;
    case 1:  // trust
        a.setT();
        a.I(kIpmtyp) = 0;
        break;
    case 14:  // tipm
        // These come before setT so that its kMmuTrust and kMtolTrust values do not take the
        // places.
        a.dFrom(kMmu, kMmuTipm);
        a.dFrom(kMtol, kMtolTipm);
        a.setT();
        a.I(kIpmtyp) = 1;
        break;
    case 16:  // tepm
        a.dFrom(kMmu, kMmuTepm);
        a.dFrom(kMtol, kMtolTepm);
        // With kMmu0 unset, 10 goes in here and the 200 in setT has no effect; after setT this
        // line would do nothing.
        a.d(kMmu0, 10.0);
        a.setT();
        a.I(kIpmtyp) = 2;
        break;
    case 2:   // bfgs
    case 20:  // qnsdp
        a.i(kHessian, 1);
        // Forced for qnsdp alone; bfgs keeps the user's scaling and kIis.
        if (meth == 20) {
            a.I(kScal) = 0;
            a.I(kIis) = 0;
        }
        a.setB();
        a.i(kModth, 0);
        a.I(kIpmtyp) = 1;
        break;
    case 6:  // lbfgs
        a.i(kHessian, 3);
        a.setB();
        a.i(kModth, 1);
        a.I(kIpmtyp) = 1;
        break;
    case 4:  // higher
        a.i(kHessian, 0);
        a.d(kMmu0, 200.0);
        a.dFrom(kMmu, kMmuHigh);
        a.dFrom(kMtol, kMtolHigh);
        a.dFrom(kGamma, kGammaHigh);
        a.i(kMuupd, 0);
        a.i(kYsteps, 1);
        a.d(kEpsm, -1e-50);
        a.d(kEpsadd, 1e-14);
        a.dFrom(kU, kUHigh);
        a.i(kRankdefecthes, 1);
        // Comes from the block's kEpsHigh, where the shared sets use a fixed -1.0.
        a.dFrom(kEps, kEpsHigh);
        a.i(kMaxitn, 150);
        break;
    case 3:   // simplex
    case 5:   // asqp
    case 10:  // global
    case 17:  // range
        a.setT();
        a.i(kHessian, 0);
        a.i(kMaxitn, 150);
        a.d(kAdd, meth == 10 ? 1e-5 : 0.0);
        if (meth == 10) set_global_settings(ia, da);
        // From here on range is recorded as method 3. A second call would enter this same branch
        // as simplex and find the defaults already filled.
        if (meth == 17) a.I(kMeth) = 3;
        break;
    case 7:  // lsqp
        a.d(kEpsm, -1e-50);
        a.d(kEpsadd, 1e-13);
        a.i(kHessian, 0);
        a.i(kMaxitn, 150);
        break;
    case 8:  // tsqp
        a.i(kHessian, 0);
        a.d(kEpsm, -1e-50);
        a.d(kEpsadd, 1e-13);
        a.d(kU, 1e-8);
        a.i(kMaxitn, 150);
        a.I(kNonz) = 0;
        break;
    case 9:  // wcsp: only the marker becomes 60 s; the block's -1 means no limit
        // Since -1 is not the marker, a user's -1 and this default both survive later calls.
        a.i(kMaxitn, -1);
        a.i(kMaxtim, 60);
        break;
    case 11:  // rcpsp
    case 12:  // marvek
        a.i(kMaxitn, -1);
        break;
    default:
        break;
    }
    return 0;
}

void load_run_parameters() {
    using namespace calcprm;
    AdjustedParams& p = adjusted;
    fetch_adjusted_params(&p.minimise, &p.scaling, &p.cleaning, nullptr, &p.maxcol, &p.maxrow, &p.maxint,
                          &p.maxdou, &p.mxsint, &p.mxsdou, &p.rmrate, &p.epsm, &p.epsadd, &p.u, &p.nonz, &p.beta,
                          &p.gap, &p.outputMode, nullptr, &p.nsort, &p.epsscl);
    nelmax = neqmax = negmax = nehmax = -1;
    shift_switch = 1;
    output_unit = 6;
    report_unit = 22;
    // Needs the fetched outputMode, so it cannot move above the fetch.
    set_output_level(p.outputMode);
    // Output mode 3 or more gives 1; mode 2 gives 0.
    debug_switch = p.outputMode >= 3 ? 1 : 0;

    fetch_calc_params_into_core();
    work_store_instance();
    calprmToDP();

    set_iis_detect(&wc_iis);
    // Output mode 0 silences the branch-and-bound print whatever ibbot holds.
    set_bb_print(p.outputMode == 0 ? 0 : ibbot);
    iquas = wc_hessian;
    // The quasi-Newton kernels read the stored-pair count and the rescaling
    // switch from the core variables.
    mkmax = wc_mkmax;
    modth = wc_modth;
    // Reverses the level for 0 and 1: wc_lev 0 gives 2, 1 gives 1, and any other value, negative
    // ones included, gives 0.
    ifdf = wc_lev == 0 ? 2 : wc_lev == 1 ? 1 : 0;
}
