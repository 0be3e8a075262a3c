#include "model/wcsp_registration.h"

#include <cstdint>

namespace {

WcspRegistration g_registration;

// Room for index i: doubling from max(capacity, 1); new entries read 0.
template <class T>
void make_room(Block<T>& b, int i) {
    b.grow(static_cast<std::int64_t>(i) + 1);
}

// Room for index i in a table of which `used` entries are in use: doubling
// as make_room, but the new room is left unwritten; entries from `used` up
// to i are zeroed, so every entry below i + 1 reads as stored or 0.
void make_room_from(Block<double>& b, int used, int i) {
    b.growUninit(static_cast<std::int64_t>(i) + 1);
    for (int k = used; k < i; ++k) b[k] = 0.0;
}

double read_at(const Block<double>& b, int f) {
    return f >= 0 && f < g_registration.weightCount ? b[f] : 0.0;
}

}  // namespace

void wcsp_set_weight(int f, double weight, double weight_a, double weight_b) {
    if (f < 0) return;
    WcspRegistration& r = g_registration;
    make_room_from(r.functionWeight, r.weightCount, f);
    make_room_from(r.functionWeightA, r.weightCount, f);
    make_room_from(r.functionWeightB, r.weightCount, f);
    if (f >= r.weightCount) r.weightCount = f + 1;
    r.functionWeight[f] = weight;
    r.functionWeightA[f] = weight_a;
    r.functionWeightB[f] = weight_b;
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
double wcsp_registered_weight(int f) { return read_at(g_registration.functionWeight, f); }
double wcsp_registered_weight_a(int f) { return read_at(g_registration.functionWeightA, f); }
double wcsp_registered_weight_b(int f) { return read_at(g_registration.functionWeightB, f); }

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
