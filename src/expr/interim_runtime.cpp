#include "expr/interim_runtime.h"

#include <cstdlib>
#include <cstring>

namespace {
const size_t kChunk = 5000;
char* chunk = nullptr;
size_t used = kChunk;
bool closing = false;
AD* engine = nullptr;
}  // namespace

const char* pg_name_pool_copy(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    if (n > kChunk) {
        char* big = static_cast<char*>(std::malloc(n));
        std::memcpy(big, text, n);
        return big;
    }
    if (used + n > kChunk) {
        chunk = static_cast<char*>(std::malloc(kChunk));
        used = 0;
    }
    char* p = chunk + used;
    std::memcpy(p, text, n);
    used += n;
    return p;
}

bool pg_pools_are_closing() { return closing; }
void interim_set_pg_pools_closing(bool on) { closing = on; }

AD* current_system_engine() { return engine; }
void interim_set_current_engine(AD* ad) { engine = ad; }
