/*
 * Publishes the fields of one driver record in the shared DataPool by name and takes them out
 * again. Two tables pair an item name with a member pointer, and zeroing, registration and removal
 * loop over the same tables, so the three stay in step. The pool receives addresses inside the
 * caller's record, so the record must keep its place until ipm_remove_items has run. Registration
 * also reads sizes and parameters from the pool, which must be there beforehand.
 */
#include "ipm/ipm_items.h"

#include <cstring>

#include "kelvo/data_pool.h"

namespace {

constexpr const char* kSource = "mnc001";

// The member pointer names a field without tying it to an object, so one constant table serves
// whichever record is passed in; r.*f.field then picks the field in that record.
struct IntField {
    const char* name;
    int IpmDriverScalars::*field;
};
struct DoubleField {
    const char* name;
    double IpmDriverScalars::*field;
};

// A new int scalar needs a row here to be zeroed, registered and removed, and its name also goes
// into kIpmDriverItemNames, which is written out by hand.
const IntField kInts[] = {
    {"neval", &IpmDriverScalars::neval},
    {"highr", &IpmDriverScalars::highr},
    {"idlt", &IpmDriverScalars::idlt},
    {"ilp", &IpmDriverScalars::ilp},
    {"itm", &IpmDriverScalars::itm},
    {"local", &IpmDriverScalars::local},
    {"imup", &IpmDriverScalars::imup},
    {"irup", &IpmDriverScalars::irup},
    {"nmnst", &IpmDriverScalars::nmnst},
    {"irdf", &IpmDriverScalars::irdf},
    {"itif", &IpmDriverScalars::itif},
    {"large", &IpmDriverScalars::large},
    {"mgx", &IpmDriverScalars::mgx},
    {"mgy", &IpmDriverScalars::mgy},
    {"mxgonz", &IpmDriverScalars::mxgonz},
    {"dltrs", &IpmDriverScalars::dltrs},
    {"omegex", &IpmDriverScalars::omegex},
    {"nonmon", &IpmDriverScalars::nonmon},
    {"mrstrt", &IpmDriverScalars::mrstrt},
    {"atdim", &IpmDriverScalars::atdim},
    {"issdp", &IpmDriverScalars::issdp},
    {"ismerit", &IpmDriverScalars::ismerit},
    {"isnlsdp", &IpmDriverScalars::isnlsdp},
    {"localModeExist", &IpmDriverScalars::localModeExist},
    {"traditionalIPM", &IpmDriverScalars::traditionalIPM},
};

const DoubleField kDoubles[] = {
    {"alphs", &IpmDriverScalars::alphs},   {"alphw", &IpmDriverScalars::alphw},
    {"alphx", &IpmDriverScalars::alphx},   {"alphy", &IpmDriverScalars::alphy},
    {"alphz", &IpmDriverScalars::alphz},   {"delta", &IpmDriverScalars::delta},
    {"ft", &IpmDriverScalars::ft},         {"gnom", &IpmDriverScalars::gnom},
    {"dobj", &IpmDriverScalars::dobj},     {"pmod", &IpmDriverScalars::pmod},
    {"em0", &IpmDriverScalars::em0},       {"emzl0", &IpmDriverScalars::emzl0},
    {"emu", &IpmDriverScalars::emu},       {"epskkt", &IpmDriverScalars::epskkt},
    {"erhini", &IpmDriverScalars::erhini}, {"gamma0", &IpmDriverScalars::gamma0},
    {"gpmin", &IpmDriverScalars::gpmin},   {"rcxnm", &IpmDriverScalars::rcxnm},
    {"rcsnm", &IpmDriverScalars::rcsnm},   {"rlxnm", &IpmDriverScalars::rlxnm},
    {"rlsnm", &IpmDriverScalars::rlsnm},   {"renm", &IpmDriverScalars::renm},
    {"renm0", &IpmDriverScalars::renm0},   {"rhomax", &IpmDriverScalars::rhomax},
    {"tau1", &IpmDriverScalars::tau1},     {"tau2", &IpmDriverScalars::tau2},
    {"zeta1", &IpmDriverScalars::zeta1},   {"zeta2", &IpmDriverScalars::zeta2},
    {"xsvio", &IpmDriverScalars::xsvio},   {"resdp", &IpmDriverScalars::resdp},
    {"rhosdp", &IpmDriverScalars::rhosdp},
};

// The item must already be in the pool with an int value, since the result is dereferenced at
// once.
int int_item(DataPool* pool, const char* name) { return *pool->get(name, kSource, __LINE__)->intValue(); }
double double_item(DataPool* pool, const char* name) {
    return *pool->get(name, kSource, __LINE__)->doubleValue();
}

// A zero-filled tracked array of len doubles registered under name.
double* tracked_array(DataPool* pool, const char* name, int len) {
    // A negative length counts as empty, and the name is still registered, with length 0.
    if (len < 0) len = 0;
    // The length is widened before the multiplication: 300000000 entries take 2400000000 bytes,
    // more than a 32-bit int holds.
    auto* p = static_cast<double*>(dp_tracked_malloc(static_cast<int64_t>(len) * sizeof(double), kSource, __LINE__));
    if (len > 0) std::memset(p, 0, static_cast<size_t>(len) * sizeof(double));
    // The block now goes with its item, so callers must not free the returned pointer themselves.
    pool->addDoubleArray(name, p, len, kSource, __LINE__);
    return p;
}

}  // namespace

