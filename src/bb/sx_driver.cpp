#include "bb/sx_driver.h"

#include <cstdio>
#include <vector>

#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "bb/tree_file.h"
#include "front/solve_front_end.h"
#include "io/result_file.h"
#include "kelvo/progress_marks.h"
#include "kelvo/solve_state.h"
#include "runtime/msg.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"
#include "simplex/sx_record.h"

int sxIterationTotal = 0;
int (*sx_mip_search)(MipDat& mip) = nullptr;

namespace {

// After a successful solve whose record is wanted back, the record takes
// the basis and goes out; otherwise it is dropped. Either way the hot-start
// state is empty afterwards.
void keep_or_free_record(SxAD& a, int result) {
    LpRecord* record = hot_record_if_wanted();
    if (result == 0 && record) {
        record->saveBasis(a);
        hand_out_record();
    } else {
        free_record(hot_record());
    }
    clear_hot_start();
}

// The result code of a solve that does not branch: its time limit is a
// timeout of its own iterations, neither the tree search's nor the
// interior-point method's.
int lp_result_code(int status) { return status == kSxTimeLimit ? kSxTimeoutResult : status_result_code(status); }

}  // namespace

SxCrossoverStart sx_crossover_start(int n, int mi, const int* xStatus, const int* sStatus, const double* xValue,
                                    const double* sValue, const double* xThird, const double* sThird) {
    SxCrossoverStart s;
    const size_t len = static_cast<size_t>(n) + static_cast<size_t>(mi);
    s.status.resize(len);
    s.value.resize(len);
    for (int j = 0; j < n; ++j) s.status[j] = xStatus[j], s.value[j] = xValue[j];
    for (int i = 0; i < mi; ++i) s.status[n + i] = sStatus[i], s.value[n + i] = sValue[i];
    if (xThird && sThird) {
        s.third.resize(len);
        for (int j = 0; j < n; ++j) s.third[j] = xThird[j];
        for (int i = 0; i < mi; ++i) s.third[n + i] = sThird[i];
    }
    return s;
}

