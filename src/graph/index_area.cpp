/*
 * Builds, evaluates and searches index areas, each a tuple of index elements with an optional
 * condition. Evaluation is lazy: the member is split into groups whose combinations form the area,
 * and a lone group's constant area stands for the whole. The group data, the constant area and the
 * expanded set are caches that are dropped together. IndexAreaIterator turns the groups like an
 * odometer, while IndexAreaCursor walks the single constant area. Both read the caches of the area
 * they point to, so it must outlive them and must not be reset during a walk.
 */
#include "graph/index_area.h"

#include "graph/area_cond.h"
#include "graph/const_elem_node.h"
#include "graph/const_index_area.h"
#include "graph/ef_operators.h"
#include "graph/elem_entity_node.h"
#include "graph/interim_set_arc.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_area_group_data.h"
#include "graph/index_area_interning.h"
#include "graph/index_area_seams.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"
#include "runtime/run_control.h"

TALVIK_POOLED_TRACKED_IMPL(IndexArea)

namespace {

void* make_empty_index_area() { return new IndexArea(0); }
void destroy_empty_index_area(void* p) { delete static_cast<IndexArea*>(p); }
[[maybe_unused]] const int g_empty_area_bound =
    (talvik_bind_shared_constant(SharedConstant::emptyIndexArea, make_empty_index_area, destroy_empty_index_area),
     0);
[[maybe_unused]] const int g_model_seams_bound = (bind_model_seams(bind_index_area_model_seams), 0);

}  // namespace

IndexArea* empty_index_area() { return shared_constant<IndexArea>(SharedConstant::emptyIndexArea); }

// ------------------------------------------------------------------ building

IndexArea::IndexArea(int type) : areaType(type) {}

IndexArea::IndexArea() = default;

// With keep zero the arc is rebound; otherwise it stays bound as the caller left it.
IndexArea::IndexArea(ElemArc* arc, int keep) : member(arc) {
    if (!keep && member) member->rebind();
}

IndexArea::IndexArea(ElemNode* element) { addIndexElem(element); }

IndexArea::IndexArea(SetNode* set, ElemNode* index) { addIndexSet(set, index); }

// Only the type, the member and the condition are carried over, the last two as clones. The copy
// takes no caches, so it evaluates itself anew.
IndexArea::IndexArea(const IndexArea& other) : areaType(other.areaType) {
    if (other.member) member = other.member->clone();
    if (other.cond) cond = other.cond->clone();
}

// The hook is tested here so that an area can still be destroyed when no group_delete is
// registered.
IndexArea::~IndexArea() {
    if (groupData && index_area_seams().group_delete) index_area_seams().group_delete(groupData);
    groupData = nullptr;
}

// The three caches go together because they build on each other: the constant area can be a
// group's area, and the expanded set is taken from the constant area. Only the group data is
// released here; the other two pointers are just forgotten.
void IndexArea::dropCaches() {
    if (groupData) IA_SEAM(group_delete)(groupData);
    groupData = nullptr;
    equivCIA = nullptr;
    expandedSet = nullptr;
}

// Elements nest to the left: adding a, b and c gives ((a, b), c). The caches are not dropped here,
// so elements are to be added before the area is first evaluated.
void IndexArea::addIndexElem(ElemNode* element) {
    if (!element->isUpToDate(element->getlastContNum())) element->newDefinition();
    if (!member)
        member = new ElemArc(element);
    else
        member = new ElemArc(new ElemEntityNode(theOps.dprodElem, member, new ElemArc(element)));
    member->rebind();
}

void IndexArea::addIndexSet(SetNode* set, ElemNode* index) { addIndexElem(new ElemNameNode(set, index)); }

// The new condition goes in front of the present one, which is null on the first call. The caches
// were made under the old condition and no longer hold.
void IndexArea::addCond(AreaCond* condition) {
    cond = condition->andWith(cond);
    dropCaches();
}

