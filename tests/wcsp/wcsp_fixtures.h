// Constraint fixtures and recording doubles for the engine tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/table_writer.h"
#include "wcsp/real_wcsp.h"
#include "wcsp/wcsp.h"
#include "wcsp/wcsp_settings.h"

namespace wcsp_test {

// Reports exactly the moves it is given; the amount is set by the test.
class ScriptedConstraint : public WcspConstraint {
public:
    // One scripted move: if the variable took this value, the amount would change by delta.
    struct Move {
        int variable;
        int value;
        int64_t delta;
    };
    // The base constructor attaches the constraint to the host, and index identifies it there from
    // then on. The variables must already exist.
    ScriptedConstraint(Wcsp* host, int weight, int type, std::vector<int> vars)
        : WcspConstraint(host, weight, 0.0, 1.0, type) {
        for (int v : vars) host->addVariableToConstraint(index, v);
    }
    void preprocess() override { ++preprocessCalls; }
    // Ignores the solution and returns what the test has set; unlike evaluate, it does not count
    // its calls.
    int64_t violation(const WcspSolution&, int& value, int& bound, int& side) override {
        value = reportedValue;
        bound = reportedBound;
        side = reportedSide;
        return amount;
    }
    int64_t evaluate(const WcspSolution&) override {
        ++evaluateCalls;
        // The moves are reported unchecked and the same at each call, even for a value the
        // variable already has. A test that changes the solution must adjust them and the amount
        // itself.
        for (const Move& m : moves) host->addCoefficient(index, m.variable, m.value, m.delta);
        return amount;
    }

