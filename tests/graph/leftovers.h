// Test doubles made with plain new and handed to code that does not own
// them (the code leaves its own objects to the pools): every T made by new
// is recorded until deleted, and the fixture's TearDown deletes what is left
// with deleteLeftovers. Objects on the stack or inside others are not
// recorded.
#pragma once
#include <cstddef>
#include <new>
#include <unordered_set>

template <class T>
class Leftovers {
public:
    // Kept out of line so the compiler pairs it with the operator delete
    // below rather than with the global one it calls.
    __attribute__((noinline)) static void* operator new(std::size_t size) {
        void* p = ::operator new(size);
        made().insert(p);
        return p;
    }
    static void operator delete(void* p) {
        made().erase(p);
        ::operator delete(p);
    }
    static void deleteLeftovers() {
        while (!made().empty()) delete static_cast<T*>(*made().begin());
    }

protected:
    // The blocks of the objects made by new and not yet deleted.
    static std::unordered_set<void*>& made() {
        static std::unordered_set<void*> blocks;
        return blocks;
    }
};
