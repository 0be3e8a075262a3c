#include "wcsp/wcsp_nonlinear.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "model/system.h"
#include "runtime/msg.h"
#include "wcsp/wcsp_driver.h"
#include "wcsp/wcsp_mmwrapper.h"
#include "wcsp/wcsp_tables.h"
#include "wcsp/wcsp_translate.h"
#include <iterator>

int64_t wcsp_nonlinear_notch(int boundType, double lower, double upper, double f) {
    switch (boundType) {
    case 0: return wcsp_amount(std::fabs(f - lower));
    case 1:
    case 4: return std::max<int64_t>(wcsp_amount(f - upper), 0);
    case 2:
    case 5: return std::max<int64_t>(wcsp_amount(lower - f), 0);
    case 3:
        if (f > upper) return wcsp_amount(f - upper);
        if (lower > f) return wcsp_amount(lower - f);
        return 0;
    default: return 0;
    }
}

namespace {

bool graph_son_type(int t) { return t == SON_NODE || t == SON_VAR; }

// Switches the evaluators' guarded mode (a quotient by 0 is 0) on for a scope.
struct WcspModeOn {
    int saved;
    WcspModeOn() : saved(wcsp_mode) { wcsp_mode = 1; }
    ~WcspModeOn() { wcsp_mode = saved; }
};

}  // namespace

WcspSimpleFuncNonLinear::WcspSimpleFuncNonLinear(Wcsp* h, int w, double wa, double wb, int t)
    : WcspSimpleFunc(h, w, wa, wb, t) {}

WcspSimpleFuncNonLinear::~WcspSimpleFuncNonLinear() {
    for (MMWrapper* w : wrappers_) delete w;
}

void WcspSimpleFuncNonLinear::buildWrappers(int nLeaf) {
    for (MMWrapper* w : wrappers_) delete w;
    wrappers_.clear();
    wrapperOf_.assign(local_.size(), -1);
    const int nVar = ad_->nVar;
    // Leaves that only take 0 and 1.
    std::vector<char> binaryLeaf(static_cast<size_t>(nLeaf), 1);
    for (size_t s = 0; s < slotLeaf_.size(); ++s) {
        const int leaf = slotLeaf_[s];
        if (leaf >= 0 && slotValue_[s] != 0.0 && slotValue_[s] != 1.0)
            binaryLeaf[static_cast<size_t>(localOf_[static_cast<size_t>(leaf)])] = 0;
    }
    std::vector<int> vnum(local_.begin(), local_.begin() + nLeaf);
    for (size_t i = static_cast<size_t>(nLeaf); i < local_.size(); ++i) {
        const int u = local_[i];
        EF* ef = ad_->rec.ef[u - nVar];
        if (!wcsp_is_mm_operator(ef)) continue;
        int ok = 0;
        MMWrapper* w = new MMWrapper(ef, ad_->rec.nSons[u], ad_, u, &ok);
        if (ok) {
            for (int g : w->usedVariables()) {
                const int l = localOf_[static_cast<size_t>(g)];
                if (l < 0 || l >= nLeaf || !binaryLeaf[static_cast<size_t>(l)]) ok = 0;
            }
        }
        if (!ok) {
            // Evaluated as an ordinary node.
            delete w;
            continue;
        }
        w->setup(nLeaf, vnum.data(), ad_);
        w->setOrder(static_cast<int>(i));
        wrapperOf_[i] = static_cast<int>(wrappers_.size());
        wrappers_.push_back(w);
    }
}

void WcspSimpleFuncNonLinear::evalNode(int u) {
    const int nVar = ad_->nVar;
    ad_current_node = u;
    double* x = ad_->getX();
    x[u] = ad_->rec.ef[u - nVar]->ADeval(ad_->rec.nSons[u], ad_->rec.sonPos[u], ad_->rec.sonIndex[u],
                                         ad_->rec.sonCoef[u], x, ad_->argWork.data);
    ad_current_node = -1;
}

