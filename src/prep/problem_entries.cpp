/*
 * Copies the variables and functions of the current System into the flat arrays the numerical
 * methods read: kind codes, bounds, and blank-padded names without terminators. The model's bound
 * kinds are translated into a second numbering, and a side without a bound becomes plus or minus
 * 1e50. The parameter of a range analysis gets a trial value in place of its own. Nothing is kept
 * here between calls; model and settings are fetched anew, and without a System the counts are 0.
 */
#include "prep/problem_entries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kelvo/solve_state.h"
#include "model/bound.h"
#include "model/problem_facts.h"
#include "model/system.h"
#include "runtime/msg.h"

namespace {

constexpr double kInf = 1e50;
constexpr int32_t kNameField = 32;

// System bound kinds.
enum { kLower = 0, kUpper = 1, kBoth = 2, kFixed = 3, kFree = 4, kMinimise = 5, kMaximise = 6, kAllDiff = 7,
       kValueGroup = 8 };

bool continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Fills exactly n bytes and writes no terminator; a null text gives all blanks. With n = 4 and a
// five-byte text whose last character takes bytes 3 and 4, take drops from 4 to 3 and the field
// ends in a blank.
void copy_blank_padded(const char* text, int n, char* field) {
    if (n <= 0) return;
    size_t len = text ? std::strlen(text) : 0;
    size_t take = len < static_cast<size_t>(n) ? len : static_cast<size_t>(n);
    // Never cut inside a multi-byte character.
    if (take < len)
        while (take > 0 && continuation_byte(static_cast<unsigned char>(text[take]))) --take;
    if (take > 0) std::memcpy(field, text, take);
    std::memset(field + take, ' ', static_cast<size_t>(n) - take);
}

namespace {
// The parameter's value v, its trial value t and the factor m (a power of
// ten, at least 1) that makes v + m (t - v) move it by 1e-3 of its size.
void range_trial(int i, double* v, double* t, double* m) {
    const System* sys = current_system();
    const Bound* b = sys ? sys->getVarBoundRec(i) : nullptr;
    *v = b ? b->lower : 0.0;
    *t = *v == 1.0 ? 2.0 : 1.0;
    *m = 1.0;
    // The trial moves only when t lies too near v. For v = 1.0001, t is 1 and the gap 0.0001, so m
    // grows to 100 and the trial value becomes 0.9901.
    const double size = std::max(std::fabs(*v), std::fabs(*t));
    while (*m * std::fabs(*t - *v) < 1e-3 * size && *m < 1e15) *m *= 10.0;
}
}  // namespace

double range_trial_value(int i) {
    double v, t, m;
    range_trial(i, &v, &t, &m);
    return m == 1.0 ? t : v + m * (t - v);
}

double range_trial_stretch(int i) {
    double v, t, m;
    range_trial(i, &v, &t, &m);
    // Divides the step really taken, after rounding, by t - v instead of returning m itself.
    return m == 1.0 ? 1.0 : (range_trial_value(i) - v) / (t - v);
}

// j is 1-based, while the model's own index starts at 0.
bool variable_is_parameter(int32_t j) {
    const System* sys = current_system();
    return sys && j >= 1 && j <= sys->NumVars() && sys->getVarFlags(j - 1) != 0;
}

int defvar_C(const int32_t* nvmax, int32_t* nvar, int32_t* kvar, double* bl, double* bu, char* names,
             int32_t* iret, int name_length) {
    const System* sys = current_system();
    const int n = sys ? sys->NumVars() : 0;
    *nvar = n;
    // The count is already stored at this point, so the caller can read the size needed. iret is
    // written only on failure; success leaves it as it was.
    if (n > *nvmax) {
        MsgStream << "defvar_C: Too many variables. nvar = " << n << "\n";
        *iret = 10;
        return 0;
    }
    const int rangeVar = range_analysis_variable();
    for (int i = 0; i < n; ++i) {
        copy_blank_padded(sys->getVarName(i), name_length, names + static_cast<size_t>(i) * name_length);
        const Bound* b = sys->getVarBoundRec(i);
        const int kind = b ? b->kind : kFree;
        double lo = b ? b->lower : -kInf, hi = b ? b->upper : kInf;
        // Must precede the switch, which still overwrites the open sides; a fixed or two-sided
        // kind keeps both bounds at the trial value.
        if (i == rangeVar) lo = hi = range_trial_value(i);
        switch (kind) {
        case kLower: kvar[i] = 1; hi = kInf; break;
        case kUpper: kvar[i] = 2; lo = -kInf; break;
        case kBoth: kvar[i] = 3; break;
        case kFixed: kvar[i] = 0; break;
        case kFree: kvar[i] = 4; lo = -kInf; hi = kInf; break;
        default:
            MsgStream << "defvar_C:Invalid variable type.\n";
            fatal_exit();
        }
        bl[i] = lo;
        bu[i] = hi;
    }
    // Only the codes change: a free variable becomes two-sided with bounds of plus and minus 1e50,
    // a fixed one two-sided with equal bounds.
    if (global_method_latch())
        for (int i = 0; i < n; ++i) kvar[i] = 3;
    return 0;
}

int defvar(const int32_t* nvmax, int32_t* nvar, int32_t* kvar, double* bl, double* bu, char* names,
           int32_t* iret) {
    defvar_C(nvmax, nvar, kvar, bl, bu, names, iret, 8);
    return 0;
}

int deffun_C(char* title, const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* names,
             int32_t* khess, int32_t* iret, int title_length, int name_length) {
    System* sys = current_system();
    copy_blank_padded(sys ? sys->name : nullptr, title_length, title);
    const int nf = sys ? sys->NumFuncs() : 0;
    *nfnc = nf;
    if (nf > *nfmax) {
        MsgStream << "deffun_C: Too many functions. nfnc = " << nf << "\n";
        *iret = 10;
        return 0;
    }
    const ProblemFacts& facts = problem_facts();
    int global = 0;
    global_method_selected(&global);
    for (int f = 0; f < nf; ++f) {
        const Bound* b = sys->getFuncBound(f);
        const int kind = b ? b->kind : kFree;
        double lo = b ? b->lower : -kInf, hi = b ? b->upper : kInf;
        copy_blank_padded(sys->getFuncName(f), name_length, names + static_cast<size_t>(f) * name_length);
        const int d = global ? sys->getFuncKind(f) : sys->getFuncDegreeClass(f);
        const bool objective = f == facts.objectiveIndex;
        int h = 3;
        // The order matters: d of 0 or 3 wins over the objective test. A maximised objective with
        // d = 1 in problem class 2 gets h = 2, a minimised one h = 1; under a global method both
        // keep 3.
        if (d == 0) h = 0;
        else if (d == 3) h = 4;
        else if (facts.problemClass <= 2 && objective && !global) h = kind == kMaximise ? 2 : 1;
        int k = 4;
        switch (kind) {
        case kLower: k = 1; hi = kInf; break;
        case kUpper: k = 2; lo = -kInf; break;
        case kBoth: k = 3; break;
        case kFixed: k = 0; break;
        case kFree: k = 4; lo = -kInf; hi = kInf; break;
        case kMinimise:
        case kMaximise:
            // Both directions give -1, so kfun does not tell them apart. A minimise or maximise
            // row that is not the chosen objective becomes a free row.
            k = objective ? -1 : 4;
            lo = -kInf;
            hi = kInf;
            break;
        case kValueGroup:
            k = 0;
            lo = hi = 1.0;
            h = 0;
            break;
        default:
            // An all-different row has no form the numerical methods take.
            MsgStream << "deffun_C: the all-different row " << sys->getFuncName(f)
                      << " can be solved only by the method \"wcsp\".\n";
            *iret = 30;
            // Rows before this one are already filled in and nfnc holds the full count, so the
            // caller must test iret before using the arrays.
            return 0;
        }
        // Comes after the switch because it overrides any kind, the objective's -1 included: the
        // row is left free.
        if (d == 3) {
            k = 4;
            lo = -kInf;
            hi = kInf;
        }
        kfun[f] = k;
        khess[f] = h;
        cl[f] = lo;
        cu[f] = hi;
    }
    return 0;
}

int deffun_(char* title, const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* names,
            int32_t* khess, int32_t* iret) {
    // The title takes 40 bytes and each name 8, so longer names are cut.
    deffun_C(title, nfmax, nfnc, kfun, cl, cu, names, khess, iret, 40, 8);
    return 0;
}

int lngnum_(const int32_t* job, const int32_t* number, char* name, int32_t* length) {
    const System* sys = current_system();
    const char* text = nullptr;
    if (*job == 1) {
        if (sys && *number >= 1 && *number <= sys->NumVars()) text = sys->getVarName(*number - 1);
    } else if (*job == 2) {
        if (sys && *number >= 1 && *number <= sys->NumFuncs()) text = sys->getFuncName(*number - 1);
    } else {
        std::printf("lngnum_(defvar_C) invalid job = %d\n", *job);
        fatal_exit();
    }
    // An out-of-range number gives a blank field and length 0. The length is that of the whole
    // name, not of the part copied: a 40-byte name reports 40 with at most 32 bytes in the field.
    copy_blank_padded(text, kNameField, name);
    *length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    return 0;
}