// Adds the conditions that refer to this area's member. The scan runs from last to first and skips
// a condition that shares a free element with a later one, even if that later one was not added.
// If conditions 0 and 2 of three share an element, 2 and 1 are considered and 0 is skipped.
void IndexArea::addRelevantConds(int count, AreaCond* const* conds) {
    if (count <= 0) return;
    Block<AreaCond*> candidates(count);
    // An outdated condition is replaced by a clone, so the caller's array keeps its own objects.
    for (int i = 0; i < count; ++i) candidates[i] = conds[i]->isUpToDate() ? conds[i] : conds[i]->clone();
    for (int i = count - 1; i >= 0; --i) {
        bool shared = false;
        for (int j = i + 1; j < count && !shared; ++j) shared = candidates[i]->sharesFreeElem(candidates[j]);
        if (shared) continue;
        if (member && candidates[i]->refersToArc(member)) addCond(candidates[i]);
    }
}

// Records which of the given nodes the condition uses from outside, with their numbers, for
// makeConstIndexArea to use later.
void IndexArea::collectOuterElems(int count, ElemNode* const* nodes, const int* contNums) {
    ElemRefList free;
    if (cond) cond->collectFreeElemNameNodes(&free.count, free.nodes, free.cns);
    ElemRefList own;
    if (member) member->collectElemNameNodes(own);
    // An index of this area that is bound outside it is ambiguous.
    const IndexAreaSeams& seams = index_area_seams();
    // The report is opened once, at the first clash, and each clashing name is then added to it.
    // The run goes on; the loop below leaves such nodes out.
    int ambiguous = 0;
    for (int i = 0; i < own.count; ++i) {
        bool given = false;
        for (int k = 0; k < count && !given; ++k) given = nodes[k] == own.nodes[i];
        if (!given) continue;
        if (ambiguous++ == 0 && seams.match_report_open) seams.match_report_open(2);
        if (seams.match_report_add) {
            char name[256];
            seams.match_report_add(own.nodes[i]->ContChar(sizeof name, name));
        }
    }
    // With own index i, a condition free in i, j and k, and i and j given, only j is appended: i
    // belongs to the area and k was not given. A node recorded earlier keeps its first number
    // until reset() empties the list.
    for (int k = 0; k < count; ++k) {
        if (outerElems.contains(nodes[k])) continue;
        if (!free.contains(nodes[k]) || own.contains(nodes[k])) continue;
        outerElems.append(nodes[k], contNums[k]);
    }
}

// ------------------------------------------------------------------ materialising

IndexAreaGroupData* IndexArea::getGroupData() {
    // Made on first use and owned by the area until dropCaches() or the destructor.
    if (!groupData) groupData = IA_SEAM(group_new)(this);
    return groupData;
}

// Without an open group the first result is kept; with one, the constant area is built again at
// each call. An area without a member returns whatever constant area it already holds, which may
// be null.
ConstIndexArea* IndexArea::getEquivConstIndexArea() {
    if (member && (!equivCIA || IA_SEAM(group_has_open)(getGroupData())))
        equivCIA = member->makeConstIndexArea(cond, outerElems);
    return equivCIA;
}

ConstSetNode* IndexArea::expand() {
    if (isGlobal()) {
        MsgStream << "IndexArea::expand() Try to expand IA whose type is Global.\n";
        fatal_exit();
    }
    // The set is kept until dropCaches(); it stays null when there is no constant area to take it
    // from.
    if (!expandedSet) {
        getEquivConstIndexArea();
        if (equivCIA) expandedSet = equivCIA->getConstSet();
    }
    return expandedSet;
}

// When there is just one group, its area is the whole area, so it becomes equivCIA and searches
// and walks can use it directly. With several groups equivCIA is left as it was.
void IndexArea::prepareGroups() {
    if (!member) return;
    IndexAreaGroupData* g = getGroupData();
    IA_SEAM(group_prepare)(g);
    if (IA_SEAM(group_count)(g) == 1) equivCIA = IA_SEAM(group_area)(g, 0);
}

