// The tracked heap: where a pooled class of the node pools takes its objects
// while its pool does not exist. Its address map tells those heap blocks
// apart from pool objects when they are deleted.
#pragma once
#include <cstddef>
#include <cstdint>

// A new heap block of `size` bytes, entered in the address map with the next
// serial number. The first call makes the map and then, by force, every
// pool, buffer, constant and global object that lives outside the node pools.
void* talvik_hatget(std::size_t size);
// 1 when p is not a live tracked block (the caller gives it to its pool);
// 0 when it was one: the entry is removed and the block freed.
int talvik_hatrelease(void* p, std::size_t size);
// 1 while the address map exists (from the first talvik_hatget on), else 0.
int hat_map_exists();
// Serial number of the live tracked block at an address, -1 when none.
int talvik_hat_serial(std::uintptr_t address);
inline int talvik_hat_serial(const void* p) { return talvik_hat_serial(reinterpret_cast<std::uintptr_t>(p)); }

// The forced creation sequence of the first talvik_hatget (pool_registry.cpp).
void run_forced_creation_sequence();
