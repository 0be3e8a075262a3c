/*
 * Holds the keyword arguments of model declarations and reads them back. One shared Keywords
 * object owns a value holder per keyword; assigning to a keyword fills its holder, while an
 * ArgumentList only notes which keywords were given. The list's getters therefore combine two
 * sources: the list says whether a keyword is present, and the shared object supplies the value,
 * otherwise a default is returned. Sets, areas and parameters are made and released through the
 * hooks in keyword_seams().
 */
#include "model/argument.h"

#include <cstdio>
#include <cstdlib>

#include "expr/ef_numeric.h"
#include "graph/const_elem_node.h"
#include "graph/index_area.h"
#include "platform/platform.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/pool_registry.h"
#include "runtime/value.h"

namespace {
// Only the two area hooks get a value here. The holders test each hook before calling it, and a
// missing one yields a null result or no call.
KeywordSeams default_keyword_seams() {
    KeywordSeams s;
    s.area_copy = [](const IndexArea* a) { return a->clone(); };
    s.area_delete = [](IndexArea* a) { delete a; };
    return s;
}
}  // namespace

// Returns a reference that can be changed, so hooks can be installed at run time. The table is
// built at the first call.
KeywordSeams& keyword_seams() {
    static KeywordSeams s = default_keyword_seams();
    return s;
}

namespace {
// Set while the keywords end at process exit: what a holder still has then
// (after a fatal exit in the middle of a run) goes with the process.
bool g_exiting = false;
}  // namespace

// ---- distributions ----

namespace {
[[noreturn]] double draw_uniform() { unimplemented_function("drand48"); }
}  // namespace

double UniformDistribution::draw() {
    if (!source_) return draw_uniform();
    const double a = source_->getValue(0);
    const double b = source_->getValue(1);
    const double r = draw_uniform();
    return a + (b - a) * r;
}

// ---- value holders ----

void AuxArgumentInt::set(const Value& number) { value_ = static_cast<int>(static_cast<double>(number)); }

void AuxArgumentDouble::set(const Value& number) { value_ = static_cast<double>(number); }

void AuxArgumentSet::set(const Set& s) {
    // The copy is made before clear(), because s may be the very set this holder is about to
    // release.
    Set* copy = keyword_seams().set_copy ? keyword_seams().set_copy(s) : nullptr;
    clear();
    set_ = copy;
}

SetArc* AuxArgumentSet::makeArc() const {
    if (!set_ || !keyword_seams().set_arc) return nullptr;
    return keyword_seams().set_arc(*set_);
}

void AuxArgumentSet::clear() {
    Set* s = set_;
    // The member is emptied before the release, so a nested call would find nothing to release
    // again. During process exit the set is not deleted but passed to leak_check_ignore().
    set_ = nullptr;
    if (s && g_exiting) platform::leak_check_ignore(s);
    else if (s && keyword_seams().set_delete) keyword_seams().set_delete(s);
}

void AuxArgumentIndexArea::set(const Element& e) {
    IndexPair p;
    IndexArea* a = keyword_seams().area_of_element ? keyword_seams().area_of_element(e, &p) : nullptr;
    set(a, p);
}

void AuxArgumentIndexArea::set(const Set& s, const Element& e) {
    IndexPair p;
    IndexArea* a = keyword_seams().area_of_set ? keyword_seams().area_of_set(s, &e, &p) : nullptr;
    set(a, p);
}

// Takes over the area without copying it; clear() releases it later. Passing the area already held
// must not release it, so in that case only the pair changes. A null area empties the holder but
// still stores the pair.
void AuxArgumentIndexArea::set(IndexArea* area, const IndexPair& pair) {
    if (area != area_) clear();
    area_ = area;
    pair_ = pair;
}

// With the default hook the result is a clone, so it stays valid when the keyword is cleared or
// set again. It is null when no area is held.
IndexArea* AuxArgumentIndexArea::copyArea() const {
    if (!area_ || !keyword_seams().area_copy) return nullptr;
    return keyword_seams().area_copy(area_);
}

void AuxArgumentIndexArea::clear() {
    IndexArea* a = area_;
    area_ = nullptr;
    pair_ = IndexPair();
    if (a && g_exiting) platform::leak_check_ignore(a);
    else if (a && keyword_seams().area_delete) keyword_seams().area_delete(a);
}