    // 0 means satisfied; a positive amount is multiplied by the weight to give the penalty.
    int64_t amount = 0;
    std::vector<Move> moves;
    int evaluateCalls = 0;
    int preprocessCalls = 0;
    int reportedValue = 0;
    int reportedBound = 0;
    int reportedSide = 0;
};

// sum over the listed variables of coef[k][value index] + constant, held
// against a bound; the amount is the distance to the bound.
class LinearFixture : public WcspConstraint {
public:
    enum Sense { Le, Ge, Eq };
    // coefs[k] belongs to vars[k] and needs one entry per value of that variable, since activity()
    // indexes it with the current value without a range check.
    LinearFixture(Wcsp* host, int weight, int type, std::vector<int> vars,
                  std::vector<std::vector<int64_t>> coefs, Sense sense, int64_t bound)
        : WcspConstraint(host, weight, 0.0, 1.0, type), vars_(std::move(vars)),
          coefs_(std::move(coefs)), sense_(sense), bound_(bound) {
        // Register in variable order the values with a non-zero coefficient.
        std::vector<size_t> order(vars_.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        // Sorts positions and not the variables themselves, so each coefficient list stays with
        // its variable: vars {3, 1} give the order {1, 0}.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return vars_[a] < vars_[b]; });
        std::vector<int> sv;
        std::vector<std::vector<int64_t>> sc;
        for (size_t k : order) {
            sv.push_back(vars_[k]);
            sc.push_back(coefs_[k]);
        }
        vars_ = sv;
        coefs_ = sc;
        // A value with coefficient 0 is not registered, such as index 0 of identity(), yet
        // evaluate still reports a move to it when the amount changes.
        for (size_t k = 0; k < vars_.size(); ++k)
            for (size_t t = 0; t < coefs_[k].size(); ++t)
                if (coefs_[k][t] != 0) host->addValueToConstraint(index, vars_[k], static_cast<int>(t));
    }
    // Sum of the values themselves (coefficient 1 per unit of value index).
    static std::vector<std::vector<int64_t>> identity(int count, int domain, int64_t scale = 1) {
        // identity(1, 3) gives {{0, 1, 2}}, and a scale of 2 gives {{0, 2, 4}}.
        std::vector<std::vector<int64_t>> c(static_cast<size_t>(count));
        for (auto& row : c)
            for (int t = 0; t < domain; ++t) row.push_back(scale * t);
        return c;
    }
    void preprocess() override {}
    // Turns the sum into a distance that is never negative. With bound 5, a sum of 7 gives 2 for
    // Le and Eq and 0 for Ge.
    int64_t shape(int64_t act) const {
        int64_t d = act - bound_;
        switch (sense_) {
        case Le: return d > 0 ? d : 0;
        case Ge: return d < 0 ? -d : 0;
        default: return d < 0 ? -d : d;
        }
    }
    int64_t activity(const WcspSolution& s) const {
        int64_t a = 0;
        for (size_t k = 0; k < vars_.size(); ++k) a += coefs_[k][s.values[vars_[k]]];
        return a;
    }
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override {
        int64_t a = activity(s);
        value = static_cast<int>(a);
        bound = static_cast<int>(bound_);
        // 1 marks an upper bound, -1 a lower one and 0 an equality.
        side = sense_ == Le ? 1 : sense_ == Ge ? -1 : 0;
        return shape(a);
    }
    int64_t evaluate(const WcspSolution& s) override {
        ++evaluateCalls;
        int64_t a = activity(s);
        int64_t A = shape(a);
        for (size_t k = 0; k < vars_.size(); ++k) {
            int c = s.values[vars_[k]];
            // The sum without this variable's share, so that each other value can be tried with
            // one addition.
            int64_t base = a - coefs_[k][c];
            for (size_t t = 0; t < coefs_[k].size(); ++t) {
                if (static_cast<int>(t) == c) continue;
                int64_t B = shape(base + coefs_[k][t]);
                // Only real changes are reported. With Eq, bound 1 and a single variable at 0
                // under coefficients {0, 1, 2}, the amount is 1: value 1 reports -1, while value 2
                // is again 1 off and reports nothing.
                if (B != A) host->addCoefficient(index, vars_[k], static_cast<int>(t), B - A);
            }
        }
        return A;
    }
    int evaluateCalls = 0;

private:
    std::vector<int> vars_;
    std::vector<std::vector<int64_t>> coefs_;
    Sense sense_;
    int64_t bound_;
};

// All listed variables take different value indices; the amount is the
// number of duplicates.
class AllDiffFixture : public WcspConstraint {
public:
    // Reads the domain sizes at once, so the host's variables must be set before. The largest
    // value index fixes the size of the counters.
    AllDiffFixture(Wcsp* host, int weight, int type, std::vector<int> vars)
        : WcspConstraint(host, weight, 0.0, 1.0, type), vars_(std::move(vars)) {
        std::sort(vars_.begin(), vars_.end());
        for (int v : vars_) {
            host->addVariableToConstraint(index, v);
            maxValue_ = std::max(maxValue_, host->domainSize(v) - 1);
        }
        // One counter per index from 0 to maxValue_, so any value within a listed variable's
        // domain finds its counter.
        counts_.assign(static_cast<size_t>(maxValue_) + 1, 0);
    }
    void preprocess() override {}
    // Leaves counts_ filled for this solution, which evaluate relies on. The values {0, 0, 0, 1}
    // count 3 and 1 and give 2 duplicates.
    int64_t duplicates(const WcspSolution& s) {
        std::fill(counts_.begin(), counts_.end(), 0);
        for (int v : vars_) ++counts_[s.values[v]];
        int64_t D = 0;
        for (int c : counts_) if (c > 1) D += c - 1;
        return D;
    }
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override {
        int64_t D = duplicates(s);
        value = static_cast<int>(D);
        bound = 0;
        side = 1;
        return D;
    }
    int64_t evaluate(const WcspSolution& s) override {
        // Must come first, because the split into used and free values below reads the counters it
        // fills.
        int64_t D = duplicates(s);
        used_.clear();
        free_.clear();
        for (int y = 0; y <= maxValue_; ++y) (counts_[y] > 0 ? used_ : free_).push_back(y);
        for (int v : vars_) {
            int x = s.values[v];
            int dom = host->domainSize(v);
            // A variable alone on its value adds a duplicate by moving to a used value; moving to
            // a free one changes nothing and is not reported.
            if (counts_[x] == 1) {
                for (int y : used_)
                    if (y != x && y < dom) host->addCoefficient(index, v, y, 1);
            } else {
                // A variable that shares its value removes one duplicate by moving to a free one.
                // Moving to another used value removes one and adds one, so it is left out.
                for (int y : free_)
                    if (y < dom) host->addCoefficient(index, v, y, -1);
            }
        }
        return D;
    }

private:
    std::vector<int> vars_;
    int maxValue_ = 0;
    std::vector<int> counts_;
    std::vector<int> used_;
    std::vector<int> free_;
};

// Recording double of the progress report and a settable run clock.
struct Recorder {
    struct Report {
        int code;
        double hard, semiHard, soft, objective;
        int iteration;
    };
    // The functions installed by ScopedSeams capture nothing and reach the recorder through this
    // pointer. It is null while no ScopedSeams is alive.
    static Recorder*& active() {
        static Recorder* r = nullptr;
        return r;
    }
    std::vector<Report> reports;
    // Moves only when a test sets it or a report adds tickPerReport, so time limits can be tested
    // without waiting.
    double now = 0.0;
    double tickPerReport = 0.0;  // the clock advances with every progress report
    int stopAfterPolls = -1;     // stop request from this poll on (-1 never)
    int polls = 0;
    int objective = -1;
    std::vector<std::string> names;
    TableWriter table;

