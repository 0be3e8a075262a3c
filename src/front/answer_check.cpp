#include "front/answer_check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/dense_libs.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Ulps allowed on a sum of products.
constexpr double kRoundOff = kAnswerRoundOff;

bool has_lower(int k) { return k == 0 || k == 1 || k == 3; }
bool has_upper(int k) { return k == 0 || k == 2 || k == 3; }
bool is_constraint(int k) { return k >= 0 && k <= 3; }

// |a b| and |a / b|, the largest double where they would overflow.
double product_size(double a, double b) {
    a = std::fabs(a), b = std::fabs(b);
    return a > 1.0 && b > DBL_MAX / a ? DBL_MAX : a * b;
}
double ratio_size(double a, double b) {
    a = std::fabs(a), b = std::fabs(b);
    return b < 1.0 && a > DBL_MAX * b ? DBL_MAX : a / b;
}

// How far v lies outside the sides of kind k (NaN stays NaN).
double bound_violation(int k, double v, double lo, double up) {
    if (std::isnan(v)) return v;
    double d = 0.0;
    if (k == 0) d = std::fabs(v - lo);
    if (k == 1 || k == 3) d = std::max(d, lo - v);
    if (k == 2 || k == 3) d = std::max(d, v - up);
    return d;
}

// The worst failed measure. Measures come in groups, each of which may
// follow from a failure of an earlier one (a broken row leaves a multiplier
// with a distance to its side, a wrong sign a gap): the first group that
// fails names the answer's fault.
struct Worst {
    AnswerCheck c;
    double ratio = 0.0;  // measure over what it may be; above 1 fails
    int group = 0, failedGroup = 0;

    void next_group() { ++group; }

    // measure of base, allowed `allowed` (both in the same units).
    void take(const char* what, double measure, double base, double allowed, bool row, int index) {
        if (!c.ok && failedGroup != group) return;
        // A NaN fails.
        const double r = std::isnan(measure) ? kInf
                         : measure <= allowed ? 0.0
                         : allowed > 0.0      ? measure / allowed
                                              : kInf;
        if (r <= 1.0 || r <= ratio) return;
        ratio = r;
        failedGroup = group;
        c.ok = false;
        c.what = what;
        c.value = base > 0.0 ? measure / base : measure;
        c.measure = measure;
        c.limit = base > 0.0 ? allowed / base : allowed;
        c.row = row;
        c.index = index;
    }
};

// Whether v is a whole number.
bool whole(double v) { return std::isfinite(v) && v == std::nearbyint(v); }

// 2^53: below it every whole number and every sum of them is exact.
constexpr double kExactInteger = 9007199254740992.0;

}  // namespace

AnswerSizes answer_sizes(const AnswerModel& m) {
    const int nvar = static_cast<int>(m.x.size()), nrow = static_cast<int>(m.f.size());
    AnswerSizes z;
    for (int j = 0; j < nvar; ++j)
        if (std::isfinite(m.x[j])) z.largestValue = std::max(z.largestValue, std::fabs(m.x[j]));
    for (int i = 0; i < nrow; ++i)
        if (i != m.objective && std::isfinite(m.size[i])) z.largestRow = std::max(z.largestRow, m.size[i]);
    z.row.assign(static_cast<size_t>(nrow), 0.0);
    for (int i = 0; i < nrow; ++i) {
        const int k = m.kfun[i];
        double s = m.size[i];
        if (has_lower(k)) s = std::max(s, std::fabs(m.cl[i]));
        if (has_upper(k) && k != 0) s = std::max(s, std::fabs(m.cu[i]));
        z.row[i] = s;
    }
    std::vector<double> rowScale(static_cast<size_t>(nvar), kInf);
    for (const AnswerModel::Term& t : m.terms)
        if (t.a != 0.0 && is_constraint(m.kfun[t.row]) && z.row[t.row] > 0.0)
            rowScale[t.col] = std::min(rowScale[t.col], z.row[t.row] / std::fabs(t.a));
    z.col.assign(static_cast<size_t>(nvar), 0.0);
    for (int j = 0; j < nvar; ++j) {
        const int k = m.kvar[j];
        double s = std::fabs(m.x[j]);
        if (has_lower(k)) s = std::max(s, std::fabs(m.bl[j]));
        if (has_upper(k) && k != 0) s = std::max(s, std::fabs(m.bu[j]));
        if (rowScale[j] < kInf) s = std::max(s, rowScale[j]);
        z.col[j] = s;
    }
    return z;
}

