#include "model/wcsp_registration.h"

#include <cstdint>
#include <cstring>

namespace {

WcspRegistration g_registration;

// Room for index i: doubling from max(capacity, 1); new entries read 0.
template <class T>
void make_room(Block<T>& b, int i) {
    b.grow(static_cast<std::int64_t>(i) + 1);
}

// The triple of function f; the zero triple for f out of the table.
const double* triple_of(int f) {
    static const double kNone[3] = {0.0, 0.0, 0.0};
    const WcspRegistration& r = g_registration;
    if (f < 0 || f >= r.weightCount) return kNone;
    const int t = r.weightOf[f];
    return t > 0 ? r.triples.data + 3 * static_cast<std::int64_t>(t) : kNone;
}

}  // namespace

void wcsp_set_weight(int f, double weight, double weight_a, double weight_b) {
    if (f < 0) return;
    WcspRegistration& r = g_registration;
    const double w[3] = {weight, weight_a, weight_b};
    int t = r.tripleCount - 1;
    // Bits compared, so that the triple read back is the one stored.
    if (t < 1 || std::memcmp(r.triples.data + 3 * static_cast<std::int64_t>(t), w, sizeof w) != 0) {
        if (r.tripleCount == 0) r.tripleCount = 1;  // triple 0: zeros, value-initialised by grow
        t = r.tripleCount++;
        r.triples.grow(3 * static_cast<std::int64_t>(r.tripleCount));
        std::memcpy(r.triples.data + 3 * static_cast<std::int64_t>(t), w, sizeof w);
    }
    // Room for f; the new room is left unwritten, entries from the ones in
    // use up to f read "none".
    r.weightOf.growUninit(static_cast<std::int64_t>(f) + 1);
    for (int k = r.weightCount; k < f; ++k) r.weightOf[k] = 0;
    if (f >= r.weightCount) r.weightCount = f + 1;
    r.weightOf[f] = t;
}

void wcsp_add_target(int f, double target) {
    WcspRegistration& r = g_registration;
    make_room(r.targetFunctions, r.targetCount);
    make_room(r.targetValues, r.targetCount);
    r.targetFunctions[r.targetCount] = f;
    r.targetValues[r.targetCount] = target;
    ++r.targetCount;
}

WcspRegistration& wcsp_registration() { return g_registration; }
double wcsp_registered_weight(int f) { return triple_of(f)[0]; }
double wcsp_registered_weight_a(int f) { return triple_of(f)[1]; }
double wcsp_registered_weight_b(int f) { return triple_of(f)[2]; }

bool wcsp_first_target(int f, double* target) {
    const WcspRegistration& r = g_registration;
    for (int k = 0; k < r.targetCount; ++k)
        if (r.targetFunctions[k] == f) {
            *target = r.targetValues[k];
            return true;
        }
    return false;
}

void wcsp_clear_registration() { g_registration = WcspRegistration(); }
