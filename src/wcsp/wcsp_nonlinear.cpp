/*
 * Evaluates nonlinear constraints of a weighted search and prices a change of one variable by
 * passing differences through the expression graph. Building gives the function's nodes local
 * numbers, tabulates those that depend on one leaf, and stores which nodes each value seeds and
 * which must be visited after them. Constraints with equal data share one block, and a repeated
 * function form skips the build. An evaluation loads an assignment, then tries every other value
 * of each variable and restores the graph after it. Trials write into the live graph values and
 * global work lists, so one move must finish before the next starts.
 */
#include "wcsp/wcsp_nonlinear.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/pgvar.h"
#include "model/system.h"
#include "runtime/msg.h"
#include "wcsp/wcsp_driver.h"
#include "wcsp/wcsp_mmwrapper.h"
#include "wcsp/wcsp_tables.h"
#include "wcsp/wcsp_translate.h"

// Distance of f from what the bound type allows: type 0 measures from lower in both directions, 1
// and 4 the excess over upper, 2 and 5 the shortfall below lower, and 3 whichever side of the
// range is passed. For type 3 with bounds 2 and 5, f = 7 gives the amount for 2 and f = 4 gives 0.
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

// Switches the evaluators' guarded mode (a quotient by 0 is 0) on for a scope.
struct WcspModeOn {
    int saved;
    // The previous mode is saved and put back instead of being set to 0, so a nested scope, such
    // as setSolution inside evaluate, does not switch the mode off for the outer one.
    WcspModeOn() : saved(wcsp_mode) { wcsp_mode = 1; }
    ~WcspModeOn() { wcsp_mode = saved; }
};

[[noreturn]] void impossible(const char* text) {
    MsgStream << text;
    fatal_exit();
}

// Propagation state shared by every nonlinear constraint. Stamps are never
// reused (64 bits), so one array indexed by local node serves all of them:
// an entry written for another constraint never matches a fresh stamp.
int64_t g_stampCounter = 0;
// g_stamp[i] equals the current stamp when node i was reached by this propagation, and g_delta[i]
// has a meaning just then. Neither array has to be cleared between moves.
std::vector<int64_t> g_stamp;
std::vector<double> g_delta;
// Graph values a trial propagation changed, restored at its end.
std::vector<int> g_restoreNode;
std::vector<double> g_restoreValue;
// Graph values saved by pushState.
std::vector<int> g_saveNode;
// Kept apart from the trial lists, because trials run and empty their own lists between pushState
// and popState.
std::vector<double> g_saveValue;
// Leaf values handed to the wrappers.
std::vector<double> g_leafValues;
// A sum of at least this many operands does not scan them all for the ones
// a propagation reached: reaching a node lists its operand positions in the
// wide sums that read it (per sum, under the propagation's stamp).
constexpr int kWideSum = 16;
// Linked lists in one pool: g_reachHead gives the last entry of a wide sum, g_reachNext the entry
// before it, and -1 ends the list. A head counts while g_reachStamp of the sum matches the current
// stamp.
std::vector<int64_t> g_reachStamp;
std::vector<int> g_reachHead;
std::vector<int> g_reachPos, g_reachNext;
int64_t g_reachPoolStamp = -1;
std::vector<int> g_reachBuf;

// Construction scratch, reused from constraint to constraint.
struct BuildScratch {
    std::vector<int> nodes, stack, wrapNode, mark, wrapAt, userStart, userNode, frontier, terminal;
    std::vector<MMWrapper*> wrapObj;
    // leafCount holds the highest value index of a leaf, not the number of values, and -1 for a
    // leaf the search does not set. leafSlotBase[leaf] + r is the slot of value r, and slotGroup
    // leads from there to a seed group or -1.
    std::vector<int> leafCount, leafSlotBase, slotGroup, entryGroup, entryNode, seen;
    std::vector<double> entryValue, keep;
    std::vector<int> closure, queue, byKey, sameAs, operStart, operNode;
    std::vector<double> operCoef;
    // Per-function arrays, copied into the constraint's own storage.
    std::vector<int> fill, leavesOfWrapper, seedStart, seedNode, seedList, seedOffset, visitStart, visitNode;
    // kind is the operand count for a sum, -15 for a wrapper, -10 for a node that is evaluated
    // again in full, and 0 for a node that the visit step must not meet.
    std::vector<int> kind, opStart, opNode, slotStart, vvGroup, onGroup, altGroup, wrapperLeaf, filled;
    std::vector<int> wideStart, wideSum, widePos;
    std::vector<double> seedValue, opCoef, lin;
    std::vector<std::pair<int, MMWrapper*>> order;
};
// A single object serves all builds, so the content is valid within one build and has to be reset
// by each step that uses it.
BuildScratch& scratch() {
    static BuildScratch s;
    return s;
}

// Sets v to n copies of val; the scratch arrays of a row are short and
// mostly of the last row's size, so this stays inline.
template <class T>
inline void refill(std::vector<T>& v, size_t n, T val) {
    if (v.size() != n) v.resize(n);
    std::fill(v.begin(), v.end(), val);
}

// Sorts [first, last) by less (a strict total order, so the result is the
// one std::sort gives); the short runs of a row by insertion.
template <class T, class Less = std::less<T>>
inline void sort_short(T* first, T* last, Less less = Less()) {
    if (last - first > 16) {
        std::sort(first, last, less);
        return;
    }
    for (T* i = first + 1; i < last; ++i) {
        T v = *i;
        T* j = i;
        for (; j > first && less(v, *(j - 1)); --j) *j = *(j - 1);
        *j = v;
    }
}

// Operators whose evaluation reads only the sons' values and coefficients
// and reports nothing: a function made of them alone gives the same
// evaluation data wherever its form repeats.
bool plain_operator(const EF* ef) {
    return ef == SumEF_instance || ef == ProdEF_instance || ef == NotZeroEF_instance;
}

// Compares doubles by bit pattern: 0.0 and -0.0 count as different, which may cost a missed match
// but does not join two different inputs.
uint64_t bits_of(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

void ensureShared(int nLocal) {
    // The arrays grow and do not shrink. New entries get stamp -1, which no propagation uses,
    // since the counter is raised from 0 before each use.
    if (g_stamp.size() < static_cast<size_t>(nLocal)) {
        g_stamp.resize(static_cast<size_t>(nLocal), -1);
        g_delta.resize(static_cast<size_t>(nLocal), 0.0);
        g_reachStamp.resize(static_cast<size_t>(nLocal), -1);
        g_reachHead.resize(static_cast<size_t>(nLocal), -1);
    }
}

void restoreTrial(double* x) {
    // Runs backwards because a node can be listed more than once in a trial. If it was recorded at
    // 3 and again at 5, the last write is the 3, its value before the trial.
    for (size_t t = g_restoreNode.size(); t-- > 0;) x[g_restoreNode[t]] = g_restoreValue[t];
    g_restoreNode.clear();
    g_restoreValue.clear();
}

}  // namespace

WcspSimpleFuncNonLinear::WcspSimpleFuncNonLinear(Wcsp* h, int w, double wa, double wb, int t)
    : WcspSimpleFunc(h, w, wa, wb, t) {}

WcspSimpleFuncNonLinear::~WcspSimpleFuncNonLinear() {
    deleteWrappers();
    releaseOwn();
}

void WcspSimpleFuncNonLinear::releaseOwn() {
    // A block that came from the host's data room is not freed here; ownInHost_ remembers which
    // kind it is.
    if (!ownInHost_) delete[] own_;
    own_ = nullptr;
    ownInHost_ = false;
}

void WcspSimpleFuncNonLinear::deleteWrappers() {
    for (MMWrapper* w : wrappers()) delete w;
    wrappers_.reset();
    numWrappers_ = 0;
}

