#include "expr/deep_stack.h"

#include <fenv.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace deep_stack {

// Levels of graph recursion allowed on the main stack (8 MB, several frames
// per level, larger frames under the sanitizers) and on a fresh stack.
static const int kMainLimit = 1000;
static const int kFreshLimit = 40000;
static const size_t kFreshStackBytes = size_t(512) << 20;

thread_local int depth = 0;
thread_local int limit = kMainLimit;

namespace {
struct Job {
    void (*fn)(void*);
    void* ctx;
    int traps;   // floating-point exceptions trapped by the caller
    int raised;  // exceptions the work raised
};
// The helper thread traps no floating-point exception: a trap there would
// reach a handler whose recovery point lies on the caller's stack. What the
// work raised is raised again on the caller's thread afterwards, so the
// caller ends with the flags, and the traps, it would have had.
void* trampoline(void* p) {
    Job* job = static_cast<Job*>(p);
    limit = kFreshLimit;
    depth = 0;
    if (job->traps) fedisableexcept(job->traps);
    feclearexcept(FE_ALL_EXCEPT);
    job->fn(job->ctx);
    job->raised = fetestexcept(FE_ALL_EXCEPT);
    return nullptr;
}
}  // namespace

void run_on_fresh_stack(void (*fn)(void*), void* ctx) {
    Job job{fn, ctx, fegetexcept(), 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kFreshStackBytes);
    pthread_t th;
    if (pthread_create(&th, &attr, trampoline, &job) != 0) {
        std::fputs("deep recursion: cannot create a stack\n", stderr);
        std::exit(1);
    }
    pthread_attr_destroy(&attr);
    pthread_join(th, nullptr);
    if (job.raised) feraiseexcept(job.raised);
}

}  // namespace deep_stack
