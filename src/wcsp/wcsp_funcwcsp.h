// Incremental evaluators over linear forms of 0/1 variables: how many forms
// lie within their bounds (Count), and the largest or smallest form, or the
// constant associated with the form that attains it (MinMax).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// nf linear forms over nv variables in compressed rows.
struct LinearForms {
    LinearForms() = default;
    LinearForms(int nv, int nf, const double* f0, const int* rowptr, const int* col, const double* coef);

    int nv = 0;
    int nf = 0;
    std::vector<int> rowptr;   // nf + 1
    std::vector<int> col;      // variable of each term, ascending within a form
    std::vector<double> coef;  // coefficient of each term
    std::vector<double> f0;    // constant of each form

    int nnz() const { return nf > 0 ? rowptr[static_cast<size_t>(nf)] : 0; }
    // Terms in storage order, constant last.
    double value(int i, const int* x) const;
    // Dump of the forms; sign multiplies every printed coefficient and
    // constant (-1 shows a minimum's negated copy as the caller gave it).
    void cprint(double sign) const;
};

class FuncWcsp {
public:
    virtual ~FuncWcsp();
    virtual void setAssignment(const int* x) = 0;
    virtual void flip(int j) = 0;
    virtual void update(const int* y) = 0;
    virtual void print() = 0;
    virtual double getV() = 0;
    virtual double getDV(int j) = 0;
};

class Count : public FuncWcsp {
public:
    // lower and upper are not owned; at least one is given.
    Count(const LinearForms& forms, const double* lower, const double* upper);
    ~Count() override = default;

    void setAssignment(const int* x) override;
    void flip(int j) override;
    void update(const int* y) override;
    void print() override;
    double getV() override;
    double getDV(int j) override;

private:
    void load(const int* x);

    LinearForms forms_;
    std::vector<int> x_;
    int assigned_ = 0;
    std::vector<double> value_;
    const double* lower_;
    const double* upper_;
    int entries_ = 0;
    std::vector<int> colptr_;
    std::vector<int> row_;
    std::vector<double> coef_;
};

class MinMax : public FuncWcsp {
public:
    // kind 1 maximum, 0 minimum; offsets (copied) for argmax / argmin.
    MinMax(int kind, const LinearForms& forms, const double* offsets);
    ~MinMax() override = default;

    void setAssignment(const int* x) override;
    void flip(int j) override;
    void update(const int* y) override;
    void print() override;
    double getV() override;
    double getDV(int j) override;

    // The shared pivot generator: lo + a draw in 0 .. hi - lo. One seed for
    // the whole run, starting at 1.
    static int pivotRandom(int lo, int hi);
    static int32_t pivotSeed();

private:
    void load(const int* x);
    int argmaxForm() const;
    void ensureBest();
    void setBestPos(int form, bool on);
    void quicksort(double* keys, int* carried, int lo, int hi);
    void take(int i, double w, double& cur, int& nb) const;

    LinearForms forms_;
    std::vector<double> offsets_;
    bool hasOffsets_ = false;
    std::vector<int> x_;
    int assigned_ = 0;
    int kind_;
    double sign_;
    std::vector<double> value_;
    int entries_ = 0;
    std::vector<int> colptr_;
    std::vector<int> row_;
    std::vector<double> coef_;
    std::vector<int> posCount_;
    std::vector<int> entryVar_;
    std::vector<int> entryRank_;
    std::vector<int> formptr_;
    std::vector<int> formEntries_;
    std::vector<int> bestPos_;
    std::vector<int> mark_;
    int best_ = 0;
    int bestValid_ = 0;
};
