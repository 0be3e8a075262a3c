/*
 * Lets a symbolically evaluated expression be reused for many tuples by refilling only its leaves.
 * Leaf records gather in one process-wide table; the node constructor takes a slice of it, groups
 * the leaves by equal index maps and builds a mold in that order. An evaluation applies each
 * group's map, evaluates the group's arcs, restores the formal elements and hands the arguments to
 * the mold. The records must be in the table when a node is built, but the node keeps the pointers
 * it needs, so the table may be cleared afterwards. A separate process-wide memo keeps finished
 * symbolic results.
 */
#include "expr/expr_super_node.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "expr/pg_mold.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"
#include "graph/named_elem_seams.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ElemNameMap)
TALVIK_POOLED_TRACKED_IMPL(ExprSuperNode)

// ------------------------------------------------------------------ element-name maps

ElemNameMap::ElemNameMap(const ElemNameMap& other) {
    // The copy shares arcs and nodes by pointer. Saved values are not copied, so a copy taken
    // between apply and restore cannot undo that apply.
    for (int i = 0; i < other.nStep; ++i) addStep(other.from[i], other.to[i]);
}

// The save arrays grow here together with the steps, so apply can fill them by step number without
// checking their size.
void ElemNameMap::addStep(ElemArc* arc, ElemNameNode* node) {
    if (arc->target == static_cast<ElemNode*>(node)) return;
    from.grow(nStep + 1);
    to.grow(nStep + 1);
    saved.grow(nStep + 1);
    savedSet.grow(nStep + 1);
    savedPos.grow(nStep + 1);
    from[nStep] = arc;
    to[nStep] = node;
    ++nStep;
}

bool ElemNameMap::addIndexMapping(ElemArc* actual, IndexArea* formalArea) {
    if (!actual || !formalArea || !formalArea->member) return false;
    int nf = 0;
    Block<ElemArc*> formalParts;
    formalArea->member->appendTo(nf, formalParts);
    // Each component of the formal member must be a plain index name, because a step can only give
    // its value to a name node.
    for (int i = 0; i < nf; ++i)
        if (!formalParts[i]->asElemNameNode()) return false;
    ElemRefList formal;
    formalArea->collectElemNameNodes(formal);
    const int k = formal.count;
    int m = 0;
    Block<ElemArc*> parts;
    actual->appendTo(m, parts);
    const int before = nStep;
    // A single formal element takes the actual arc whole, even one with several parts. Otherwise
    // parts and formals pair by position: actual (a, b) against formal (i, j) gives a to i and b
    // to j, while two parts against three formals fail.
    if (k == 1) {
        addStep(actual, formal.nodes[0]->asElemNameNode());
    } else if (m == k) {
        // All dimensions are compared before the first step is added, so a mismatch leaves the map
        // as it was.
        for (int c = 0; c < k; ++c)
            if (formal.nodes[c]->getDim() != parts[c]->getDim()) return false;
        for (int c = 0; c < k; ++c) addStep(parts[c], formal.nodes[c]->asElemNameNode());
    } else {
        return false;
    }
    // Also false when addStep skipped each pair as an identity, since there is then nothing to
    // substitute.
    return nStep > before;
}

bool ElemNameMap::equals(const ElemNameMap* a, const ElemNameMap* b) {
    if (!a || !b || a->nStep != b->nStep) return false;
    // Steps are compared position by position, so the same steps in another order count as
    // different.
    for (int i = 0; i < a->nStep; ++i)
        if (a->to[i] != b->to[i] || !a->from[i]->equals(*b->from[i])) return false;
    return true;
}

// Needs a restore before the same map is applied again: a second apply would overwrite the saved
// values with the substituted ones.
void ElemNameMap::apply() {
    for (int i = 0; i < nStep; ++i) {
        saved[i] = to[i]->getElemValue();
        savedSet[i] = to[i]->getValueSet();
        savedPos[i] = to[i]->getValuePosition();
        ElemNode* source = from[i]->target;
        named_elem_set_current_value(to[i], source->getElemValue(), source->getValueSet(),
                                     source->getValuePosition());
    }
}

// Valid only after apply, which fills the save arrays.
void ElemNameMap::restore() {
    for (int i = 0; i < nStep; ++i) named_elem_set_current_value(to[i], saved[i], savedSet[i], savedPos[i]);
}

void ElemNameMap::print() const {
    MsgStream << "ElemNameMap(nStep = " << nStep << "){\n";
    for (int i = 0; i < nStep; ++i) {
        MsgStream << "step#" << i << " " << "from:";
        from[i]->print(0);
        MsgStream << " " << "to:";
        to[i]->print(1, -1);
        MsgStream << "\n";
    }
    MsgStream << "}\n";
}

// ------------------------------------------------------------------ super-leaf table

namespace {
struct LeafTable {
    int n = 0;
    Block<ExprArc*> arc;
    Block<ElemNameMap*> map;
    Block<PGExprName*> leaf;
};
LeafTable g_leaves;
}  // namespace

