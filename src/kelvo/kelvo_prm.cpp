/*
 * Validates a parameter record and copies it into an integer array, a double array, three globals,
 * the character parameters and the named work store. prm_to_library drives this: it runs check,
 * then transfer, then stores the names, and stops before transfer when check finds an error.
 * Fields that hold words become codes through posStr, mostly the word's position in its table.
 * publish_items registers pointers to the record's own fields, so the record has to outlive its
 * items in the work store.
 */
#include "kelvo/kelvo_prm.h"

#include "kelvo/data_pool.h"
#include "kelvo/param_arrays.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

kelvoPrm g_kelvoPrm;

// Each kelvoPrm::transfer overwrites this and the two values below with the fields of its record.
int dense_partition_strategy = 0;
double pc_select_a1_global = 2.0;
double pc_select_a2_global = 1.0;

namespace {

int no_marvek() { return 0; }

}  // namespace

// Replaceable hook that answers 0 until another function is installed; a null pointer counts as 0
// too. A non-zero answer makes transfer write 12 instead of 11 for the method rcpsp.
int (*sched_wants_marvek_fn)() = no_marvek;

int sched_wants_marvek() { return sched_wants_marvek_fn != nullptr ? sched_wants_marvek_fn() : 0; }

namespace {

// In these tables a word's position is its code, so inserting or reordering words changes what
// transfer writes. posStr takes the first word the text begins with, so a word that starts with an
// earlier word of its table could never be reached.
const char* const kOutputModes[] = {"silent", "normal", "verbose", "debug"};
const char* const kMethodWords[] = {
    "line", "trust", "bfgs", "simplex", "higher", "asqp", "lbfgs", "lsqp",
    "tsqp", "wcsp", "global", "rcpsp", "Hiden_marvek_Hidden", "lipm", "tipm", "lepm",
    "tepm", "range", "lsdp", "csdp", "qnsdp", "trsdp", "auto"};
const char* const kScalingWords[] = {"off", "on"};
const char* const kCrossoverWords[] = {"off", "on"};
const char* const kIisWords[] = {"off", "on"};
const char* const kMipfeasoutWords[] = {"off", "on"};
// Same codes as the parameter file's item: scal 0, orig 1.
const char* const kMuupdateWords[] = {"scal", "orig", "auto"};
const char* const kSolTypeWords[] = {"gen", "pos", "plain", "lp", "chlp", "gs"};
const char* const kRankDefectWords[] = {"dis", "add", "auto"};
const char* const kIpmTypeWords[] = {"fxs", "fxzsw", "external"};

// These three follow kMethodWords and have to change together with it.
constexpr int kMethodCount = 23;
constexpr int kRcpspPosition = 11;
constexpr int kAutoPosition = 22;

template <std::size_t N>
constexpr int count_of(const char* const (&)[N]) { return static_cast<int>(N); }

// Formats in two passes, one to measure and one to write. A vsnprintf call uses up its argument
// list, hence the copy for the second pass. A failed measurement gives an empty string.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&out[0], out.size() + 1, fmt, ap2);
    va_end(ap2);
    return out;
}