namespace {

// The least eigenvalue of a symmetric matrix of order n (its lower
// triangle by columns); NaN where it is not finite.
double least_eigenvalue(std::vector<double> a, int n) {
    for (double v : a)
        if (!std::isfinite(v)) return std::nan("");
    std::vector<double> w(static_cast<size_t>(n));
    int info = 0, lwork = -1;
    double query = 0.0;
    dsyev_("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    return info == 0 ? w[0] : std::nan("");
}

// Entry (i, j) of a block's dual matrix and the weight of a block entry in
// an inner product with it (an entry off the diagonal stands at (i, j) and
// (j, i)).
double dual_at(const AnswerModel::Block& b, int i, int j) {
    return b.dual[static_cast<size_t>(std::max(i, j)) + static_cast<size_t>(std::min(i, j)) * b.order];
}
double weight(const AnswerModel::BlockEntry& e) { return e.i == e.j ? 1.0 : 2.0; }
bool entry_inside(const AnswerModel::Block& b, const AnswerModel::BlockEntry& e) {
    return e.i >= 0 && e.i < b.order && e.j >= 0 && e.j < b.order &&
           b.dual.size() == static_cast<size_t>(b.order) * static_cast<size_t>(b.order);
}

}  // namespace

BlockAtPoint block_at_point(const AnswerModel::Block& b, const std::vector<double>& x) {
    BlockAtPoint r;
    const int n = b.order;
    if (n <= 0) return r;
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    std::vector<AnswerSum> value(nn);
    std::vector<double> terms(nn, 0.0);
    for (const AnswerModel::BlockEntry& e : b.entries) {
        if (e.i < 0 || e.i >= n || e.j < 0 || e.j >= n) continue;
        const size_t at = static_cast<size_t>(std::max(e.i, e.j)) + static_cast<size_t>(std::min(e.i, e.j)) * n;
        const double v = e.col < 0 ? 1.0 : e.col < static_cast<int>(x.size()) ? x[e.col] : std::nan("");
        value[at].add_product(e.a, v);
        terms[at] += std::fabs(e.a * v);
    }
    // The lower triangle, column by column; the size counts the
    // off-diagonal positions twice, as the matrix holds them.
    std::vector<double> a(nn, 0.0);
    double size = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const size_t at = static_cast<size_t>(i) + static_cast<size_t>(j) * n;
            a[at] = value[at].value();
            size += (i == j ? 1.0 : 2.0) * terms[at] * terms[at];
        }
    r.size = std::sqrt(size);
    r.least = least_eigenvalue(std::move(a), n);
    return r;
}

namespace {

// The rows with the entries the lists left out.
AnswerModel with_dropped(const AnswerModel& m) {
    AnswerModel r = m;
    r.dropped.clear();
    const int nrow = static_cast<int>(r.f.size()), nvar = static_cast<int>(r.x.size());
    std::vector<AnswerSum> value(static_cast<size_t>(nrow));
    for (int i = 0; i < nrow; ++i) value[i].add(r.f[i]);
    for (const AnswerModel::Term& t : m.dropped) {
        if (t.row < 0 || t.row >= nrow || t.col < 0 || t.col >= nvar) continue;
        value[t.row].add_product(t.a, r.x[t.col]);
        r.size[t.row] += std::fabs(t.a * r.x[t.col]);
        if (t.row != r.objective) {
            r.terms.push_back(t);
        } else if (t.col < static_cast<int>(r.gradient.size())) {
            r.gradient[t.col] += t.a;
            if (t.col < static_cast<int>(r.gradientSize.size())) r.gradientSize[t.col] += std::fabs(t.a);
        }
    }
    for (int i = 0; i < nrow; ++i) r.f[i] = value[i].value();
    return r;
}

}  // namespace

