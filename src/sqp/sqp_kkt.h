// The symmetric indefinite system of the SQP Newton step, solved by the
// sparse symmetric solver through its jobs: the structure is entered once,
// the values and right-hand side as often as the solver asks. Indices are
// 0-based here and entered 1-based.
#pragma once
#include <cstdint>
#include <vector>

class SqpKktSystem {
public:
    // nPrimal leading rows, nDual trailing ones; nnz structure elements.
    SqpKktSystem(int32_t nPrimal, int32_t nDual, int64_t nnz);
    virtual ~SqpKktSystem();
    SqpKktSystem(const SqpKktSystem&) = delete;
    SqpKktSystem& operator=(const SqpKktSystem&) = delete;

    virtual void beginStructure();
    virtual void addStructure(int32_t i, int32_t j);
    virtual void endStructure();
    virtual void beginValues();
    virtual void addValue(int32_t i, int32_t j, double v);
    void setRhs(int32_t i, double v) { rhs_[i] = v; }
    // Factorises and solves; the solver's code (0 success, 20 rank defect,
    // 30 enter the values again, 99 solver fault, else a failure).
    virtual int solve();
    double solution(int32_t i) const { return x_[i]; }
    virtual void release();

protected:
    int32_t nPrimal_, nDual_;
    int64_t nnz_;
    std::vector<double> rhs_, x_;
    int32_t err_ = 0;
};