// Readers walk this list up to the null entry. A listed name need not be in the pool: azprev and
// avalprev are registered for semidefinite variants only.
const char* const kIpmDriverItemNames[] = {
    "neval", "highr", "idlt", "ilp", "itm", "local", "imup", "irup", "nmnst", "irdf", "itif", "large",
    "mgx", "mgy", "mxgonz", "dltrs", "omegex", "nonmon", "mrstrt", "atdim", "issdp", "ismerit", "isnlsdp",
    "localModeExist", "traditionalIPM", "alphs", "alphw", "alphx", "alphy", "alphz", "delta", "ft", "gnom",
    "dobj", "pmod", "em0", "emzl0", "emu", "epskkt", "erhini", "gamma0", "gpmin", "rcxnm", "rcsnm", "rlxnm",
    "rlsnm", "renm", "renm0", "rhomax", "tau1", "tau2", "zeta1", "zeta2", "xsvio", "resdp", "rhosdp",
    "uvwrk", "azprev", "avalprev", nullptr};

void ipm_register_items(IpmDriverScalars* rec, const IpmVariant& variant) {
    DataPool* pool = DataPool::instance();
    IpmDriverScalars& r = *rec;
    // Clearing first gives a defined start to fields that get no value below, such as neval and
    // alphx.
    for (const IntField& f : kInts) r.*f.field = 0;
    for (const DoubleField& f : kDoubles) r.*f.field = 0.0;
    r.highr = variant.highr;
    r.nonmon = variant.nonmon;
    r.atdim = variant.issdp ? variant.atdim : 0;
    r.issdp = variant.issdp;
    r.ismerit = variant.ismerit;
    r.isnlsdp = variant.isnlsdp;
    r.localModeExist = variant.localModeExist;
    r.traditionalIPM = variant.traditionalIPM;
    r.em0 = 1.0;
    r.emzl0 = -1.0;
    r.emu = variant.highr ? 1.0 : 0.0;
    // With epsil0 = 1e-8 this gives 1e-4.
    r.epskkt = 10000.0 * double_item(pool, "epsil0");
    r.erhini = double_item(pool, "exrho");
    r.gamma0 = double_item(pool, "gamma");
    r.tau1 = 0.3;
    r.tau2 = 1.0;
    r.zeta1 = -1.0;
    r.zeta2 = -1.0;

    // The start values are already set, so no item shows an unset field.
    for (const IntField& f : kInts) pool->addIntRef(f.name, &(r.*f.field), kSource, __LINE__);
    for (const DoubleField& f : kDoubles) pool->addDouble(f.name, &(r.*f.field), kSource, __LINE__);

    // One entry per bound: 3 + 2 on x and 1 + 0 on the rows give 6. The order of the four groups
    // matters to setitv, which indexes uvwrk with one running number.
    const int nbounds =
        int_item(pool, "nlo") + int_item(pool, "nup") + int_item(pool, "mlo") + int_item(pool, "mup");
    r.uvwrk = tracked_array(pool, "uvwrk", nbounds);
    // The tables do not cover the pointers, and ipm_remove_items relies on null to tell that an
    // array was not registered.
    r.azprev = nullptr;
    r.avalprev = nullptr;
    if (variant.issdp) {
        r.azprev = tracked_array(pool, "azprev", int_item(pool, "n"));
        r.avalprev = tracked_array(pool, "avalprev", int_item(pool, "alen"));
    }
}

// Takes the record that was registered, because its pointers decide which array items are removed.
void ipm_remove_items(IpmDriverScalars* rec) {
    DataPool* pool = DataPool::instance();
    for (const IntField& f : kInts) pool->remove(f.name, kSource, __LINE__);
    for (const DoubleField& f : kDoubles) pool->remove(f.name, kSource, __LINE__);
    if (rec->uvwrk) pool->remove("uvwrk", kSource, __LINE__);
    if (rec->azprev) pool->remove("azprev", kSource, __LINE__);
    if (rec->avalprev) pool->remove("avalprev", kSource, __LINE__);
    rec->uvwrk = rec->azprev = rec->avalprev = nullptr;
}
