// Access to the items of the work store by name, for the interior-point
// steps that fetch what they need once per call. `src` names the step in
// the store's diagnostics.
#pragma once
#include <cstdint>

#include "kelvo/data_pool.h"

namespace ipm {

struct WsAccess {
    explicit WsAccess(const char* source) : src(source) {}

    DataPool* pool = DataPool::instance();
    const char* src;

    int32_t* i(const char* n) const { return pool->get(n, src, __LINE__)->intValue(); }
    double* d(const char* n) const { return pool->get(n, src, __LINE__)->doubleValue(); }
    // Arrays: null when the item is not there.
    int32_t* ia(const char* n) const { return pool->get(n, src, __LINE__)->intArray(); }
    double* da(const char* n) const { return pool->get(n, src, __LINE__)->doubleArray(); }
    // The value of an int item, 0 when it is not there.
    int32_t iv(const char* n) const { return pool->exists(n) ? *i(n) : 0; }
};

}  // namespace ipm