namespace {
// The runs of the constraint being built: those that may be shared, and the
// constraint's own (graph nodes, then slots on).
thread_local std::vector<int> g_buildInts;
thread_local std::vector<double> g_buildDbls;
thread_local std::vector<int> g_ownInts;

// Takes 8 bytes at a time and then the rest one by one. memcpy lets p have any alignment. The
// result serves as a table key within the running process, and each match is confirmed by a full
// comparison.
uint64_t mix_bytes(uint64_t h, const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (; n >= 8; n -= 8, c += 8) {
        uint64_t w;
        std::memcpy(&w, c, 8);
        h = (h ^ w) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    for (; n > 0; --n, ++c) h = (h ^ *c) * 0x100000001b3ULL;
    return h;
}
}  // namespace

bool WcspSimpleFuncNonLinear::Shared::sameAs(const Layout& l, const AD* a, uint64_t form, const std::vector<double>& d,
                                             const std::vector<int>& i) const {
    // Confirms a hash match. The cheap tests come first, and the sizes must agree before memcmp
    // reads both blocks. The graph pointer is compared here because it is not part of the hash.
    return ad == a && memoForm == form && nd == d.size() * sizeof(double) && ni == i.size() * sizeof(int) &&
           std::memcmp(&lay, &l, sizeof(Layout)) == 0 && (nd == 0 || std::memcmp(block.get(), d.data(), nd) == 0) &&
           (ni == 0 || std::memcmp(block.get() + nd, i.data(), ni) == 0);
}

namespace {
// The data blocks in use, by content hash. A block lives as long as a
// constraint points to it; entries of blocks gone are dropped once the
// table has doubled since the last sweep.
template <class T>
struct SharedTable {
    std::unordered_multimap<uint64_t, std::weak_ptr<const T>> map;
    size_t sweepAt = 64;
    void sweep() {
        // The threshold follows the surviving entries: if 100 are left after a sweep, the next one
        // starts at 264. The cost of sweeping is thereby spread over many insertions.
        if (map.size() < sweepAt) return;
        for (auto it = map.begin(); it != map.end();) it = it->second.expired() ? map.erase(it) : std::next(it);
        sweepAt = 2 * map.size() + 64;
    }
};
}  // namespace

// The evaluation data built for a function form: its key lists every input
// the construction reads (local structure, operators, coefficients, number
// values, leaf values, the value variables' leaves and counts), so a later
// function with the same key takes the data without building it again.
struct WcspSimpleFuncNonLinear::Form {
    std::vector<uint64_t> key;
    Layout lay;
    std::vector<int> ints;
    std::vector<double> dbls;
    std::vector<int> constants;  // local constant nodes the tabulation evaluates
    bool tabulated = false;
    uint64_t id = 0;     // never reused
    int memoStates = 0;  // assignments of the value variables when they are memoised, else 0
    // The finished block of a row that added nothing to the form's data:
    // later such rows read it as it is.
    std::weak_ptr<const Shared> block;
};

namespace {
struct FormCache {
    std::unordered_multimap<uint64_t, size_t> index;
    // Forms are held by pointer, so their addresses stay fixed when the vector grows; g_buildForm
    // relies on that. index stores positions in this vector, so single forms must not be removed
    // or moved.
    std::vector<std::unique_ptr<WcspSimpleFuncNonLinear::Form>> forms;
    size_t words = 0;  // kept data, bounded so that rows of all-different forms add little
    std::vector<uint64_t> key;
};
FormCache& form_cache() {
    static FormCache c;
    return c;
}
// Tested before a form is added, so the last one kept may take the total past the limit. After
// that no further forms are kept, while the present ones are still found.
constexpr size_t kFormCacheWords = size_t{1} << 20;
constexpr size_t kFormKeyWords = 4096;
uint64_t g_formCount = 0;
// The form of the constraint being built (null when its form is not kept).
WcspSimpleFuncNonLinear::Form* g_buildForm = nullptr;

// True when row c has no first-order coefficients or pair terms of its own,
// which would be added to the data of its form.
bool rowAddsNothing(int c) {
    const WcspBuild& b = *wcsp_build();
    const size_t k = static_cast<size_t>(c);
    // The size test covers a start array that is empty or too short to have an entry for this row,
    // which then counts as having no coefficients. A row with a quadratic function counts as
    // adding something even if that function has no entries.
    if (b.slotCoefStart.size() > k + 1 && b.slotCoefStart[k + 1] > b.slotCoefStart[k]) return false;
    return b.quadraticFunctionOf.empty() || b.quadraticFunctionOf[k] < 0;
}

uint64_t hash_words(const std::vector<uint64_t>& w) {
    return mix_bytes(0x9e3779b97f4a7c15ULL, w.data(), w.size() * sizeof(uint64_t));
}
}  // namespace

void wcsp_nonlinear_release_forms() {
    FormCache& c = form_cache();
    // Swapping with an empty container gives the memory back, which clear need not do. Data blocks
    // in use survive through the constraints that own them. g_buildForm has to be reset, as it
    // would point into the freed forms. The id counter runs on, so old and new forms cannot share
    // an id.
    std::unordered_multimap<uint64_t, size_t>().swap(c.index);
    std::vector<std::unique_ptr<WcspSimpleFuncNonLinear::Form>>().swap(c.forms);
    std::vector<uint64_t>().swap(c.key);
    c.words = 0;
    g_buildForm = nullptr;
}

// The Shared object a build fills, one per thread. The constraint under construction reads through
// it until storeExact or takeForm gives it a finished block.
WcspSimpleFuncNonLinear::Shared& WcspSimpleFuncNonLinear::buildShared() {
    thread_local Shared b;
    return b;
}

WcspSimpleFuncNonLinear::Layout& WcspSimpleFuncNonLinear::buildLayout() { return buildShared().lay; }

// A run is remembered by its offset, since the buffer may move when it grows. For the same reason
// the base pointer in the build object is set again after every insertion.
WcspSimpleFuncNonLinear::Span WcspSimpleFuncNonLinear::putInts(const std::vector<int>& v) {
    Span s;
    s.off = static_cast<int>(g_buildInts.size());
    g_buildInts.insert(g_buildInts.end(), v.begin(), v.end());
    buildShared().ints = g_buildInts.data();
    return s;
}

WcspSimpleFuncNonLinear::Span WcspSimpleFuncNonLinear::putDoubles(const std::vector<double>& v) {
    Span s;
    s.off = static_cast<int>(g_buildDbls.size());
    g_buildDbls.insert(g_buildDbls.end(), v.begin(), v.end());
    buildShared().dbls = g_buildDbls.data();
    return s;
}

int* WcspSimpleFuncNonLinear::buildInts(Span s) { return g_buildInts.data() + s.off; }
double* WcspSimpleFuncNonLinear::buildDoubles(Span s) { return g_buildDbls.data() + s.off; }

void WcspSimpleFuncNonLinear::storeOwn() {
    // The constraint's own runs: first-order coefficients (with pair lists
    // they change with the slots on), graph nodes, slots on.
    const Layout& B = L();
    // Doubles go first and integers behind them, so one block aligned for double suits both. The
    // coefficients are included just with pair terms: those change with the assignment, while the
    // shared block has to stay constant.
    const size_t nl = B.hasPairs ? static_cast<size_t>(B.nSlots) * sizeof(double) : 0;
    const size_t no = g_ownInts.size() * sizeof(int);
    // In the engine's data room where it keeps one (the runs live as long
    // as the constraint), else a heap block.
    releaseOwn();
    if (nl + no > 0) {
        // A null result means the host has no room of its own, and a heap block is used.
        // ownInHost_ must be set from the result before the fallback replaces it.
        own_ = static_cast<char*>(host->dataRoom(nl + no, alignof(double)));
        ownInHost_ = own_ != nullptr;
        if (!own_) own_ = new char[nl + no];
    }
    if (nl > 0) std::memcpy(own_, g_buildDbls.data() + B.lin.off, nl);
    if (no > 0) std::memcpy(own_ + nl, g_ownInts.data(), no);
    g_ownInts.clear();
}

void WcspSimpleFuncNonLinear::storeExact() {
    const Layout& B = buildLayout();
    storeOwn();

    // Memoised moves need the data of one form, and first-order
    // coefficients that do not follow the slots on.
    Form* form = g_buildForm;
    // 0 stands for a row without memoised moves; form ids start at 1, so they cannot collide with
    // it.
    const uint64_t memoForm = form && form->memoStates > 0 && !B.hasPairs ? form->id : 0;
    thread_local SharedTable<Shared> table;
    // The layout holds the offsets of the runs, so equal bytes cut into runs at different places
    // do not count as the same data.
    uint64_t h = mix_bytes(0xcbf29ce484222325ULL, &B, sizeof(Layout));
    h = mix_bytes(h, &memoForm, sizeof memoForm);
    h = mix_bytes(h, g_buildDbls.data(), g_buildDbls.size() * sizeof(double));
    h = mix_bytes(h, g_buildInts.data(), g_buildInts.size() * sizeof(int));
    std::shared_ptr<const Shared> found;
    const auto range = table.map.equal_range(h);
    for (auto it = range.first; it != range.second && !found; ++it) {
        std::shared_ptr<const Shared> sh = it->second.lock();
        if (sh && sh->sameAs(B, adp(), memoForm, g_buildDbls, g_buildInts)) found = std::move(sh);
    }
    if (!found) {
        auto sh = std::make_shared<Shared>();
        sh->lay = B;
        sh->ad = adp();
        sh->memoForm = memoForm;
        sh->memoStates = memoForm ? form->memoStates : 0;
        sh->nd = g_buildDbls.size() * sizeof(double);
        sh->ni = g_buildInts.size() * sizeof(int);
        // One allocation for both types, doubles first. With 3 doubles and 5 integers, nd is 24
        // and ni is 20, and the integers start at byte 24.
        sh->block.reset(sh->nd + sh->ni > 0 ? new char[sh->nd + sh->ni] : nullptr);
        if (sh->nd > 0) std::memcpy(sh->block.get(), g_buildDbls.data(), sh->nd);
        if (sh->ni > 0) std::memcpy(sh->block.get() + sh->nd, g_buildInts.data(), sh->ni);
        sh->dbls = reinterpret_cast<const double*>(sh->block.get());
        sh->ints = reinterpret_cast<const int*>(sh->block.get() + sh->nd);
        table.sweep();
        table.map.emplace(h, sh);
        found = std::move(sh);
    }
    // Later rows of the form that add nothing to its data read this block.
    if (form && form->block.expired() && rowAddsNothing(functionIndex)) form->block = found;
    // The constraint must leave the build arrays before they are emptied below, as its pointers
    // led into them until now.
    shared_ = std::move(found);
    g_buildDbls.clear();
    g_buildInts.clear();
}

// ---------------------------------------------------------------- building

namespace {

// True when graph variable g only takes the values 0 and 1 in the search.
bool binary_leaf(const WcspBuild& b, int g) {
    if (g < 0 || g >= static_cast<int>(b.modelVariableOfAdPosition.size())) return false;
    const int x = b.modelVariableOfAdPosition[static_cast<size_t>(g)];
    if (x < 0) return false;
    // A group member is set to 1 or 0 by the group's value, so it is binary whatever its value map
    // says. For a direct variable every value is tested: without a map the value is r itself, so a
    // highest index of 2 fails. A graph variable unknown to the search is refused, as nothing
    // limits it to 0 and 1.
    if (b.memberSlot[static_cast<size_t>(x)] >= 0) return true;
    const int w = b.wcspVariableOf[static_cast<size_t>(x)];
    if (w < 0) return false;
    const std::vector<double>& map = b.valueMap[static_cast<size_t>(x)];
    for (int r = 0; r <= b.domainMax[static_cast<size_t>(w)]; ++r) {
        const double v = map.empty() ? r : map[static_cast<size_t>(r)];
        if (v != 0.0 && v != 1.0) return false;
    }
    return true;
}

}  // namespace

// Fills the build arrays with the evaluation data of the function alone; the row's own linear and
// pair terms are added afterwards by the caller. Returns true when a finished block of an equal
// function was taken as it is, in which case nothing may be added.
bool WcspSimpleFuncNonLinear::constructFData() {
    g_buildForm = nullptr;
    WcspBuild* bp = wcsp_build();
    System* m = current_system();
    if (!bp || !m || !m->ad || functionIndex < 0 || functionIndex >= bp->m) impossible("Impossible\n");
    const WcspBuild& b = *bp;
    // Until storeExact the constraint reads the build arrays (not owned).
    buildShared().ad = m->ad;
    shared_ = std::shared_ptr<const Shared>(std::shared_ptr<const Shared>(), &buildShared());
    AD& ad = *m->ad;
    const int nVar = ad.nVar;
    const int total = nVar + ad.nExpr;
    std::vector<int>& lmap = wcsp_local_map();
    // Graph index to local number, -1 for nodes outside the function. It is shared between builds,
    // so every build must set its entries back to -1 before returning.
    if (lmap.size() < static_cast<size_t>(total)) lmap.resize(static_cast<size_t>(total), -1);
    BuildScratch& S = scratch();
    Layout& B = buildLayout();
    B = Layout();
    const int root = ad.rootIndex(b.constraintFunction[static_cast<size_t>(functionIndex)]);

    // 1. The function's nodes; a max/min/argmax/argmin/count node over 0/1
    // variables is replaced by a wrapper and stands on those variables.
    S.nodes.clear();
    S.stack.assign(1, root);
    S.wrapNode.clear();
    S.wrapObj.clear();
    // During the walk 0 just means visited; the real local numbers are written after the sort.
    lmap[static_cast<size_t>(root)] = 0;
    auto visit = [&](int s) {
        if (lmap[static_cast<size_t>(s)] >= 0) return;
        lmap[static_cast<size_t>(s)] = 0;
        S.stack.push_back(s);
    };
    while (!S.stack.empty()) {
        const int u = S.stack.back();
        S.stack.pop_back();
        S.nodes.push_back(u);
        if (u < nVar) continue;
        EF* ef = ad.rec.ef[u - nVar];
        if (!plain_operator(ef) && wcsp_is_mm_operator(ef)) {
            int ok = 0;
            MMWrapper* w = new MMWrapper(ef, ad.rec.nSons[u], &ad, u, &ok);
            // The evaluators count any nonzero value as 1, so a node qualifies when each of its
            // variables takes the values 0 and 1 alone. One variable with a value 2 refuses the
            // wrapper, and the node is then walked like any other.
            if (ok)
                for (int g : w->usedVariables())
                    if (!binary_leaf(b, g)) ok = 0;
            if (ok) {
                S.wrapNode.push_back(u);
                S.wrapObj.push_back(w);
                // The walk goes on at the wrapper's variables. The nodes between them and the
                // wrapped node stay out of the local list unless another path reaches them.
                for (int g : w->usedVariables()) visit(g);
                continue;
            }
            delete w;
        }
        const int* idx = ad.rec.sonIndex[u];
        const int* typ = ad.rec.sonType[u - nVar];
        for (int k = 0; k < ad.rec.nSons[u]; ++k)
            if (graph_son(typ[k]) && idx[k] >= 0 && idx[k] < total) visit(idx[k]);
    }
    // Ascending graph order puts the leaves first and every operand before the nodes that read it.
    // Later steps evaluate in local order and take the last node as the root.
    sort_short(S.nodes.data(), S.nodes.data() + S.nodes.size());
    const int nLocal = static_cast<int>(S.nodes.size());
    // With nVar = 10, the graph nodes 3, 7, 12 get local numbers 0, 1, 2, and nLeaf becomes 2.
    for (int i = 0; i < nLocal; ++i) lmap[static_cast<size_t>(S.nodes[static_cast<size_t>(i)])] = i;
    int nLeaf = 0;
    while (nLeaf < nLocal && S.nodes[static_cast<size_t>(nLeaf)] < nVar) ++nLeaf;

    // A form built before gives its data at once.
    FormCache& fc = form_cache();
    // A key exists just for functions made of plain operators, so no wrapper has been created when
    // a stored form is taken below.
    const bool keyed = formKey(fc.key, nLeaf);
    uint64_t keyHash = 0;
    if (keyed) {
        keyHash = hash_words(fc.key);
        const auto range = fc.index.equal_range(keyHash);
        for (auto it = range.first; it != range.second; ++it) {
            Form& f = *fc.forms[it->second];
            // Equal hashes are not enough; the whole key has to match.
            if (f.key != fc.key) continue;
            g_buildForm = &f;
            return takeForm(f);
        }
    }

    // 2. Wrappers in local order, set up over the leaves.
    refill(S.wrapAt, static_cast<size_t>(nLocal), -1);
    {
        std::vector<std::pair<int, MMWrapper*>>& order = S.order;
        order.clear();
        for (size_t j = 0; j < S.wrapNode.size(); ++j)
            order.emplace_back(lmap[static_cast<size_t>(S.wrapNode[j])], S.wrapObj[j]);
        std::sort(order.begin(), order.end(),
                  [](const std::pair<int, MMWrapper*>& a, const std::pair<int, MMWrapper*>& c) {
                      return a.first < c.first;
                  });
        // Wrappers of an earlier build of this constraint go first. The new ones are still held by
        // the scratch list at this point.
        deleteWrappers();
        if (!order.empty()) wrappers_.reset(new MMWrapper*[order.size()]);
        for (const auto& o : order) {
            // setup receives the graph numbers of the leaves, so getExtVnum of a wrapper gives
            // local leaf numbers from here on.
            o.second->setup(nLeaf, S.nodes.data(), &ad);
            o.second->setOrder(o.first);
            S.wrapAt[static_cast<size_t>(o.first)] = numWrappers_;
            wrappers_[static_cast<size_t>(numWrappers_++)] = o.second;
        }
    }
    // Leaves of a wrapper, by local number.
    auto wrapperLeaves = [&](MMWrapper* w, std::vector<int>& out) {
        out.clear();
        for (int j = 0; j < w->nvar; ++j) {
            const int e = w->getExtVnum(j);
            if (e < 0 || e >= nLeaf) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "Impossible, exNode[%d]->getExtVnum(%d) = %d >= nV(%d)\n",
                              w->localOrder, j, e, nLeaf);
                impossible(buf);
            }
            out.push_back(e);
        }
    };
    std::vector<int>& leavesOfWrapper = S.leavesOfWrapper;

    // 3. Marks: a leaf's own index, -100 a constant, -1 a node that depends
    // on several leaves or on a wrapper; else the one leaf it depends on.
    refill(S.mark, static_cast<size_t>(nLocal), -1);
    // Example: with leaves 0 and 1, a node over leaf 0 alone gets mark 0, a sum of both leaves
    // gets -1, and a node over numbers alone gets -100.
    for (int i = 0; i < nLeaf; ++i) S.mark[static_cast<size_t>(i)] = i;
    for (int i = nLeaf; i < nLocal; ++i) {
        // A wrapper keeps the -1 from the refill, even if it has a single variable: its value
        // comes from the evaluator and is not tabulated.
        if (S.wrapAt[static_cast<size_t>(i)] >= 0) continue;
        const int u = S.nodes[static_cast<size_t>(i)];
        const int* idx = ad.rec.sonIndex[u];
        const int* typ = ad.rec.sonType[u - nVar];
        int mk = -100;
        bool first = true;
        for (int k = 0; k < ad.rec.nSons[u]; ++k) {
            if (!graph_son(typ[k]) || idx[k] < 0 || idx[k] >= total) continue;
            const int l = lmap[static_cast<size_t>(idx[k])];
            // Marks are passed upwards in a single pass, which needs each son to have a lower
            // local number than its reader.
            if (l < 0 || l >= i) impossible("Impossible\n");
            const int ml = S.mark[static_cast<size_t>(l)];
            if (ml == -100) continue;
            if (first) {
                mk = ml;
                first = false;
            } else if (ml != mk || ml < 0) {
                mk = -1;
            }
        }
        S.mark[static_cast<size_t>(i)] = mk;
    }
    auto nonTerminal = [&](int i) { return S.mark[static_cast<size_t>(i)] == -1; };

    // 4. Frontier (terminal nodes read by non-terminal ones, the leaves of
    // wrappers, a terminal root) and the non-terminal users of every node.
    refill(S.frontier, static_cast<size_t>(nLocal), 0);
    refill(S.userStart, static_cast<size_t>(nLocal) + 1, 0);
    // The operands of the non-terminal nodes (constants left out), listed
    // once for the passes below.
    refill(S.operStart, static_cast<size_t>(nLocal) + 1, 0);
    S.operNode.clear();
    S.operCoef.clear();
    for (int i = nLeaf; i < nLocal; ++i) {
        if (nonTerminal(i)) {
            const int wi = S.wrapAt[static_cast<size_t>(i)];
            // A wrapper's operands are its leaves rather than the sons in the graph, so a change
            // of a leaf leads directly to it.
            if (wi >= 0) {
                wrapperLeaves(wrappers_[static_cast<size_t>(wi)], leavesOfWrapper);
                for (int l : leavesOfWrapper) {
                    S.operNode.push_back(l);
                    S.operCoef.push_back(1.0);
                }
            } else {
                const int u = S.nodes[static_cast<size_t>(i)];
                const int* idx = ad.rec.sonIndex[u];
                const int* typ = ad.rec.sonType[u - nVar];
                const double* coef = ad.rec.sonCoef[u];
                for (int k = 0; k < ad.rec.nSons[u]; ++k) {
                    if (!graph_son(typ[k]) || idx[k] < 0 || idx[k] >= total) continue;
                    const int l = lmap[static_cast<size_t>(idx[k])];
                    // A constant does not change during a move, so it would contribute nothing to
                    // any difference.
                    if (S.mark[static_cast<size_t>(l)] == -100) continue;
                    S.operNode.push_back(l);
                    S.operCoef.push_back(coef[k]);
                }
            }
        }
        // Written for terminal nodes as well, which get an empty range; the ranges of all nodes
        // therefore stay contiguous.
        S.operStart[static_cast<size_t>(i) + 1] = static_cast<int>(S.operNode.size());
    }
    auto forOperands = [&](int i, auto&& fn) {
        for (int p = S.operStart[static_cast<size_t>(i)]; p < S.operStart[static_cast<size_t>(i) + 1]; ++p)
            fn(S.operNode[static_cast<size_t>(p)], S.operCoef[static_cast<size_t>(p)]);
    };
    for (int i = nLeaf; i < nLocal; ++i) {
        if (!nonTerminal(i)) continue;
        forOperands(i, [&](int l, double) {
            // These nodes are where a tabulated change enters the part of the graph that has to be
            // propagated. Terminal nodes read just by other terminal nodes are left out, since the
            // tabulated values already contain their effect.
            if (S.mark[static_cast<size_t>(l)] >= 0) S.frontier[static_cast<size_t>(l)] = 1;
            ++S.userStart[static_cast<size_t>(l) + 1];
        });
    }
    // When the whole function depends on one leaf, nothing reads the root, so it has to be added
    // by hand or its values would not be recorded.
    if (nLocal > 0 && S.mark[static_cast<size_t>(nLocal) - 1] >= 0) S.frontier[static_cast<size_t>(nLocal) - 1] = 1;
    for (int i = 0; i < nLocal; ++i) S.userStart[static_cast<size_t>(i) + 1] += S.userStart[static_cast<size_t>(i)];
    refill(S.userNode, static_cast<size_t>(S.userStart[static_cast<size_t>(nLocal)]), 0);
    {
        std::vector<int>& fill = S.fill;
        // Running write positions, one per node, started at the prefix sums. Filling in ascending
        // i keeps each list of readers ascending.
        fill.assign(S.userStart.begin(), S.userStart.end() - 1);
        for (int i = nLeaf; i < nLocal; ++i) {
            if (!nonTerminal(i)) continue;
            forOperands(i, [&](int l, double) { S.userNode[static_cast<size_t>(fill[static_cast<size_t>(l)]++)] = i; });
        }
    }

    // 6. Tabulation of the frontier per value of its leaf.
    refill(S.leafCount, static_cast<size_t>(nLeaf), -1);
    refill(S.leafSlotBase, static_cast<size_t>(nLeaf) + 1, 0);
    int maxCount = -1;
    auto leafValue = [&](int leaf, int r) {
        const int x = b.modelVariableOfAdPosition[static_cast<size_t>(S.nodes[static_cast<size_t>(leaf)])];
        if (b.memberSlot[static_cast<size_t>(x)] >= 0) return static_cast<double>(r);
        const std::vector<double>& map = b.valueMap[static_cast<size_t>(x)];
        return map.empty() ? static_cast<double>(r) : map[static_cast<size_t>(r)];
    };
    // The count per leaf must follow the same rules as in formKey, or two functions with different
    // value lists could get the same key.
    for (int leaf = 0; leaf < nLeaf; ++leaf) {
        const int g = S.nodes[static_cast<size_t>(leaf)];
        const int x = g < static_cast<int>(b.modelVariableOfAdPosition.size())
                          ? b.modelVariableOfAdPosition[static_cast<size_t>(g)]
                          : -1;
        int count = -1;
        if (x >= 0 && b.memberSlot[static_cast<size_t>(x)] >= 0) {
            count = 1;
        } else if (x >= 0 && b.wcspVariableOf[static_cast<size_t>(x)] >= 0 &&
                   b.wcspVariableOf[static_cast<size_t>(x)] < b.d) {
            count = b.domainMax[static_cast<size_t>(b.wcspVariableOf[static_cast<size_t>(x)])];
        }
        S.leafCount[static_cast<size_t>(leaf)] = count;
        // A leaf that is not searched has count -1 and takes no slots. Counts 2, -1, 1 give the
        // bases 0, 3, 3 and a total of 5.
        S.leafSlotBase[static_cast<size_t>(leaf) + 1] = S.leafSlotBase[static_cast<size_t>(leaf)] + count + 1;
        maxCount = std::max(maxCount, count);
    }
    refill(S.slotGroup, static_cast<size_t>(S.leafSlotBase[static_cast<size_t>(nLeaf)]), -1);
    S.terminal.clear();
    for (int i = nLeaf; i < nLocal; ++i)
        if (S.mark[static_cast<size_t>(i)] >= 0) S.terminal.push_back(i);
    S.entryGroup.clear();
    S.entryNode.clear();
    S.entryValue.clear();
    int nGroups = 0;
    double* x = ad.getX();
    if (maxCount >= 0) {
        WcspModeOn guard;
        // The tabulation writes trial values into the live graph, so the leaves and terminal nodes
        // are saved here and put back in the same order. Constant nodes are not saved: their
        // evaluated values stay.
        S.keep.clear();
        for (int i = 0; i < nLeaf; ++i) S.keep.push_back(x[S.nodes[static_cast<size_t>(i)]]);
        for (int i : S.terminal) S.keep.push_back(x[S.nodes[static_cast<size_t>(i)]]);
        // Constant nodes first: the terminal nodes may read them.
        for (int i = nLeaf; i < nLocal; ++i) {
            if (S.mark[static_cast<size_t>(i)] != -100) continue;
            const int u = S.nodes[static_cast<size_t>(i)];
            x[u] = ad.rec.ef[u - nVar]->ADeval(ad.rec.nSons[u], ad.rec.sonPos[u], ad.rec.sonIndex[u],
                                               ad.rec.sonCoef[u], x, ad.argWork.data);
        }
        // Each terminal node depends on one leaf, so all leaves can take their r-th value in the
        // same round without mixing results. For leaves with 3 and 2 values this takes 3 rounds
        // instead of 5.
        for (int r = 0; r <= maxCount; ++r) {
            for (int leaf = 0; leaf < nLeaf; ++leaf)
                if (r <= S.leafCount[static_cast<size_t>(leaf)]) x[S.nodes[static_cast<size_t>(leaf)]] = leafValue(leaf, r);
            for (int i : S.terminal) {
                const int u = S.nodes[static_cast<size_t>(i)];
                ad_current_node = u;
                x[u] = ad.rec.ef[u - nVar]->ADeval(ad.rec.nSons[u], ad.rec.sonPos[u], ad.rec.sonIndex[u],
                                                   ad.rec.sonCoef[u], x, ad.argWork.data);
                ad_current_node = -1;
            }
            for (int i = 0; i < nLocal; ++i) {
                if (!S.frontier[static_cast<size_t>(i)]) continue;
                const int leaf = S.mark[static_cast<size_t>(i)];
                // A leaf with fewer values is no longer set in the later rounds, and its nodes
                // still hold results of an earlier value.
                if (r > S.leafCount[static_cast<size_t>(leaf)]) continue;
                const double v = x[S.nodes[static_cast<size_t>(i)]];
                // A value of 0 leaves no entry, so the lack of a seed stands for 0. A slot whose
                // tabulated nodes are all 0 keeps group -1 and costs nothing in a move.
                if (v == 0.0) continue;
                int& g = S.slotGroup[static_cast<size_t>(S.leafSlotBase[static_cast<size_t>(leaf)] + r)];
                // Groups are numbered as they get their first entry, so each one belongs to
                // exactly one leaf value and has at least one seed.
                if (g < 0) g = nGroups++;
                S.entryGroup.push_back(g);
                S.entryNode.push_back(i);
                S.entryValue.push_back(v);
            }
        }
        size_t t = 0;
        for (int i = 0; i < nLeaf; ++i) x[S.nodes[static_cast<size_t>(i)]] = S.keep[t++];
        for (int i : S.terminal) x[S.nodes[static_cast<size_t>(i)]] = S.keep[t++];
        ad.bumpValueSerial();
    }

    // Seed entries by group (nodes ascending within a group).
    std::vector<int>& seedStart = S.seedStart;
    std::vector<int>& seedNode = S.seedNode;
    std::vector<double>& seedValue = S.seedValue;
    refill(seedStart, static_cast<size_t>(nGroups) + 1, 0);
    refill(seedNode, S.entryNode.size(), 0);
    refill(seedValue, S.entryNode.size(), 0.0);
    for (int g : S.entryGroup) ++seedStart[static_cast<size_t>(g) + 1];
    for (int g = 0; g < nGroups; ++g) seedStart[static_cast<size_t>(g) + 1] += seedStart[static_cast<size_t>(g)];
    {
        std::vector<int>& fill = S.fill;
        fill.assign(seedStart.begin(), seedStart.end() - 1);
        for (size_t e = 0; e < S.entryNode.size(); ++e) {
            // A counting sort: entries keep the order in which they were recorded, ascending by
            // node within a round, so each group comes out sorted.
            const int p = fill[static_cast<size_t>(S.entryGroup[e])]++;
            seedNode[static_cast<size_t>(p)] = S.entryNode[e];
            seedValue[static_cast<size_t>(p)] = S.entryValue[e];
        }
    }
    // A group whose only seed is the root is a plain first-order coefficient.
    auto rootOnly = [&](int g) {
        // nLocal - 1 is the root. Such a value moves the function by a fixed amount, so it goes
        // into the coefficients and needs no visit list.
        return seedStart[static_cast<size_t>(g) + 1] - seedStart[static_cast<size_t>(g)] == 1 &&
               seedNode[static_cast<size_t>(seedStart[static_cast<size_t>(g)])] == nLocal - 1;
    };

    // 7. Visit lists, shared by groups with the same seeded nodes: those
    // nodes, then every non-terminal node that depends on them, ascending.
    std::vector<int>& seedList = S.seedList;
    std::vector<int>& seedOffset = S.seedOffset;
    std::vector<int>& visitStart = S.visitStart;
    std::vector<int>& visitNode = S.visitNode;
    refill(seedList, static_cast<size_t>(nGroups), -1);
    refill(seedOffset, static_cast<size_t>(nGroups), 0);
    visitStart.assign(1, 0);
    visitNode.clear();
    // Groups with the same seeded nodes: sorted by their node lists (then
    // by number), each group takes the first of its run as its model.
    auto seedsLess = [&](int a, int c) {
        const int* pa = seedNode.data() + seedStart[static_cast<size_t>(a)];
        const int* ea = seedNode.data() + seedStart[static_cast<size_t>(a) + 1];
        const int* pc = seedNode.data() + seedStart[static_cast<size_t>(c)];
        const int* ec = seedNode.data() + seedStart[static_cast<size_t>(c) + 1];
        if (std::lexicographical_compare(pa, ea, pc, ec)) return true;
        if (std::lexicographical_compare(pc, ec, pa, ea)) return false;
        // The tie on the number makes the first group of a run the one with the lowest number. The
        // loop that builds the visit lists goes up by number, so a model's list exists before
        // another group asks for it.
        return a < c;
    };
    S.byKey.clear();
    for (int g = 0; g < nGroups; ++g)
        if (!rootOnly(g)) S.byKey.push_back(g);
    sort_short(S.byKey.data(), S.byKey.data() + S.byKey.size(), seedsLess);
    refill(S.sameAs, static_cast<size_t>(nGroups), -1);
    for (size_t t = 0; t < S.byKey.size(); ++t) {
        const int g = S.byKey[t];
        const int prev = t > 0 ? S.byKey[t - 1] : -1;
        const bool same = prev >= 0 &&
                          std::equal(seedNode.data() + seedStart[static_cast<size_t>(prev)],
                                     seedNode.data() + seedStart[static_cast<size_t>(prev) + 1],
                                     seedNode.data() + seedStart[static_cast<size_t>(g)],
                                     seedNode.data() + seedStart[static_cast<size_t>(g) + 1]);
        S.sameAs[static_cast<size_t>(g)] = same ? S.sameAs[static_cast<size_t>(prev)] : g;
    }
    refill(S.seen, static_cast<size_t>(nLocal), 0);
    for (int g = 0; g < nGroups; ++g) {
        if (rootOnly(g)) continue;
        const int* key = seedNode.data() + seedStart[static_cast<size_t>(g)];
        const int keyLen = seedStart[static_cast<size_t>(g) + 1] - seedStart[static_cast<size_t>(g)];
        const int model = S.sameAs[static_cast<size_t>(g)];
        if (model == g) {
            S.closure.clear();
            S.queue.assign(key, key + keyLen);
            // Breadth-first over the readers: the queue grows while it is scanned, until no new
            // reader turns up. The seeds themselves are tabulated nodes and are not added to the
            // closure.
            for (size_t h = 0; h < S.queue.size(); ++h) {
                const int n = S.queue[h];
                for (int p = S.userStart[static_cast<size_t>(n)]; p < S.userStart[static_cast<size_t>(n) + 1]; ++p) {
                    const int us = S.userNode[static_cast<size_t>(p)];
                    if (S.seen[static_cast<size_t>(us)]) continue;
                    S.seen[static_cast<size_t>(us)] = 1;
                    S.closure.push_back(us);
                    S.queue.push_back(us);
                }
            }
            // Clears just the entries that were set, so the cost follows the size of the closure
            // and not of the function.
            for (int n : S.closure) S.seen[static_cast<size_t>(n)] = 0;
            // Ascending order makes every node come after the visited nodes it reads, as
            // propagation requires.
            sort_short(S.closure.data(), S.closure.data() + S.closure.size());
            seedList[static_cast<size_t>(g)] = static_cast<int>(visitStart.size()) - 1;
            visitNode.insert(visitNode.end(), key, key + keyLen);
            visitNode.insert(visitNode.end(), S.closure.begin(), S.closure.end());
            visitStart.push_back(static_cast<int>(visitNode.size()));
        } else {
            seedList[static_cast<size_t>(g)] = seedList[static_cast<size_t>(model)];
        }
        // Seeds stand at the head of the list and get their new values directly, so propagation
        // starts this many places in.
        seedOffset[static_cast<size_t>(g)] = keyLen;
    }

    // 8. Kinds and operands of the non-terminal nodes.
    std::vector<int>& kind = S.kind;
    std::vector<int>& opStart = S.opStart;
    std::vector<int>& opNode = S.opNode;
    std::vector<double>& opCoef = S.opCoef;
    refill(kind, static_cast<size_t>(nLocal), 0);
    refill(opStart, static_cast<size_t>(nLocal) + 1, 0);
    opNode.clear();
    opCoef.clear();
    for (int i = 0; i < nLocal; ++i) {
        if (i >= nLeaf && nonTerminal(i)) {
            const int wi = S.wrapAt[static_cast<size_t>(i)];
            if (wi >= 0) {
                // For a wrapper the operand slot holds an index into wrappers_ and not a local
                // node. The coefficient 1 is a filler that keeps both operand arrays the same
                // length.
                kind[static_cast<size_t>(i)] = -15;
                opNode.push_back(wi);
                opCoef.push_back(1.0);
            } else if (ad.rec.ef[S.nodes[static_cast<size_t>(i)] - nVar] == SumEF_instance) {
                int n = 0;
                forOperands(i, [&](int l, double c) {
                    opNode.push_back(l);
                    opCoef.push_back(c);
                    ++n;
                });
                // A sum without varying operands cannot use its operand count as kind, because 0
                // is taken for nodes that are not visited.
                kind[static_cast<size_t>(i)] = n > 0 ? n : -10;
            } else {
                kind[static_cast<size_t>(i)] = -10;
            }
        }
        opStart[static_cast<size_t>(i) + 1] = static_cast<int>(opNode.size());
    }

    // Readers of every node among the wide sums, with the operand position.
    std::vector<int>& wideStart = S.wideStart;
    std::vector<int>& wideSum = S.wideSum;
    std::vector<int>& widePos = S.widePos;
    wideStart.clear();
    wideSum.clear();
    widePos.clear();
    for (int i = nLeaf; i < nLocal; ++i) {
        if (kind[static_cast<size_t>(i)] < kWideSum) continue;
        // Allocated when the first wide sum turns up, so an empty array tells that the function
        // has none.
        if (wideStart.empty()) wideStart.assign(static_cast<size_t>(nLocal) + 1, 0);
        for (int q = opStart[static_cast<size_t>(i)]; q < opStart[static_cast<size_t>(i) + 1]; ++q)
            ++wideStart[static_cast<size_t>(opNode[static_cast<size_t>(q)]) + 1];
    }
    if (!wideStart.empty()) {
        for (int i = 0; i < nLocal; ++i) wideStart[static_cast<size_t>(i) + 1] += wideStart[static_cast<size_t>(i)];
        refill(wideSum, static_cast<size_t>(wideStart[static_cast<size_t>(nLocal)]), 0);
        refill(widePos, wideSum.size(), 0);
        std::vector<int>& fill = S.fill;
        fill.assign(wideStart.begin(), wideStart.end() - 1);
        for (int i = nLeaf; i < nLocal; ++i) {
            if (kind[static_cast<size_t>(i)] < kWideSum) continue;
            for (int q = opStart[static_cast<size_t>(i)]; q < opStart[static_cast<size_t>(i) + 1]; ++q) {
                const int p = fill[static_cast<size_t>(opNode[static_cast<size_t>(q)])]++;
                // widePos is a position in opNode and opCoef, not a node, so an operand that
                // occurs twice in a sum is listed with both coefficients.
                wideSum[static_cast<size_t>(p)] = i;
                widePos[static_cast<size_t>(p)] = q;
            }
        }
    }

    // 9. Value variables and their slots.
    B.nVV = static_cast<int>(variables.size());
    std::vector<int>& slotStart = S.slotStart;
    std::vector<int>& vvGroup = S.vvGroup;
    std::vector<int>& onGroup = S.onGroup;
    std::vector<int>& altGroup = S.altGroup;
    std::vector<int>& wrapperLeaf = S.wrapperLeaf;
    std::vector<double>& lin = S.lin;
    slotStart.assign(1, 0);
    vvGroup.clear();
    onGroup.clear();
    altGroup.clear();
    wrapperLeaf.clear();
    lin.clear();
    // -1 when the function itself does not contain the variable. Such a variable can still be in
    // the list and matter through linear or pair terms.
    auto leafOf = [&](int xm) {
        const int g = b.adPositionOf[static_cast<size_t>(xm)];
        if (g < 0 || g >= nVar) return -1;
        const int l = lmap[static_cast<size_t>(g)];
        return l >= 0 && l < nLeaf ? l : -1;
    };
    for (int k = 0; k < L().nVV; ++k) {
        const int w = variables[static_cast<size_t>(k)];
        const int count = b.domainMax[static_cast<size_t>(w)];
        // Numbers below b.d are direct variables with one leaf. The others are groups, whose value
        // r switches member r to 1 and the rest to 0.
        if (w < b.d) {
            const int leaf = leafOf(b.modelVariableOf[static_cast<size_t>(w)]);
            vvGroup.push_back(leaf);
            // The slots of the variable and of its leaf are matched by value index, so both must
            // have the same number of values.
            if (leaf >= 0 && S.leafCount[static_cast<size_t>(leaf)] != count) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "Impossible nrk = %d, should be baseVhd[k+1]-baseVhd[k]\n",
                              S.leafCount[static_cast<size_t>(leaf)] + 1);
                impossible(buf);
            }
            for (int r = 0; r <= count; ++r) {
                int on = -1;
                double l = 0.0;
                if (leaf >= 0) {
                    const int g = S.slotGroup[static_cast<size_t>(S.leafSlotBase[static_cast<size_t>(leaf)] + r)];
                    // If the only tabulated effect of a value is on the root, say 7, then 7
                    // becomes its coefficient and no group is attached.
                    if (g >= 0 && rootOnly(g))
                        l = seedValue[static_cast<size_t>(seedStart[static_cast<size_t>(g)])];
                    else
                        on = g;
                }
                onGroup.push_back(on);
                altGroup.push_back(-1);
                wrapperLeaf.push_back(-1);
                lin.push_back(l);
            }
        } else {
            const int gi = w - b.d;
            const int first = b.groupMemberStart[static_cast<size_t>(gi)];
            const int nm = b.groupMemberStart[static_cast<size_t>(gi) + 1] - first;
            // Each value of a group stands for one member, so the two counts have to agree.
            if (nm != count + 1) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "Impossible nr = %d, vRange+1 = %d\n", nm, count + 1);
                impossible(buf);
            }
            // Marks a group variable. It must differ from -1, which stands for a direct variable
            // without a leaf.
            vvGroup.push_back(-10);
            for (int r = 0; r < nm; ++r) {
                const int leaf = leafOf(b.groupMembers[static_cast<size_t>(first + r)]);
                int on = -1, alt = -1;
                double l = 0.0;
                if (leaf >= 0) {
                    if (S.leafCount[static_cast<size_t>(leaf)] != 1) {
                        char buf[96];
                        std::snprintf(buf, sizeof buf, "Impossible nrk = %d, should be 1\n",
                                      S.leafCount[static_cast<size_t>(leaf)] + 1);
                        impossible(buf);
                    }
                    // Switching a member on takes away its effect at value 0 and adds the one at
                    // value 1. If both act on the root alone, with 2 and 7, the coefficient
                    // becomes 5. Otherwise onGroup keeps the group of value 0 and altGroup that of
                    // value 1.
                    const int base = S.leafSlotBase[static_cast<size_t>(leaf)];
                    const int g0 = S.slotGroup[static_cast<size_t>(base)];
                    const int g1 = S.slotGroup[static_cast<size_t>(base) + 1];
                    if (g0 >= 0 && rootOnly(g0))
                        l -= seedValue[static_cast<size_t>(seedStart[static_cast<size_t>(g0)])];
                    else
                        on = g0;
                    if (g1 >= 0 && rootOnly(g1))
                        l += seedValue[static_cast<size_t>(seedStart[static_cast<size_t>(g1)])];
                    else
                        alt = g1;
                }
                onGroup.push_back(on);
                altGroup.push_back(alt);
                wrapperLeaf.push_back(leaf);
                lin.push_back(l);
            }
        }
        slotStart.push_back(static_cast<int>(onGroup.size()));
    }
    B.nSlots = static_cast<int>(onGroup.size());
    B.nLocal = nLocal;
    B.nLeaf = nLeaf;

    // Into the constraint's own storage.
    g_buildInts.clear();
    g_buildDbls.clear();
    g_ownInts.assign(S.nodes.begin(), S.nodes.end());
    // One entry per value variable for the slot that is on. -1 says that no assignment has been
    // loaded, and setSolution then has no earlier slot to take back.
    g_ownInts.insert(g_ownInts.end(), static_cast<size_t>(B.nVV), -1);
    B.kind = putInts(kind);
    B.opStart = putInts(opStart);
    B.opNode = putInts(opNode);
    B.opCoef = putDoubles(opCoef);
    B.seedStart = putInts(seedStart);
    B.seedNode = putInts(seedNode);
    B.seedValue = putDoubles(seedValue);
    B.seedList = putInts(seedList);
    B.seedOffset = putInts(seedOffset);
    B.visitStart = putInts(visitStart);
    B.visitNode = putInts(visitNode);
    B.slotStart = putInts(slotStart);
    B.vvGroup = putInts(vvGroup);
    B.onGroup = putInts(onGroup);
    B.altGroup = putInts(altGroup);
    B.wrapperLeaf = putInts(wrapperLeaf);
    // Reserves room for the marks, which depend on the linear and pair terms and are written by
    // computeSlotMarks.
    refill(S.filled, static_cast<size_t>(B.nSlots), 0);
    B.slotMark = putInts(S.filled);
    B.lin = putDoubles(lin);
    // Plain operators over sons all read as non-constant: a function value
    // evaluates exactly the inner nodes, which needs no walk.
    B.plainEval = numWrappers_ == 0 ? 1 : 0;
    for (int i = nLeaf; i < nLocal && B.plainEval; ++i) {
        const int u = S.nodes[static_cast<size_t>(i)];
        if (!plain_operator(ad.rec.ef[u - nVar])) B.plainEval = 0;
        const int* idx = ad.rec.sonIndex[u];
        const int* typ = ad.rec.sonType[u - nVar];
        // One son that counts as constant, or that lies outside the graph, sends the function to
        // the general evaluation.
        for (int k = 0; k < ad.rec.nSons[u]; ++k)
            if (graph_son(typ[k]) && (k >= ad.rec.nNonConst[u] || idx[k] < 0 || idx[k] >= total)) B.plainEval = 0;
    }
    B.hasWide = wideStart.empty() ? 0 : 1;
    B.wideStart = putInts(wideStart);
    B.wideSum = putInts(wideSum);
    B.widePos = putInts(widePos);

    // Kept for the later functions of this form.
    if (keyed && fc.words < kFormCacheWords) {
        // Copied before the row's own linear and pair terms are added, so the form holds what all
        // rows of this kind have in common.
        auto f = std::make_unique<Form>();
        f->key = fc.key;
        f->lay = B;
        f->ints = g_buildInts;
        f->dbls = g_buildDbls;
        f->tabulated = maxCount >= 0;
        if (f->tabulated)
            for (int i = nLeaf; i < nLocal; ++i)
                if (S.mark[static_cast<size_t>(i)] == -100) f->constants.push_back(i);
        f->id = ++g_formCount;
        // Moves are memoised when a full evaluation computes every node from
        // the value variables alone (every leaf that the search sets is a
        // direct value variable) and their assignments are few.
        if (B.plainEval && numWrappers_ == 0 && B.nVV > 0) {
            refill(S.seen, static_cast<size_t>(nLocal), 0);
            int states = 1;
            for (int k = 0; k < B.nVV && states > 0; ++k) {
                const int leaf = vvGroup[static_cast<size_t>(k)];
                const int n = slotStart[static_cast<size_t>(k) + 1] - slotStart[static_cast<size_t>(k)];
                // Dividing before multiplying keeps the product from overflowing and stops it at
                // the limit. Three variables of 4 values give 64 states. A group variable, or one
                // without values, rules memoising out by setting the count to 0.
                if (leaf == -10 || n <= 0 || states > kMemoStates / n) states = 0;
                else states *= n;
                if (leaf >= 0) S.seen[static_cast<size_t>(leaf)] = 1;
            }
            // A searched leaf that is missing from the value variables could change without
            // changing the state number, so the form must not be memoised.
            for (int leaf = 0; leaf < nLeaf && states > 0; ++leaf)
                if (S.leafCount[static_cast<size_t>(leaf)] >= 0 && !S.seen[static_cast<size_t>(leaf)]) states = 0;
            std::fill(S.seen.begin(), S.seen.end(), 0);
            f->memoStates = states;
        }
        fc.words += f->key.size() + f->ints.size() + f->dbls.size() + f->constants.size();
        // The position is taken before the form is appended, so it is the index the form is about
        // to get.
        fc.index.emplace(keyHash, fc.forms.size());
        g_buildForm = f.get();
        fc.forms.push_back(std::move(f));
    }

    // The shared local-number map is scratch of this construction.
    for (int n : S.nodes) lmap[static_cast<size_t>(n)] = -1;
    ensureShared(nLocal);
    return false;
}

