// SxVec<T>: the simplex engine's own growable vector (T = int or double;
// int64_t for integer bounds, with the operations of every form),
// and the free functions around it. A vector is never copied implicitly;
// `assign` copies. Operations marked "int only" / "double only" fail to
// compile for the other form.
#pragma once
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#include "sparse/sx_kernels.h"

// Copies and zero-fills of this many elements or more go through the kernels.
constexpr int kSxKernelThreshold = 10;

// A size computed in 64 bits that does not fit an int is an allocation failure.
inline int sx_checked_size(int64_t n) {
    if (n < 0 || n > INT_MAX) throw std::bad_alloc();
    return static_cast<int>(n);
}

// Reference BLAS entries (IDAMAX is returned 0-based; -1 for n < 1).
int sx_blas_idamax(int n, const double* x);
double sx_blas_dnrm2(int n, const double* x);

template <class T>
struct SxVec {
    static_assert(std::is_same<T, int>::value || std::is_same<T, double>::value ||
                      std::is_same<T, int64_t>::value,
                  "SxVec holds int, double or int64_t");

    int capacity = 0;  // elements the data array can hold
    int count = 0;     // elements in use
    T* data = nullptr;

    SxVec() = default;
    ~SxVec() { delete[] data; }
    SxVec(const SxVec&) = delete;
    SxVec& operator=(const SxVec&) = delete;

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

    // Exchanges the contents of two vectors (no copy).
    void swapContents(SxVec& o) noexcept {
        const int c = capacity, n = count;
        T* d = data;
        capacity = o.capacity;
        count = o.count;
        data = o.data;
        o.capacity = c;
        o.count = n;
        o.data = d;
    }

    void clear() {
        delete[] data;
        data = nullptr;
        capacity = 0;
        count = 0;
    }

    // Contents discarded; never shrinks. cap < 1 frees everything.
    void reallocate(int cap, int n) {
        if (cap < 1) {
            clear();
            return;
        }
        if (capacity < cap) {
            T* fresh = new T[cap];
            delete[] data;
            data = fresh;
            capacity = cap;
        }
        count = n;
    }

    // Contents preserved; capacity := cap (cap >= count).
    void grow(int cap) {
        T* fresh = cap < 1 ? nullptr : new T[cap];
        if (fresh) copyPlain(count, data, fresh);
        delete[] data;
        data = fresh;
        capacity = cap < 1 ? 0 : cap;
    }

    void setCount(int n) {
        if (capacity < n) grow(n);
        count = n;
    }

    void push(T x) {
        if (count + 1 > capacity) {
            const int64_t need = static_cast<int64_t>(count) + 1;
            grow(sx_checked_size(need + need / 2));
        }
        data[count++] = x;
    }

    void resize(int n) { resizeWith(n, T(0)); }

    int resizeFill(int n, T c) {  // int only
        static_assert(std::is_same<T, int>::value, "resizeFill is int only");
        resizeWith(n, c);
        return 0;
    }

    void assign(const SxVec& o) {
        reallocate(o.capacity, o.count);
        if (o.count >= kSxKernelThreshold)
            copyKernel(o.count, o.data, data);
        else
            copyPlain(o.count, o.data, data);
    }

    void assignExact(const SxVec& o) {  // double only
        static_assert(std::is_same<T, double>::value, "assignExact is double only");
        reallocate(o.capacity, o.count);
        vec_dcopy(o.count, o.data, data);
    }

    void zeros(int n) { fill(n, n, T(0)); }
    void fill(int n, T c) { fill(n, n, c); }
    void fill(int cap, int n, T c) {
        reallocate(cap, n);
        if (cap < 1) return;
        fillRange(0, n, c);
    }

    void assignArray(int n, const T* src) { assignArray(n, n, src); }
    void assignArray(int cap, int n, const T* src) {
        reallocate(cap, n);
        if (cap < 1) return;
        if (n >= kSxKernelThreshold)
            copyKernel(n, src, data);
        else
            copyPlain(n, src, data);
    }