// Truncation toward zero that saturates at the int range; NaN gives 0.
int to_int_saturated(double v) {
    if (std::isnan(v)) return 0;
    // The range tests come before the cast because converting a double outside the int range is
    // undefined. 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Only prints the message; counting the error is left to kelvoPrm::check. Null is replaced because
// %s needs a real string.
void invalid_string(const char* value, const char* name) {
    std::string text = format("<<PARAMETER 3>> Invalid string value \"%s\" for parameter `%s'.\n",
                              value != nullptr ? value : "(null)", name);
    put_message(stdout, text.c_str());
}

void invalid_double(double value, const char* name) {
    std::string text = format("<<PARAMETER 3>> Invalid double value (%g) for parameter `%s'.\n", value, name);
    put_message(stdout, text.c_str());
}

void invalid_int(int value, const char* name) {
    std::string text = format("<<PARAMETER 3>> Invalid integer value (%d) for parameter `%s'.\n", value, name);
    put_message(stdout, text.c_str());
}

// Rounds a double that feeds an integer position in place and checks that it
// is -1 (when allowed) or at least `min`. NaN is refused as a double.
bool check_rounded(double& field, const char* name, double min, bool minusOneOk) {
    if (std::isnan(field)) {
        invalid_double(field, name);
        return false;
    }
    // Halves go up, so 2.5 becomes 3, and -1.4 becomes -1, which minusOneOk may admit. The rounded
    // value stays in the record, so the truncation in transfer drops no fraction. Positive
    // infinity passes and ends up as the largest int there.
    field = std::floor(field + 0.5);
    if (field >= min || (minusOneOk && field == -1.0)) return true;
    invalid_int(to_int_saturated(field), name);
    return false;
}

// The work-store items: each named like the field it refers to.
struct IntItem {
    const char* name;
    int kelvoPrm::*field;
};
struct DoubleItem {
    const char* name;
    double kelvoPrm::*field;
};

// Name and member pointer come from the same token, so an item cannot be registered under another
// field's name.
#define KP_INT(f) {#f, &kelvoPrm::f}
#define KP_DBL(f) {#f, &kelvoPrm::f}

const IntItem kIntItems[] = {
    KP_INT(fpErrorCheckEnable), KP_INT(outputSet), KP_INT(MPSMinMax), KP_INT(outputParameter),
    KP_INT(multDataPolicy), KP_INT(noDefaultSolve), KP_INT(noDefaultSolout),
    KP_INT(outputExpression), KP_INT(outputElement), KP_INT(partitionDenseStrategy),
    KP_INT(dfomaxitn), KP_INT(dfochpenal), KP_INT(dfochbeta), KP_INT(wcspRandomSeed),
    KP_INT(wcspTryCount), KP_INT(wcspPhaseOneMaxtime), KP_INT(wcspPhaseTwoMaxInterval)};

const DoubleItem kDoubleItems[] = {
    KP_DBL(Mmu_BFGS), KP_DBL(Mmu_HIGH), KP_DBL(Mmu_LINE), KP_DBL(Mmu_TRUST),
    KP_DBL(Mmu_LIPM), KP_DBL(Mmu_TIPM), KP_DBL(Mmu_LEPM), KP_DBL(Mmu_TEPM),
    KP_DBL(Mtol_BFGS), KP_DBL(Mtol_HIGH), KP_DBL(Mtol_LINE), KP_DBL(Mtol_TRUST),
    KP_DBL(Mtol_LIPM), KP_DBL(Mtol_TIPM), KP_DBL(Mtol_LEPM), KP_DBL(Mtol_TEPM),
    KP_DBL(Mzl_BFGS), KP_DBL(Mzl_LINE), KP_DBL(Mzl_TRUST),
    KP_DBL(Mzu_BFGS), KP_DBL(Mzu_LINE), KP_DBL(Mzu_TRUST),
    KP_DBL(beta_BFGS), KP_DBL(beta_LINE),
    KP_DBL(gamma_BFGS), KP_DBL(gamma_HIGH), KP_DBL(gamma_LINE), KP_DBL(gamma_TRUST),
    KP_DBL(u_BFGS), KP_DBL(u_HIGH), KP_DBL(u_LINE), KP_DBL(u_TRUST), KP_DBL(u),
    KP_DBL(eps_NLP), KP_DBL(scleps), KP_DBL(glstmax), KP_DBL(glsrmax), KP_DBL(gls1rmax),
    KP_DBL(pc_select_a1), KP_DBL(pc_select_a2), KP_DBL(defaultConstraintWeight),
    KP_DBL(defaultObjectiveWeight), KP_DBL(defaultObjectiveWeight_quad),
    KP_DBL(defaultObjectiveTarget), KP_DBL(dfoeps_gnL), KP_DBL(dfoeps_tr), KP_DBL(dfoeps_diff),
    KP_DBL(dfoeps_diff_g), KP_DBL(dfoinistep), KP_DBL(dfoinitr), KP_DBL(dfomaxtr),
    KP_DBL(dfoinipenal), KP_DBL(dfominpenal), KP_DBL(dfocri_cx), KP_DBL(dfocri_nx),
    KP_DBL(dfocri_tr), KP_DBL(dfoadecri_diff), KP_DBL(dfoadecri_Sval), KP_DBL(dfoadecri_geo),
    KP_DBL(dforatepenal), KP_DBL(dfoini_pcri), KP_DBL(dfoini_prate), KP_DBL(dfoini_scri)};

#undef KP_INT
#undef KP_DBL

// A new entry in either table needs its count raised here as well.
static_assert(sizeof kIntItems / sizeof kIntItems[0] == 17, "17 int items");
static_assert(sizeof kDoubleItems / sizeof kDoubleItems[0] == 63, "63 double items");

// The dfo and wcsp items are replaced in place; the others are removed first.
bool replaced_in_place(const char* name) {
    return std::strncmp(name, "dfo", 3) == 0 || std::strncmp(name, "wcsp", 4) == 0;
}

void publish_items(kelvoPrm* prm);

}  // namespace