void WcspSimpleFuncNonLinear::buildNonlinearData() {
    WcspBuild* b = wcsp_build();
    System* m = current_system();
    if (!b || !m || !m->ad || functionIndex < 0 || functionIndex >= b->m) {
        MsgStream << "Impossible\n";
        fatal_exit();
    }
    ad_ = m->ad;
    const int nVar = ad_->nVar, total = ad_->nVar + ad_->nExpr;
    root_ = ad_->rootIndex(b->constraintFunction[static_cast<size_t>(functionIndex)]);

    // 1. The function's nodes and leaves, ascending (a topological order).
    localOf_.assign(static_cast<size_t>(total), -1);
    std::vector<int> stack{root_};
    localOf_[static_cast<size_t>(root_)] = 0;
    local_.clear();
    while (!stack.empty()) {
        const int u = stack.back();
        stack.pop_back();
        local_.push_back(u);
        if (u < nVar) continue;
        const int* idx = ad_->rec.sonIndex[u];
        const int* typ = ad_->rec.sonType[u - nVar];
        for (int k = 0; k < ad_->rec.nSons[u]; ++k) {
            const int s = idx[k];
            if (!graph_son_type(typ[k]) || s < 0 || s >= total || localOf_[static_cast<size_t>(s)] >= 0) continue;
            localOf_[static_cast<size_t>(s)] = 0;
            stack.push_back(s);
        }
    }
    std::sort(local_.begin(), local_.end());
    const int nLocal = static_cast<int>(local_.size());
    for (int i = 0; i < nLocal; ++i) localOf_[static_cast<size_t>(local_[static_cast<size_t>(i)])] = i;
    saved_.assign(static_cast<size_t>(nLocal), 0.0);

    // 2. Dependents of every leaf: the nodes that read it directly or not.
    leafDepIndex_.assign(static_cast<size_t>(nVar), -1);
    depStart_.assign(1, 0);
    depNode_.clear();
    std::vector<int> stamp(static_cast<size_t>(nLocal), -1);
    int nLeaf = 0;
    for (int i = 0; i < nLocal && local_[static_cast<size_t>(i)] < nVar; ++i) {
        const int leaf = local_[static_cast<size_t>(i)];
        leafDepIndex_[static_cast<size_t>(leaf)] = nLeaf;
        stamp[static_cast<size_t>(i)] = nLeaf;
        for (int j = i + 1; j < nLocal; ++j) {
            const int u = local_[static_cast<size_t>(j)];
            if (u < nVar) continue;
            const int* idx = ad_->rec.sonIndex[u];
            const int* typ = ad_->rec.sonType[u - nVar];
            for (int k = 0; k < ad_->rec.nSons[u]; ++k) {
                if (!graph_son_type(typ[k]) || idx[k] < 0 || idx[k] >= total) continue;
                const int l = localOf_[static_cast<size_t>(idx[k])];
                if (l >= 0 && stamp[static_cast<size_t>(l)] == nLeaf) {
                    stamp[static_cast<size_t>(j)] = nLeaf;
                    depNode_.push_back(j);
                    break;
                }
            }
        }
        depStart_.push_back(static_cast<int>(depNode_.size()));
        ++nLeaf;
    }

    // 3. Value variables and their slots.
    std::sort(variables.begin(), variables.end());
    const size_t nVV = variables.size();
    slotStart_.assign(1, 0);
    slotLeaf_.clear();
    slotValue_.clear();
    isGroup_.assign(nVV, 0);
    relevant_.assign(nVV, 0);
    auto leafOf = [&](int x) {
        const int pos = b->adPositionOf[static_cast<size_t>(x)];
        return pos >= 0 && pos < nVar && localOf_[static_cast<size_t>(pos)] >= 0 ? pos : -1;
    };
    for (size_t k = 0; k < nVV; ++k) {
        const int w = variables[k];
        const int count = b->domainMax[static_cast<size_t>(w)] + 1;
        if (w < b->d) {
            const int x = b->modelVariableOf[static_cast<size_t>(w)];
            const std::vector<double>& map = b->valueMap[static_cast<size_t>(x)];
            const int leaf = leafOf(x);
            for (int r = 0; r < count; ++r) {
                slotLeaf_.push_back(leaf);
                slotValue_.push_back(map.empty() ? static_cast<double>(r) : map[static_cast<size_t>(r)]);
            }
            if (leaf >= 0) relevant_[k] = 1;
        } else {
            isGroup_[k] = 1;
            const int g = w - b->d;
            const int start = b->groupMemberStart[static_cast<size_t>(g)];
            for (int r = 0; r < count; ++r) {
                const int leaf = leafOf(b->groupMembers[static_cast<size_t>(start + r)]);
                slotLeaf_.push_back(leaf);
                slotValue_.push_back(1.0);
                if (leaf >= 0) relevant_[k] = 1;
            }
        }
        slotStart_.push_back(static_cast<int>(slotLeaf_.size()));
    }
    buildWrappers(nLeaf);
    lin_.assign(slotLeaf_.size(), 0.0);
    indicator_.assign(slotLeaf_.size(), 0);
    addLinearPart();
    addPairPart();
    linBase_ = lin_;
    for (size_t k = 0; k < nVV; ++k)
        for (int s = slotStart_[k]; s < slotStart_[k + 1]; ++s)
            if (lin_[static_cast<size_t>(s)] != 0.0 ||
                (!pairStart_.empty() && pairStart_[static_cast<size_t>(s) + 1] > pairStart_[static_cast<size_t>(s)]))
                relevant_[k] = 1;
}