    void setAll(T c) {  // int only
        static_assert(std::is_same<T, int>::value, "setAll is int only");
        fillRange(0, count, c);
    }

    void zeroRange(int start, int n) {  // double only
        static_assert(std::is_same<T, double>::value, "zeroRange is double only");
        fillRange(start, n, 0.0);
    }

    // zeros(n), then data[idx[k]] := val[k] for k below idx's count.
    void scatterFrom(int n, const SxVec<int>& idx, const SxVec<double>& val) {  // double only
        static_assert(std::is_same<T, double>::value, "scatterFrom is double only");
        zeros(n);
        for (int k = 0; k < idx.count; ++k) data[idx.data[k]] = val.data[k];
    }

    static double dot(const SxVec<double>& a, const SxVec<double>& b) {
        const int n = a.count < b.count ? a.count : b.count;
        if (n < 1) return 0.0;
        return vec_ddot(n, a.data, b.data);
    }

    // First largest element; -1 when empty.
    int argmax() const {
        if (count < 1) return -1;
        int best = 0;
        for (int i = 1; i < count; ++i)
            if (data[i] > data[best]) best = i;
        return best;
    }

    T* maxElement() {  // int only
        static_assert(std::is_same<T, int>::value, "maxElement is int only");
        const int k = argmax();
        return k < 0 ? nullptr : data + k;
    }

    // Largest magnitude by IDAMAX (first on ties); -1 when empty.
    int argmaxAbs() const {  // double only
        static_assert(std::is_same<T, double>::value, "argmaxAbs is double only");
        if (count < 1) return -1;
        if (count == 1) return 0;
        return sx_blas_idamax(count, data);
    }
    double maxAbs() const { return maxAbs(0, count); }
    // Largest magnitude of the n elements from start; 0.0 when n < 1.
    double maxAbs(int start, int n) const {  // double only
        static_assert(std::is_same<T, double>::value, "maxAbs is double only");
        if (n < 1) return 0.0;
        return std::fabs(data[start + sx_blas_idamax(n, data + start)]);
    }
    // Null when empty.
    T* maxAbsElement() {  // double only
        const int k = argmaxAbs();
        return k < 0 ? nullptr : data + k;
    }
    double norm2() const { return norm2(0, count); }
    double norm2(int start, int n) const {  // double only
        static_assert(std::is_same<T, double>::value, "norm2 is double only");
        if (n < 1) return 0.0;
        return sx_blas_dnrm2(n, data + start);
    }

    // All elements := -1, then data[map[i]] := i.
    void invertFrom(const SxVec<int>& map) {  // int only
        static_assert(std::is_same<T, int>::value, "invertFrom is int only");
        fillRange(0, count, -1);
        for (int i = 0; i < map.count; ++i) data[map.data[i]] = i;
    }

    void iota(int start, int step) {  // int only
        static_assert(std::is_same<T, int>::value, "iota is int only");
        vec_iprogression(count, start, step, data);
    }

    // Exclusive prefix sums of counts: data[0] := 0, data[i] := data[i-1] + counts[i-1].
    void prefixSumFrom(const SxVec<int>& counts) {  // int only
        static_assert(std::is_same<T, int>::value, "prefixSumFrom is int only");
        if (count < 1) return;
        data[0] = 0;
        for (int i = 1; i < counts.count; ++i) data[i] = data[i - 1] + counts.data[i - 1];
    }

    int countOccurrences(int n, const int* idx) {  // int only
        static_assert(std::is_same<T, int>::value, "countOccurrences is int only");
        if (n < 1) return 0;
        for (int k = 0; k < n; ++k) data[idx[k]] += 1;
        return n;
    }

    T sum() const {  // int only
        static_assert(std::is_same<T, int>::value, "sum is int only");
        T s = 0;
        for (int i = 0; i < count; ++i) s += data[i];
        return s;
    }