// Writes the key into a reused buffer and returns false when the function cannot be keyed: an
// operator that is not plain, a son out of range, or too long a key. Counts are written before the
// lists they belong to, so two different functions cannot run together into the same sequence.
bool WcspSimpleFuncNonLinear::formKey(std::vector<uint64_t>& key, int nLeaf) const {
    const WcspBuild& b = *wcsp_build();
    const AD& ad = *adp();
    const BuildScratch& S = scratch();
    const std::vector<int>& lmap = wcsp_local_map();
    const int nVar = ad.nVar;
    const int total = nVar + ad.nExpr;
    const int nLocal = static_cast<int>(S.nodes.size());
    const double* x = adp()->getX();
    key.clear();
    key.push_back(static_cast<uint64_t>(nLocal));
    key.push_back(static_cast<uint64_t>(nLeaf));
    key.push_back(static_cast<uint64_t>(variables.size()));
    // Leaves: the count of values and the value of each (the present value
    // without a count).
    for (int i = 0; i < nLeaf; ++i) {
        const int g = S.nodes[static_cast<size_t>(i)];
        const int xm = g < static_cast<int>(b.modelVariableOfAdPosition.size())
                           ? b.modelVariableOfAdPosition[static_cast<size_t>(g)]
                           : -1;
        int count = -1;
        if (xm >= 0 && b.memberSlot[static_cast<size_t>(xm)] >= 0) {
            count = 1;
        } else if (xm >= 0 && b.wcspVariableOf[static_cast<size_t>(xm)] >= 0 &&
                   b.wcspVariableOf[static_cast<size_t>(xm)] < b.d) {
            count = b.domainMax[static_cast<size_t>(b.wcspVariableOf[static_cast<size_t>(xm)])];
        }
        // Widened as a signed number first, so -1 becomes a word that no real count can equal.
        key.push_back(static_cast<uint64_t>(static_cast<int64_t>(count)));
        if (count < 0) {
            key.push_back(bits_of(x[g]));
            continue;
        }
        const bool member = b.memberSlot[static_cast<size_t>(xm)] >= 0;
        const std::vector<double>& map = b.valueMap[static_cast<size_t>(xm)];
        for (int r = 0; r <= count; ++r)
            key.push_back(bits_of(member || map.empty() ? static_cast<double>(r) : map[static_cast<size_t>(r)]));
    }
    // Nodes: operator, sons (a local node, or the value read).
    for (int i = nLeaf; i < nLocal; ++i) {
        const int u = S.nodes[static_cast<size_t>(i)];
        const EF* ef = ad.rec.ef[u - nVar];
        if (!plain_operator(ef)) return false;
        const int n = ad.rec.nSons[u];
        const int* idx = ad.rec.sonIndex[u];
        const int* typ = ad.rec.sonType[u - nVar];
        const int* pos = ad.rec.sonPos[u];
        const double* coef = ad.rec.sonCoef[u];
        // Operators are told apart by address, which is enough since the plain ones are single
        // objects.
        key.push_back(reinterpret_cast<uintptr_t>(ef));
        // Two 32-bit counts in one word: 3 sons of which 2 are non-constant give 2 * 2^32 + 3.
        key.push_back(static_cast<uint64_t>(n) | static_cast<uint64_t>(static_cast<uint32_t>(ad.rec.nNonConst[u])) << 32);
        for (int k = 0; k < n; ++k) {
            key.push_back(static_cast<uint64_t>(static_cast<uint32_t>(typ[k])) << 32 |
                          static_cast<uint32_t>(pos[k]));
            key.push_back(bits_of(coef[k]));
            if (graph_son(typ[k])) {
                if (idx[k] < 0 || idx[k] >= total) return false;
                // Sons enter by local number and not by graph index, so the same formula over
                // other variables gives the same key.
                key.push_back(static_cast<uint64_t>(lmap[static_cast<size_t>(idx[k])]));
            } else {
                key.push_back(bits_of(x[idx[k]]));
            }
        }
        // Checked after each node, so a very large function gives up early instead of building its
        // whole key.
        if (key.size() > kFormKeyWords) return false;
    }
    // Value variables: the leaf of a direct one, the member leaves of a group.
    auto leafOf = [&](int xm) -> int64_t {
        const int g = b.adPositionOf[static_cast<size_t>(xm)];
        if (g < 0 || g >= nVar) return -1;
        const int l = lmap[static_cast<size_t>(g)];
        return l >= 0 && l < nLeaf ? l : -1;
    };
    for (int w : variables) {
        key.push_back(static_cast<uint64_t>(b.domainMax[static_cast<size_t>(w)]));
        if (w < b.d) {
            key.push_back(static_cast<uint64_t>(leafOf(b.modelVariableOf[static_cast<size_t>(w)])));
            continue;
        }
        const int gi = w - b.d;
        const int first = b.groupMemberStart[static_cast<size_t>(gi)];
        const int last = b.groupMemberStart[static_cast<size_t>(gi) + 1];
        // Bit 40 tells a group from a direct variable: 3 members and leaf number 3 would otherwise
        // give the same word.
        key.push_back(static_cast<uint64_t>(last - first) | uint64_t{1} << 40);
        for (int p = first; p < last; ++p)
            key.push_back(static_cast<uint64_t>(leafOf(b.groupMembers[static_cast<size_t>(p)])));
    }
    return key.size() <= kFormKeyWords;
}

