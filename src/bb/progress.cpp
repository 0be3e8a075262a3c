// Progress events of the tree searches: bound update, marks or progress
// lines, and the front end's report.
#include <cstdio>
#include <string>

#include "simplex/mip_dat.h"
#include "bb/pump.h"
#include "kelvo/progress_marks.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "platform/safe_file.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

namespace {

// Both hooks are optional: while they are null, iterationCounters uses the object's own counts and
// progress reports through bb_progress.
BbIterationCounters g_iters = nullptr;
BbProgressReport g_report = nullptr;


// Codes 0 and 1 share a name, and any code not listed falls through to TIPM.
const char* origin_name(int origin) {
    switch (origin) {
        case 0:
        case 1: return "SX";
        case 7: return "LSQP";
        case 8: return "TSQP";
        case 99: return "FP";
        default: return "TIPM";
    }
}

}  // namespace

void set_bb_iteration_counters(BbIterationCounters f) { g_iters = f; }
void set_bb_progress_report(BbProgressReport f) { g_report = f; }

// An installed hook replaces both counts. Otherwise the node count is the growth of a running
// total since this search began: a total of 1500 that stood at 1200 gives 300.
void MipDat::iterationCounters(int& root, int& nodes) const {
    root = nodes = 0;
    if (g_iters) {
        g_iters(&root, &nodes);
        return;
    }
    root = rootIterations_;
    nodes = sxNodeIterationTotal - nodeIterationsAtStart_;
}

// Handles one event in a fixed order: throttling, bound update, output, report. In e, 1 is the
// periodic event, 8 a new incumbent and 9 the end; the bound comes first because the printed line
// and the report both use it.
void MipDat::progress(int e) {
    if (e == 1 && param_->repFreqT_ > 0.0) {
        const double t = bb_clock();
        // Only the periodic event can be dropped, and then the bound update is skipped too. With a
        // frequency of 5 and a last report at 100, an event at 103 returns and one at 105 passes.
        // The other events restart the interval.
        if (t - lastReportTime_ < param_->repFreqT_) return;
        lastReportTime_ = t;
    } else {
        lastReportTime_ = bb_clock();
        if (e == 9) set_solve_run_control_word(0);
    }

    // While unbounded_ holds records no finite global bound can be given, so bestBound_ keeps its
    // value.
    if (e != 0 && unbounded_.count == 0) {
        const BranchAndBoundNode* cand = nullptr;
        bool update = true;
        const bool caseA = e == 1 || e == 8 || (e == 9 && status_ == 0);
        // The position of the smallest open bound is cached; a negative value means it must be
        // searched for, and it stays negative if nothing is open.
        if (bestOpenPos_ < 0) bestOpenPos_ = node_list_min_bound_all(open_);
        const BranchAndBoundNode* best = bestOpenPos_ >= 0 ? open_[bestOpenPos_] : nullptr;
        if (caseA) {
            for (int i = 0; i < children_.count && update; ++i)
                if (children_[i] && children_[i]->status == -2) update = false;
            if (update) {
                // The global bound is the smallest among the solved children (status 3) and the
                // best open node. Children at 12 and 10 with an open node at 11 give 10. A child
                // with status -2 has already blocked the update.
                for (int i = 0; i < children_.count; ++i) {
                    const BranchAndBoundNode* c = children_[i];
                    if (c && c->status == 3 && (!cand || c->bound < cand->bound)) cand = c;
                }
                if (best && (!cand || best->bound < cand->bound)) cand = best;
            }
        } else {
            if (current_ && current_->status == -2) {
                update = false;
            } else {
                cand = current_;
                // Here the current node competes with the open list. Its bound counts only at
                // status 3; otherwise the best open node, if there is one, takes its place.
                if (best && (!current_ || current_->status != 3 || best->bound < current_->bound))
                    cand = best;
            }
        }
        if (update) {
            if (cand) {
                // The first bound is accepted as it is, and later ones only if they are larger, so
                // the reported bound never falls here.
                if (!(bestBoundOn_ && cand->bound <= bestBound_)) {
                    ++bestBoundOn_;
                    bestBound_ = cand->bound;
                }
            } else if (caseA && incumbentCount_ != 0 && !current_ && !hasOpenRecord()) {
                // Nothing left open, nothing being solved, no bound left
                // unresolved: the search has proved the incumbent.
                ++bestBoundOn_;
                bestBound_ = incumbentObj_;
            }
        }
    }

    // A negative print mode ends the search at the first pump incumbent. The
    // search is then stopped, not finished: the open nodes still bound the
    // optimum, so the incumbent is reported as found, not as proven. It is
    // the user's stop, not the incumbent count limit (nincMax_).
    if (e == 8 && incumbentOrigin_ == 99 && param_->printMode_ < 0 && status_ == 5) status_ = 4;

    // A nonzero print mode replaces the single-character marks with full lines, for incumbents and
    // the end only.
    if (param_->printMode_ != 0) {
        if (e == 8 || e == 9) printProgress(e == 9);
    } else if (printLevel_ >= 1) {
        const int kind = 0;
        if (e == 8) {
            markedNode_ = nodeCounter_;
            progress_char(&kind, 'I');
        } else if (e == 0) {
            markedNode_ = nodeCounter_;
            progress_char(&kind, 'B');
        } else if (e == 9 && printLevel_ >= 4) {
            std::string reason;
            platform::write_file_whole("dump", "$", 1, &reason);  // best effort
        }
    }

    // Both values are scaled by the absolute factor, so a negative objScale_ does not swap their
    // order: a scale of -2 turns an incumbent of 5 into 10. Without an incumbent or a bound, 1e50
    // and -1e50 stand in.
    const double scale = objScale_ < 0 ? -objScale_ : objScale_;
    const double upper = incumbentCount_ != 0 ? scale * incumbentObj_ : 1e50;
    const double lower = bestBoundOn_ ? scale * bestBound_ : -1e50;
    (g_report ? g_report : &bb_progress)(e == 9 ? 1 : 0, pivotCount(), upper, lower,
                                         nodeCounter_, open_.count + unbounded_.count);
}

