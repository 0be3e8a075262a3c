// The Newton step of the trust-region SQP: the equality-constrained problem
// on the subproblem's active set with the full Lagrangian Hessian,
// regularised by G_de, solved as one symmetric indefinite system.
//
// Unknowns z: the primal part (d, and in the elastic form the elastic
// steps), then the multipliers of the equality rows, of the active
// inequality rows in pos order, of the active bounds in list order and, in
// the elastic form, of the active elastic columns.
#include <cmath>
#include <unordered_set>

#include "sqp/sqp_common.h"
#include "sqp/sqp_kkt.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"

namespace {

// The first solve counts too, so newtonStep calls solve at most 100 times. Starting from G_de = 0
// with code 20 or 99 each time, that makes 99 raises and ends at 1e-10 * 2^98, about 3.2e19.
constexpr int kMaxAttempts = 100;

// Codes that lead to another solve. newtonStep raises G_de for 20 and 99 and repeats the same
// system for 30; a nonzero code outside this set ends the step as failed.
bool asks_again(int code) { return code == 30 || code == 20 || code == 99; }

}  // namespace

// Sizes records, dxN and colMult for the elastic form, the larger of the two, so a switch of
// normalMode needs no resizing. G_de starts at zero here; newtonStep itself does not reset it and
// goes on from the value it finds.
void SqpSubproblem::initTrustExtension() {
    const size_t cols = static_cast<size_t>(ncolElastic);
    records.assign(cols, ColumnRecord{});
    lowerSlackList.reserve(static_cast<size_t>(ml));
    upperSlackList.reserve(static_cast<size_t>(mu));
    bothSlackList.reserve(static_cast<size_t>(mlu));
    boundList.reserve(static_cast<size_t>(nl + nu + nlu));
    elasticPList.reserve(static_cast<size_t>(pCount()));
    elasticNList.reserve(static_cast<size_t>(nCount()));
    atLower.reserve(cols);
    atUpper.reserve(cols);
    dxN.assign(cols, 0.0);
    rowMult.assign(static_cast<size_t>(m), 0.0);
    colMult.assign(cols, 0.0);
    G_de = 0;
    newtonUnusable = 0;
    // A factory set beforehand is kept; the default fills in when makeKkt is empty.
    if (!makeKkt)
        makeKkt = [](int32_t np, int32_t nd, int64_t nnz) { return std::make_unique<SqpKktSystem>(np, nd, nnz); };
}

// Files one active column under its class. collectActiveSet must have reset the records and
// activeSlackRows first. With n = 4, ml = 2 and mu = 1, column 6 is slack t = 2 and goes to
// upperSlackList.
void SqpSubproblem::classifyActiveColumn(int32_t j) {
    if (j < nl + nu + nlu) {
        boundList.push_back(j);
    } else if (j < n) {
        // A free variable is never active.
    } else if (j < ncolQP) {
        const int32_t t = j - n;
        // pos follows the order of the calls, not of t: if slack 3 comes first and slack 0 second,
        // they get 0 and 1. Every later use of an active row has to go through pos.
        records[j].pos = activeSlackRows++;
        if (t < ml)
            lowerSlackList.push_back(t);
        else if (t < ml + mu)
            upperSlackList.push_back(t);
        else
            bothSlackList.push_back(t);
    } else {
        const int32_t k = j - ncolQP;
        if (k < pCount())
            elasticPList.push_back(k);
        else
            elasticNList.push_back(k - pCount());
    }
}

// Rebuilds lists and records from atLower and atUpper. Afterwards state is -1 at a lower bound, 1
// at an upper one and 0 when inactive, and value is the step that reaches the bound. A column is
// expected in at most one of the two lists, because a second pass overwrites its record.
void SqpSubproblem::collectActiveSet() {
    const int32_t cols = normalMode != 0 ? ncolQP : ncolElastic;
    for (int32_t j = 0; j < cols; ++j) records[j] = ColumnRecord{};
    activeSlackRows = 0;
    lowerSlackList.clear();
    upperSlackList.clear();
    bothSlackList.clear();
    boundList.clear();
    elasticPList.clear();
    elasticNList.clear();
    for (int32_t j : atLower) {
        // In the normal form cols is ncolQP, so elastic columns that stand in the lists are passed
        // over.
        if (j < 0 || j >= cols) continue;
        classifyActiveColumn(j);
        records[j].state = -1;
        records[j].value = stepLower[j];
    }
    for (int32_t j : atUpper) {
        if (j < 0 || j >= cols) continue;
        classifyActiveColumn(j);
        records[j].state = 1;
        records[j].value = stepUpper[j];
    }
}