void WcspSimpleFuncNonLinear::addLinearPart() {
    WcspBuild* b = wcsp_build();
    const int c = functionIndex;
    for (int p = b->slotCoefStart[static_cast<size_t>(c)]; p < b->slotCoefStart[static_cast<size_t>(c) + 1]; ++p) {
        const int slot = b->slotCoefSlot[static_cast<size_t>(p)];
        bool placed = false;
        for (size_t k = 0; k < variables.size() && !placed; ++k) {
            const int w = variables[k];
            const int base = b->valueBase[static_cast<size_t>(w)];
            if (slot >= base && slot <= base + b->domainMax[static_cast<size_t>(w)]) {
                lin_[static_cast<size_t>(slotStart_[k] + slot - base)] += b->slotCoefValue[static_cast<size_t>(p)];
                placed = true;
            }
        }
        if (!placed) {
            MsgStream << "Impossible, jploc = " << slot << "\n";
            fatal_exit();
        }
    }
}

void WcspSimpleFuncNonLinear::addPairPart() {
    WcspBuild* b = wcsp_build();
    pairStart_.clear();
    pairPartner_.clear();
    pairCoef_.clear();
    const int qf = b->quadraticFunctionOf.empty() ? -1 : b->quadraticFunctionOf[static_cast<size_t>(functionIndex)];
    if (qf < 0) return;
    // Global value slot -> local slot.
    std::vector<int> localSlot(static_cast<size_t>(b->s > 0 ? b->s : 1), -1);
    for (size_t k = 0; k < variables.size(); ++k) {
        const int base = b->valueBase[static_cast<size_t>(variables[k])];
        for (int s = slotStart_[k]; s < slotStart_[k + 1]; ++s)
            if (base + s - slotStart_[k] < b->s) localSlot[static_cast<size_t>(base + s - slotStart_[k])] = s;
    }
    // (value, local slot) pairs of a model variable.
    auto values = [&](int x, std::vector<std::pair<double, int>>& out) {
        out.clear();
        const int w = b->wcspVariableOf[static_cast<size_t>(x)];
        if (b->memberSlot[static_cast<size_t>(x)] >= 0) {
            out.emplace_back(1.0, localSlot[static_cast<size_t>(b->memberSlot[static_cast<size_t>(x)])]);
            return;
        }
        const std::vector<double>& map = b->valueMap[static_cast<size_t>(x)];
        for (int t = 0; t <= b->domainMax[static_cast<size_t>(w)]; ++t)
            out.emplace_back(map.empty() ? t : map[static_cast<size_t>(t)],
                             localSlot[static_cast<size_t>(b->valueBase[static_cast<size_t>(w)] + t)]);
    };
    std::vector<int> rows, cols;
    std::vector<double> vals;
    std::vector<std::pair<double, int>> vi, vj;
    for (size_t e = 0; e < b->quadFunc.size(); ++e) {
        if (b->quadFunc[e] != qf) continue;
        const int i = b->quadVar1[e], j = b->quadVar2[e];
        const double h = b->quadCoef[e];
        values(i, vi);
        if (i == j) {
            for (const auto& d : vi)
                if (d.second >= 0) lin_[static_cast<size_t>(d.second)] += d.first * d.first * h * 0.5;
            continue;
        }
        if (b->wcspVariableOf[static_cast<size_t>(i)] == b->wcspVariableOf[static_cast<size_t>(j)]) continue;
        values(j, vj);
        for (const auto& d : vi)
            for (const auto& q : vj) {
                if (d.second < 0 || q.second < 0) continue;
                const double c = d.first * q.first * h * 0.5;
                rows.push_back(d.second);
                cols.push_back(q.second);
                vals.push_back(c);
                rows.push_back(q.second);
                cols.push_back(d.second);
                vals.push_back(c);
            }
    }
    int count = 0;
    pack_triplets_alloc(0, static_cast<int>(lin_.size()), static_cast<int>(rows.size()), rows.data(), cols.data(),
                        vals.data(), &count, pairStart_, pairPartner_, &pairCoef_);
}