void MipDat::printProgress(bool final) {
    std::printf("\n%e|", bb_clock());
    if (incumbentCount_ != 0) {
        std::printf("%e", incumbentObj_);
        if (incumbentCount_ > 1) std::printf("(%e)", lastImprovement_);
        // This is the absolute gap in unscaled units, unlike the values passed to the report.
        if (bestBoundOn_) std::printf("|%e", incumbentObj_ - bestBound_);
    }
    std::printf("/i%d", incumbentCount_);
    if (incumbentDepth_ < 0)
        std::printf(", h-");
    else
        std::printf(", h%d", incumbentDepth_);
    std::printf("/%d", maxDepth_);
    const int listed = open_.count + unbounded_.count;
    if (listed != 0) std::printf(", s%d", listed);
    if (incumbentId_ >= 0) {
        std::printf(", n%d", incumbentId_);
        if (incumbentParentId_ >= 0) std::printf("/%d", incumbentParentId_);
    }
    const int piv = pivotCount();
    if (piv != 0) std::printf(", p%d", piv);
    std::printf(" (by %s)", origin_name(incumbentOrigin_));
    if (!final && incumbentOrigin_ == 99) {
        // pumpNode_ can be null, in which case zero infeasibility and zero fractional columns are
        // printed.
        const double inf = pumpNode_ ? integer_infeasibility(pumpNode_) : 0.0;
        std::printf(", i=%e/%d", inf, pumpNode_ ? pumpNode_->fractional.count : 0);
    }
    if (bb_engine_flag() == 1 && listed != 0) std::printf(", B=%.0e", smallestOpenBoxDistance());
    if (final && status_ != 0) {
        int r, n;
        iterationCounters(r, n);
        std::printf(", bs=%d, ss=%s @ %dn, %ds, %dp", status_, status_name(sx_ ? sx_->status_ : 4),
                    nodeCounter_, r, n);
    }
    std::printf("\n");
    // The pump statistics close the final output. In negative print mode they also follow a pump
    // incumbent, the event at which progress may stop the search.
    if (final && param_->printMode_ != 0) print_pump_statistics();
    if (!final && incumbentOrigin_ == 99 && param_->printMode_ < 0) print_pump_statistics();
    std::fflush(stdout);
}