// Replaces the rest of the build for a known form. Returns true if the finished block was taken;
// on false the caller must still add the row's own terms and store the result.
bool WcspSimpleFuncNonLinear::takeForm(const Form& f) {
    BuildScratch& S = scratch();
    AD& ad = *adp();
    const int nVar = ad.nVar;
    // A row that adds nothing to the form's data reads the form's finished
    // block; else the data is copied into the build arrays to be completed.
    std::shared_ptr<const Shared> block = rowAddsNothing(functionIndex) ? f.block.lock() : nullptr;
    const bool done = block != nullptr;
    if (done) {
        shared_ = std::move(block);
    } else {
        buildLayout() = f.lay;
        // Copied, not referenced: the steps that follow write linear and pair terms into these
        // arrays, and the form must stay as it was for later rows.
        g_buildInts = f.ints;
        g_buildDbls = f.dbls;
        buildShared().ints = g_buildInts.data();
        buildShared().dbls = g_buildDbls.data();
    }
    deleteWrappers();
    // What the tabulation leaves in the graph: its constant nodes evaluated,
    // the other values as they were, a new value serial.
    if (f.tabulated) {
        WcspModeOn guard;
        double* x = ad.getX();
        for (int i : f.constants) {
            const int u = S.nodes[static_cast<size_t>(i)];
            x[u] = ad.rec.ef[u - nVar]->ADeval(ad.rec.nSons[u], ad.rec.sonPos[u], ad.rec.sonIndex[u],
                                               ad.rec.sonCoef[u], x, ad.argWork.data);
        }
        ad.bumpValueSerial();
    }
    // Rows of one form differ in the graph nodes they read, so the node list belongs to the
    // constraint itself, followed by an unset slot for each value variable.
    g_ownInts.assign(S.nodes.begin(), S.nodes.end());
    g_ownInts.insert(g_ownInts.end(), static_cast<size_t>(f.lay.nVV), -1);
    std::vector<int>& lmap = wcsp_local_map();
    // This path returns from constructFData before its own clean-up, so the local numbers have to
    // be cleared here.
    for (int n : S.nodes) lmap[static_cast<size_t>(n)] = -1;
    ensureShared(f.lay.nLocal);
    return done;
}