void AuxArgumentIndexAreaSet::set(const Element& e) { area_.set(e); }

void AuxArgumentIndexAreaSet::set(const Set& s) {
    IndexPair p;
    // No element is given here, so the hook gets a null pointer in its place. The area and the
    // copy of the set are then held side by side, and clear() releases both.
    IndexArea* a = keyword_seams().area_of_set ? keyword_seams().area_of_set(s, nullptr, &p) : nullptr;
    area_.set(a, p);
    set_.set(s);
}

void AuxArgumentIndexAreaSet::clear() {
    area_.clear();
    set_.clear();
}

void AuxArgumentParameter::set(const Expression& e) {
    // The new parameter is obtained while the old one still exists, and only then is the old one
    // released.
    Parameter* p = keyword_seams().parameter_of ? keyword_seams().parameter_of(e) : nullptr;
    clear();
    param_ = p;
}

void AuxArgumentParameter::clear() {
    Parameter* p = param_;
    param_ = nullptr;
    if (p && g_exiting) platform::leak_check_ignore(p);
    else if (p && keyword_seams().parameter_delete) keyword_seams().parameter_delete(p);
}

// ---- keywords ----

void Argument::error(const char* where, const char* what) const {
    // The result of message4() only decides whether the details are printed. fatal_exit() is
    // called either way.
    if (message4(105, text(), where, what)) {
        MsgStream << "<< ARGUMENT ERROR : " << text() << " >>\n";
        if (where) MsgStream << where << "\n";
        if (what) MsgStream << what << "\n";
    }
    fatal_exit();
}

// Fallback for kinds of argument that do not override record(); reaching it ends in error().
void Argument::record(ConstElemNodeGeneral*) const {
    error("Argument::record( ConstElemNodeGeneral* dst ) const", "pure virtual, not valid (bug). sorry.");
}

void ArgumentIntervalEnd::record(ConstElemNodeGeneral* dst) const { dst->appendDouble(get()); }

// Gives index access to the members, which clear() relies on. A new keyword needs an entry here
// and a higher kCount. If only kCount grew, the last slots would be null and clear() would call
// through them.
Argument* Keywords::at(int i) {
    Argument* all[kCount] = {&name,     &description, &dim,         &arcs,     &nodes,   &type,     &until,
                             &index,    &from,        &to,          &by,       &left,    &right,    &oleft,
                             &oright,   &dist,        &mean,        &sd,       &meanlog, &sdlog,    &shape,
                             &shape1,   &shape2,      &df,          &df1,      &df2,     &location, &scale,
                             &stableindex, &skewness, &dfoprog,     &data,     &target,  &weight,   &superSet,
                             &set,      &domain,      &mode,        &resource, &duration, &timeStep, &duedate,
                             &defaultval};
    return (i >= 0 && i < kCount) ? all[i] : nullptr;
}

void Keywords::clear() {
    for (int i = 0; i < kCount; ++i) at(i)->clear();
}

namespace {

Keywords* g_keywords = nullptr;

// Made with the program globals: the keywords when missing, else put back
// to their initial values.
void make_keywords() {
    // An existing object is cleared rather than replaced, so the addresses that an ArgumentList
    // has stored stay valid.
    if (g_keywords)
        g_keywords->clear();
    else
        g_keywords = new Keywords();
}

void delete_keywords() {
    // The flag must be up before the delete, so that a holder cleared on the way leaves its object
    // to the process. It is lowered afterwards because keywords() can create a new object, whose
    // holders have to release normally.
    g_exiting = true;
    delete g_keywords;
    g_keywords = nullptr;
    g_exiting = false;
}

// Teardown: the holders let go of their pooled objects before the pools go.
void clear_keyword_values() {
    // g_exiting is not set here, so the holders release their objects through the hooks. Missing
    // keywords are not created just to be cleared.
    if (g_keywords) g_keywords->clear();
}

}  // namespace

TALVIK_BIND_PROGRAM_GLOBAL(ProgramGlobal::Keywords, make_keywords, delete_keywords)
TALVIK_BIND_POOLED_HOLDER_CLEAR(clear_keyword_values)

Keywords& keywords() {
    // Creates the object at first use, also when make_keywords() has not run yet.
    if (!g_keywords) g_keywords = new Keywords();
    return *g_keywords;
}

// Tests without creating, unlike keywords().
int keywords_exist() { return g_keywords ? 1 : 0; }

