// The evaluation table of a program run: the SQP methods evaluate through
// the work store's entries (start point, function values, objective
// gradient, nonlinear constraint gradients and Lagrangian Hessian), each
// under the problem's stamps so that the evaluation core's caches follow
// the point and the multipliers.
#include <algorithm>

#include "prep/eval_entries.h"
#include "ipm/newton_lists.h"
#include "kelvo/data_pool.h"
#include "prep/eval_core.h"
#include "sqp/sqp_solve.h"

namespace {

constexpr int32_t kFailed = 10;

template <class T>
T* store_array(const char* name);

template <>
int32_t* store_array<int32_t>(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, "sqp_work_entries", __LINE__)->intArray() : nullptr;
}

template <>
double* store_array<double>(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, "sqp_work_entries", __LINE__)->doubleArray() : nullptr;
}

// The entries fill the work store's lists; a caller holding other arrays
// gets a copy.
template <class T>
void hand_over(const char* name, T* out, int64_t count) {
    const T* from = store_array<T>(name);
    if (from != nullptr && from != out) std::copy(from, from + count, out);
}

// A list that came back longer than the caller's room is a failure.
int list_count(int64_t count, int32_t room, int32_t* out, const SqpContext& ctx) {
    if (*ctx.err == 0 && (count < 0 || count > room)) *ctx.err = kFailed;
    *out = *ctx.err == 0 ? static_cast<int32_t>(count) : 0;
    return 0;
}

int work_inival(double* x, const SqpContext& ctx) { return inival(x, ctx.iw, ctx.dw, ctx.err); }

int work_calfun(int32_t* stamp, const double* x, double* c, double* f, const SqpContext& ctx) {
    return calfun_entry(stamp, x, c, f, ctx.maxint, ctx.maxdou, ctx.iw, ctx.dw, ctx.err);
}

int work_grdobj(int32_t* stamp, const double* x, double* grad, const SqpContext& ctx) {
    return grdobj_entry(stamp, x, grad, ctx.maxint, ctx.maxdou, ctx.iw, ctx.dw, ctx.err);
}

int work_clanl1(int32_t* stamp, const double* x, int32_t room, int32_t* count, int32_t* funcs, int32_t* vars,
                double* vals, const SqpContext& ctx) {
    *ctx.err = 0;
    int64_t made = 0;
    ipm::clanl1_entry(stamp, x, ctx.iw, ctx.dw, ctx.err, &made);
    list_count(made, room, count, ctx);
    hand_over("iarw1", funcs, *count);
    hand_over("jacl1", vars, *count);
    hand_over("anl1", vals, *count);
    return 0;
}

int work_hessnl(int32_t* stamp, int32_t* hessStamp, const double* x, const double* lambda, int32_t room,
                int32_t* count, int32_t* rows, int32_t* cols, double* vals, const SqpContext& ctx) {
    *ctx.err = 0;
    int64_t made = 0;
    ipm::hessnl(stamp, x, hessStamp, lambda, ctx.maxint, ctx.maxdou, ctx.iw, ctx.dw, ctx.err, &made);
    list_count(made, room, count, ctx);
    hand_over("ihrw1", rows, *count);
    hand_over("jhcl1", cols, *count);
    hand_over("hnl1", vals, *count);
    return 0;
}

}  // namespace

SqpEvaluation sqp_work_store_evaluation() {
    SqpEvaluation e;
    e.inival_adapter = work_inival;
    e.calfun_entry = work_calfun;
    e.clanl1_entry = work_clanl1;
    e.grdobj_entry = work_grdobj;
    e.hessnl = work_hessnl;
    return e;
}
