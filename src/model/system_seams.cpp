#include "model/system_seams.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Constant-initialised, so that bindings made during static initialisation
// always find them.
ModelSeams g_seams;
constexpr int kMaxBinders = 64;
void (*g_binders[kMaxBinders])(ModelSeams&) = {};
int g_binderCount = 0;
}  // namespace

ModelSeams& model_seams() { return g_seams; }

void reset_model_seams() {
    g_seams = ModelSeams();
    for (int i = 0; i < g_binderCount; ++i) g_binders[i](g_seams);
}

void bind_model_seams(void (*bind)(ModelSeams& seams)) {
    if (!bind) return;
    bool known = false;
    for (int i = 0; i < g_binderCount && !known; ++i) known = g_binders[i] == bind;
    if (!known) {
        if (g_binderCount == kMaxBinders) {
            // Runs before main: the message catalogue may not exist yet.
            std::fputs("bind_model_seams: Impossible. Too many owners.\n", stderr);
            std::exit(1);
        }
        g_binders[g_binderCount++] = bind;
    }
    bind(g_seams);
}
