// Process memory counters and the machine's memory status, in bytes.
#pragma once
#include <cstdint>

namespace platform {

// The process's own counters, from /proc/self/status.
struct ProcessMemory {
    int64_t working_set = 0;       // VmRSS
    int64_t peak_working_set = 0;  // VmHWM
    int64_t virtual_size = 0;      // VmSize
    int64_t anon_resident = 0;     // RssAnon
    int64_t swapped = 0;           // VmSwap
};

// The machine's memory status.
struct SystemMemory {
    int64_t total_physical = 0;
    int64_t available_physical = 0;  // MemAvailable of /proc/meminfo
    int64_t total_virtual = 0;       // the address-space limit of the process
    int64_t available_virtual = 0;   // that limit less the process's VmSize
};

// Address space of a 64-bit Linux process, taken as the limit when
// RLIMIT_AS is unlimited.
constexpr int64_t kUserAddressSpace = int64_t(1) << 47;

// Reads the counters; false (and zeros) when /proc/self/status cannot be read.
bool process_memory(ProcessMemory* out);

// Reads the status; `virtualSize` is the process's VmSize. False when
// neither /proc/meminfo nor sysinfo answers.
bool system_memory(SystemMemory* out, int64_t virtualSize);

// The value of a "Key:   123 kB" line of a /proc status text, in bytes;
// -1 when the key is absent or its value does not parse.
int64_t proc_field_bytes(const char* text, const char* key);

}  // namespace platform