    double mean() const {  // int only
        static_assert(std::is_same<T, int>::value, "mean is int only");
        if (count < 1) return 0.0;
        return static_cast<double>(sum()) / count;
    }

    int indexOf(T v) const {  // int only
        static_assert(std::is_same<T, int>::value, "indexOf is int only");
        return vec_ifind(count, data, v) - 1;
    }

    int firstNegative() const {  // int only
        static_assert(std::is_same<T, int>::value, "firstNegative is int only");
        for (int i = 0; i < count; ++i)
            if (data[i] < 0) return i;
        return -1;
    }

    // Position k whose data[indices[k]] is the first largest; -1 when empty.
    int argmaxOver(const SxVec<int>& indices) const {  // int only
        static_assert(std::is_same<T, int>::value, "argmaxOver is int only");
        return vec_iargmax_indexed(indices.count, indices.data, data) - 1;
    }

    // perm := the ascending sort permutation of this vector's keys: equal keys
    // keep their position order, NaN keys go last. O(n log n).
    void sortOrder(SxVec<int>& perm) const;

    // Sorts the vector in place, ascending.
    void sortAscending();  // double only (defined below)

private:
    void resizeWith(int n, T c) {
        if (capacity < n) grow(n);
        const int old = count;
        count = n;
        if (n > old) fillRange(old, n - old, c);
    }

    void fillRange(int start, int n, T c) {
        if (n <= 0) return;
        if (n >= kSxKernelThreshold && !std::is_same<T, int64_t>::value) {
            if constexpr (std::is_same<T, int>::value)
                vec_ifill(n, c, data + start);
            else if constexpr (std::is_same<T, double>::value)
                vec_dfill(n, c, data + start);
        } else {
            for (int i = 0; i < n; ++i) data[start + i] = c;
        }
    }

    static void copyPlain(int n, const T* src, T* dst) {
        for (int i = 0; i < n; ++i) dst[i] = src[i];
    }
    static void copyKernel(int n, const T* src, T* dst) {
        if constexpr (std::is_same<T, int>::value)
            vec_icopy(n, src, dst);
        else if constexpr (std::is_same<T, double>::value)
            vec_dcopy(n, src, dst);
        else
            copyPlain(n, src, dst);
    }
};

// Ascending sort permutations of n keys into perm (stable; NaN keys last).
void sx_sort_order(int n, const int* keys, int* perm);
void sx_sort_order(int n, const double* keys, int* perm);

template <class T>
void SxVec<T>::sortOrder(SxVec<int>& perm) const {
    perm.reallocate(count, count);
    if (count < 1) return;
    sx_sort_order(count, data, perm.data);
}

// First position of the largest of n values; -1 when n = 0.
int argmax_double(int n, const double* x);
int argmax_int(int n, const int* x);
// Position k of the first largest |x[idx[k]]|; -1 when n = 0, 0 when n = 1.
int argmax_abs_indexed(int n, const int* idx, const double* x);

// Remove entries from paired vectors by moving the last survivor into each
// hole (order not kept); counts become the number of survivors.
// drop_zero_entries: values exactly 0.0 (a NaN stays).
void drop_zero_entries(SxVec<int>& idx, SxVec<double>& val);
// drop_small_entries: -tol <= value <= tol, and NaN values.
void drop_small_entries(SxVec<int>& a, SxVec<int>& b, SxVec<double>& val, double tol);

// New x[j] := old x[perm[j]]; perm is left as the identity.
void apply_permutation(int n, int* perm, double* x);
void copy_doubles(int n, const double* src, double* dst);

template <class T>
void SxVec<T>::sortAscending() {
    static_assert(std::is_same<T, double>::value, "sortAscending is double only");
    if (count <= 1) return;
    SxVec<int> perm;
    sortOrder(perm);
    apply_permutation(count, perm.data, data);
}
// 1 when -1e-10 <= a - b <= 1e-10.
int nearly_equal(double a, double b);
