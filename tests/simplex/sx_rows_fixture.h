// Test helper: a simplex object loaded with hand-made rows for the bound
// changes, the row activity record and the presolve pass. Columns are
// added with their code and bounds; rows with their entries and either a
// slack column (code, bounds) or none (an equation with the row constant).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

namespace sxrows {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Code of a continuous column by which bounds are finite.
inline int continuous_code(double l, double u) {
    const bool hl = std::isfinite(l), hu = std::isfinite(u);
    if (hl && hu) return l == u ? 0 : 1;
    if (hl) return 2;
    return hu ? 3 : 4;
}

struct RowsLp {
    SxAD a;
    struct Col {
        int code;
        double l, u;
    };
    struct Row {
        std::vector<std::pair<int, double>> entries;
        int slackCode;  // -1: no slack
        double sl, su, rc;
    };
    std::vector<Col> cols;
    std::vector<Row> rows;
    std::vector<int> slackCol;  // per row, -1 when none
    MipDat mip;

    int col(int code, double l, double u) {
        cols.push_back({code, l, u});
        return static_cast<int>(cols.size()) - 1;
    }
    // Row with a slack of the given bounds (code from their finiteness).
    int row(std::vector<std::pair<int, double>> e, double sl, double su, double rc = 0.0) {
        rows.push_back({std::move(e), continuous_code(sl, su), sl, su, rc});
        return static_cast<int>(rows.size()) - 1;
    }
    // Equation sum a_j x_j = rc, no slack column.
    int equation(std::vector<std::pair<int, double>> e, double rc) {
        rows.push_back({std::move(e), -1, 0.0, 0.0, rc});
        return static_cast<int>(rows.size()) - 1;
    }

    // Loads the problem and prepares the presolve state (activity record
    // unknown, change sets, row classes).
    void load() {
        const int ns = static_cast<int>(cols.size());
        const int nr = static_cast<int>(rows.size());
        int nc = ns;
        slackCol.assign(nr, -1);
        for (int i = 0; i < nr; ++i)
            if (rows[i].slackCode >= 0) slackCol[i] = nc++;
        a.colKind_.zeros(nc);
        std::vector<int> ro, co;
        std::vector<double> va;
        for (int i = 0; i < nr; ++i) {
            for (auto& e : rows[i].entries) {
                ro.push_back(i);
                co.push_back(e.first);
                va.push_back(e.second);
            }
            if (slackCol[i] >= 0) {
                a.colKind_[slackCol[i]] = 1;
                ro.push_back(i);
                co.push_back(slackCol[i]);
                va.push_back(-1.0);
            }
        }
        a.loadMatrixArrays(nc, nr, static_cast<int>(va.size()), ro.data(), co.data(), va.data());
        const int total = a.numCols();
        a.boundType_.resize(total);
        a.lower_.resize(total);
        a.upper_.resize(total);
        a.intLower_.zeros(total);
        a.intUpper_.zeros(total);
        for (int j = 0; j < ns; ++j) {
            a.boundType_[j] = cols[j].code;
            a.lower_[j] = cols[j].l;
            a.upper_[j] = cols[j].u;
            if (cols[j].code >= 5) {
                a.intLower_[j] = std::isfinite(cols[j].l) ? to_int_bound(cols[j].l) : 0;
                a.intUpper_[j] = std::isfinite(cols[j].u) ? to_int_bound(cols[j].u) : 0;
            }
        }
        a.rowConst_.zeros(nr);
        for (int i = 0; i < nr; ++i) {
            a.rowConst_[i] = rows[i].rc;
            const int s = slackCol[i];
            if (s < 0) continue;
            a.boundType_[s] = rows[i].slackCode;
            a.lower_[s] = rows[i].sl;
            a.upper_[s] = rows[i].su;
        }
        a.setupRowCopy();
        a.initRowFlags();
        a.resetRowActivity();
        a.classifyRows();
        a.prepareChangeSets();
    }

    // Links a branch-and-bound object whose category markers list the
    // given 0/1 columns (marker 0) and the other integer columns (1).
    void linkMip(const std::vector<int>& binaries) {
        const int n = static_cast<int>(cols.size());
        mip.nCols_ = n;
        mip.colClass_.fill(n, -1);
        mip.colPosition_.fill(n, -1);
        int pos = 0;
        for (int j = 0; j < n; ++j)
            if (cols[j].code >= 5) {
                mip.colClass_[j] = 1;
                mip.colPosition_[j] = pos++;
            }
        for (int j : binaries) mip.colClass_[j] = 0;
        a.attachMipDat(&mip);
    }

    // Statuses and sums of row i (by row index; rows are their own
    // positions here).
    int minSt(int i) const { return a.rowMinStatus_.data[i]; }
    int maxSt(int i) const { return a.rowMaxStatus_.data[i]; }
    double minAct(int i) const { return a.rowMinAct_.data[i]; }
    double maxAct(int i) const { return a.rowMaxAct_.data[i]; }
    int code(int j) const { return a.boundType_.data[j]; }
    double lo(int j) const { return a.lower_.data[j]; }
    double up(int j) const { return a.upper_.data[j]; }
};

}  // namespace sxrows