void SqpSubproblem::activeConstraintEntries() {
    activeEntries.clear();
    for (int64_t k = 0; k < triplets.count; ++k) {
        const int32_t r = triplets.row[k], j = triplets.col[k];
        // Slack and elastic columns are left out: the bound of an active slack enters through the
        // right-hand side, and elasticSystem adds the elastic entries itself.
        if (j >= n) continue;
        if (r < me) {
            activeEntries.push_back({r, j, triplets.value[k]});
            continue;
        }
        // Inactive rows drop out and active ones are renumbered by pos. With n = 4 and me = 2, row
        // 3 belongs to slack 1, record 5; if its pos is 0 it becomes row 2.
        const ColumnRecord& rec = records[n + (r - me)];
        if (rec.state != 0) activeEntries.push_back({me + rec.pos, j, triplets.value[k]});
    }
}

namespace {

// Right-hand side of an active slack row: the function at the bound the
// slack sits on.
double slack_row_rhs(const SqpProblem& p, int32_t t, int32_t state) {
    // The two-sided bounds follow the one-sided ones in each compact array, hence the shifts by mu
    // and ml. With ml = 2 and mu = 1, the first two-sided slack is t = 3 and reads cLower[2] or
    // cUpper[1], as state says.
    const SqpProblemArrays& a = p.arr;
    const double c = a.c[p.me + t];
    if (t < p.ml) return c - a.cLower[t];
    if (t < p.ml + p.mu) return c - a.cUpper[t - p.ml];
    return state < 0 ? c - a.cLower[t - p.mu] : c - a.cUpper[t - p.ml];
}

}  // namespace

// Builds the lower triangle with the constraint rows negated, so the first block reads H d -
// J'lambda - z = -gradF, the sign convention of lagrangianGradient. An equality row -J d = c - b
// says that the linearised function meets b.
void SqpSubproblem::normalSystem(const SqpProblem& p) {
    const int32_t np = n;
    const int32_t nb = static_cast<int32_t>(boundList.size());
    const int32_t nd = me + activeSlackRows + nb;
    system.clear();
    systemRhs.assign(static_cast<size_t>(np + nd), 0.0);
    const SqpHessianList& h = p.hessian;
    for (int64_t k = 0; k < h.count; ++k) system.push_back({h.rows[k] - 1, h.cols[k] - 1, h.vals[k]});
    for (const Entry& e : activeEntries) system.push_back({np + e.row, e.col, -e.value});
    for (int32_t k = 0; k < nb; ++k) system.push_back({np + me + activeSlackRows + k, boundList[k], -1.0});
    // G_de is a separate entry even where the Hessian has a diagonal entry at the same place; the
    // two add up. These np entries and the nd zeros after them must stay last and in this order,
    // because newtonStep finds G_de by counting back from the end.
    for (int32_t i = 0; i < np; ++i) system.push_back({i, i, G_de});
    // The multiplier diagonal is zero but is entered so that its positions belong to the
    // structure.
    for (int32_t q = 0; q < nd; ++q) system.push_back({np + q, np + q, 0.0});

    for (int32_t i = 0; i < n; ++i) systemRhs[i] = -p.arr.gradF[i];
    for (int32_t e = 0; e < me; ++e) systemRhs[np + e] = p.arr.c[e] - p.arr.b[e];
    for (int32_t t = 0; t < ml + mu + mlu; ++t) {
        const ColumnRecord& rec = records[n + t];
        if (rec.state != 0) systemRhs[np + me + rec.pos] = slack_row_rhs(p, t, rec.state);
    }
    for (int32_t k = 0; k < nb; ++k) systemRhs[np + me + activeSlackRows + k] = -records[boundList[k]].value;
}