void WcspSimpleFuncNonLinear::preprocess() {
    buildNonlinearData();
    for (size_t k = 0; k < variables.size(); ++k) {
        if (!relevant_[k]) continue;
        for (int v = 0; v < slotStart_[k + 1] - slotStart_[k]; ++v) host->addValueToConstraint(index, variables[k], v);
    }
}

void WcspSimpleFuncNonLinear::setSolution(const int* values) {
    WcspModeOn guard;
    wcsp_load_assignment(values);
    f_ = wcsp_function_value(functionIndex);
    // The function's node values at this assignment, in tape order.
    const int nVar = ad_->nVar;
    double* x = ad_->getX();
    for (size_t i = 0; i < local_.size(); ++i) {
        const int u = local_[i];
        if (u >= nVar) evalNode(u);
        saved_[i] = x[u];
    }
    for (MMWrapper* w : wrappers_) w->loadAssignment(saved_.data());
    // First-order coefficients: the pair terms towards the slots that are on.
    std::fill(indicator_.begin(), indicator_.end(), 0);
    for (size_t k = 0; k < variables.size(); ++k)
        indicator_[static_cast<size_t>(slotStart_[k] + values[variables[k]])] = 1;
    if (!pairStart_.empty()) {
        lin_ = linBase_;
        for (size_t s = 0; s < indicator_.size(); ++s) {
            if (!indicator_[s]) continue;
            for (int p = pairStart_[s]; p < pairStart_[s + 1]; ++p)
                lin_[static_cast<size_t>(pairPartner_[static_cast<size_t>(p)])] += 2.0 * pairCoef_[static_cast<size_t>(p)];
        }
    }
}

