// Consistency check of the node engine's graph: user lists against the
// operands, slot lists against opSlot_, the row list against nodeRow_, and
// no live node referring to a deleted one. Returns "" when all holds.
#pragma once
#include <map>
#include <string>

#include "bb/global_engine.h"

// Picks the slot list that stores nodes of this operator code; 66 and 67 share one. Returns 0 with
// a null list for a code without storage. The unary test comes last, so the codes named above take
// precedence.
inline int familyListOf(const GlobalNodeEngine& e, int code, const SxVec<int>*& list) {
    list = nullptr;
    switch (code) {
    case 65: list = &e.s1Node_; break;
    case 4: list = &e.sumNode_; break;
    case 66:
    case 67: list = &e.bilNode_; break;
    case 7: list = &e.prdNode_; break;
    case 6: list = &e.divNode_; break;
    case 19: list = &e.powNode_; break;
    case 52: list = &e.minNode_; break;
    case 53: list = &e.maxNode_; break;
    case 59: list = &e.jn2Node_; break;
    default:
        if (isUnaryOperator(code)) list = &e.unNode_;
    }
    return list ? 1 : 0;
}

// Rebuilds the uses from the operands and compares them with the stored lists, stopping at the
// first difference.
inline std::string checkGraph(const GlobalNodeEngine& e) {
    const int n = e.nodeCount();
    std::map<std::pair<int, int>, int> expect;  // (operand, user) -> uses
    for (int u = 0; u < n; ++u) {
        if (e.opSlot_[u] < 0) continue;
        const SxVec<int>* list = nullptr;
        if (!familyListOf(e, e.opcode_[u], list)) return "slot on a node without storage";
        if (e.opSlot_[u] >= list->count || (*list)[e.opSlot_[u]] != u)
            return "opSlot_ of node " + std::to_string(u) + " not in its slot list";
        int c = 0;
        const int* ops = nullptr;
        e.getOperands(u, c, ops);
        // Negative operands name no node and are skipped. An operand used twice by one node counts
        // 2, which must match the value stored beside the user.
        for (int k = 0; k < c; ++k) {
            if (ops[k] < 0) continue;
            if (ops[k] >= n || e.opcode_[ops[k]] == -99)
                return "node " + std::to_string(u) + " refers to a deleted node";
            ++expect[{ops[k], u}];
        }
    }
    int listed = 0;
    for (int x = 0; x < n; ++x)
        for (int k = 0; k < e.users_.count[x]; ++k) {
            const int u = e.users_.colRows(x)[k];
            const auto it = expect.find({x, u});
            if (it == expect.end() || it->second != e.users_.colValues(x)[k])
                return "users of " + std::to_string(x) + " disagree at " + std::to_string(u);
            ++listed;
        }
    // Listed users were all found in expect, so a smaller total means that some use was never
    // listed.
    if (listed != static_cast<int>(expect.size())) return "a use is missing from users_";
    const SxVec<int>* lists[] = {&e.s1Node_,  &e.unNode_,  &e.sumNode_, &e.bilNode_,
                                 &e.prdNode_, &e.divNode_, &e.powNode_, &e.minNode_,
                                 &e.maxNode_, &e.jn2Node_};
    for (const SxVec<int>* l : lists) {
        // Free slots (-1) may occur inside a list, but not as its last entry.
        if (l->count > 0 && (*l)[l->count - 1] == -1) return "slot list ends free";
        for (int s = 0; s < l->count; ++s) {
            const int o = (*l)[s];
            if (o < -1 || o >= n || (o >= 0 && e.opSlot_[o] != s)) return "slot owner disagrees";
        }
    }
    // Entry 0 is left out of the comparison. The second loop goes the other way and finds a node
    // whose row points to a different node, which this one can miss.
    for (int r = 1; r < e.rowNode_.count; ++r) {
        const int m = e.rowNode_[r];
        if (m >= 0 && e.nodeRow_[m] != r) return "rowNode_ and nodeRow_ disagree";
    }
    for (int m = 0; m < n; ++m) {
        const int r = e.nodeRow_[m];
        if (r >= 1 && (r >= e.rowNode_.count || e.rowNode_[r] != m))
            return "nodeRow_ and rowNode_ disagree";
    }
    return "";
}
