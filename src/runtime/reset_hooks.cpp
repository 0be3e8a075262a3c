#include "runtime/reset_hooks.h"

#include <algorithm>
#include <vector>

namespace {
// Function-local so that hooks registered during static initialisation of
// other files find it constructed.
std::vector<FatalResetHook>& hooks() {
    static std::vector<FatalResetHook> list;
    return list;
}
}  // namespace

void register_fatal_reset_hook(FatalResetHook hook) {
    if (!hook) return;
    auto& list = hooks();
    if (std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}

void run_fatal_reset_hooks() {
    for (FatalResetHook hook : hooks()) hook();
}
