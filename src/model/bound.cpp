/*
 * Combines limits on a value by intersection and tests values against them. The constructor sets
 * kind and limits together; merge then settles the resulting kind and leaves the limits to
 * intersect, while contains runs a merge on a copy to explain a rejected value. Texts are built in
 * one static buffer and handed out as pointers into it. The free functions at the end give the
 * model's seam table access to the same operations, registered during static initialization.
 */
#include "model/bound.h"

#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"

TALVIK_POOLED_TRACKED_IMPL(Bound)

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

char g_text[kBoundTextSize];

bool japanese() { return message_language() == MessageLanguage::Japanese; }

// Numbers as the message stream prints a double.
std::string num(double v) {
    // Default stream precision gives six significant digits, so 1234567 prints as 1.23457e+06; a
    // missing limit prints as inf or -inf.
    std::ostringstream s;
    s << v;
    return s.str();
}

const char* keep_text(const std::string& s) {
    // The cap of kBoundTextSize - 1 keeps the last byte for the terminator.
    const std::size_t n = utf8_prefix_len(s.data(), s.size(), kBoundTextSize - 1);
    std::memcpy(g_text, s.data(), n);
    g_text[n] = '\0';
    return g_text;
}

void min_max_error() {
    if (message2(217, "MinMaxError() in Bound")) MsgStream << "BOUND ERROR: INTERSECTION OF MINIMIZE/MAXIMIZE.\n";
}

}  // namespace

Bound::Bound(int k, double a, double b, const char** text) : kind(k), oldKind(k), lower(-kInf), upper(kInf) {
    if (text) *text = nullptr;
    switch (k) {
        case 0:
            lower = a;
            break;
        case 1:
            upper = a;
            break;
        case 2:
            lower = a;
            upper = b;
            if (a <= b) {
                // oldKind keeps the kind that was passed: Bound(2, 4, 4) ends with kind 3 and
                // oldKind 2.
                if (a == b) kind = 3;
            } else if (text) {
                *text = keep_text(japanese() ? "矛盾した上下限 [" + num(a) + " <= * <= " + num(b) + "] を定義しています"
                                             : "defining infeasible bound [" + num(a) + " <= * <= " + num(b) + "]");
            }
            break;
        case 3:
            lower = upper = a;
            break;
        default:
            break;
    }
}

void Bound::intersect(const Bound& o, const char** text) {
    // Strict comparisons let touching ranges meet: [1, 5] and [5, 9] leave [5, 5]. This test comes
    // before either limit is changed, so a failure leaves both as they were.
    if (upper < o.lower || o.upper < lower) {
        if (text) {
            *text = keep_text(japanese() ? "上下限 [" + num(o.lower) + " <= * <= " + num(o.upper) + "] と [" +
                                               num(lower) + "," + num(upper) + "] の共通部分を取ったとき"
                                         : "In marging bound [" + num(o.lower) + " <= * <= " + num(o.upper) +
                                               "] and [" + num(lower) + "," + num(upper) + "]");
        }
        return;
    }
    if (o.lower > lower) lower = o.lower;
    if (o.upper < upper) upper = o.upper;
}

void Bound::merge(const Bound& o, const char** text) {
    if (text) *text = nullptr;
    const int ok = o.kind;
    // An objective bound returns before any limit is touched; merging two of the same kind is
    // silent.
    if (kind == 5 || kind == 6) {
        if (kind != ok) min_max_error();
        return;
    }
    // Must precede the free case below: a free bound merged with kind 7 or 8 stays free instead of
    // taking over that kind.
    if (kind == 7 || kind == 8 || ok == 7 || ok == 8) {
        intersect(o, text);
        return;
    }
    if (ok == 5 || ok == 6) {
        min_max_error();
        intersect(o, text);
        return;
    }
    if (ok == 4) return;
    // A free bound takes over the whole record, the only path here that changes oldKind.
    if (kind == 4) {
        kind = o.kind;
        oldKind = o.oldKind;
        lower = o.lower;
        upper = o.upper;
        return;
    }
    // Both of kinds 0 to 3.
    if (ok == 3)
        kind = 3;
    else if ((kind == 0 || kind == 1) && ok != kind)
        kind = 2;
    // The kind is already settled: a lower limit 3 merged with an upper limit 8 became kind 2
    // above, and this step makes it [3, 8].
    intersect(o, text);
}