namespace {
AnswerCheck check_rows_as_held(const AnswerModel& m, const std::vector<char>& own);
}

AnswerCheck check_answer(const AnswerModel& m) {
    // A row holding an entry the lists left out is measured beside the
    // round-off of its own terms: the largest row's would hide the entry's.
    std::vector<char> own(m.f.size(), 0);
    for (const AnswerModel::Term& t : m.dropped)
        if (t.row >= 0 && t.row < static_cast<int>(own.size())) own[t.row] = 1;
    return check_rows_as_held(m.dropped.empty() ? m : with_dropped(m), own);
}

namespace {

AnswerCheck check_rows_as_held(const AnswerModel& m, const std::vector<char>& own) {
    const int nvar = static_cast<int>(m.x.size()), nrow = static_cast<int>(m.f.size());
    Worst w;
    const AnswerSizes sizes = answer_sizes(m);
    const std::vector<double>& rowSize = sizes.row;
    const std::vector<double>& colSize = sizes.col;
    const double largestValue = sizes.largestValue, largestRow = sizes.largestRow;
    const double primalTolerance = m.primalTolerance > 0.0 ? m.primalTolerance : kAnswerPrimalTolerance;

    // Rows whose value is exact: integer coefficients and sides over
    // integer columns at whole values, the magnitudes of the terms summing
    // below 2^53, nothing but the linear terms (their magnitudes make the
    // row's whole size).
    std::vector<char> exact(static_cast<size_t>(nrow), m.integer.empty() ? 0 : 1);
    if (!m.integer.empty()) {
        std::vector<double> linear(static_cast<size_t>(nrow), 0.0);
        for (int i = 0; i < nrow; ++i) {
            const double c = m.constant.empty() ? 0.0 : m.constant[i];
            const int k = m.kfun[i];
            linear[i] = std::fabs(c);
            if (!is_constraint(k) || !whole(c) || (has_lower(k) && !whole(m.cl[i])) ||
                (has_upper(k) && k != 0 && !whole(m.cu[i])))
                exact[i] = 0;
        }
        for (const AnswerModel::Term& t : m.terms) {
            if (!exact[t.row]) continue;
            if (!m.integer[t.col] || !whole(t.a) || !whole(m.x[t.col])) {
                exact[t.row] = 0;
                continue;
            }
            linear[t.row] += std::fabs(t.a * m.x[t.col]);
        }
        for (int i = 0; i < nrow; ++i)
            if (exact[i] && !(linear[i] < kExactInteger && linear[i] == m.size[i])) exact[i] = 0;
    }

    // Rows. A row with an entry the lists left out allows the round-off its
    // columns' values carry (a value restored from a removed row carries
    // that row's, about its size over the coefficient: the column's size).
    std::vector<double> reach(rowSize);
    for (const AnswerModel::Term& t : m.terms)
        if (is_constraint(m.kfun[t.row])) reach[t.row] += product_size(t.a, colSize[t.col]);
    for (int i = 0; i < nrow; ++i) {
        const int k = m.kfun[i];
        const double s = rowSize[i];
        if (!is_constraint(k)) continue;
        const double v = bound_violation(k, m.f[i], m.cl[i], m.cu[i]);
        const double roundOff = kRoundOff * (own[i] ? std::min(reach[i], largestRow) : largestRow);
        w.take("row", v, s, exact[i] ? 0.0 : primalTolerance * s + roundOff, true, i);
    }
    // Semidefinite blocks: the least eigenvalue's round-off grows with the
    // order times the size.
    for (const AnswerModel::Block& b : m.blocks) {
        const BlockAtPoint at = block_at_point(b, m.x);
        const double below = std::isnan(at.least) ? at.least : std::max(-at.least, 0.0);
        w.take("block", below, at.size, (primalTolerance + kRoundOff * b.order) * at.size, true, b.row);
    }

    // Columns.
    // The objective's size: without multipliers the magnitudes of its
    // terms; with them, the objectives' values, which cancelling terms
    // cannot inflate (set below, before the first measure that uses it).
    double objSize = 0.0;
    if (m.objective >= 0) objSize = std::max(std::fabs(m.reported), rowSize[m.objective]);
    const bool duals = !m.y.empty() && m.objective >= 0;
    // An answer with the dual matrices of its blocks is an interior point:
    // its gap and each multiplier's complementarity are held to what the
    // semidefinite methods stop by.
    bool semidefinite = false;
    for (const AnswerModel::Block& b : m.blocks) semidefinite = semidefinite || !b.dual.empty();
    const double gapTolerance = semidefinite ? kAnswerSemidefiniteGapTolerance : kAnswerGapTolerance;
    const double slackTolerance = semidefinite ? kAnswerSemidefiniteGapTolerance : kAnswerDualTolerance;
    // Multipliers are printed for the minimisation of sense * objective:
    // sense * gradient = sum_i y_i grad row_i + z, y > 0 on a lower side.
    // The primal and dual objectives, the magnitudes of the dual's products
    // (and of the primal's where a quadratic part's gradient carries the
    // round-off of x), the sides the multipliers belong to.
    struct Side {
        double at;    // the side's value
        double dist;  // distance of the value from it
        bool wrong;   // the multiplier's sign belongs to no side there is
    };
    std::vector<Side> rows, cols;
    double dual = 0.0, products = 0.0, primal = 0.0, dualTerms = 0.0;
    if (duals) {
        const double s = m.sense < 0 ? -1.0 : 1.0;
        AnswerSum primalSum, dualSum;
        for (int j = 0; j < nvar && j < static_cast<int>(m.gradient.size()); ++j) {
            primalSum.add_product(s * m.gradient[j], m.x[j]);
            if (m.quadraticObjective) products += std::fabs(m.gradient[j] * m.x[j]);
        }
        primal = primalSum.value();
        // The side a multiplier mu of value v belongs to (mu > 0 a lower
        // side, mu < 0 an upper one).
        auto side_of = [](int k, double mu, double v, double lo, double up) {
            if (mu == 0.0) return Side{0.0, 0.0, false};
            if (k == 0) return Side{lo, std::fabs(v - lo), false};
            if (mu > 0.0) return has_lower(k) ? Side{lo, std::fabs(v - lo), false} : Side{0.0, 0.0, true};
            return has_upper(k) ? Side{up, std::fabs(up - v), false} : Side{0.0, 0.0, true};
        };
        rows.assign(static_cast<size_t>(nrow), Side{0.0, 0.0, false});
        cols.assign(static_cast<size_t>(nvar), Side{0.0, 0.0, false});
        for (int i = 0; i < nrow; ++i) {
            if (i == m.objective) continue;
            const double mu = m.y[i];
            rows[i] = side_of(m.kfun[i], mu, m.f[i], m.cl[i], m.cu[i]);
            if (!rows[i].wrong) {
                const double rhs = rows[i].at - (m.constant.empty() ? 0.0 : m.constant[i]);
                dualSum.add_product(mu, rhs);
                dualTerms += std::fabs(mu * rhs);
            }
            products += std::fabs(mu) * rows[i].dist;
        }
        for (int j = 0; j < nvar && j < static_cast<int>(m.z.size()); ++j) {
            const double mu = m.z[j];
            cols[j] = side_of(m.kvar[j], mu, m.x[j], m.bl[j], m.bu[j]);
            if (!cols[j].wrong) {
                dualSum.add_product(mu, cols[j].at);
                dualTerms += std::fabs(mu * cols[j].at);
            }
            products += std::fabs(mu) * cols[j].dist;
        }
        // A block's dual matrix Z: -<C, Z> of its constant matrix C in the
        // dual objective, <M(x), Z> its complementarity.
        for (const AnswerModel::Block& b : m.blocks)
            for (const AnswerModel::BlockEntry& e : b.entries) {
                if (!entry_inside(b, e)) continue;
                const double zij = weight(e) * dual_at(b, e.i, e.j);
                if (e.col < 0) {
                    dualSum.add_product(-e.a, zij);
                    dualTerms += std::fabs(e.a * zij);
                } else if (e.col < nvar) {
                    products += std::fabs(e.a * m.x[e.col] * zij);
                }
            }
        dual = dualSum.value();
        products += dualTerms;
        // The smaller of the primal's and the dual's summed term magnitudes:
        // a point drifted along a ray of zero cost inflates only the
        // primal's, multipliers as large as a penalty cost only the dual's.
        const double constant = m.constant.empty() ? 0.0 : std::fabs(m.constant[m.objective]);
        // The terms of columns held by finite bounds (no farther than their
        // largest bound) cannot drift either.
        double boxed = constant;
        for (int j = 0; j < nvar && j < static_cast<int>(m.gradient.size()); ++j) {
            const int k = m.kvar[j];
            double reach = 0.0;
            if (has_lower(k)) reach = std::max(reach, std::fabs(m.bl[j]));
            if (has_upper(k) && k != 0) reach = std::max(reach, std::fabs(m.bu[j]));
            if (has_lower(k) && has_upper(k)) boxed += std::fabs(m.gradient[j]) * std::min(std::fabs(m.x[j]), reach);
        }
        const double terms = m.quadraticObjective ? rowSize[m.objective]
                                                  : std::max(boxed, std::min(rowSize[m.objective], dualTerms + constant));
        objSize = std::max({std::fabs(m.reported), std::fabs(m.f[m.objective]), std::fabs(primal), std::fabs(dual),
                            terms});
        // An interior point of an optimum at zero has a gap of the order of
        // its values, however small: a semidefinite answer's objective is
        // measured against no less than a share of the objective at its
        // columns' units (values of one in the method's balanced data),
        // where the method's own gap test stops too.
        if (semidefinite) {
            double atUnits = 0.0;
            for (int j = 0; j < nvar && j < static_cast<int>(m.gradient.size()) &&
                            j < static_cast<int>(m.colUnit.size());
                 ++j)
                atUnits += product_size(m.gradient[j], m.colUnit[j]);
            objSize = std::max(objSize, kAnswerSemidefiniteObjectiveFloor * atUnits);
        }
    }

    for (int j = 0; j < nvar; ++j) {
        const int k = m.kvar[j];
        const double s = colSize[j];
        const double v = bound_violation(k, m.x[j], m.bl[j], m.bu[j]);
        w.take("bound", v, s, kAnswerPrimalTolerance * s + kRoundOff * largestValue, false, j);
        if (!m.integer.empty() && m.integer[j])
            w.take("integer", std::fabs(m.x[j] - std::nearbyint(m.x[j])), 0.0, m.integerTolerance,
                   false, j);
    }

    // A bound violation weighed by its cost; the objective at the point.
    w.next_group();
    for (int j = 0; j < nvar && j < static_cast<int>(m.gradient.size()) && m.objective >= 0; ++j) {
        const int k = m.kvar[j];
        const double v = bound_violation(k, m.x[j], m.bl[j], m.bu[j]);
        w.take("bound cost", std::fabs(m.gradient[j]) * v, objSize, kAnswerGapTolerance * objSize, false, j);
    }
    if (m.checkObjective && m.objective >= 0) {
        const double d = std::fabs(m.f[m.objective] - m.reported);
        w.take("objective", d, objSize,
               kAnswerObjectiveTolerance * objSize + kRoundOff * rowSize[m.objective], true, m.objective);
    }

    if (duals) {
        const double s = m.sense < 0 ? -1.0 : 1.0;
        // The scale of each column's stationarity equation, sense *
        // gradient = A'y + z: the largest magnitude of its terms, to which
        // the column's multiplier and the row multipliers in it are
        // computed.
        const int ng = std::min(nvar, static_cast<int>(m.gradient.size()));
        std::vector<double> terms(static_cast<size_t>(nvar), 0.0);
        std::vector<int> count(static_cast<size_t>(nvar), 2);
        for (int j = 0; j < ng; ++j) {
            terms[j] = std::max(std::fabs(m.gradient[j]), std::fabs(j < static_cast<int>(m.z.size()) ? m.z[j] : 0.0));
            if (j < static_cast<int>(m.gradientSize.size())) terms[j] = std::max(terms[j], m.gradientSize[j]);
        }
        for (const AnswerModel::Term& t : m.terms)
            if (t.row != m.objective && t.col < ng) {
                terms[t.col] = std::max(terms[t.col], product_size(m.y[t.row], t.a));
                ++count[t.col];
            }
        for (const AnswerModel::Block& b : m.blocks)
            for (const AnswerModel::BlockEntry& e : b.entries)
                if (entry_inside(b, e) && e.col >= 0 && e.col < ng) {
                    terms[e.col] = std::max(terms[e.col], product_size(weight(e) * dual_at(b, e.i, e.j), e.a));
                    ++count[e.col];
                }
        // A row multiplier's scale: the smallest over its columns of their
        // terms per unit of its coefficient (each column's equation holds
        // it to the round-off of that column's terms).
        std::vector<double> rowScale(static_cast<size_t>(nrow), kInf);
        for (const AnswerModel::Term& t : m.terms)
            if (t.a != 0.0 && t.row != m.objective && t.col < nvar)
                rowScale[t.row] = std::min(rowScale[t.row], ratio_size(terms[t.col], t.a));
        for (double& v : rowScale)
            if (v == kInf) v = 0.0;
        // A sign or a slack passes when small beside the objective or beside
        // the multiplier's own scale times its row's or column's size.
        const double roundOff = kRoundOff * products;
        for (int pass = 0; pass < 2; ++pass) {
            w.next_group();
            const char* name = pass == 0 ? "sign" : "slack";
            const double tolerance = pass == 0 ? kAnswerDualTolerance : slackTolerance;
            // A dual matrix's least eigenvalue below 0, times its block's
            // size, beside the objective or the matrix's own norm times it.
            for (const AnswerModel::Block& b : m.blocks) {
                if (pass != 0 || b.dual.empty() ||
                    b.dual.size() != static_cast<size_t>(b.order) * static_cast<size_t>(b.order))
                    continue;
                double norm = 0.0;
                for (double v : b.dual) norm += v * v;
                norm = std::sqrt(norm);
                const double least = least_eigenvalue(b.dual, b.order);
                const double size = block_at_point(b, m.x).size;
                const double below = std::isnan(least) ? least : product_size(std::max(-least, 0.0), size);
                w.take("sign", below, objSize,
                       kAnswerDualTolerance * std::max(objSize, product_size(norm, size)) + roundOff, true, b.row);
            }
            for (int i = 0; i < nrow; ++i) {
                if (i == m.objective || rows[i].wrong != (pass == 0)) continue;
                const double mu = std::fabs(m.y[i]);
                const double own = product_size(pass == 0 ? rowScale[i] : mu, rowSize[i]);
                w.take(name, product_size(mu, pass == 0 ? rowSize[i] : rows[i].dist), objSize,
                       tolerance * std::max(objSize, own) + roundOff, true, i);
            }
            for (int j = 0; j < nvar && j < static_cast<int>(m.z.size()); ++j) {
                if (cols[j].wrong != (pass == 0)) continue;
                const double mu = std::fabs(m.z[j]);
                const double own = product_size(pass == 0 ? terms[j] : mu, colSize[j]);
                w.take(name, product_size(mu, pass == 0 ? colSize[j] : cols[j].dist), objSize,
                       tolerance * std::max(objSize, own) + roundOff, false, j);
            }
        }
        // The stationarity residuals, each in the units of its equation's
        // scale (no term of it then overflows).
        std::vector<double> residual(static_cast<size_t>(nvar), 0.0);
        for (int j = 0; j < ng; ++j)
            if (terms[j] > 0.0)
                residual[j] = s * (m.gradient[j] / terms[j]) -
                              (j < static_cast<int>(m.z.size()) ? m.z[j] / terms[j] : 0.0);
        for (const AnswerModel::Term& t : m.terms)
            if (t.row != m.objective && t.col < ng && terms[t.col] > 0.0)
                residual[t.col] -= m.y[t.row] / terms[t.col] * t.a;
        for (const AnswerModel::Block& b : m.blocks)
            for (const AnswerModel::BlockEntry& e : b.entries)
                if (entry_inside(b, e) && e.col >= 0 && e.col < ng && terms[e.col] > 0.0)
                    residual[e.col] -= weight(e) * dual_at(b, e.i, e.j) / terms[e.col] * e.a;
        w.next_group();
        // gradient'x - dual is the gap: without a quadratic part the
        // gradient is the cost; with one, c'x + x'Qx less the dual's
        // b'y - x'Qx/2 is the primal's c'x + x'Qx/2 less the dual objective.
        w.take("duality gap", std::fabs(primal - dual), objSize, gapTolerance * objSize + roundOff, true,
               m.objective);

        // Residuals, each of the size of its own terms, against the run's
        // stopping tolerance: a row's violation of its size; a column's
        // stationarity residual of its terms, or of what it moves the dual
        // bound by over the column's reach.
        w.next_group();
        const double t = m.residualTolerance;
        // A free column may move until its terms rival its rows' sizes: a
        // residual on it (no bound multiplier can take it up) moves the dual
        // bound by that much, however near zero the point holds it (a column
        // whose entries and cost are all tiny ends there when the method
        // cannot move it).
        std::vector<double> openReach(static_cast<size_t>(nvar), 0.0);
        for (const AnswerModel::Term& t2 : m.terms)
            if (t2.row != m.objective && t2.col < nvar && t2.a != 0.0 && is_constraint(m.kfun[t2.row]) &&
                !has_lower(m.kvar[t2.col]) && !has_upper(m.kvar[t2.col]))
                openReach[t2.col] = std::max(openReach[t2.col], ratio_size(rowSize[t2.row], t2.a));
        if (t > 0.0) {
            for (int i = 0; i < nrow; ++i) {
                if (!is_constraint(m.kfun[i])) continue;
                const double v = bound_violation(m.kfun[i], m.f[i], m.cl[i], m.cu[i]);
                w.take("residual", v, rowSize[i], t * rowSize[i] + kRoundOff * largestRow, true, i);
            }
            for (int j = 0; j < ng; ++j) {
                // The column's reach: its value and finite bounds, or its size
                // where they are all zero (a residual moves the dual bound by
                // about itself times that).
                const int k = m.kvar[j];
                double reach = std::fabs(m.x[j]);
                if (has_lower(k)) reach = std::max(reach, std::fabs(m.bl[j]));
                if (has_upper(k) && k != 0) reach = std::max(reach, std::fabs(m.bu[j]));
                reach = std::max(reach, openReach[j]);
                if (reach == 0.0) reach = colSize[j];
                if (reach == 0.0 && j < static_cast<int>(m.colUnit.size())) reach = m.colUnit[j];
                const double r = std::fabs(residual[j]);
                // What it moves the dual bound by: a semidefinite answer's is
                // held as its gap is.
                const double bound = semidefinite ? std::max(t, gapTolerance) : t;
                if (reach > 0.0 && product_size(product_size(r, terms[j]), reach) <= bound * objSize) continue;
                w.take("residual", r, 0.0, t + kRoundOff * count[j], false, j);
            }
        }
    }
    AnswerCheck c = w.c;
    if (!c.ok && c.index >= 0) {
        const std::vector<std::string>& names = c.row ? m.rowName : m.colName;
        if (c.index < static_cast<int>(names.size())) c.name = names[c.index];
        if (!c.row && c.index < static_cast<int>(m.restored.size())) c.restored = m.restored[c.index] != 0;
    }
    return c;
}

}  // namespace

