// The constraint classes the translation builds: a constraint over one
// model function (linear rows here), and the all-different group.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "wcsp/wcsp.h"

// Integer amount of a penalty value: truncated toward zero after a nudge of
// 1e-9 plus the scale of double rounding, so that a sum that should be a
// whole number but came out a hair below it is not counted one less;
// saturated to 64 bits.
int64_t wcsp_amount(double x);
// b - a, saturated to 64 bits.
int64_t wcsp_saturating_sub(int64_t b, int64_t a);
// Violation of a row of bound type t (0 equality, 1 and 4 at most, 2 and 5
// at least, 3 a range) by d: its value less the bound, for a range its value.
double wcsp_row_violation(int boundType, double lower, double upper, double d);
// The penalty shape of violation e: e itself when plain, else e (a e + b).
inline double wcsp_row_shape(double e, double a, double b, bool plain) { return plain ? e : e * (a * e + b); }

// The variables of one constraint. Most rows have one or two: up to
// kInline of them live in the object itself, so a row costs no heap block
// of its own for them; more go to a heap array of their own. The inline
// room shares its bytes with the heap address (16 bytes per list): a
// capacity of kInline means inline, a heap array always holds more.
class WcspVarList {
public:
    static constexpr int kInline = 2;
    WcspVarList() = default;
    WcspVarList(std::initializer_list<int> v) { assign(v.begin(), v.end()); }
    ~WcspVarList() { release(); }
    WcspVarList(const WcspVarList&) = delete;
    WcspVarList& operator=(const WcspVarList&) = delete;
    WcspVarList& operator=(std::initializer_list<int> v) {
        assign(v.begin(), v.end());
        return *this;
    }
    WcspVarList& operator=(const std::vector<int>& v) {
        assign(v.data(), v.data() + v.size());
        return *this;
    }

    size_t size() const { return static_cast<size_t>(size_); }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return static_cast<size_t>(cap_); }
    bool isInline() const { return cap_ == kInline; }
    int& operator[](size_t k) { return data()[k]; }
    int operator[](size_t k) const { return data()[k]; }
    int* data() { return isInline() ? inline_ : heap_; }
    const int* data() const { return isInline() ? inline_ : heap_; }
    int* begin() { return data(); }
    int* end() { return data() + size_; }
    const int* begin() const { return data(); }
    const int* end() const { return data() + size_; }

    void push_back(int v) {
        if (size_ == cap_) grow(2 * static_cast<size_t>(cap_));
        data()[size_++] = v;
    }
    void reserve(size_t n) {
        if (n > static_cast<size_t>(cap_)) grow(n);
    }
    void assign(const int* first, const int* last);
    // Drops [first, last), keeping the order of the rest.
    void erase(int* first, int* last);
    // Capacity down to the size (back into the object when it fits).
    void shrink_to_fit();
    bool operator==(const std::vector<int>& v) const {
        return v.size() == size() && std::equal(begin(), end(), v.begin());
    }

private:
    // n > kInline.
    void grow(size_t n);
    void release() {
        if (!isInline()) delete[] heap_;
    }

    union {
        int inline_[kInline] = {};
        int* heap_;
    };
    int size_ = 0;
    int cap_ = kInline;
};

class WcspSimpleFunc : public WcspConstraint {
public:
    WcspSimpleFunc(Wcsp* host, int weight, double weight_a, double weight_b, int type);

    void setBounds(int boundType, double upper, double lower);
    void addVariable(int v) { variables.push_back(v); }
    // upper for types 0, 1, 4; lower for 2, 5; the largest double for 3.
    double boundValue() const;
    // The integer bound the value is held against and the side code.
    void boundSide(int value, int& bound, int& side) const;
    // Violation e of an activity (for a range: of the function value).
    double violationOf(double d) const;
    // The penalty shape of an activity, before truncation.
    double shape(double d) const;

    // Ordered so that the 4-byte fields share one 8-byte word (one object per row).
    WcspVarList variables;
    double upper = 0.0;
    double lower = 0.0;
    int functionIndex = -1;
    int boundType = 0;
    bool plainShape = true;  // amount is e itself (weight_a and weight_b both 0)
};

class WcspSimpleFuncLinear : public WcspSimpleFunc {
public:
    WcspSimpleFuncLinear(Wcsp* host, int weight, double weight_a, double weight_b, int type);
    ~WcspSimpleFuncLinear() override;

    void preprocess() override;
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override;
    int64_t evaluate(const WcspSolution& s) override;

    std::vector<double> coefficients;  // per local value slot
    std::vector<int> slotStart;        // per listed variable, plus one
    std::vector<int> currentValues;    // per listed variable, from the first evaluation
    int firstEvaluation = 1;
    double activity = 0.0;
    int numSlots = 0;
    double constantTerm = 0.0;

private:
    void refreshActivity(const WcspSolution& s);
};

class WcspAlldiff : public WcspConstraint {
public:
    WcspAlldiff(Wcsp* host, int weight, double weight_a, double weight_b, int type);

    void preprocess() override;
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override;
    int64_t evaluate(const WcspSolution& s) override;

    // Amount of D duplicates.
    int64_t amountOf(int64_t duplicates) const;

    std::vector<int> variables;
    int maxValue = 0;

private:
    // Counts per value index into counts_; returns the number of duplicates.
    int64_t count(const WcspSolution& s);
    std::vector<int> counts_;
};