// Brings the member and the condition up to date, then forgets all that was derived from their
// former state.
int IndexArea::reset() {
    if (!member) return 0;
    member->update();
    if (cond) cond->update();
    // The group data goes back to its pool here as everywhere else.
    dropCaches();
    // Inclusions proved earlier rest on the old contents, so they are forgotten too.
    includedCount = 0;
    outerElems.count = 0;
    return 0;
}

// A constant area without a member counts as one group. With neither the count is 0, and an
// iterator then has no counters to turn.
int IndexArea::groupCount() {
    if (member) return IA_SEAM(group_count)(getGroupData());
    return equivCIA ? 1 : 0;
}

// ------------------------------------------------------------------ queries

bool IndexArea::isOpen() { return member && IA_SEAM(group_has_open)(getGroupData()); }

bool IndexArea::hasDependentGroup() { return member && IA_SEAM(group_has_dependent)(getGroupData()); }

int IndexArea::getIndexOpenFlag() const {
    if (isGlobal() || !member) return 0;
    return member->getOpenFlag();
}

int IndexArea::getDim() const {
    if (member) return member->getDim();
    return equivCIA ? equivCIA->getDim() : 0;
}

bool IndexArea::isUpToDate() const {
    if (!member) return true;
    if (!member->isUpToDate()) return false;
    return !cond || cond->isUpToDate();
}

// Does not evaluate anything: the result is null for an open area and also for one whose constant
// area has not been made yet.
ConstSetNode* IndexArea::getBaseSet() {
    if (isOpen() || !equivCIA) return nullptr;
    return equivCIA->getBaseSet();
}

// Conditions are compared by pointer, so two separate conditions with the same content count as
// different. An area without a member is not the same even as itself.
bool IndexArea::isSame(const IndexArea* other) const {
    if (!member || !other || !other->member) return false;
    if (other == this) return true;
    return cond == other->cond && member->equals(*other->member);
}

// Not symmetric: without a condition here, the other area's condition is ignored, since it can
// only narrow a domain that this area covers in full. includes() relies on this. With a condition
// here, both member and condition must match.
bool IndexArea::isSameDomain(const IndexArea* other) const {
    if (!member || !other || !other->member) return false;
    if (cond) return isSame(other);
    SetArc* mine = member->getDomainArc();
    SetArc* theirs = other->member->target->getDomainArc();
    if (mine && theirs) return set_arcs_equal(mine, theirs);
    return member->equals(*other->member);
}

// Returns 0 when the value is absent. An open area stops the run, because its contents are not
// fixed.
int IndexArea::search(const ElemValue& value, ConstSetNode* set, int position) {
    if (member && isOpen()) {
        if (message1(15)) MsgStream << "Impossible. IndexArea::search called for open IndexArea.\n";
        fatal_exit();
    }
    // This may set equivCIA when there is a single group, so the test that follows must come after
    // it.
    if (!equivCIA && member) prepareGroups();
    if (equivCIA) return equivCIA->locate(value, set, position);
    if (member) return IA_SEAM(group_search)(getGroupData(), value, set, position);
    // The global area holds only the empty tuple.
    return value.nDim == 0 ? 1 : 0;
}