// The last list variable whose value slots start at or before the global
// slot; -1 when none. The variable list is ascending, and so are the value
// bases.
int WcspSimpleFuncNonLinear::listPositionOfSlot(int slot) const {
    // Binary search: with bases 0, 3 and 8, slot 5 gives position 1. The upper end of the
    // variable's values is not checked here, so callers compare it with domainMax.
    const WcspBuild& b = *wcsp_build();
    int lo = 0, hi = L().nVV - 1, k = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (b.valueBase[static_cast<size_t>(variables[static_cast<size_t>(mid)])] <= slot) {
            k = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return k;
}

// Adds the row's own first-order coefficients to those from the tabulation, so it has to run after
// the slots exist and before the marks are computed.
void WcspSimpleFuncNonLinear::addLinearPart() {
    const WcspBuild& b = *wcsp_build();
    const int c = functionIndex;
    const int* sStart = I(L().slotStart);
    double* lin = buildDoubles(L().lin);
    for (int p = b.slotCoefStart[static_cast<size_t>(c)]; p < b.slotCoefStart[static_cast<size_t>(c) + 1]; ++p) {
        const int slot = b.slotCoefSlot[static_cast<size_t>(p)];
        const int k = listPositionOfSlot(slot);
        const int w = k >= 0 ? variables[static_cast<size_t>(k)] : -1;
        if (w < 0 || slot > b.valueBase[static_cast<size_t>(w)] + b.domainMax[static_cast<size_t>(w)]) {
            MsgStream << "Impossible, jploc = " << slot << "\n";
            fatal_exit();
        }
        // From global to local slot: global slot 5 of a variable with base 3 is its value 2, so
        // the amount goes to that variable's third local slot.
        lin[sStart[k] + slot - b.valueBase[static_cast<size_t>(w)]] += b.slotCoefValue[static_cast<size_t>(p)];
    }
}

void WcspSimpleFuncNonLinear::addPairPart() {
    const WcspBuild& b = *wcsp_build();
    Layout& B = buildLayout();
    B.pairStart = B.pairPartner = B.pairCoef = Span();
    B.hasPairs = 0;
    const int qf =
        b.quadraticFunctionOf.empty() ? -1 : b.quadraticFunctionOf[static_cast<size_t>(functionIndex)];
    if (qf < 0) return;
    const int* sStart = I(L().slotStart);
    // Local slot of a global value slot (-1 outside the list).
    auto localSlot = [&](int slot) {
        const int k = listPositionOfSlot(slot);
        if (k < 0) return -1;
        const int w = variables[static_cast<size_t>(k)];
        const int r = slot - b.valueBase[static_cast<size_t>(w)];
        return r <= b.domainMax[static_cast<size_t>(w)] ? sStart[k] + r : -1;
    };
    auto values = [&](int xm, std::vector<std::pair<double, int>>& out) {
        out.clear();
        if (b.memberSlot[static_cast<size_t>(xm)] >= 0) {
            // Just the value 1 of a group member is listed, because a product with 0 adds nothing.
            out.emplace_back(1.0, localSlot(b.memberSlot[static_cast<size_t>(xm)]));
            return;
        }
        const int w = b.wcspVariableOf[static_cast<size_t>(xm)];
        if (w < 0) return;
        const std::vector<double>& map = b.valueMap[static_cast<size_t>(xm)];
        for (int t = 0; t <= b.domainMax[static_cast<size_t>(w)]; ++t)
            out.emplace_back(map.empty() ? t : map[static_cast<size_t>(t)],
                             localSlot(b.valueBase[static_cast<size_t>(w)] + t));
    };
    std::vector<int> rows, cols;
    std::vector<double> vals;
    std::vector<std::pair<double, int>> vi, vj;
    double* lin = buildDoubles(L().lin);
    // The entries of one function lie together, in function order.
    const auto range = std::equal_range(b.quadFunc.begin(), b.quadFunc.end(), qf);
    for (auto it = range.first; it != range.second; ++it) {
        const size_t e = static_cast<size_t>(it - b.quadFunc.begin());
        const int i = b.quadVar1[e], j = b.quadVar2[e];
        const double h = b.quadCoef[e];
        values(i, vi);
        // A square depends on one variable alone, so it can join the first-order coefficients. A
        // value of 3 with coefficient 2 adds 9 * 2 * 0.5 = 9.
        if (i == j) {
            for (const auto& d : vi)
                if (d.second >= 0) lin[d.second] += d.first * d.first * h * 0.5;
            continue;
        }
        // Two members of one group are not 1 together, so their product is 0 in every assignment.
        if (b.wcspVariableOf[static_cast<size_t>(i)] == b.wcspVariableOf[static_cast<size_t>(j)]) continue;
        values(j, vj);
        for (const auto& d : vi)
            for (const auto& q : vj) {
                // Half of the product is stored, once in each direction, so either slot finds the
                // other as its partner. setSolution applies it twice: for coefficient 4 and values
                // 1 and 3, c is 6 and the partner's coefficient moves by 12.
                const double c = d.first * q.first * h * 0.5;
                if (d.second < 0 || q.second < 0 || c == 0.0) continue;
                rows.push_back(d.second);
                cols.push_back(q.second);
                vals.push_back(c);
                rows.push_back(q.second);
                cols.push_back(d.second);
                vals.push_back(c);
            }
    }
    if (rows.empty()) return;
    std::vector<int> start, partner;
    std::vector<double> coef;
    int count = 0;
    pack_triplets_alloc(0, B.nSlots, static_cast<int>(rows.size()), rows.data(), cols.data(), vals.data(), &count,
                        start, partner, &coef);
    B.pairStart = putInts(start);
    B.pairPartner = putInts(partner);
    B.pairCoef = putDoubles(coef);
    B.hasPairs = !start.empty();
}

// A mark tells how a value acts: 4 through graph nodes, 2 through pair terms, 1 through a
// coefficient, added together. 5 is a node effect plus a coefficient, and 0 means that the value
// contributes nothing. Callers test for 4 or more to see whether graph values will change.
void WcspSimpleFuncNonLinear::computeSlotMarks() {
    int* mark = buildInts(L().slotMark);
    const int* on = I(L().onGroup);
    const int* alt = I(L().altGroup);
    const double* lin = D(L().lin);
    const int* ps = L().hasPairs ? I(L().pairStart) : nullptr;
    for (int s = 0; s < L().nSlots; ++s) {
        int mk = on[s] >= 0 || alt[s] >= 0 ? 4 : 0;
        if (lin[s] != 0.0) mk += 1;
        if (ps && ps[s + 1] > ps[s]) mk += 2;
        mark[s] = mk;
    }
}

void WcspSimpleFuncNonLinear::buildNonlinearData() {
    // The arrays grow in buffers kept from the previous function and are
    // then copied once into one block of their exact size (or shared).
    if (constructFData()) {
        storeOwn();
        return;
    }
    // The order matters: coefficients and pairs need the slots, the marks read both, and
    // storeExact must come last because it copies the arrays and then empties them.
    addLinearPart();
    addPairPart();
    computeSlotMarks();
    storeExact();
}

void WcspSimpleFuncNonLinear::preprocess() {
    // Moves are reported in ascending (variable, value) order.
    std::sort(variables.begin(), variables.end());
    // Duplicates have to go: each entry gets its own slots, and the binary search by slot needs
    // strictly ascending variables.
    variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
    variables.shrink_to_fit();
    buildNonlinearData();
    const int* sStart = I(L().slotStart);
    const int* mark = I(L().slotMark);
    // Values with mark 0 are not announced to the host, as they contribute nothing of their own.
    for (int k = 0; k < L().nVV; ++k)
        for (int v = 0; v < sStart[k + 1] - sStart[k]; ++v)
            if (mark[sStart[k] + v] != 0) host->addValueToConstraint(index, variables[static_cast<size_t>(k)], v);
}

// -------------------------------------------------------------- evaluation

void WcspSimpleFuncNonLinear::loadOwnVariables(const int* values) {
    const WcspBuild& b = *wcsp_build();
    const int nAd = adp()->getNVar();
    // Writes the value to the graph position and to the model variable, each where it exists, so
    // both hold the same assignment.
    auto put = [&](int xm, double v) {
        const int pos = b.adPositionOf[static_cast<size_t>(xm)];
        if (b.adValues && pos >= 0 && pos < nAd) b.adValues[pos] = v;
        if (b.pgVarOf[static_cast<size_t>(xm)]) b.pgVarOf[static_cast<size_t>(xm)]->setValue(v);
    };
    for (int w : variables) {
        const int t = values[w];
        if (w < b.d) {
            const int xm = b.modelVariableOf[static_cast<size_t>(w)];
            const std::vector<double>& map = b.valueMap[static_cast<size_t>(xm)];
            put(xm, map.empty() ? static_cast<double>(t) : map[static_cast<size_t>(t)]);
        } else {
            // The group's value picks the member that is 1. With 3 members and t = 1 they become
            // 0, 1, 0.
            const int g = w - b.d;
            for (int p = b.groupMemberStart[static_cast<size_t>(g)]; p < b.groupMemberStart[static_cast<size_t>(g) + 1];
                 ++p)
                put(b.groupMembers[static_cast<size_t>(p)], p - b.groupMemberStart[static_cast<size_t>(g)] == t ? 1.0 : 0.0);
        }
    }
    adp()->bumpValueSerial();
}

void WcspSimpleFuncNonLinear::setSolution(const int* values) {
    WcspModeOn guard;
    // Only the function's own variables matter to its value.
    loadOwnVariables(values);
    // The first form evaluates exactly the inner nodes, from nLeaf on, in ascending order, so
    // operands are ready before their readers. It is allowed just where plainEval was established.
    f_ = L().plainEval ? wcsp_function_value_in_order(functionIndex, localToAD() + L().nLeaf, L().nLocal - L().nLeaf)
                       : wcsp_function_value(functionIndex);
    // First-order coefficients: the pair terms follow the slots that are on.
    int* cur = curSlot();
    const int* sStart = I(L().slotStart);
    const bool pairs = L().hasPairs;
    double* lin = pairs ? ownLin() : nullptr;
    const int* ps = pairs ? I(L().pairStart) : nullptr;
    const int* pp = pairs ? I(L().pairPartner) : nullptr;
    const double* pc = pairs ? D(L().pairCoef) : nullptr;
    for (int k = 0; k < L().nVV; ++k) {
        const int now = sStart[k] + values[variables[static_cast<size_t>(k)]];
        const int old = cur[k];
        if (now == old) continue;
        // When a slot goes off, its share leaves the coefficients of its partners, and the new
        // slot adds its own. Variables that keep their value are skipped, so the cost follows the
        // number of changes.
        if (pairs) {
            // No earlier slot exists at the first assignment after building, so there is nothing
            // to subtract.
            if (old >= 0)
                for (int p = ps[old]; p < ps[old + 1]; ++p) lin[pp[p]] -= 2.0 * pc[p];
            for (int p = ps[now]; p < ps[now + 1]; ++p) lin[pp[p]] += 2.0 * pc[p];
        }
        cur[k] = now;
    }
    // Wrappers keep their own copy of the assignment, which must follow the graph before any move
    // is priced.
    if (numWrappers_ > 0) {
        const double* x = adp()->getX();
        const int* l2a = localToAD();
        g_leafValues.resize(static_cast<size_t>(L().nLeaf > 0 ? L().nLeaf : 1));
        for (int i = 0; i < L().nLeaf; ++i) g_leafValues[static_cast<size_t>(i)] = x[l2a[i]];
        for (MMWrapper* w : wrappers()) w->loadAssignment(g_leafValues.data());
    }
}

void WcspSimpleFuncNonLinear::prepareLeaf(int leaf) {
    // A wrapper that does not use the leaf gets -1, and so does every wrapper when there is no
    // leaf; its step then returns 0.
    for (MMWrapper* w : wrappers()) w->curVar = leaf >= 0 ? w->getIntVnum(leaf) : -1;
}

// Has to be called before the slot functions, which read slotBase_ and wrapperMode_. Returns the
// marks of the variable's values, indexed by value. For a direct variable the wrappers are pointed
// at its leaf here, for a group that happens per member in wrapperSlot.
const int* WcspSimpleFuncNonLinear::selectValueVariable(int k, int* count) {
    const int* sStart = I(L().slotStart);
    slotBase_ = sStart[k];
    *count = sStart[k + 1] - sStart[k];
    const int g = I(L().vvGroup)[k];
    if (g == -10) {
        wrapperMode_ = 1;
    } else {
        wrapperMode_ = 0;
        if (g >= 0) prepareLeaf(g);
    }
    return I(L().slotMark) + slotBase_;
}

inline void WcspSimpleFuncNonLinear::reach(int i, int64_t stamp) {
    // Has to happen before the readers of i are visited, since sums pick up the operands that
    // carry the stamp. Wide sums are told by list instead.
    g_stamp[static_cast<size_t>(i)] = stamp;
    if (L().hasWide) reachWide(i, stamp);
}

void WcspSimpleFuncNonLinear::reachWide(int i, int64_t stamp) {
    const int* ws = I(L().wideStart);
    if (ws[i] == ws[i + 1]) return;
    // The first entry under a new stamp empties the pool, which drops the lists of the previous
    // propagation in one step. Old heads are then invalid, and their stamps show it.
    if (g_reachPoolStamp != stamp) {
        g_reachPoolStamp = stamp;
        g_reachPos.clear();
        g_reachNext.clear();
    }
    const int* sum = I(L().wideSum);
    const int* pos = I(L().widePos);
    for (int p = ws[i]; p < ws[i + 1]; ++p) {
        const size_t s = static_cast<size_t>(sum[p]);
        if (g_reachStamp[s] != stamp) {
            g_reachStamp[s] = stamp;
            g_reachHead[s] = -1;
        }
        // New entries go to the front of the sum's list, so it reads back in reverse order of
        // reaching.
        g_reachNext.push_back(g_reachHead[s]);
        g_reachHead[s] = static_cast<int>(g_reachPos.size());
        g_reachPos.push_back(pos[p]);
    }
}

void WcspSimpleFuncNonLinear::visitNode(int i, int64_t stamp, int commit) {
    // A node can be in both lists of a value switch and must be handled once. For a wrapper a
    // second committed step would flip the variable back.
    if (g_stamp[static_cast<size_t>(i)] == stamp) return;
    reach(i, stamp);
    double* x = adp()->getX();
    const int u = localToAD()[i];
    const double old = x[u];
    // A committed visit leaves the new value in place; undoing it is then up to the state saved by
    // pushState.
    if (!commit) {
        g_restoreNode.push_back(u);
        g_restoreValue.push_back(old);
    }
    const int kd = I(L().kind)[i];
    const int* os = I(L().opStart);
    double d;
    if (kd > 0) {
        // A sum moves by the changes of the operands this propagation reached.
        if (kd >= kWideSum) {
            d = wideSumDelta(i, stamp);
        } else {
            const int* on = I(L().opNode);
            const double* oc = D(L().opCoef);
            d = 0.0;
            for (int q = os[i]; q < os[i + 1]; ++q)
                if (g_stamp[static_cast<size_t>(on[q])] == stamp) d += g_delta[static_cast<size_t>(on[q])] * oc[q];
        }
        // Example: operands that moved by 3 and 4 with coefficients 2 and -1 move the sum by 2.
        // Operands that were not reached are left out.
        x[u] = old + d;
    } else if (kd == -15) {
        // The wrapper's index is in opNode, as set by the build. With commit the evaluator flips
        // too, so its state stays in line with the graph.
        d = wrappers_[static_cast<size_t>(I(L().opNode)[os[i]])]->stepDelta(commit);
        x[u] = old + d;
    } else if (kd == -10) {
        ad_current_node = u;
        AD& ad = *adp();
        // Evaluated from the values now in the graph, so every operand must already hold its new
        // value. This is what the ascending visit order guarantees.
        x[u] = ad.rec.ef[u - ad.nVar]->ADeval(ad.rec.nSons[u], ad.rec.sonPos[u], ad.rec.sonIndex[u], ad.rec.sonCoef[u], x,
                                              ad.argWork.data);
        ad_current_node = -1;
        d = x[u] - old;
    } else {
        impossible("Impossible\n");
    }
    g_delta[static_cast<size_t>(i)] = d;
}

double WcspSimpleFuncNonLinear::wideSumDelta(int i, int64_t stamp) const {
    // The reached operands are added in operand order, as a full scan would.
    double d = 0.0;
    // No operand was reached under this stamp; the stored list head belongs to an older
    // propagation and must not be followed.
    if (g_reachStamp[static_cast<size_t>(i)] != stamp) return d;
    g_reachBuf.clear();
    for (int e = g_reachHead[static_cast<size_t>(i)]; e >= 0; e = g_reachNext[static_cast<size_t>(e)])
        g_reachBuf.push_back(g_reachPos[static_cast<size_t>(e)]);
    // Floating-point addition depends on order, so sorting the positions gives the same bits as
    // the plain scan would.
    sort_short(g_reachBuf.data(), g_reachBuf.data() + g_reachBuf.size());
    const int* on = I(L().opNode);
    const double* oc = D(L().opCoef);
    for (int q : g_reachBuf) d += g_delta[static_cast<size_t>(on[q])] * oc[q];
    return d;
}

double WcspSimpleFuncNonLinear::rootDelta(int64_t stamp) const {
    const size_t root = static_cast<size_t>(L().nLocal) - 1;
    // If the propagation did not get to the root, its stored difference is stale and the function
    // has not changed.
    return g_stamp[root] == stamp ? g_delta[root] : 0.0;
}

double WcspSimpleFuncNonLinear::propagate(int64_t stamp, int list, int offset, int commit) {
    const int* vs = I(L().visitStart);
    const int* vn = I(L().visitNode);
    // Starts behind the seeds, which the caller has already moved.
    for (int p = vs[list] + offset; p < vs[list + 1]; ++p) visitNode(vn[p], stamp, commit);
    return rootDelta(stamp);
}

// Adds one group to a running trial. It records every value it touches, so it must be followed by
// restoreTrial.
void WcspSimpleFuncNonLinear::seedGroup(int g, double sign, int64_t stamp) {
    double* x = adp()->getX();
    const int* l2a = localToAD();
    const int* ss = I(L().seedStart);
    const int* sn = I(L().seedNode);
    const double* sv = D(L().seedValue);
    for (int p = ss[g]; p < ss[g + 1]; ++p) {
        const int i = sn[p];
        const int u = l2a[i];
        g_restoreNode.push_back(u);
        g_restoreValue.push_back(x[u]);
        // A node seeded by both values gets the net change: worth 3 at the old value and 8 at the
        // new one, it ends with -3 + 8 = 5. Its two restore entries are harmless because restoring
        // runs backwards.
        if (g_stamp[static_cast<size_t>(i)] == stamp) {
            g_delta[static_cast<size_t>(i)] += sign * sv[p];
        } else {
            reach(i, stamp);
            g_delta[static_cast<size_t>(i)] = sign * sv[p];
        }
        x[u] += sign * sv[p];
    }
}

// Prices the change of a direct variable from value c to v as one step and leaves the graph as it
// was. Both slots count from slotBase_.
double WcspSimpleFuncNonLinear::switchSlots(int c, int v) {
    const int sc = slotBase_ + c, sv = slotBase_ + v;
    const double* lin = this->lin();
    const double dl = lin[sv] - lin[sc];
    const int gc = I(L().onGroup)[sc], gv = I(L().onGroup)[sv];
    // Neither value touches a graph node, so the difference of the coefficients is the whole
    // change.
    if (gc < 0 && gv < 0) return dl;
    // The leaf's tabulated nodes go from their values at c straight to
    // those at v; the union of both visit lists follows in graph order.
    const int64_t stamp = ++g_stampCounter;
    if (gc >= 0) seedGroup(gc, -1.0, stamp);
    if (gv >= 0) seedGroup(gv, 1.0, stamp);
    const int* vs = I(L().visitStart);
    const int* vn = I(L().visitNode);
    int pa = 0, ea = 0, pb = 0, eb = 0;
    if (gc >= 0) {
        pa = vs[I(L().seedList)[gc]] + I(L().seedOffset)[gc];
        ea = vs[I(L().seedList)[gc] + 1];
    }
    if (gv >= 0) {
        pb = vs[I(L().seedList)[gv]] + I(L().seedOffset)[gv];
        eb = vs[I(L().seedList)[gv] + 1];
    }
    while (pa < ea || pb < eb) {
        // Merges two ascending lists. A node that reads results from both sides is visited after
        // all of them, and one found in both lists is skipped the second time by its stamp.
        if (pb >= eb || (pa < ea && vn[pa] <= vn[pb]))
            visitNode(vn[pa++], stamp, 0);
        else
            visitNode(vn[pb++], stamp, 0);
    }
    const double d = rootDelta(stamp);
    restoreTrial(adp()->getX());
    return d + dl;
}

// Adds (sign 1) or takes away (sign -1) the tabulated values of one group under a stamp of its
// own, and returns the change at the root. Without commit the caller has to call restoreTrial.
double WcspSimpleFuncNonLinear::applyGroup(int g, double sign, int commit) {
    const int64_t stamp = ++g_stampCounter;
    double* x = adp()->getX();
    const int* l2a = localToAD();
    const int* ss = I(L().seedStart);
    const int* sn = I(L().seedNode);
    const double* sv = D(L().seedValue);
    for (int p = ss[g]; p < ss[g + 1]; ++p) {
        const int i = sn[p];
        const int u = l2a[i];
        if (!commit) {
            g_restoreNode.push_back(u);
            g_restoreValue.push_back(x[u]);
        }
        if (g_stamp[static_cast<size_t>(i)] != stamp) reach(i, stamp);
        // A plain assignment suffices: a group lists each node once, and no other group shares
        // this stamp.
        g_delta[static_cast<size_t>(i)] = sign * sv[p];
        x[u] += sign * sv[p];
    }
    return propagate(stamp, I(L().seedList)[g], I(L().seedOffset)[g], commit);
}

// Switches one member of a group on (sign 1) or off (sign -1). A member leaf is 0 at value 0, so
// the group of value 0 does not seed it, and a wrapper reading the leaf is stepped by the value-1
// group alone. That keeps a committed switch to one flip.
double WcspSimpleFuncNonLinear::wrapperSlot(int sign, int v, int commit) {
    const int s = slotBase_ + v;
    prepareLeaf(I(L().wrapperLeaf)[s]);
    const int on = I(L().onGroup)[s];
    const int alt = I(L().altGroup)[s];
    // The member leaves its value-0 tabulation and takes its value-1 one
    // (or the reverse); the second application starts from the first's result.
    double d = 0.0;
    if (on >= 0) d += applyGroup(on, -static_cast<double>(sign), commit);
    if (alt >= 0) d += applyGroup(alt, static_cast<double>(sign), commit);
    // Undone after both applications, since the second one needs the graph values the first has
    // left.
    if (!commit) restoreTrial(adp()->getX());
    return d;
}

// Change of the function when value v comes on while no other value of the variable is on. A trial
// restores the graph; a commit keeps both graph and wrappers changed.
double WcspSimpleFuncNonLinear::addSlot(int v, int commit) {
    const int s = slotBase_ + v;
    const double l = lin()[s];
    if (wrapperMode_ && I(L().slotMark)[s] >= 4) return wrapperSlot(+1, v, commit) + l;
    const int g = I(L().onGroup)[s];
    if (g < 0) return l;
    const double d = applyGroup(g, 1.0, commit);
    if (!commit) restoreTrial(adp()->getX());
    return d + l;
}

// The reverse of addSlot: both the tabulated values and the coefficient count negatively.
double WcspSimpleFuncNonLinear::removeSlot(int v, int commit) {
    const int s = slotBase_ + v;
    const double l = lin()[s];
    if (wrapperMode_ && I(L().slotMark)[s] >= 4) return wrapperSlot(-1, v, commit) - l;
    const int g = I(L().onGroup)[s];
    if (g < 0) return -l;
    const double d = applyGroup(g, -1.0, commit);
    if (!commit) restoreTrial(adp()->getX());
    return d - l;
}

// Saves every node that applying the group can change, its seeds and all visited nodes, so it must
// run before the change.
void WcspSimpleFuncNonLinear::recordSave(int g) {
    const double* x = adp()->getX();
    const int* l2a = localToAD();
    const int* ss = I(L().seedStart);
    const int* sn = I(L().seedNode);
    for (int p = ss[g]; p < ss[g + 1]; ++p) {
        g_saveNode.push_back(l2a[sn[p]]);
        g_saveValue.push_back(x[l2a[sn[p]]]);
    }
    const int list = I(L().seedList)[g];
    const int* vs = I(L().visitStart);
    const int* vn = I(L().visitNode);
    for (int p = vs[list] + I(L().seedOffset)[g]; p < vs[list + 1]; ++p) {
        g_saveNode.push_back(l2a[vn[p]]);
        g_saveValue.push_back(x[l2a[vn[p]]]);
    }
}

void WcspSimpleFuncNonLinear::pushState(int v) {
    const int s = slotBase_ + v;
    // For a group each wrapper saves the variable of this member's leaf. In the other mode -1
    // makes it save the variable it is set to move.
    for (MMWrapper* w : wrappers()) w->saveState(wrapperMode_ ? I(L().wrapperLeaf)[s] : -1);
    g_saveNode.clear();
    g_saveValue.clear();
    const int on = I(L().onGroup)[s];
    if (!wrapperMode_) {
        if (on < 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "pushState: Impossible, slot(%d) = -1\n", s);
            impossible(buf);
        }
        recordSave(on);
    } else {
        // Both groups may list the same node. As nothing changes between the two calls, both
        // entries hold the same value.
        if (on >= 0) recordSave(on);
        const int alt = I(L().altGroup)[s];
        if (alt >= 0) recordSave(alt);
    }
}