// Same sign convention as normalSystem, with the elastic steps as further primal unknowns after d.
// An equality row then reads J d + p - n on the left once its sign is turned, so p and n take up
// what the linearised function misses.
void SqpSubproblem::elasticSystem(const SqpProblem& p) {
    const int32_t pc = pCount(), nc = nCount();
    const int32_t np = n + pc + nc;
    const int32_t nb = static_cast<int32_t>(boundList.size());
    const int32_t nep = static_cast<int32_t>(elasticPList.size());
    const int32_t nen = static_cast<int32_t>(elasticNList.size());
    const int32_t boundBase = np + me + activeSlackRows;
    const int32_t elasticBase = boundBase + nb;
    const int32_t nd = me + activeSlackRows + nb + nep + nen;
    system.clear();
    systemRhs.assign(static_cast<size_t>(np + nd), 0.0);
    const SqpHessianList& h = p.hessian;
    for (int64_t k = 0; k < h.count; ++k) system.push_back({h.rows[k] - 1, h.cols[k] - 1, h.vals[k]});
    for (const Entry& e : activeEntries) system.push_back({np + e.row, e.col, -e.value});
    // The elastic steps in the active rows: P enters with -1, N with +1.
    const int32_t pCol = n, nCol = n + pc;
    for (int32_t e = 0; e < me; ++e) {
        system.push_back({np + e, pCol + e, -1.0});
        system.push_back({np + e, nCol + e, 1.0});
    }
    // A lower-only row has a P column and no N column, an upper-only row the reverse.
    for (int32_t t : lowerSlackList) system.push_back({np + me + records[n + t].pos, pCol + me + t, -1.0});
    for (int32_t t : upperSlackList)
        system.push_back({np + me + records[n + t].pos, nCol + me + (t - ml), 1.0});
    for (int32_t t : bothSlackList) {
        // P columns run over me, ml, mlu and N columns over me, mu, mlu, so one row has different
        // offsets in them. With me = 1, ml = 2, mu = 1 and u = 0 these are P column 3 and N column
        // 2.
        const int32_t row = np + me + records[n + t].pos, u = t - ml - mu;
        system.push_back({row, pCol + me + ml + u, -1.0});
        system.push_back({row, nCol + me + mu + u, 1.0});
    }
    for (int32_t k = 0; k < nb; ++k) system.push_back({boundBase + k, boundList[k], -1.0});
    for (int32_t k = 0; k < nep; ++k) system.push_back({elasticBase + k, pCol + elasticPList[k], -1.0});
    for (int32_t k = 0; k < nen; ++k) system.push_back({elasticBase + nep + k, nCol + elasticNList[k], -1.0});
    // The Hessian covers just the first n unknowns, so G_de is the sole diagonal term of the
    // elastic steps.
    for (int32_t i = 0; i < np; ++i) system.push_back({i, i, G_de});
    for (int32_t q = 0; q < nd; ++q) system.push_back({np + q, np + q, 0.0});

    for (int32_t i = 0; i < n; ++i) systemRhs[i] = -p.arr.gradF[i];
    for (int32_t k = 0; k < pc + nc; ++k) systemRhs[n + k] = -cost[ncolQP + k];
    for (int32_t e = 0; e < me; ++e) systemRhs[np + e] = -rhs[e];
    for (int32_t t = 0; t < ml + mu + mlu; ++t) {
        const ColumnRecord& rec = records[n + t];
        if (rec.state != 0) systemRhs[np + me + rec.pos] = slack_row_rhs(p, t, rec.state);
    }
    for (int32_t k = 0; k < nb; ++k) systemRhs[boundBase + k] = -records[boundList[k]].value;
    for (int32_t k = 0; k < nep; ++k) systemRhs[elasticBase + k] = -records[ncolQP + elasticPList[k]].value;
    for (int32_t k = 0; k < nen; ++k)
        systemRhs[elasticBase + nep + k] = -records[ncolQP + pc + elasticNList[k]].value;
}

// Sum of absolute residuals of the system as last entered, G_de included. Repeated positions add
// up by themselves.
double SqpSubproblem::kktResidual(const std::vector<double>& z) const {
    std::vector<double> r(systemRhs.size(), 0.0);
    for (const Entry& e : system) {
        r[e.row] += e.value * z[e.col];
        // One triangle is stored, so an off-diagonal entry also acts at its mirrored place; a
        // diagonal one must count once.
        if (e.row != e.col) r[e.col] += e.value * z[e.row];
    }
    double sum = 0;
    for (size_t i = 0; i < r.size(); ++i) sum += std::fabs(r[i] - systemRhs[i]);
    return sum;
}