// Tries the cheap proofs first: same domain, areas already proved, a comparison of groups, and
// only then a look-up of every tuple. A true answer from the look-up is remembered; a false one is
// not and is worked out again next time.
bool IndexArea::includes(IndexArea* other) {
    if (isGlobal()) return true;
    if (!other->member) {
        if (!other->equivCIA) return true;
        const int n = other->equivCIA->getnElem();
        for (int i = 0; i < n; ++i)
            if (!search(other->equivCIA->getElem(i), nullptr, 0)) return false;
        return true;
    }
    if (isSameDomain(other)) return true;
    for (int i = 0; i < includedCount; ++i)
        if (includedAreas[i]->isSameDomain(other)) return true;
    if (member) {
        other->prepareGroups();
        prepareGroups();
        if (IA_SEAM(group_includes)(getGroupData(), other->getGroupData())) return true;
    }
    // Each group's parts looked up once, when the groups allow it; the walk
    // of single searches answers the rest, a no among them, so that the
    // elements end where that walk leaves them.
    const bool allFound = member && !equivCIA && !isOpen() && index_area_seams().group_search_all &&
                          index_area_seams().group_search_all(getGroupData(), other) == 1;
    if (!allFound) {
        IndexAreaIterator it(other);
        ElemValue v;
        // A value of dimension 0 marks the end of the walk. The first tuple not found settles the
        // answer.
        for (it.first(v); v.nDim > 0; it.next(v))
            if (!search(v, nullptr, 0)) return false;
    }
    for (int i = 0; i < includedCount; ++i)
        if (includedAreas[i] == other) return true;
    includedAreas.grow(includedCount + 1);
    // A clone is kept, so later changes to the other area do not alter what was proved.
    includedAreas[includedCount++] = other->clone();
    return true;
}

void IndexArea::addUniqueRef(IndexArea* referrer) {
    if (!referrer) return;
    for (int i = 0; i < referrerCount; ++i)
        if (referrers[i] == referrer) return;
    referrers.grow(referrerCount + 1);
    referrers[referrerCount++] = referrer;
}

// Multiplies the group sizes: groups of 3 and 4 give 12, and one empty group gives 0. The product
// is 64 bits wide because it can exceed an int even when each size fits. An area with neither
// member nor constant area counts 1, the empty tuple.
std::int64_t IndexArea::countTuples() {
    if (!member) return equivCIA ? equivCIA->getnElem() : 1;
    prepareGroups();
    IndexAreaGroupData* g = getGroupData();
    const int n = IA_SEAM(group_count)(g);
    Block<int> sizes(n);
    if (n > 0) IA_SEAM(group_sizes)(g, sizes);
    std::int64_t product = 1;
    for (int i = 0; i < n; ++i) product *= sizes[i];
    return product;
}

// The share of the full product of the index domains that the area holds: 12 tuples over domains
// of 4 and 6 elements give 12 / 24 = 0.5. A missing domain counts as empty and gives 0, which also
// avoids dividing by zero. Dependent groups are reported as 1 without counting.
double IndexArea::density() {
    if (member && hasDependentGroup()) return 1.0;
    double product = 1.0;
    if (member) {
        ElemRefList names;
        member->collectElemNameNodes(names);
        for (int i = 0; i < names.count; ++i) {
            ConstSetNode* domain = names.nodes[i]->getDomainConstSet(-1);
            product *= domain ? domain->getnElem() : 0;
        }
    }
    if (product <= 0.0) return 0.0;
    return static_cast<double>(countTuples()) / product;
}

// Returns 0 on success and 1 when the area cannot be given as a list of general constant areas.
// After a 1 the list may be partly filled and must not be used.
int IndexArea::getGroupConstAreas(Block<ConstIndexArea*>& list) {
    if (!member) return 1;
    prepareGroups();
    ElemRefList names;
    member->collectElemNameNodes(names);
    IndexAreaGroupData* g = getGroupData();
    const int n = IA_SEAM(group_count)(g);
    // Needs at least one index name for each dimension and at least one group for each name.
    if (names.count < getDim() || n < names.count) return 1;
    list.resize(n);
    for (int i = 0; i < n; ++i) {
        ConstIndexArea* a = IA_SEAM(group_area)(g, i);
        if (!a || !a->asGeneral()) return 1;
        list[i] = a;
    }
    return 0;
}

void IndexArea::collectElemNameNodes(ElemRefList& out) const {
    if (member) member->collectElemNameNodes(out);
}