// Answers the position of the first word that text begins with, or -1. Comparison stops at the end
// of the word, so verbose2 matches verbose but verb does not, and case matters. Null text counts
// as empty. On a miss, errProc below 1 stays silent, 1 prints the word list, and 2 prints it and
// ends the run.
int posStr(int n, const char* const* words, const char* text, int errProc) {
    const char* t = text != nullptr ? text : "";
    for (int i = 0; i < n; ++i) {
        const char* w = words[i];
        std::size_t k = 0;
        while (w[k] != '\0' && w[k] == t[k]) ++k;
        if (w[k] == '\0') return i;
    }
    if (errProc < 1) return -1;
    MsgStream << "posStr(errProc = " << errProc << ")\n";
    MsgStream << "str = " << (text != nullptr ? text : "(null)") << " lenStrAry = " << n << "\n";
    for (int i = 0; i < n; ++i) MsgStream << "strAry[" << i << "] = " << words[i] << "\n";
    if (errProc == 2) fatal_exit();
    return -1;
}

// Goes on after an error so that one call reports the others too; only an unknown word in
// Muupdate, solType or hessianRdStr ends the run at once. Answers 1 if anything was refused, else
// 0. It also changes the record, since p, maxnod and maxtim are rounded in place.
int kelvoPrm::check() {
    int errors = 0;
    if (posStr(count_of(kOutputModes), kOutputModes, outputMode, 0) < 0) {
        invalid_string(outputMode, "outputMode");
        ++errors;
    }
    if (posStr(kMethodCount, kMethodWords, method, 0) < 0) {
        invalid_string(method, "method");
        ++errors;
    }
    if (posStr(count_of(kScalingWords), kScalingWords, scaling, 0) < 0) {
        invalid_string(scaling, "scaling");
        ++errors;
    }
    if (posStr(count_of(kCrossoverWords), kCrossoverWords, crossover, 0) < 0) {
        invalid_string(crossover, "crossover");
        ++errors;
    }
    // An unordered comparison (NaN) passes.
    if (eps < 0.0 && eps != -10.0) {
        invalid_double(eps, "eps");
        ++errors;
    }
    // The limit applies after rounding: 0.5 becomes 1 and passes, 0.4 becomes 0 and is refused.
    if (!check_rounded(p, "p", 1.0, false)) ++errors;
    if (!check_rounded(maxnod, "maxnod", 0.0, true)) ++errors;
    if (!check_rounded(maxtim, "maxtim", 0.0, true)) ++errors;
    // The position is not needed here, as transfer looks it up again; the call serves to end the
    // run on an unknown word.
    posStr(count_of(kMuupdateWords), kMuupdateWords, Muupdate, 2);
    // chlp names a solver type the sparse solver does not have.
    if (posStr(count_of(kSolTypeWords), kSolTypeWords, solType, 2) == 4) {
        invalid_string(solType, "solType");
        ++errors;
    }
    posStr(count_of(kRankDefectWords), kRankDefectWords, hessianRdStr, 2);
    if (fdif_level < 0 || fdif_level > 2) {
        invalid_int(fdif_level, "fdif_level");
        ++errors;
    }
    if (posStr(count_of(kIisWords), kIisWords, iisDetect, 0) < 0) {
        invalid_string(iisDetect, "iisDetect");
        ++errors;
    }
    if (posStr(count_of(kMipfeasoutWords), kMipfeasoutWords, mipfeasout, 0) < 0) {
        invalid_string(mipfeasout, "mipfeasout");
        ++errors;
    }
    // The other doubles that feed integer positions: NaN has no integer value.
    const struct {
        const char* name;
        double value;
    } toInt[] = {{"maxitn", maxitn}, {"rtdul", rtdul},       {"rtprm", rtprm},
                 {"mxdul", mxdul},   {"mxprm", mxprm},       {"mxmoddul", mxmoddul},
                 {"mxmodprm", mxmodprm}, {"fbfgs", fbfgs},   {"dumpsp", dumpsp}};
    // Without this test, to_int_saturated would turn a NaN into 0 during transfer with no message.
    for (const auto& f : toInt) {
        if (std::isnan(f.value)) {
            invalid_double(f.value, f.name);
            ++errors;
        }
    }
    return errors != 0 ? 1 : 0;
}