void SMXMNC(int& quadratic, int& icrsov, int& ipResult, int& ibbot, int& ibbp, int& ibbs, int& ibbmxp,
            int& ibbmxt, int& ibbqim, double& addcut, double& cutoff, double& told, double& tolx, int& irtdul,
            int& irtprm, int& imxdul, int& imxprm, int& immdul, int& immprm, int& presolve, int& nrivfq,
            int& mxmisl, double& ubstp, int& n, int& mi, int* xStatus, int* sStatus, double* xValue,
            double* sValue, double* xThird, double* sThird, int& result) {
    const int level = get_output_level();
    // Quiet marks follow this solve's output level, whatever an earlier
    // solve set.
    sxQuietMarks = level > 0 ? 0 : 1;
    if (level > 0) {
        const int kind = 1;
        progress_char(&kind, ' ');
    }

    SxParam sp;
    IpParam ip;
    ip.pres_mode = presolve;
    sp.itrrat_prim = static_cast<double>(irtprm);
    sp.toly = told;
    sp.tolx = tolx;
    sp.rmaxd_ = imxdul;
    sp.rmaxp_ = imxprm;
    sp.itrmod_dual = immdul;
    sp.itrmod_prim = immprm;
    sp.mB_reinv_nmax = nrivfq;
    sp.xexpMode_ = ubstp > 0.0 ? 1 : 0;
    sp.xexpCoef_ = ubstp;
    ip.nincMax_ = mxmisl;

    if (level >= 2) {
        MsgStream << "bn_LocalSearchDepthMax_ = " << ip.lsDmax_ << "\n";
        MsgStream << "bn_SearchAreaRadius_ = " << ip.blTolx_ << "\n";
        std::printf("SMXMNC: toly = %e\n", told);
        std::printf("SMXMNC: tolx = %e\n", tolx);
        std::printf("SMXMNC: rate_dual_reset = %d\n", irtdul);
        std::printf("SMXMNC: rate_prim_reset = %d\n", irtprm);
        std::printf("SMXMNC: itrmax_dual_reset = %d\n", imxdul);
        std::printf("SMXMNC: itrmax_prim_reset = %d\n", imxprm);
        std::printf("SMXMNC: itrmod_dual_reset = %d\n", immdul);
        std::printf("SMXMNC: itrmod_prim_reset = %d\n", immprm);
    }

    const int readSx = sp.load("smxparam.cc");
    const int readIp = ip.load("ip_param.cc");
    if (readSx || readIp) {
        std::printf("\n");
        if (readSx) std::printf("load %s\n", "smxparam.cc");
        if (readIp) std::printf("load %s\n", "ip_param.cc");
    }
    std::fflush(stdout);
    // The tree save's target is checked before any work goes into it.
    if (ip.trSave_) check_tree_save_target("mip.out");
    // A range run ranges the basis of the model as written: no presolve
    // reductions drawn from the values of this solve's rows and bounds.
    if (range_run_flag()) ip.pres_mode = 0;

    SxAD a;
    MipDat mip;
    a.setParam(&sp);
    mip.param_ = &ip;
    mip.attachSimplexSettings(&sp);
    mip.mipmain(ibbot, ibbp, ibbmxp, ibbmxt, addcut, cutoff, ibbqim);
    mip.sx_ = &a;
    a.attachMipDat(&mip);
    (void)ibbs;

    // This solve's counts are handed back; the run totals keep growing.
    const int iterAtEntry = sxIterationTotal, nodeIterAtEntry = sxNodeIterationTotal;
    // A range sub-solve that computes no range (its problem did not match
    // the record) reports none rather than the previous parameter's.
    if (range_analysis_variable() >= 0) rangeStatus = kRangeNone;
    std::vector<double> start;
    if (bb_engine_flag() == 1 && xValue && n > 0) start.assign(xValue, xValue + n);
    a.loadProblem(quadratic);
    // On the global road an infeasible load is the engine's build proving
    // the problem infeasible: the search reports it as such.
    const bool globalProvedInfeasible = bb_engine_flag() == 1 && a.status_ == kSxPrimalInfeasible;
    if (a.status_ != kSxToBeIterated && !globalProvedInfeasible) {
        // A solve that loading decided keeps no record either.
        free_record(hot_record());
        clear_hot_start();
        a.report(0, 0);
        result = status_result_code(a.status_);
        if (ip.printMode_) std::printf("sx.init=%s\n", status_name(a.status_));
    } else if (LpRecord* in = globalProvedInfeasible ? nullptr : hot_record_in_if_matching()) {
        // A hot start from the handed-in record never branches.
        const int iterAtStart = a.iterCount_;
        LpRecord* record = hot_record();
        result = lp_result_code(record ? record->solveFromRecord(a, in) : a.status_);
        sxIterationTotal += a.iterCount_ - iterAtStart;
        keep_or_free_record(a, result);
        if (!iis_filter_on()) a.report(sxIterationTotal - iterAtEntry, sxNodeIterationTotal - nodeIterAtEntry);
    } else if (bb_engine_flag() == 1) {
        // The global optimiser, started by the loading: no LP here, no
        // basis to hand out, and its tree search always follows.
        free_record(hot_record());
        clear_hot_start();
        // The local solves of the build and the search work on the
        // problem's point: a search that ends without an incumbent hands
        // back the start point, never a local solve's (possibly infeasible)
        // last point.
        const int quietSaved = sxQuietMarks;
        sxQuietMarks = 1;
        result = sx_mip_search ? sx_mip_search(mip) : -1;
        sxQuietMarks = quietSaved;
        if (!iis_filter_on()) a.report(sxIterationTotal - iterAtEntry, sxNodeIterationTotal - nodeIterAtEntry);
        if (mip.incumbentCount_ == 0 && !start.empty())
            for (int j = 0; j < n; ++j) xValue[j] = start[static_cast<size_t>(j)];
    } else {
        const int noMip = mip.nDiscrete_ > 0 ? 0 : 1;
        const int iterAtStart = a.iterCount_;
        if (icrsov != 0 && ipResult == 0 && xStatus && sStatus && xValue && sValue) {
            // Crossover: the interior-point point.
            SxCrossoverStart start = sx_crossover_start(n, mi, xStatus, sStatus, xValue, sValue, xThird, sThird);
            a.solveFromStart(noMip, start.status.data(), start.value.data(),
                             start.third.empty() ? nullptr : start.third.data(), 1);
        } else {
            if (icrsov != 0 && ip.printMode_) std::printf("sx/xo.startFromScratch\n");
            a.solveFromStart(noMip);
        }
        result = noMip ? lp_result_code(a.status_) : status_result_code(a.status_);
        // A limit of the search that ended the root LP of a problem with
        // integers is worded as the search's own end (no solution yet).
        if (noMip == 0 && mip.status_ != 5) result = mip.resultCode();
        sxIterationTotal += a.iterCount_ - iterAtStart;
        keep_or_free_record(a, result);
        if (result == 0 && noMip == 0) {
            const int quietSaved = sxQuietMarks;
            sxQuietMarks = 1;
            result = sx_mip_search ? sx_mip_search(mip) : -1;
            sxQuietMarks = quietSaved;
        }
        if (!iis_filter_on()) a.report(sxIterationTotal - iterAtEntry, sxNodeIterationTotal - nodeIterAtEntry);
    }
    mip.release();
}