void IndexArea::collectElemNameNodesLatest(ElemRefList& out) const {
    if (member) collect_elem_name_nodes_latest(member->getEffectiveNode(), out);
}

void IndexArea::collectElemNameNodesRenewed(ElemRefList& out) const {
    if (member) member->collectElemNameNodesRenewed(out);
}

void IndexArea::collectCondFreeElemNameNodes(ElemRefList& out) const {
    if (cond) cond->collectFreeElemNameNodes(&out.count, out.nodes, out.cns);
}

void IndexArea::print(int flag) const {
    MsgStream << "IndexArea{";
    if (member) {
        member->print(1);
    } else {
        MsgStream << "<MEMBERISNULL>";
        if (equivCIA) equivCIA->print(1);
    }
    if (cond) {
        MsgStream << " , ";
        cond->print(1);
    }
    if (equivCIA) {
        MsgStream << "  equivCIA:";
        equivCIA->print(1);
    }
    MsgStream << "}";
    if (flag == 0) MsgStream << "\n";
}

// ------------------------------------------------------------------ iterator

IndexAreaIterator::IndexAreaIterator(IndexArea* a) : area(a) {
    // The number of groups is fixed here while their sizes are read in start(), so the area must
    // keep the same number of groups for the iterator's lifetime.
    groupCount = area->groupCount();
    sizes.resize(groupCount);
    counters.resize(groupCount);
}

// A walk given up early still leaves the elements at the last tuple handed out. The area must
// therefore still exist at this point.
IndexAreaIterator::~IndexAreaIterator() { placeLastTuple(); }

void IndexAreaIterator::placeLastTuple() {
    if (!unplaced_) return;
    unplaced_ = false;
    // The general step's tuple, made only for where it places the elements.
    (void)IA_SEAM(group_tuple)(area->getGroupData(), lastCounters_.data);
}

// Settles a postponed placement of an earlier walk, then reads the sizes and sets the counters to
// zero.
void IndexAreaIterator::start() {
    placeLastTuple();
    area->prepareGroups();
    if (area->member) {
        if (groupCount > 0) IA_SEAM(group_sizes)(area->getGroupData(), sizes);
    } else if (groupCount == 1) {
        sizes[0] = area->equivCIA->getnElem();
    }
    for (int g = 0; g < groupCount; ++g) counters[g] = 0;
    groupNodes_.clear();
    // The rest prepares the sharing of component nodes, which needs a component cache, at least
    // two groups and exactly one group for each dimension.
    if (!components || !area->member || groupCount < 2 || groupCount != area->getDim()) return;
    IndexAreaGroupData* groups = area->getGroupData();
    componentGroup_.resize(groupCount);
    for (int c = 0; c < groupCount; ++c) componentGroup_[c] = -1;
    for (int g = 0; g < groupCount; ++g) {
        // Each group must supply one component and no two the same. If group 0 supplies component
        // 1 and group 1 component 0, componentGroup_ becomes {1, 0}. On an early return
        // groupNodes_ stays empty, which is how the other methods know that sharing is off.
        const int c = groups->singleComponent(g);
        if (c < 0 || c >= groupCount || componentGroup_[c] >= 0) return;
        componentGroup_[c] = g;
    }
    groupNodes_.resize(static_cast<size_t>(groupCount));
    for (int g = 0; g < groupCount; ++g)
        groupNodes_[static_cast<size_t>(g)].assign(static_cast<size_t>(sizes[g] > 0 ? sizes[g] : 0), nullptr);
}

// The odometer: the first group turns fastest. False when every group wrapped.
bool IndexAreaIterator::advance() {
    // With sizes 2 and 3 the counters run (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); the next call
    // sets both back to 0 and returns false. With no groups it is false at once.
    for (int g = 0; g < groupCount; ++g) {
        if (++counters[g] < sizes[g]) return true;
        counters[g] = 0;
    }
    return false;
}

