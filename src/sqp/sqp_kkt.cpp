/*
 * Drives the sparse solver through numbered jobs, with the sizes passed again on each one. The
 * order is beginStructure, addStructure per element, endStructure, then beginValues, addValue and
 * setRhs before solve; new values restart at beginValues.
 */
#include "sqp/sqp_kkt.h"

#include <cstddef>

#include "sparse/dspsi.h"

SqpKktSystem::SqpKktSystem(int32_t nPrimal, int32_t nDual, int64_t nnz)
    : nPrimal_(nPrimal), nDual_(nDual), nnz_(nnz) {
    rhs_.assign(static_cast<size_t>(nPrimal + nDual), 0.0);
    x_.assign(rhs_.size(), 0.0);
}

SqpKktSystem::~SqpKktSystem() = default;

void SqpKktSystem::beginStructure() {
    int job = -10, n = nPrimal_, m = nDual_, ne = 0;
    DSPSL(&job, &n, &m, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err_);
    job = -5;
    // The solver takes an int here, so the element count has to fit one.
    ne = static_cast<int>(nnz_);
    DSPSL(&job, &n, &m, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err_);
}

void SqpKktSystem::addStructure(int32_t i, int32_t j) {
    int r = i + 1, c = j + 1, constant = 1;
    DSPIJ(&r, &c, &constant, &err_);
}

void SqpKktSystem::endStructure() {
    // A zero index pair ends the list; real entries start at 1.
    int zero = 0;
    DSPIJ(&zero, &zero, &zero, &err_);
}

void SqpKktSystem::beginValues() {
    int job = 5, n = nPrimal_, m = nDual_, ne = 0;
    DSPSL(&job, &n, &m, &ne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err_);
}

void SqpKktSystem::addValue(int32_t i, int32_t j, double v) {
    int r = i + 1, c = j + 1;
    dspaij_with_record(&r, &c, &v, &err_);
}

int SqpKktSystem::solve() {
    int job = 11, n = nPrimal_, m = nDual_, ne = 0;
    // Cleared so that a code left by the entry calls is not returned as this solve's result.
    err_ = 0;
    DSPSL(&job, &n, &m, &ne, nullptr, nullptr, nullptr, nullptr, rhs_.data(), x_.data(), &err_);
    return err_;
}

// Empties both vectors, so setRhs, solve and solution must not be used afterwards.
void SqpKktSystem::release() {
    std::vector<double>().swap(rhs_);
    std::vector<double>().swap(x_);
}