int Bound::contains(double v, const char** text) const {
    if (text) *text = nullptr;
    bool in = false;
    switch (kind) {
        case 0: in = v >= lower; break;
        case 1: in = v <= upper; break;
        case 2: in = lower <= v && v <= upper; break;
        case 3: in = v == lower; break;
        case 4:
        case 5:
        case 6: in = true; break;
        default: break;
    }
    if (in) return 1;
    // The text of a merge with the value fixed; a copy takes the merge, so a
    // test leaves the bound as it was.
    Bound probe(*this);
    // With lower limit 3 and v = 1, the probe meets [1, 1], finds 1 < 3, and the text names both
    // ranges.
    probe.merge(Bound(3, v, v), text);
    return 0;
}

void Bound::divide(double d) {
    lower /= d;
    upper /= d;
    // Dividing by a negative number reverses the order: [2, inf] by -2 gives -1 and -inf, swapped
    // to [-inf, -1] with kind 1.
    if (d < 0) {
        const double t = lower;
        lower = upper;
        upper = t;
        if (kind == 0)
            kind = 1;
        else if (kind == 1)
            kind = 0;
    }
}

void Bound::shift(double d) {
    // A finite d leaves an infinite limit infinite, so the kind still fits.
    lower += d;
    upper += d;
}

int Bound::fixedValue(double* out) const {
    *out = 0.0;
    // merge does not turn kind 2 into 3 when the limits become equal, so that case is checked
    // here.
    if (kind == 3 || (kind == 2 && lower == upper)) {
        *out = lower;
        return 1;
    }
    return 0;
}

void Bound::print(int noNewline) const {
    switch (kind) {
        case 0: MsgStream << " >= " << lower; break;
        case 1: MsgStream << " <= " << upper; break;
        case 2: MsgStream << ">= " << lower << ", <= " << upper; break;
        case 3: MsgStream << " == " << lower; break;
        case 4: MsgStream << "  (Free) "; break;
        case 5: MsgStream << " (minimize) "; break;
        case 6: MsgStream << " (maximize) "; break;
        case 7: MsgStream << " (alldiff) "; break;
        case 8: MsgStream << " (valgroup) "; break;
        default: break;
    }
    if (!noNewline) MsgStream << "\n";
}

// The module keeps its bound records through its seams.
namespace {
int seam_kind(const Bound* b) { return b->kind; }
int seam_old_kind(const Bound* b) { return b->oldKind; }
void seam_set_kinds(Bound* b, int kind, int oldKind) {
    b->kind = kind;
    b->oldKind = oldKind;
}
Bound* seam_new(int kind, double a, double b) { return new Bound(kind, a, b); }
Bound* seam_copy(const Bound* b) { return new Bound(*b); }
void seam_delete(Bound* b) { delete b; }
void seam_merge(Bound* b, const Bound* other, const char** text) { b->merge(*other, text); }
// Passing null for the text means a failed test leaves the shared buffer alone.
int seam_contains(const Bound* b, double v) { return b->contains(v, nullptr); }
void seam_limits(const Bound* b, double* lower, double* upper) {
    *lower = b->lower;
    *upper = b->upper;
}

void bind_bound_seams(ModelSeams& s) {
    s.bound_kind = seam_kind;
    s.bound_old_kind = seam_old_kind;
    s.bound_set_kinds = seam_set_kinds;
    s.bound_new = seam_new;
    s.bound_copy = seam_copy;
    s.bound_delete = seam_delete;
    s.bound_merge = seam_merge;
    s.bound_contains = seam_contains;
    s.bound_limits = seam_limits;
}
// The initializer is there for its call; the comma expression just gives the constant a value of
// 0.
[[maybe_unused]] const int g_bound_seams_bound = (bind_model_seams(bind_bound_seams), 0);
}  // namespace