void IndexAreaIterator::tuple(ElemValue& out) {
    // This step places every group itself (not placing: placeShown does).
    unplaced_ = false;
    if (!placing) {
        unplacedTuple(out);
        return;
    }
    placedTuple(out, counters.data);
}

// Uses the constant area directly for a single group and joins the groups' parts otherwise. With
// neither, the empty value ends the walk.
void IndexAreaIterator::placedTuple(ElemValue& out, const int* c) {
    if (groupCount == 1 && area->equivCIA) {
        out = area->equivCIA->getElem(c[0]);
    } else if (area->member) {
        out = IA_SEAM(group_tuple)(area->getGroupData(), c);
    } else {
        out = ElemValue();
    }
}

// Gets the value by a route that leaves the elements alone, if the area or the hook offers one;
// otherwise it falls back on the placing step.
void IndexAreaIterator::unplacedTuple(ElemValue& out) {
    const ConstIndexAreaGeneral* general =
        groupCount == 1 && area->equivCIA ? area->equivCIA->asGeneral() : nullptr;
    auto unplaced = index_area_seams().group_tuple_unplaced;
    if (general)
        general->tupleValueInto(counters[0], out);
    else if (!(groupCount == 1 && area->equivCIA) && area->member && unplaced)
        out = unplaced(area->getGroupData(), counters.data);
    else
        placedTuple(out, counters.data);
    // Kept so that placeShown() can later place the tuple shown last, whatever the counters have
    // become by then.
    shown_.grow(groupCount > 0 ? groupCount : 1);
    for (int g = 0; g < groupCount; ++g) shown_[g] = counters[g];
    anyShown_ = out.nDim > 0;
}

void IndexAreaIterator::placeShown() {
    if (!anyShown_) return;
    ElemValue ignored;
    placedTuple(ignored, shown_.data);
}

// A single constant area hands out its own nodes. Otherwise the quiet way is tried first, and only
// if it declines is the tuple made and wrapped in a new node.
void IndexAreaIterator::tupleNode(ElemValue& out, ConstElemNode*& node) {
    if (groupCount == 1 && area->equivCIA) {
        node = area->equivCIA->getElemNode(counters[0]);
        out = node ? node->getElemValue() : ElemValue();
        return;
    }
    if (quiet && quietTupleNode(out, node)) return;
    tuple(out);
    if (out.nDim > 1 && components)
        node = sharedTupleNode(out);
    else
        node = out.nDim > 0 ? new ConstElemNodeGeneral(out) : nullptr;
    // Read back from the node so that the value and the node agree.
    if (node) out = node->getElemValue();
}

ConstElemNode* IndexAreaIterator::sharedTupleNode(const ElemValue& out) {
    if (groupNodes_.empty() || out.nDim != groupCount) return out.newConstElemNode(*components);
    // The node newConstElemNode(*components) makes, without a cache look-up
    // for a group tuple met before.
    auto* node = new ConstElemNodeGeneral();
    for (int c = 0; c < out.nDim; ++c) {
        const int g = componentGroup_[c];
        // One slot for each group and counter value. Groups of 100 and 200 elements make 20000
        // tuples, yet at most 300 cache look-ups.
        ConstElemNodeValue*& shared = groupNodes_[static_cast<size_t>(g)][static_cast<size_t>(counters[g])];
        if (!shared) shared = components->get(out[c]);
        node->append(shared);
    }
    return node;
}