// Puts back graph values and wrapper flips after a committed removal. It pairs with one pushState;
// there is one save list, so saves cannot be nested.
void WcspSimpleFuncNonLinear::popState() {
    double* x = adp()->getX();
    for (size_t t = g_saveNode.size(); t-- > 0;) x[g_saveNode[t]] = g_saveValue[t];
    g_saveNode.clear();
    g_saveValue.clear();
    for (MMWrapper* w : wrappers()) w->restoreState();
}

double WcspSimpleFuncNonLinear::moveDelta(int k, int v) {
    WcspModeOn guard;
    int n = 0;
    const int* marks = selectValueVariable(k, &n);
    const int c = curSlot()[k] - slotBase_;
    // No change for a move to the present value, for a value out of range, before any assignment
    // has been loaded, or when neither value contributes.
    if (v == c || c < 0 || c >= n || v < 0 || v >= n || (marks[c] == 0 && marks[v] == 0)) return 0.0;
    if (!wrapperMode_) return switchSlots(c, v);
    if (marks[c] == 0) return addSlot(v, 0);
    // A removal changes graph values just when the mark is 4 or more, so lighter values need no
    // save.
    if (marks[c] >= 4) pushState(c);
    // Committed, so that the addition is priced from the graph without c; the two changes then add
    // up even where nodes are nonlinear.
    const double dr = removeSlot(c, 1);
    const double da = marks[v] ? addSlot(v, 0) : 0.0;
    if (marks[c] >= 4) popState();
    return dr + da;
}

