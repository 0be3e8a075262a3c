/*
 * Turns what the kernel reports about memory into byte counts for the process and for the machine.
 * Both queries reset their output struct first, then load a whole /proc text into a string and
 * pick lines out of it with proc_field_bytes. Its -1 for a missing line either becomes 0 or leaves
 * an earlier figure standing. The virtual_size that process_memory fills in is what system_memory
 * expects as its second argument.
 */
#include "platform/memory_info.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

bool read_text(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    // Files under /proc report a size of 0, so the text is gathered in chunks until fread returns
    // nothing.
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
}

int64_t field_or_zero(const std::string& text, const char* key) {
    int64_t v = proc_field_bytes(text.c_str(), key);
    return v < 0 ? 0 : v;
}

}  // namespace

int64_t proc_field_bytes(const char* text, const char* key) {
    if (!text || !key || !*key) return -1;
    const size_t klen = std::strlen(key);
    const char* p = text;
    while (*p) {
        // a key only counts at the start of a line and must be followed by ':'
        if (std::strncmp(p, key, klen) == 0 && p[klen] == ':') {
            const char* q = p + klen + 1;
            while (*q == ' ' || *q == '\t') ++q;
            // strtoull would accept a minus sign and wrap the value round, so the first character
            // must be a digit.
            if (!std::isdigit(static_cast<unsigned char>(*q))) return -1;
            char* end = nullptr;
            unsigned long long v = std::strtoull(q, &end, 10);
            while (*end == ' ' || *end == '\t') ++end;
            int64_t unit = 1;
            if (std::strncmp(end, "kB", 2) == 0) unit = 1024;
            // Checked before multiplying so that the product cannot overflow: with unit 1024 the
            // largest v let through is 2^53 - 1, and a larger one yields INT64_MAX.
            if (v > static_cast<unsigned long long>(INT64_MAX / unit)) return INT64_MAX;
            return static_cast<int64_t>(v) * unit;
        }
        const char* nl = std::strchr(p, '\n');
        if (!nl) break;
        p = nl + 1;
    }
    return -1;
}

bool process_memory(ProcessMemory* out) {
    *out = ProcessMemory{};
    std::string text;
    if (!read_text("/proc/self/status", &text)) return false;
    out->working_set = field_or_zero(text, "VmRSS");
    out->peak_working_set = field_or_zero(text, "VmHWM");
    out->virtual_size = field_or_zero(text, "VmSize");
    out->anon_resident = field_or_zero(text, "RssAnon");
    out->swapped = field_or_zero(text, "VmSwap");
    return true;
}

bool system_memory(SystemMemory* out, int64_t virtualSize) {
    *out = SystemMemory{};
    bool ok = false;
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        // sysinfo counts in multiples of mem_unit; a unit of 0 is taken as one byte.
        const int64_t unit = si.mem_unit ? static_cast<int64_t>(si.mem_unit) : 1;
        out->total_physical = static_cast<int64_t>(si.totalram) * unit;
        // free RAM alone leaves out the page cache the kernel gives back
        out->available_physical =
            (static_cast<int64_t>(si.freeram) + static_cast<int64_t>(si.bufferram)) * unit;
        ok = true;
    }
    std::string text;
    if (read_text("/proc/meminfo", &text)) {
        // Asked for directly, not through field_or_zero: -1 must stay distinct from a real 0, so
        // that the sysinfo estimate survives when the line is absent.
        int64_t avail = proc_field_bytes(text.c_str(), "MemAvailable");
        if (avail >= 0) {
            out->available_physical = avail;
            ok = true;
        }
        if (out->total_physical == 0) out->total_physical = field_or_zero(text, "MemTotal");
    }

    int64_t limit = kUserAddressSpace;
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
        rl.rlim_cur < static_cast<rlim_t>(kUserAddressSpace))
        limit = static_cast<int64_t>(rl.rlim_cur);
    out->total_virtual = limit;
    // Clamped at 0, since a limit lowered below the current size would otherwise give a negative
    // figure.
    out->available_virtual = virtualSize < limit ? limit - virtualSize : 0;
    return ok;
}

}  // namespace platform