namespace {

// "row NAME" or "col NAME" (or its number), the name shortened to its last
// characters (kept whole) where the text would pass room characters.
std::string place_of(const AnswerCheck& c, size_t rest, size_t room) {
    const std::string kind = c.what == "block" ? "block " : c.row ? "row " : "col ";
    std::string name = c.name.empty() ? std::to_string(c.index + 1) : c.name;
    const size_t fixed = kind.size() + rest;
    if (fixed + name.size() > room && !c.name.empty()) {
        const size_t keep = room > fixed + 2 + 4 ? room - fixed - 2 : 4;
        size_t from = name.size() > keep ? name.size() - keep : 0;
        while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
        if (from > 0) name = ".." + name.substr(from);
    }
    return kind + name;
}

std::string printf_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

std::string answer_check_text(const AnswerCheck& c) {
    if (c.ok) return "";
    constexpr size_t kRoom = 66;
    const bool located = c.index >= 0 && c.what != "duality gap" && c.what != "objective";
    if (!located) return printf_text("%s %.1e of |obj| (limit %.0e).", c.what.c_str(), c.value, c.limit);
    const char* restored = c.restored ? " (restored)" : "";
    // Each text with the place left out, to size the place.
    std::string rest;
    if (c.what == "row" || c.what == "bound") {
        const char* verb = c.what == "row" ? "broken" : "out of bound";
        const std::string limit = c.limit > 0.0 ? printf_text("limit %.0e", c.limit) : "exact";
        rest = printf_text(" %s by %.1e, %.1e of its size (%s).", verb, c.measure, c.value, limit.c_str());
        return place_of(c, rest.size(), kRoom) + rest;
    }
    if (c.what == "block") {
        rest = printf_text(" eigenvalue -%.1e, %.1e of its size (limit %.0e).", c.measure, c.value, c.limit);
        return place_of(c, rest.size(), kRoom) + rest;
    }
    if (c.what == "integer") {
        rest = printf_text(" %.1e from an integer (limit %.0e).", c.value, c.limit);
        return place_of(c, rest.size(), kRoom) + rest;
    }
    const std::string head = c.what == "residual" ? printf_text("residual %.1e of its size at ", c.value)
                                                  : printf_text("%s %.1e of |obj| at ", c.what.c_str(), c.value);
    rest = printf_text("%s (limit %.0e).", restored, c.limit);
    return head + place_of(c, head.size() + rest.size(), kRoom) + rest;
}

std::string answer_check_place(const AnswerCheck& c, size_t room) {
    if (c.ok || c.index < 0 || (c.what != "row" && c.what != "bound")) return "";
    const std::string rest = printf_text(" %s by %.1e", c.what == "row" ? "broken" : "out of bound", c.measure);
    return place_of(c, rest.size(), room) + rest;
}

namespace {
AnswerCheck g_last;
}

void note_answer_check(const AnswerCheck& c) { g_last = c; }
const AnswerCheck& last_answer_check() { return g_last; }