// Splits z by the layout of the system builders, so it needs the lists and pos values that the
// system was built with.
void SqpSubproblem::extractNewtonStep(const SqpProblem& p, const std::vector<double>& z) {
    const int32_t off = nPrimal();
    const int32_t ns = ml + mu + mlu;
    for (int32_t i = 0; i < n; ++i) dxN[i] = z[i];
    // Slack steps: an active slack stays on its bound, the others follow
    // the linearised function.
    std::vector<double> jd(static_cast<size_t>(ns), 0.0);
    for (int64_t k = 0; k < triplets.count; ++k) {
        const int32_t r = triplets.row[k], j = triplets.col[k];
        // This needs the first n entries of dxN, which is why they are copied before the loop.
        if (j < n && r >= me) jd[r - me] += triplets.value[k] * dxN[j];
    }
    for (int32_t t = 0; t < ns; ++t) {
        const ColumnRecord& rec = records[n + t];
        // For an inactive slack the new value is c + J d. With c = 5, J d = -1 and s = 3 the step
        // is 1.
        dxN[n + t] = rec.state != 0 ? rec.value : p.arr.c[me + t] + jd[t] - p.arr.s[t];
    }
    if (normalMode == 0)
        for (int32_t k = 0; k < pCount() + nCount(); ++k) dxN[ncolQP + k] = z[n + k];

    for (int32_t e = 0; e < me; ++e) rowMult[e] = z[off + e];
    for (int32_t t = 0; t < ns; ++t) {
        const ColumnRecord& rec = records[n + t];
        rowMult[me + t] = rec.state != 0 ? z[off + me + rec.pos] : 0.0;
    }
    std::fill(colMult.begin(), colMult.end(), 0.0);
    const int32_t boundBase = off + me + activeSlackRows;
    const int32_t nb = static_cast<int32_t>(boundList.size());
    for (int32_t k = 0; k < nb; ++k) colMult[boundList[k]] = z[boundBase + k];
    // A slack enters its row with coefficient one, so its bound multiplier equals the row
    // multiplier, zero when inactive.
    for (int32_t t = 0; t < ns; ++t) colMult[n + t] = rowMult[me + t];
    if (normalMode == 0) {
        const int32_t elasticBase = boundBase + nb;
        const int32_t nep = static_cast<int32_t>(elasticPList.size());
        for (int32_t k = 0; k < nep; ++k) colMult[ncolQP + elasticPList[k]] = z[elasticBase + k];
        for (size_t k = 0; k < elasticNList.size(); ++k)
            colMult[ncolQP + pCount() + elasticNList[k]] = z[elasticBase + nep + static_cast<int32_t>(k)];
    }
}

void SqpSubproblem::raiseRegularization(const int32_t* level) {
    // From zero the values run 1e-10, 2e-10, 4e-10; doubling alone would never leave zero.
    G_de = G_de <= 1e-20 ? 1e-10 : 2 * G_de;
    sqp_trace(level, "G_de Updated. val = %1.5e\n", G_de);
}

