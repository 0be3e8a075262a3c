// Test helper: an LP loaded into a simplex object in its slack layout
// (structural columns; one slack column of coefficient -1 per inequality
// row carrying the row's bounds; equality right-hand sides as row
// constants) and solved by the crash start and the primal loop.
#pragma once
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "simplex/sx_ad.h"
#include "tools/mps_read.h"

namespace sxlp {

const double kInf = std::numeric_limits<double>::infinity();

// Bound-type code from the infinite flags (0 fixed, 1 both, 2 lower, 3
// upper, 4 free).
inline int code_of(double l, double u) {
    const bool hl = l > -kInf, hu = u < kInf;
    if (hl && hu) return l == u ? 0 : 1;
    if (hl) return 2;
    if (hu) return 3;
    return 4;
}

struct Lp {
    int n = 0, m = 0;
    std::vector<double> cost, colLower, colUpper, rowLower, rowUpper;
    struct Entry {
        int row, col;
        double value;
    };
    std::vector<Entry> A;
    double objConstant = 0.0;

    static Lp fromMps(const mpsread::Problem& p) {
        Lp lp;
        lp.n = p.cols();
        lp.m = p.rows();
        lp.cost = p.cost;
        for (double& c : lp.cost) c *= p.sense;
        lp.colLower = p.colLower;
        lp.colUpper = p.colUpper;
        lp.rowLower = p.rowLower;
        lp.rowUpper = p.rowUpper;
        for (const auto& t : p.A) lp.A.push_back({t.row, t.col, t.value});
        lp.objConstant = p.objConstant;
        return lp;
    }
};

struct Harness {
    SxAD a;
    Lp lp;
    std::vector<int> slackOfRow;  // loaded slack column per row, -1 for equality rows

    explicit Harness(const SxParam* prm = nullptr) {
        sxQuietMarks = 1;
        if (prm) a.setParam(prm);
    }
    ~Harness() { sxQuietMarks = 0; }

    // Loads the LP and leaves every row basic and active.
    void load(const Lp& p) {
        lp = p;
        const int n = p.n, m = p.m;
        slackOfRow.assign(m, -1);
        int nLoaded = n;
        for (int i = 0; i < m; ++i)
            if (!(p.rowLower[i] == p.rowUpper[i])) slackOfRow[i] = nLoaded++;
        a.colKind_.zeros(nLoaded);
        SxVec<int> r, c;
        SxVec<double> v;
        for (const auto& e : p.A) {
            r.push(e.row);
            c.push(e.col);
            v.push(e.value);
        }
        std::vector<int> types(nLoaded);
        std::vector<double> lo(nLoaded), up(nLoaded), rowConst(m, 0.0);
        for (int j = 0; j < n; ++j) {
            types[j] = code_of(p.colLower[j], p.colUpper[j]);
            lo[j] = p.colLower[j] > -kInf ? p.colLower[j] : 0.0;
            up[j] = p.colUpper[j] < kInf ? p.colUpper[j] : 0.0;
        }
        for (int i = 0; i < m; ++i) {
            const int s = slackOfRow[i];
            if (s < 0) {
                rowConst[i] = p.rowLower[i];
                continue;
            }
            const int t = code_of(p.rowLower[i], p.rowUpper[i]);
            a.colKind_[s] = t == 2 ? 1 : (t == 3 ? 2 : 3);
            types[s] = t;
            lo[s] = p.rowLower[i] > -kInf ? p.rowLower[i] : 0.0;
            up[s] = p.rowUpper[i] < kInf ? p.rowUpper[i] : 0.0;
            r.push(i);
            c.push(s);
            v.push(-1.0);
        }
        a.loadMatrix(nLoaded, m, r, c, v);
        a.setGivenBounds(types.data(), lo.data(), up.data(), rowConst.data());
        a.commitGivenBounds();
        const int nc = a.numCols();
        a.cost_.zeros(nc);
        for (int j = 0; j < n; ++j) a.cost_[j] = p.cost[j];
        a.activeRows_.setCount(m);
        a.activeRows_.iota(0, 1);
        a.rowPos_.setCount(m);
        a.rowPos_.iota(0, 1);
        a.nBasic_ = m;
    }

    // The start up to the first solve: crash basis, factor, values, repair.
    void start() {
        a.clearBasis();
        a.initRowFlags();
        a.setupRowCopy();
        a.beginSolve();
        a.updateGradient();
        SxColPattern rows;
        a.buildRowPattern(rows);
        a.crashBasis(rows);
        a.setupNonbasicCopy();
        a.refactor();
        a.computeBasicValues();
        a.repairArtificials();
    }

    int solve() {
        start();
        a.solveLoop(1);
        a.finishSolve(0);
        return a.status_;
    }

    double objective() {
        SxVec<double> x;
        a.solution(x);
        double s = lp.objConstant;
        for (int j = 0; j < lp.n; ++j) s += lp.cost[j] * x[j];
        return s;
    }

    // Largest violation of a row or column bound, relative to 1 + |bound|.
    double maxViolation() {
        SxVec<double> x;
        a.solution(x);
        std::vector<double> act(lp.m, 0.0);
        for (const auto& e : lp.A) act[e.row] += e.value * x[e.col];
        double worst = 0.0;
        auto check = [&](double v, double l, double u) {
            if (l > -kInf) worst = std::fmax(worst, (l - v) / (1.0 + std::fabs(l)));
            if (u < kInf) worst = std::fmax(worst, (v - u) / (1.0 + std::fabs(u)));
        };
        for (int i = 0; i < lp.m; ++i) check(act[i], lp.rowLower[i], lp.rowUpper[i]);
        for (int j = 0; j < lp.n; ++j) check(x[j], lp.colLower[j], lp.colUpper[j]);
        return worst;
    }
};

#ifdef KELVO_TEST_DATA_DIR
inline std::string netlib_path(const std::string& name) {
    return std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + name + ".mps.gz";
}
#endif

}  // namespace sxlp