    // Returns the last report with a code other than 0, else the last of all, or null if there is
    // none. The pointer goes into the vector, so a further report may invalidate it.
    const Report* finalReport() const {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->code != 0) return &*it;
        return reports.empty() ? nullptr : &reports.back();
    }
};

// Installs the recorder as the engine's outside services for one test and
// puts the defaults and the run settings back afterwards.
class ScopedSeams {
public:
    // saved_ copies the seams before the body replaces them. Only one instance may live at a time,
    // since the destructor sets the active recorder to null and not to an earlier one.
    explicit ScopedSeams(Recorder& r) : saved_(wcsp_seams()) {
        Recorder::active() = &r;
        // The slots are matched by position with the destructor, so a new setting needs an entry
        // in both places and a larger array.
        savedSettings_[0] = wcspRandomSeed;
        savedSettings_[1] = wcspTryCount;
        savedSettings_[2] = wcspPhaseOneMaxtime;
        savedSettings_[3] = wcspPhaseTwoMaxInterval;
        savedSettings_[4] = wcspBestTrySeed;
        WcspSeams& s = wcsp_seams();
        s.clock = [] { return Recorder::active()->now; };
        s.stopRequested = [] {
            Recorder* r = Recorder::active();
            // k is the number of earlier polls: a limit of 0 stops at the first poll, and 2 lets
            // two pass.
            int k = r->polls++;
            return r->stopAfterPolls >= 0 && k >= r->stopAfterPolls;
        };
        s.report = [](int code, double h, double sh, double so, double obj, int it) {
            Recorder* r = Recorder::active();
            r->reports.push_back({code, h, sh, so, obj, it});
            // Advances after the report is stored, so the engine sees the new time at its next
            // clock read.
            r->now += r->tickPerReport;
        };
        s.objectiveConstraint = [] { return Recorder::active()->objective; };
        s.functionName = [](int k) {
            Recorder* r = Recorder::active();
            // The cast turns a negative index into a huge one, so it also gives the empty name.
            // The pointer stays good only while names is left unchanged.
            return static_cast<size_t>(k) < r->names.size() ? r->names[k].c_str() : "";
        };
        s.outputTable = [] { return &Recorder::active()->table; };
    }
    ~ScopedSeams() {
        // Puts the seams back before the pointer is cleared, so no installed function is left to
        // find it null.
        wcsp_seams() = saved_;
        Recorder::active() = nullptr;
        wcspRandomSeed = savedSettings_[0];
        wcspTryCount = savedSettings_[1];
        wcspPhaseOneMaxtime = savedSettings_[2];
        wcspPhaseTwoMaxInterval = savedSettings_[3];
        wcspBestTrySeed = savedSettings_[4];
    }

private:
    WcspSeams saved_;
    int savedSettings_[5];
};

// Snapshot of the engine's bookkeeping, for comparison with a full
// re-evaluation.
struct Bookkeeping {
    int64_t hard, soft, semiHard;
    double weighted;
    std::vector<int64_t> violations;
    std::vector<double> scores;
    std::vector<int> counts;
    std::vector<int> improving;  // sorted flat indices of improvingMoves

    static Bookkeeping of(RealWcsp& w) {
        Bookkeeping b;
        b.hard = w.current.hard;
        b.soft = w.current.soft;
        b.semiHard = w.current.semiHard;
        b.weighted = w.current.weighted;
        for (auto& e : w.constraints) b.violations.push_back(e->violation);
        int flatBase = 0;
        std::vector<int> base;
        for (int v = 0; v < w.numVars; ++v) {
            // Notes where each variable's entries start in the flat order: with domains of 3 and
            // 3, variable 1 at value 2 has index 3 + 2 = 5.
            base.push_back(flatBase);
            for (auto& ve : w.valueEntries[v]) {
                b.scores.push_back(ve.score);
                b.counts.push_back(ve.improvingCount);
            }
            flatBase += w.domainSize(v);
        }
        for (size_t i = 0; i < w.improvingMoves.size(); ++i) {
            WcspValueEntry* e = w.improvingMoves[i];
            b.improving.push_back(base[e->variable] + e->value);
        }
        // The order of improvingMoves may depend on the moves made so far, so it is sorted away;
        // two snapshots then differ only if the sets differ.
        std::sort(b.improving.begin(), b.improving.end());
        return b;
    }
};

// Every entry of improvingMoves knows its position and has a positive count.
inline bool improvingPositionsConsistent(const RealWcsp& w) {
    // An empty list passes. An entry listed twice fails, since its one stored position cannot
    // match both places.
    for (size_t i = 0; i < w.improvingMoves.size(); ++i) {
        const WcspValueEntry* e = w.improvingMoves[i];
        if (e->improvingPos != static_cast<int>(i) || e->improvingCount <= 0) return false;
    }
    return true;
}

}  // namespace wcsp_test