// Expects a record that check has accepted, since numeric ranges are not tested again. The highest
// positions written are 117 in ia and 126 in da, so the arrays must be at least that long.
// Positions not named below keep what the caller had in them.
void kelvoPrm::transfer(int* ia, double* da) {
    // Positions count from 1, so I(15) is ia[14].
    auto I = [ia](int k) -> int& { return ia[k - 1]; };
    auto D = [da](int k) -> double& { return da[k - 1]; };
    auto T = [](double v) { return to_int_saturated(v); };

    // Text fields become codes.
    I(15) = posStr(count_of(kOutputModes), kOutputModes, outputMode, 2);
    I(2) = posStr(count_of(kScalingWords), kScalingWords, scaling, 2);
    I(74) = posStr(count_of(kCrossoverWords), kCrossoverWords, crossover, 2);
    I(87) = posStr(count_of(kIisWords), kIisWords, iisDetect, 2);
    I(86) = posStr(count_of(kMipfeasoutWords), kMipfeasoutWords, mipfeasout, 2);
    I(43) = posStr(count_of(kSolTypeWords), kSolTypeWords, solType, 2);
    // check does not look at ipmtyp, so this is where an unknown word in it ends the run.
    I(90) = posStr(count_of(kIpmTypeWords), kIpmTypeWords, ipmtyp, 2);
    int mu = posStr(count_of(kMuupdateWords), kMuupdateWords, Muupdate, 2);
    // scal gives 0, orig gives 1 and auto gives -10 instead of its position 2. The rank-defect
    // word below is treated the same way.
    I(45) = mu == 2 ? -10 : mu;
    int rd = posStr(count_of(kRankDefectWords), kRankDefectWords, hessianRdStr, 2);
    I(48) = rd == 2 ? -10 : rd;

    int m = posStr(kMethodCount, kMethodWords, method, 2);
    // auto is written as -10, not as its position 22. For rcpsp the hook decides between its own
    // position 11 and 12, the position of the word after it; other methods keep their position.
    if (m == kAutoPosition) {
        I(23) = -10;
    } else if (m == kRcpspPosition && sched_wants_marvek() != 0) {
        I(23) = 12;
    } else {
        I(23) = m;
    }

    // Doubles.
    D(70) = Mmu_BFGS; D(71) = Mmu_HIGH; D(72) = Mmu_LINE; D(73) = Mmu_TRUST;
    D(74) = Mtol_BFGS; D(75) = Mtol_HIGH; D(76) = Mtol_LINE; D(77) = Mtol_TRUST;
    D(78) = Mzl_BFGS; D(79) = Mzl_LINE; D(80) = Mzl_TRUST;
    D(81) = Mzu_BFGS; D(82) = Mzu_LINE; D(83) = Mzu_TRUST;
    D(84) = beta_BFGS; D(85) = beta_LINE;
    D(38) = betaq;
    D(37) = dnu;
    D(86) = eps_NLP;
    D(87) = epslp; D(88) = epsqp;
    D(18) = epsint;
    D(100) = fccorr;
    D(89) = gamma_BFGS; D(90) = gamma_LINE; D(91) = gamma_TRUST;
    D(46) = rhotol;
    D(92) = scleps;
    D(93) = told; D(94) = tolx;
    D(32) = delcl; D(35) = delrl; D(31) = delcs; D(34) = delrs;
    D(95) = u_BFGS; D(96) = u_HIGH; D(97) = u_LINE; D(98) = u_TRUST;
    D(10) = cut;
    D(9) = add;
    D(99) = gamma_HIGH;
    D(11) = eps;
    D(20) = epsivr;
    D(42) = Mu0;
    D(3) = Mmu; D(4) = Mtol; D(2) = Mzl; D(1) = Mzu;
    D(26) = u;
    D(6) = gamma;
    D(27) = additionval;
    D(101) = theta0;
    D(102) = epitr; D(103) = epmitr;
    D(30) = gqalp;
    D(47) = del;
    D(104) = ubstep;
    D(110) = gaptol;
    D(105) = diagval;
    D(107) = omega;
    D(112) = exrho;
    D(113) = Mmu_LIPM; D(114) = Mmu_TIPM; D(115) = Mmu_LEPM; D(116) = Mmu_TEPM;
    D(117) = Mtol_LIPM; D(118) = Mtol_TIPM; D(119) = Mtol_LEPM; D(120) = Mtol_TEPM;
    D(121) = nyu;
    D(122) = gfttol; D(111) = gradius; D(124) = gdvcrit;
    D(125) = glstmax; D(123) = glsrmax; D(126) = gls1rmax;

    // Doubles that feed integer positions, truncated toward zero.
    I(9) = T(maxitn);
    I(80) = T(rtdul); I(81) = T(rtprm); I(82) = T(mxdul); I(83) = T(mxprm);
    I(84) = T(mxmoddul); I(85) = T(mxmodprm);
    I(63) = T(p);
    I(64) = T(maxnod);
    I(67) = T(maxtim);
    I(106) = T(fbfgs);
    I(108) = T(dumpsp);

    // Ints.
    I(76) = mkmax;
    I(75) = modth;
    I(77) = mxcgit;
    // With -1 in the field, position 1 keeps the value the caller put there.
    if (MPSMinMax != -1) I(1) = MPSMinMax;
    I(30) = fdif_level;
    I(79) = reinvfreq;
    I(78) = maxintsol;
    I(88) = maxmem;
    I(66) = quick;
    I(91) = search_numerator; I(92) = search_denominator;
    I(93) = cutlimit;
    I(94) = tipm_stepruleA; I(95) = tipm_stepruleB;
    I(109) = glsmeth; I(110) = glspsl; I(111) = glsdmin;
    I(89) = ipmdepth;
    I(113) = gftmod;
    I(114) = gremake; I(115) = gelmod; I(116) = ghesmod; I(117) = gsqrt;

    // These globals exist once for the whole program, so the record transferred last decides their
    // values.
    pc_select_a1_global = pc_select_a1;
    pc_select_a2_global = pc_select_a2;
    dense_partition_strategy = partitionDenseStrategy;

    publish_items(this);
}