// Numbers the assignment of the value variables in mixed radix. With 3 and 4 values, the
// assignment 2, 1 is 2 * 4 + 1 = 9 out of 12 states. Returns -1 when the row is not memoised or a
// value is out of range.
int WcspSimpleFuncNonLinear::memoState(const int* values) const {
    const Shared& sh = *shared_;
    if (sh.memoStates == 0) return -1;
    const int* sStart = I(L().slotStart);
    int state = 0;
    for (int k = 0; k < L().nVV; ++k) {
        const int n = sStart[k + 1] - sStart[k];
        const int c = values[variables[static_cast<size_t>(k)]];
        if (c < 0 || c >= n) return -1;
        state = state * n + c;
    }
    return state;
}

// Loads the assignment, returns its violation amount, and reports to the host, for every other
// value of each variable, by how much that amount would change. Changes of 0 are not reported.
int64_t WcspSimpleFuncNonLinear::evaluate(const WcspSolution& s) {
    WcspModeOn guard;
    // The changes at this assignment, when met before by a row of the form
    // (known), or where they are recorded for the next time (record): the
    // change of every slot, then the values of the inner nodes.
    const double* known = nullptr;
    double* record = nullptr;
    const Shared& sh = *shared_;
    const int state = memoState(s.values.data());
    const int nInner = L().nLocal - L().nLeaf;
    if (state >= 0) {
        const size_t width = static_cast<size_t>(L().nSlots + nInner);
        // Allocated at the first evaluation. The flags start at 0, while the numbers are left
        // unset and count once their flag is set. The table belongs to the shared block, so one
        // row's results serve all rows with that block.
        if (!sh.memo) {
            sh.memo.reset(new double[static_cast<size_t>(sh.memoStates) * width]);
            sh.memoKnown.reset(new char[static_cast<size_t>(sh.memoStates)]());
        }
        double* at = sh.memo.get() + static_cast<size_t>(state) * width;
        if (sh.memoKnown[state])
            known = at;
        else
            record = at;
    }
    if (known) {
        // The full evaluation gave these inner node values from the same
        // leaf values: they are put in place of evaluating again.
        loadOwnVariables(s.values.data());
        double* x = adp()->getX();
        const int* inner = localToAD() + L().nLeaf;
        const double* value = known + L().nSlots;
        for (int i = 0; i < nInner; ++i) x[inner[i]] = value[i];
        // No nodes are handed over for evaluation, since their values were written just above.
        f_ = wcsp_function_value_in_order(functionIndex, inner, 0);
        int* cur = curSlot();
        const int* sStart = I(L().slotStart);
        // Keeps the slots on up to date for a later moveDelta. Pair terms need no update here,
        // because rows that have them are not memoised.
        for (int k = 0; k < L().nVV; ++k) cur[k] = sStart[k] + s.values[static_cast<size_t>(variables[static_cast<size_t>(k)])];
    } else {
        setSolution(s.values.data());
        if (record) {
            const double* x = adp()->getX();
            const int* inner = localToAD() + L().nLeaf;
            double* value = record + L().nSlots;
            for (int i = 0; i < nInner; ++i) value[i] = x[inner[i]];
        }
    }
    const int64_t notch0 = notch(f_);
    if (known) {
        // Memoised rows have direct variables only; the same values are
        // reported as below.
        const int* sStart = I(L().slotStart);
        const int* mark = I(L().slotMark);
        for (int k = 0; k < L().nVV; ++k) {
            const int var = variables[static_cast<size_t>(k)];
            const int c = s.values[static_cast<size_t>(var)];
            const int n = sStart[k + 1] - sStart[k];
            const int* marks = mark + sStart[k];
            const double* d = known + sStart[k];
            // If the present value contributes, leaving it can change the function for every
            // target. If not, just the targets with a mark of their own can.
            const bool all = marks[c] != 0;
            for (int v = 0; v < n; ++v) {
                if (v == c || (!all && marks[v] == 0)) continue;
                // The function's change is turned into a change of the violation amount. A
                // function moving from 7 to 6 against an upper bound of 5 still gains, and one
                // moving inside the bounds gives 0 and is dropped.
                const int64_t change = wcsp_saturating_sub(notchAfter(f_, d[v]), notch0);
                if (change != 0) host->addCoefficient(index, var, v, change);
            }
        }
        return notch0;
    }
    for (int k = 0; k < L().nVV; ++k) {
        const int var = variables[static_cast<size_t>(k)];
        const int c = s.values[static_cast<size_t>(var)];
        int n = 0;
        const int* marks = selectValueVariable(k, &n);
        if (c < 0 || c >= n) continue;
        auto report = [&](int v, double d) {
            // Values that are skipped stay unrecorded; the replay above skips the same ones, so it
            // does not read them.
            if (record) record[slotBase_ + v] = d;
            const int64_t change = wcsp_saturating_sub(notchAfter(f_, d), notch0);
            if (change != 0) host->addCoefficient(index, var, v, change);
        };
        if (marks[c] == 0) {
            // Only the values that contribute change the function.
            for (int v = 0; v < n; ++v)
                if (marks[v] != 0 && v != c) report(v, wrapperMode_ ? addSlot(v, 0) : switchSlots(c, v));
            continue;
        }
        // The values of mark 0 all give the function without c's part.
        bool haveFlat = false;
        double flat = 0.0;
        if (!wrapperMode_) {
            // A direct variable moves from c to v in one step, so no node is
            // evaluated at a state between two values.
            for (int v = 0; v < n; ++v) {
                if (v == c) continue;
                if (marks[v] == 0) {
                    // Computed for the first unmarked target and used again for the others, so a
                    // variable with many such values pays for one propagation.
                    if (!haveFlat) flat = switchSlots(c, v);
                    haveFlat = true;
                    report(v, flat);
                } else {
                    report(v, switchSlots(c, v));
                }
            }
            continue;
        }
        // A group variable: c's member is switched off for good, every
        // other member is tried from there, and the state is put back.
        if (marks[c] >= 4) pushState(c);
        // Done once for all targets: n values cost one removal and up to n - 1 trial additions.
        const double dr = removeSlot(c, 1);
        for (int v = 0; v < n; ++v) {
            if (v == c) continue;
            report(v, marks[v] == 0 ? dr : dr + addSlot(v, 0));
        }
        // Has to run before the next variable is selected, as its moves start from the loaded
        // assignment.
        if (marks[c] >= 4) popState();
    }
    // Set at the end, when every reported slot has been stored, so an incomplete entry cannot be
    // taken as known.
    if (record) sh.memoKnown[state] = 1;
    return notch0;
}

int64_t WcspSimpleFuncNonLinear::violation(const WcspSolution& s, int& value, int& bound, int& side) {
    setSolution(s.values.data());
    // Truncates toward zero, 2.9 to 2 and -2.9 to -2. NaN becomes 0, and values outside the int
    // range are clamped, because converting them directly is undefined. The returned amount still
    // uses the untruncated value.
    const double t = std::trunc(f_);
    value = t != t                               ? 0
            : t >= static_cast<double>(INT_MAX) ? INT_MAX
            : t <= static_cast<double>(INT_MIN) ? INT_MIN
                                                : static_cast<int>(t);
    boundSide(value, bound, side);
    return notch(f_);
}

namespace {
WcspSimpleFunc* make_nonlinear(Wcsp* host, int weight, double a, double b, int type) {
    return wcsp_new_constraint<WcspSimpleFuncNonLinear>(host, weight, a, b, type);
}
}  // namespace

void wcsp_register_nonlinear() {
    // Nonlinear constraints are created through this factory. The wrapper services are registered
    // along with it.
    wcsp_nonlinear_factory() = make_nonlinear;
    wcsp_register_mm_wrapper();
}
