// Recursion over the program graph follows the graph's depth, which grows
// with the model (a recursive definition over a long horizon). deep_call
// counts the nesting of the recursive steps and, when the current stack has
// taken its share, continues the recursion on a fresh large stack.
#pragma once
#include <type_traits>
#include <utility>

namespace deep_stack {
extern thread_local int depth;
extern thread_local int limit;
// Runs fn(ctx) on a new thread with a large stack and waits for it.
void run_on_fresh_stack(void (*fn)(void*), void* ctx);
}  // namespace deep_stack

template <class F>
inline auto deep_call(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (deep_stack::depth < deep_stack::limit) {
        struct Guard {
            Guard() { ++deep_stack::depth; }
            ~Guard() { --deep_stack::depth; }
        } guard;
        return f();
    }
    if constexpr (std::is_void_v<R>) {
        auto body = [&f]() { f(); };
        deep_stack::run_on_fresh_stack([](void* p) { (*static_cast<decltype(body)*>(p))(); }, &body);
    } else {
        R r{};
        auto body = [&f, &r]() { r = f(); };
        deep_stack::run_on_fresh_stack([](void* p) { (*static_cast<decltype(body)*>(p))(); }, &body);
        return r;
    }
}