// ---- ArgumentList ----

ArgumentList::ArgumentList(const Argument& a) { append(a); }

ArgumentList::ArgumentList(const Argument& a, const Argument& b) {
    append(a);
    append(b);
}

ArgumentList::ArgumentList(const Argument& a, const Argument& b, const Argument& c) {
    append(a);
    append(b);
    append(c);
}

ArgumentList::~ArgumentList() = default;

void ArgumentList::append(const Argument& a) {
    // Duplicates are found by kind, not by address, so two different objects for the same keyword
    // clash too.
    if (find(a) >= 0) a.error("ArgumentList::append( const Argument& )", "Multiply Definition of the Argument");
    args_.grow(count_ + 1);
    // Only the address is stored. The argument must live at least as long as the list is used.
    args_[count_++] = &a;
}

int ArgumentList::find(const Argument& keyword) const {
    for (int i = 0; i < count_; ++i)
        if (args_[i]->sameKind(keyword)) return i;
    return -1;
}

// The value comes from the shared keyword, not from the list. Two lists that both hold this
// keyword read the same, latest value.
const char* ArgumentList::getName() const { return has(keywords().name) ? keywords().name.get() : nullptr; }

const char* ArgumentList::getDescription() const {
    return has(keywords().description) ? keywords().description.get() : nullptr;
}

const char* ArgumentList::getDfoprog() const { return has(keywords().dfoprog) ? keywords().dfoprog.get() : nullptr; }

// A declaration without this keyword has dimension 1.
int ArgumentList::getDim() const { return has(keywords().dim) ? keywords().dim.get() : 1; }

IndexArea* ArgumentList::getIndex() const { return has(keywords().index) ? keywords().index.copyArea() : nullptr; }

IndexPair ArgumentList::getIndexPair() const { return has(keywords().index) ? keywords().index.pair() : IndexPair(); }

const Set* ArgumentList::getSet() const { return has(keywords().set) ? keywords().set.get() : nullptr; }

const Set* ArgumentList::getDomain() const { return has(keywords().domain) ? keywords().domain.get() : nullptr; }

const Set* ArgumentList::getSuperSet() const { return has(keywords().superSet) ? keywords().superSet.get() : nullptr; }

// Uses area() where getIndex(), getResource(), getDuration() and getTimeStep() use copyArea(), so
// the result must not be handled as a clone of the caller's own.
IndexArea* ArgumentList::getMode() const { return has(keywords().mode) ? keywords().mode.area() : nullptr; }

IndexPair ArgumentList::getModePair() const { return has(keywords().mode) ? keywords().mode.pair() : IndexPair(); }

IndexArea* ArgumentList::getResource() const {
    return has(keywords().resource) ? keywords().resource.copyArea() : nullptr;
}

IndexPair ArgumentList::getResourcePair() const {
    return has(keywords().resource) ? keywords().resource.pair() : IndexPair();
}

IndexArea* ArgumentList::getDuration() const {
    return has(keywords().duration) ? keywords().duration.copyArea() : nullptr;
}

IndexPair ArgumentList::getDurationPair() const {
    return has(keywords().duration) ? keywords().duration.pair() : IndexPair();
}

IndexArea* ArgumentList::getTimeStep() const {
    return has(keywords().timeStep) ? keywords().timeStep.copyArea() : nullptr;
}

IndexPair ArgumentList::getTimeStepPair() const {
    return has(keywords().timeStep) ? keywords().timeStep.pair() : IndexPair();
}

Parameter* ArgumentList::getData() const { return has(keywords().data) ? keywords().data.get() : nullptr; }

Parameter* ArgumentList::getTarget() const { return has(keywords().target) ? keywords().target.get() : nullptr; }

UniformDistribution* ArgumentList::getDist() const { return has(keywords().dist) ? keywords().dist.get() : nullptr; }

int ArgumentList::getUntil() const { return has(keywords().until) ? keywords().until.get() : 0; }

int ArgumentList::getType() const {
    // -1 means that no type was given, -2 that the given one matches none of the codes 0 to 5.
    // Types are compared by address, and a null type also ends at -2.
    if (!has(keywords().type)) return -1;
    const int* t = keywords().type.get();
    for (int code = 0; code < 6; ++code)
        if (t && t == talvik_type_object(code)) return code;
    return -2;
}