int super_leaf_count() { return g_leaves.n; }
// Only the count is reset. The map copies are not deleted, because nodes built from the records
// still point to them in groupMap.
void clear_super_leaves() { g_leaves.n = 0; }

void record_super_leaf(ExprArc* arc, ElemNameMap* map, PGExprName* leaf) {
    LeafTable& t = g_leaves;
    t.arc.grow(t.n + 1);
    t.map.grow(t.n + 1);
    t.leaf.grow(t.n + 1);
    t.arc[t.n] = arc;
    // The copy keeps the record unaffected by later changes to the caller's map. An empty map is
    // stored as null, so that its leaf joins the group of leaves without a map.
    t.map[t.n] = map && map->nStep > 0 ? new ElemNameMap(*map) : nullptr;
    t.leaf[t.n] = leaf;
    ++t.n;
}

ExprArc* super_leaf_arc(int i) { return g_leaves.arc[i]; }
ElemNameMap* super_leaf_map(int i) { return g_leaves.map[i]; }
PGExprName* super_leaf_name(int i) { return g_leaves.leaf[i]; }

// A last beyond the table is cut to the record count; first must not be negative.
void en_super_all(int first, int last) {
    for (int i = first; i < last && i < g_leaves.n; ++i) g_leaves.arc[i]->target->enSuper();
}

// ------------------------------------------------------------------ symbolic memo

namespace {
struct MemoEntry {
    PGExpr* result;
    IndexArea* area;
};
struct MemoKey {
    const void* node;
    int cn;
    bool operator==(const MemoKey& o) const { return node == o.node && cn == o.cn; }
};
struct MemoHash {
    std::size_t operator()(const MemoKey& k) const {
        return std::hash<const void*>()(k.node) ^ (std::hash<int>()(k.cn) * 0x9e3779b97f4a7c15ULL);
    }
};
std::unordered_map<MemoKey, std::vector<MemoEntry>, MemoHash>& memo() {
    static std::unordered_map<MemoKey, std::vector<MemoEntry>, MemoHash> m;
    return m;
}
}  // namespace

PGExpr* findSymbolicEval(const void* key1, int key2, IndexArea* area) {
    auto it = memo().find(MemoKey{key1, key2});
    if (it == memo().end()) return nullptr;
    // A null area matches only an entry stored with null; otherwise isSame decides. The earliest
    // match wins, since addSymbolicEval appends without looking for duplicates.
    for (const MemoEntry& e : it->second) {
        if (area ? (e.area && area->isSame(e.area)) : !e.area) return e.result;
    }
    return nullptr;
}

void addSymbolicEval(const void* key1, int key2, PGExpr* result, IndexArea* area) {
    memo()[MemoKey{key1, key2}].push_back(MemoEntry{result, area});
}

// The entries hold plain pointers, so dropping them deletes neither results nor areas.
void clearSymbolicEvals() { memo().clear(); }

// ------------------------------------------------------------------ super expression node

ExprSuperNode::ExprSuperNode(PGExpr* pattern, int first, int last) {
    nArc = last - first;
    const int n = nArc > 0 ? nArc : 1;
    arcs.resize(n);
    leafKind.resize(n);
    groupMap.resize(n);
    // The extra slot holds the end of the last group, even when each leaf has a group of its own.
    groupStart.resize(n + 1);
    Block<int> groupOf(n);
    for (int r = 0; r < nArc; ++r) groupOf[r] = -1;
    for (int r = 0; r < nArc; ++r) {
        if (groupOf[r] >= 0) continue;
        ElemNameMap* m = g_leaves.map[first + r];
        groupMap[nGroup] = m;
        // The first ungrouped record opens a group and claims the later ones with an equal map, or
        // those without a map if it has none. Records with maps A, none, A get groups 0, 1, 0.
        for (int s = r; s < nArc; ++s) {
            if (groupOf[s] >= 0) continue;
            ElemNameMap* other = g_leaves.map[first + s];
            if ((!m && !other) || ElemNameMap::equals(m, other)) groupOf[s] = nGroup;
        }
        ++nGroup;
    }
    Block<PGExprName*> leaves(n);
    int lp = 0;
    // Lays the leaves out group by group, keeping record order inside a group. With groups 0, 1, 0
    // the records land in the order 0, 2, 1 and groupStart becomes 0, 2, 3.
    for (int g = 0; g < nGroup; ++g) {
        groupStart[g] = lp;
        for (int r = 0; r < nArc; ++r) {
            if (groupOf[r] != g) continue;
            arcs[lp] = g_leaves.arc[first + r];
            leaves[lp] = g_leaves.leaf[first + r];
            ++lp;
        }
    }
    groupStart[nGroup] = lp;
    if (lp != nArc) {
        MsgStream << "ExprSuperNode::Impossible. lp = " << lp << " nArc = " << nArc << "\n";
        fatal_exit();
    }
    // leafKind follows the grouped order in which the mold receives its leaf names, so args[j] in
    // evalLeaves belongs to leaf j.
    for (int j = 0; j < nArc; ++j) leafKind[j] = arcs[j]->target->isConstExprNode() ? 1 : 0;
    mold = new PGExprMold(pattern, nArc, leaves.data, leafKind.data);
}