// Callers have to look at newtonExhausted as well as the return value: running out of attempts
// returns 0 but sets the flag.
int SqpSubproblem::newtonStep(SqpProblem& p) {
    const int32_t* level = p.outputLevel;
    // New stamps mark the point and the multipliers as changed before the Hessian is evaluated.
    ++p.evalStamp;
    ++p.hessStamp;
    newtonExhausted = 0;
    if (p.evaluateLagrangianHessian() != 0) {
        // Leaves before the active set is collected, so records, dxN and the multipliers still
        // hold their earlier contents.
        newtonExhausted = 1;
        return 1;
    }
    collectActiveSet();
    activeConstraintEntries();
    if (normalMode != 0)
        normalSystem(p);
    else
        elasticSystem(p);
    const int32_t np = nPrimal();
    const int32_t nd = static_cast<int32_t>(systemRhs.size()) - np;

    // The structure once, without repeated positions.
    std::unordered_set<int64_t> seen;
    seen.reserve(system.size() * 2);
    std::vector<Entry> pattern;
    pattern.reserve(system.size());
    const int64_t width = np + nd;
    // The column is below width, so row * width + col is unique: with width 10, entry (3, 2) gives
    // 32. Values are still entered from the full list, repeats included.
    for (const Entry& e : system)
        if (seen.insert(static_cast<int64_t>(e.row) * width + e.col).second) pattern.push_back(e);
    std::unique_ptr<SqpKktSystem> kkt = makeKkt(np, nd, static_cast<int64_t>(pattern.size()));
    kkt->beginStructure();
    for (const Entry& e : pattern) kkt->addStructure(e.row, e.col);
    kkt->endStructure();

    const auto enterValues = [&] {
        kkt->beginValues();
        for (const Entry& e : system) kkt->addValue(e.row, e.col, e.value);
        for (int32_t i = 0; i < width; ++i) kkt->setRhs(i, systemRhs[i]);
    };
    // The G_de entries stand just before the multiplier diagonal.
    const size_t gdeFirst = system.size() - static_cast<size_t>(nd) - static_cast<size_t>(np);
    const auto refreshRegularization = [&] {
        // Changes the values in place; the positions stay, so the structure entered above serves
        // every attempt.
        for (int32_t i = 0; i < np; ++i) system[gdeFirst + i].value = G_de;
    };
    enterValues();
    int code = kkt->solve();
    sqp_trace(level, "ir = %d\n", code);
    int attempts = 1;
    while (asks_again(code) && attempts < kMaxAttempts) {
        if (code == 20 || code == 99) {
            raiseRegularization(level);
            refreshRegularization();
        }
        enterValues();
        code = kkt->solve();
        sqp_trace(level, "ir = %d\n", code);
        ++attempts;
    }
    // Code 0 is success; a code that still asks again means the attempts ran out; anything else is
    // a failure and returns 1.
    const bool failed = code != 0 && !asks_again(code);
    std::vector<double> z(static_cast<size_t>(width), 0.0);
    for (int32_t i = 0; i < width; ++i) z[i] = kkt->solution(i);
    if (normalMode != 0 && sqp_tracing(level)) sqp_trace(level, "sle_res = %1.5e\n", kktResidual(z));
    extractNewtonStep(p, z);
    kkt->release();
    // A solve that never settled gives no usable step either.
    if (failed || code != 0) newtonExhausted = 1;
    return failed ? 1 : 0;
}

// The Newton multipliers are taken together or not at all: one that misses its sign test sends the
// whole set to takeMultipliers. Equality multipliers may have either sign and are not tested.
void SqpSubproblem::takeNewtonMultipliers(SqpProblem& p) const {
    bool fit = newtonUnusable == 0;
    for (int32_t t : lowerSlackList) fit = fit && rowMult[me + t] >= 1e-12;
    for (int32_t t : upperSlackList) fit = fit && rowMult[me + t] <= 1e-12;
    // With state as the sign, one test serves both sides: at a lower bound (-1) the multiplier may
    // go down to -1e-12, at an upper bound (1) up to 1e-12.
    for (int32_t t : bothSlackList) fit = fit && records[n + t].state * rowMult[me + t] <= 1e-12;
    for (int32_t j : boundList) fit = fit && records[j].state * colMult[j] <= 1e-12;
    if (fit) {
        for (int32_t k = 0; k < m; ++k) p.setLambda(k, rowMult[k]);
        for (int32_t i = 0; i < n; ++i) p.setVariableMultiplier(i, colMult[i]);
        for (int32_t t = 0; t < ml + mu + mlu; ++t) p.setSlackMultiplier(t, colMult[n + t]);
    } else {
        takeMultipliers(p);
    }
    // The multipliers have changed in both branches, so Hessian data under the old stamp no longer
    // match.
    ++p.hessStamp;
}

// Adds the elastic part of solution, not of dxN. The normal form has no elastic columns and leaves
// both arrays alone.
void SqpSubproblem::moveElasticVariables(SqpProblem& p) const {
    if (normalMode != 0) return;
    for (int32_t k = 0; k < pCount(); ++k) p.elasticP[k] += solution[ncolQP + k];
    for (int32_t k = 0; k < nCount(); ++k) p.elasticN[k] += solution[ncolQP + pCount() + k];
}