// Answers 0 on success and 10 when check refuses the record. In that case the arrays, the globals,
// the work store and the names are left as they were.
int prm_to_library(kelvoPrm* prm, int* ia, double* da) {
    if (prm->check() != 0) return 10;
    prm->transfer(ia, da);
    auto store = [](const char* text, std::size_t maxLen, int cell) {
        // The length is bounded by the field size, so a name that fills its field without a
        // closing null is still measured correctly. Null text gives length 0.
        int len = text != nullptr ? static_cast<int>(strnlen(text, maxLen)) : 0;
        // The order matters: store_chr_param is passed only the cell number, so the text has to be
        // handed over before it.
        set_name_buffer(&len, text);
        store_chr_param(&cell);
    };
    store(prm->problemName, kNameBufferLen, 10);
    store(prm->mpsRhs, sizeof prm->mpsRhs, 6);
    store(prm->mpsBou, sizeof prm->mpsBou, 7);
    store(prm->mpsRan, sizeof prm->mpsRan, 8);
    store(prm->mpsObj, sizeof prm->mpsObj, 9);
    return 0;
}

namespace {

constexpr char kItemFile[] = "kelvoPrm";

// Old items outside the dfo and wcsp groups are removed first; then each item is added, replacing
// any of its name that is still there. After a transfer with another record, the items therefore
// refer to that record's fields.
void publish_items(kelvoPrm* prm) {
    DataPool* pool = DataPool::instance();
    for (const IntItem& it : kIntItems)
        if (!replaced_in_place(it.name) && pool->exists(it.name)) pool->remove(it.name, kItemFile, __LINE__);
    for (const DoubleItem& it : kDoubleItems)
        if (!replaced_in_place(it.name) && pool->exists(it.name)) pool->remove(it.name, kItemFile, __LINE__);
    // The member pointer is applied to prm, so the item refers to the field itself and a later
    // change to the field shows through the work store.
    for (const IntItem& it : kIntItems) pool->addIntRef(it.name, &(prm->*it.field), kItemFile, __LINE__);
    for (const DoubleItem& it : kDoubleItems) pool->addDouble(it.name, &(prm->*it.field), kItemFile, __LINE__);
}

}  // namespace

// Reads the value through the work store, so no record has to be passed in. While no item named
// eps_NLP is registered, the lookup answers the shared dummy item and out receives that item's
// double.
void get_eps_NLP(double* out) {
    *out = *DataPool::instance()->get("eps_NLP", kItemFile, __LINE__)->doubleValue();
}