double WcspSimpleFuncNonLinear::propagate(const int* leaves, const double* xs, int nLeaves) {
    double* x = ad_->getX();
    // The ascending union of the leaves' dependents.
    mergeA_.clear();
    for (int l = 0; l < nLeaves; ++l) {
        const int d = leafDepIndex_[static_cast<size_t>(leaves[l])];
        mergeB_.clear();
        std::merge(mergeA_.begin(), mergeA_.end(), depNode_.begin() + depStart_[static_cast<size_t>(d)],
                   depNode_.begin() + depStart_[static_cast<size_t>(d) + 1], std::back_inserter(mergeB_));
        mergeB_.erase(std::unique(mergeB_.begin(), mergeB_.end()), mergeB_.end());
        mergeA_.swap(mergeB_);
        x[leaves[l]] = xs[l];
    }
    flipped_.clear();
    for (int i : mergeA_) {
        const int u = local_[static_cast<size_t>(i)];
        const int wi = wrapperOf_[static_cast<size_t>(i)];
        if (wi < 0) {
            evalNode(u);
            continue;
        }
        MMWrapper* w = wrappers_[static_cast<size_t>(wi)];
        double dw = 0.0;
        for (int l = 0; l < nLeaves; ++l) {
            const int iv = w->getIntVnum(localOf_[static_cast<size_t>(leaves[l])]);
            if (iv < 0 || w->xloc[static_cast<size_t>(iv)] == (xs[l] != 0.0 ? 1 : 0)) continue;
            w->curVar = iv;
            dw += w->stepDelta(1);
            flipped_.emplace_back(w, iv);
        }
        x[u] = saved_[static_cast<size_t>(i)] + dw;
    }
    const double d = x[root_] - saved_.back();
    for (auto it = flipped_.rbegin(); it != flipped_.rend(); ++it) {
        it->first->curVar = it->second;
        it->first->saveState(-1);
        it->first->savedVal = 1 - it->first->xloc[static_cast<size_t>(it->second)];
        it->first->restoreState();
    }
    for (int i : mergeA_) x[local_[static_cast<size_t>(i)]] = saved_[static_cast<size_t>(i)];
    for (int l = 0; l < nLeaves; ++l) x[leaves[l]] = saved_[static_cast<size_t>(localOf_[static_cast<size_t>(leaves[l])])];
    return d;
}

double WcspSimpleFuncNonLinear::moveDelta(int k, int v) {
    const size_t kk = static_cast<size_t>(k);
    if (!relevant_[kk]) return 0.0;
    const int base = slotStart_[kk];
    int c = 0;
    while (base + c < slotStart_[kk + 1] && !indicator_[static_cast<size_t>(base + c)]) ++c;
    if (c == v) return 0.0;
    const size_t sc = static_cast<size_t>(base + c), sv = static_cast<size_t>(base + v);
    double d = lin_[sv] - lin_[sc];
    int leaves[2];
    double xs[2];
    int n = 0;
    if (!isGroup_[kk]) {
        if (slotLeaf_[sv] >= 0) {
            leaves[n] = slotLeaf_[sv];
            xs[n++] = slotValue_[sv];
        }
    } else {
        if (slotLeaf_[sc] >= 0) {
            leaves[n] = slotLeaf_[sc];
            xs[n++] = 0.0;
        }
        if (slotLeaf_[sv] >= 0) {
            leaves[n] = slotLeaf_[sv];
            xs[n++] = 1.0;
        }
    }
    if (n > 0) {
        WcspModeOn guard;
        d += propagate(leaves, xs, n);
    }
    return d;
}

int64_t WcspSimpleFuncNonLinear::evaluate(const WcspSolution& s) {
    setSolution(s.values.data());
    const int64_t notch0 = notch(f_);
    for (size_t k = 0; k < variables.size(); ++k) {
        if (!relevant_[k]) continue;
        const int var = variables[k];
        const int c = s.values[static_cast<size_t>(var)];
        const int n = std::min(slotStart_[k + 1] - slotStart_[k], host->domainSize(var));
        for (int v = 0; v < n; ++v) {
            if (v == c) continue;
            const int64_t change = wcsp_saturating_sub(notch(f_ + moveDelta(static_cast<int>(k), v)), notch0);
            if (change != 0) host->addCoefficient(index, var, v, change);
        }
    }
    return notch0;
}

int64_t WcspSimpleFuncNonLinear::violation(const WcspSolution& s, int& value, int& bound, int& side) {
    setSolution(s.values.data());
    const double t = std::trunc(f_);
    value = t >= static_cast<double>(INT_MAX) ? INT_MAX : t <= static_cast<double>(INT_MIN) ? INT_MIN : static_cast<int>(t);
    boundSide(value, bound, side);
    return notch(f_);
}

namespace {
WcspSimpleFunc* make_nonlinear(Wcsp* host, int weight, double a, double b, int type) {
    return new WcspSimpleFuncNonLinear(host, weight, a, b, type);
}
}  // namespace

void wcsp_register_nonlinear() {
    wcsp_nonlinear_factory() = make_nonlinear;
    wcsp_register_mm_wrapper();
}