// The mold stays with its pool: the program-graph pools go as a whole at
// teardown, before the node pools.
ExprSuperNode::~ExprSuperNode() = default;

void ExprSuperNode::evalLeaves(int mode, Block<Arg*>& args) {
    args.grow(nArc > 0 ? nArc : 1);
    const IndexAreaSeams& seams = index_area_seams();
    // Both seams are optional and are used only in mode 1, as a pair around all the groups.
    if (mode == 1 && seams.open_expr_eval_thread) seams.open_expr_eval_thread();
    for (int g = 0; g < nGroup; ++g) {
        ElemNameMap* m = groupMap[g];
        // One apply serves the whole group. It is undone before the next group, whose arcs must
        // see the original values of the formal elements.
        if (m) m->apply();
        for (int j = groupStart[g]; j < groupStart[g + 1]; ++j)
            args[j] = leafKind[j] ? arcs[j]->evalAsArg() : new PGExprArg(arcs[j]->eval(0), 1.0);
        if (m) m->restore();
    }
    if (mode == 1 && seams.close_expr_eval_thread) seams.close_expr_eval_thread();
}

// Subscript, cn and area are ignored: the result follows the elements' current values, so the
// tuple must be set before the call.
PGExpr* ExprSuperNode::eval(ElemNode*, int, int mode, IndexArea*) {
    Block<Arg*> args;
    evalLeaves(mode, args);
    return mold->instantiate(nArc, args.data);
}

double ExprSuperNode::evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int, int) {
    return expr_graph_value(this, subscript, cn, check);
}

// The argument is ignored; each leaf's target is asked with its own arc's cn.
bool ExprSuperNode::containsAreaOperation(int) {
    for (int j = 0; j < nArc; ++j)
        if (arcs[j]->target->containsAreaOperation(arcs[j]->cn)) return true;
    return false;
}

bool ExprSuperNode::hasLinearComponents() { return mold->isLinear(); }

void ExprSuperNode::evalLinearComponents(ElemNode*, int& count, ArgBlock& terms) {
    Block<Arg*> args;
    // Mode 0 leaves the evaluation-thread seams untouched.
    evalLeaves(0, args);
    mold->enbodyLinearComponents(nArc, args.data, count, terms);
}

// A node without leaves counts as constant, while a null arc makes the node not constant.
bool ExprSuperNode::isConstant() {
    for (int j = 0; j < nArc; ++j)
        if (!arcs[j] || !arcs[j]->isFixed()) return false;
    return true;
}

void ExprSuperNode::print(int, int) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(this));
    MsgStream << "ExprSuperNode(this = " << buf << "){\n" << "mold:\n";
    mold->print(0);
    MsgStream << "nGroup = " << nGroup << "\n" << "nArc   = " << nArc << "\n";
    for (int g = 0; g < nGroup; ++g) {
        MsgStream << "Group#" << g << "{\n" << "Map:";
        if (groupMap[g])
            groupMap[g]->print();
        else
            MsgStream << "<NULL>\n";
        // Arc numbers are positions in the grouped order, not record numbers of the table.
        for (int j = groupStart[g]; j < groupStart[g + 1]; ++j) {
            MsgStream << "\t\tArc#" << j << ":";
            arcs[j]->print(0);
            MsgStream << " type:" << (leafKind[j] ? "im.Const" : "Expr") << "\n";
        }
        MsgStream << "}\n";
    }
    MsgStream << "}\n";
}

// ------------------------------------------------------------------ services

namespace {
void clear_leaf_word() {}
ElemNameMap* new_map() { return new ElemNameMap(); }
// Releasing a map does not disturb the records made from it, which hold their own copies.
void release_map(ElemNameMap* m) { delete m; }
ExprNode* new_super_node(PGExpr* g, int first, int last) { return new ExprSuperNode(g, first, last); }
}  // namespace

void bind_super_node_ops(ExprGraphOps& ops) {
    ops.leafCount = super_leaf_count;
    ops.clearLeaves = clear_super_leaves;
    ops.clearLeafWord = clear_leaf_word;
    ops.recordLeaf = record_super_leaf;
    ops.leafArc = super_leaf_arc;
    ops.leafMap = super_leaf_map;
    ops.newElemNameMap = new_map;
    ops.releaseElemNameMap = release_map;
    ops.newSuperNode = new_super_node;
    ops.enSuperAll = en_super_all;
    ops.setNoSimplify = set_mold_no_simplify;
}
