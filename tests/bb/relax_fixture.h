// An engine whose nodes get LP columns by hand (node -> column, the column's
// bound triple in the simplex object), the way the relaxation build hands
// them over, and a reader of the rows written so far: each row loaded into
// the simplex object, read back and turned into lo <= sum a_j x_j <= hi over
// the node columns (the auxiliary column carries the sides).
#pragma once
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "store_fixture.h"
#include "simplex/bound_codes.h"

struct RelaxTest : StoreTest {
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    int rows = 0, cols = 0;
    struct Row {
        std::map<int, double> a;  // node column -> coefficient
        double lo = -kInf, hi = kInf;
    };

    // Gives the node the next column with the triple (code, l, u).
    int column(int node, int code, double l, double u) {
        GlobalNodeEngine& g = e();
        const int j = cols++;
        g.nodeCol_[node] = j;
        g.colNode_.push(node);
        g.nCol_ = cols;
        sx.boundType_.resize(cols);
        sx.lower_.resize(cols);
        sx.upper_.resize(cols);
        sx.colKind_.resize(cols);
        sx.boundType_[j] = code;
        sx.lower_[j] = l;
        sx.upper_[j] = u;
        return j;
    }
    int colOf(int node) const { return eng->nodeCol_[node]; }

    // Loads the rows into the simplex object and reads them back.
    std::vector<Row> readRows() {
        GlobalNodeEngine& g = e();
        g.nColAux_ = cols;
        SxVec<int> r, c;
        SxVec<double> v;
        r.assign(g.relRow_);
        c.assign(g.relCol_);
        v.assign(g.relVal_);
        sx.colKind_.resize(cols);
        sx.loadMatrix(cols, rows, r, c, v);
        std::vector<Row> out(rows);
        std::vector<int> aux(rows, -1);
        for (int j = 0; j < cols; ++j) {
            const int* rr = sx.A_->colRows(j);
            const double* vv = sx.A_->colValues(j);
            for (int k = 0; k < sx.A_->count[j]; ++k) {
                if (sx.colKind_[j] > 0)
                    aux[rr[k]] = j;
                else
                    out[rr[k]].a[j] += vv[k];
            }
        }
        for (int i = 0; i < rows; ++i) {
            const double rhs = i < sx.rowConst_.count ? sx.rowConst_[i] : 0.0;
            const int t = aux[i];
            if (t < 0) {
                out[i].lo = out[i].hi = rhs;
                continue;
            }
            const int bc = sx.boundType_[t];
            if (bound_class.hasLower[bc]) out[i].lo = sx.lower_[t] + rhs;
            if (bound_class.hasUpper[bc]) out[i].hi = sx.upper_[t] + rhs;
        }
        return out;
    }
    // Every row holds at the point (values by column) within tol.
    static bool holds(const std::vector<Row>& rs, const std::map<int, double>& x, double tol) {
        for (const Row& r : rs) {
            double s = 0.0;
            for (const auto& t : r.a) s += t.second * x.at(t.first);
            if (s < r.lo - tol || s > r.hi + tol) return false;
        }
        return true;
    }
};
