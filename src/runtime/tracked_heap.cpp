/*
 * Hands out malloc blocks and records each address with a serial number, so a release can tell its
 * own blocks from foreign pointers: a recorded one is erased and freed, any other is left
 * untouched for the caller.
 */
#include "runtime/tracked_heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "runtime/alloc.h"

namespace {
std::map<std::uintptr_t, int>* g_map = nullptr;
int g_serial = 0;
}  // namespace

void* talvik_hatget(std::size_t size) {
    if (!g_map) {
        g_map = new std::map<std::uintptr_t, int>();
        // The map is already set here, so a nested talvik_hatget finds it and does not start the
        // sequence again.
        run_forced_creation_sequence();
    }
    if (talvik_alloc_should_fail()) talvik_out_of_memory("talvik_hatget: Out of memory\n");
    void* p = std::malloc(size ? size : 1);
    if (!p) talvik_out_of_memory("talvik_hatget: Out of memory\n");
    if (!g_map->emplace(reinterpret_cast<std::uintptr_t>(p), g_serial).second) {
        std::fputs("talvik_hatget: Impossible the malloc'ed address is occupied.\n", stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    ++g_serial;
    return p;
}

int talvik_hatrelease(void* p, std::size_t) {
    if (!g_map) return 1;
    auto it = g_map->find(reinterpret_cast<std::uintptr_t>(p));
    if (it == g_map->end()) return 1;
    g_map->erase(it);
    std::free(p);
    return 0;
}

int hat_map_exists() { return g_map ? 1 : 0; }

int talvik_hat_serial(std::uintptr_t address) {
    if (!g_map) return -1;
    auto it = g_map->find(address);
    return it == g_map->end() ? -1 : it->second;
}
