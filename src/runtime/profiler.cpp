/*
 * Times nested intervals in named slots, which are appended on first use and addressed by index or
 * by name. Begin and end both check the index and then move the slot's depth; only the outermost
 * pair reads the clock. The profiler object is replaced or deleted as a whole, which drops its
 * slots.
 */
#include "runtime/profiler.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/msg.h"

namespace {
Profiler* g_profiler = nullptr;
double (*g_clock)() = nullptr;

double profiler_now() { return g_clock ? g_clock() : platform::monotonic_seconds(); }

void check_slot(const Profiler& p, int n, const char* op) {
    if (n >= 0 && n < p.count) return;
    MsgStream << "Profiler::" << op << "(int n) invalid parameter n = " << n << "\n";
    fatal_exit();
}
}  // namespace

int Profiler::find(const char* name) {
    // A null name and an empty one share a slot.
    const char* key = name ? name : "";
    for (int i = 0; i < count; ++i)
        if (std::strcmp(slots[i].name ? slots[i].name : "", key) == 0) return i;
    slots.grow(count + 1);
    ProfilerSlot fresh;
    // The text must outlive the slot, since later searches compare against it.
    fresh.name = name;
    slots[count] = fresh;
    return count++;
}

void Profiler::begin(int n) {
    check_slot(*this, n, "begin");
    ProfilerSlot& s = slots[n];
    if (s.depth++ == 0) {
        ++s.calls;
        s.start = profiler_now();
    }
    if (s.depth > s.maxDepth) s.maxDepth = s.depth;
}

void Profiler::end(int n) {
    check_slot(*this, n, "end");
    ProfilerSlot& s = slots[n];
    // Begins at 10 and 11 with ends at 12 and 15 add 5 seconds and count one call.
    if (--s.depth == 0) s.total += profiler_now() - s.start;
}

int Profiler::beginByName(const char* name) {
    const int n = find(name);
    begin(n);
    return n;
}

int Profiler::endByName(const char* name) {
    const int n = find(name);
    end(n);
    return n;
}

Profiler* profiler() { return g_profiler; }

void create_profiler() {
    delete g_profiler;
    g_profiler = new Profiler();
}

void delete_profiler() {
    delete g_profiler;
    g_profiler = nullptr;
}

void set_profiler_clock(double (*clock)()) { g_clock = clock; }

double wallclock_seconds() {
    const platform::WallTime t = platform::wall_time_now();
    // The modulo works on whole seconds: 100007 s and 250 ms give 7.25.
    return static_cast<double>(t.sec % 50000) + t.millis * 0.001;
}