// Builds the node from shared components without making the whole tuple. It returns false before
// changing out or node, so the caller can take the general way; slots filled by then remain
// usable.
bool IndexAreaIterator::quietTupleNode(ElemValue& out, ConstElemNode*& node) {
    if (groupNodes_.empty()) return false;
    IndexAreaGroupData* groups = area->getGroupData();
    for (int c = 0; c < groupCount; ++c) {
        const int g = componentGroup_[c];
        auto& nodes = groupNodes_[static_cast<size_t>(g)];
        if (counters[g] < 0 || static_cast<size_t>(counters[g]) >= nodes.size()) return false;
        ConstElemNodeValue*& shared = nodes[static_cast<size_t>(counters[g])];
        if (shared) continue;
        ConstIndexArea* part = groups->groupArea(g);
        if (!part) return false;
        // The group's tuple as the general step takes it (and places it).
        const ElemValue v = part->getElem(counters[g]);
        if (v.nDim != 1) return false;
        shared = components->get(v[0]);
    }
    auto* made = new ConstElemNodeGeneral();
    for (int c = 0; c < groupCount; ++c) {
        const int g = componentGroup_[c];
        made->append(groupNodes_[static_cast<size_t>(g)][static_cast<size_t>(counters[g])]);
    }
    node = made;
    out = node->getElemValue();
    // A copy is needed because advance() moves the counters before the postponed placement is
    // made. Each new quiet tuple replaces the one before, so only the last is placed.
    lastCounters_.resize(groupCount);
    for (int g = 0; g < groupCount; ++g) lastCounters_[g] = counters[g];
    unplaced_ = true;
    return true;
}

void IndexAreaIterator::first(ElemValue& out) {
    start();
    tuple(out);
}

// Called at every step, so that a user can pause or stop a long expansion.
static void poll_model_expansion() {
    check_user_interrupt("User Termination(at Model Expansion)\n", "ユーザによるモデル展開停止中",
                         "モデル展開を再開します");
}

// The empty value marks the end. The counters are then back at zero, so a further call would go
// round again; callers must stop there.
void IndexAreaIterator::next(ElemValue& out) {
    poll_model_expansion();
    if (!advance()) {
        out = ElemValue();
        return;
    }
    tuple(out);
}

void IndexAreaIterator::firstElemNode(ElemValue& out, ConstElemNode*& node) {
    start();
    tupleNode(out, node);
}

void IndexAreaIterator::nextElemNode(ElemValue& out, ConstElemNode*& node) {
    poll_model_expansion();
    if (!advance()) {
        // At the end the elements are left at the last real tuple, as in a walk that places each
        // one.
        placeLastTuple();
        out = ElemValue();
        node = nullptr;
        return;
    }
    tupleNode(out, node);
}

// ------------------------------------------------------------------ cursor

IndexAreaCursor::IndexAreaCursor(IndexArea* a) : area(a) {
    // Evaluates the area now; the other methods only read equivCIA and never build it.
    ConstIndexArea* cia = area->getEquivConstIndexArea();
    // An ordered domain is walked by position; any other through the order
    // of the base set.
    if (cia && !(area->member && area->member->domainHasSetType())) cia->setOrder(order);
}

// Without an order list the walk starts at position 0, otherwise at the position that the list
// names first.
void IndexAreaCursor::first(ElemValue& out) {
    if (size() == 0) {
        out = ElemValue();
        return;
    }
    position = 0;
    out = area->equivCIA->getElem(order.capacity > 0 ? order[0] : 0);
}

void IndexAreaCursor::next(ElemValue& out) {
    if (size() == 0) {
        out = ElemValue();
        return;
    }
    if (order.capacity == 0) {
        out = area->equivCIA->getElem(++position);
        return;
    }
    // The list ends with -1; past it the walk stays ended.
    do {
        // Entries of -2 are passed over. With order {2, -2, 0, -1} the walk gives positions 2 and
        // 0, then comes to rest on -1, and every later call returns the empty value here.
        if (position + 1 >= order.capacity || order[position] == -1) {
            out = ElemValue();
            return;
        }
        ++position;
    } while (order[position] == -2);
    out = area->equivCIA->getElem(order[position]);
}

// An area without a constant area has size 0, so its walk is empty.
int IndexAreaCursor::size() const { return area->equivCIA ? area->equivCIA->getnElem() : 0; }
