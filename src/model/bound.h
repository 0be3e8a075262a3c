// Bound: the bound record of a variable or a row. Kinds: 0 lower limit only,
// 1 upper limit only, 2 two-sided, 3 fixed, 4 free, 5 minimize, 6 maximize,
// 7 alldiff, 8 valgroup. Limits are doubles; no limit is -inf / +inf.
#pragma once
#include "runtime/pooled.h"

class Bound {
    TALVIK_POOLED_CLASS(Bound)
public:
    // Kind 0: lower a; 1: upper a; 2: [a, b] (fixed when a == b; a > b keeps
    // kind 2 and sets *text); 3: fixed at a; 4 to 8: no limits.
    Bound(int kind, double a, double b, const char** text = nullptr);

    // Intersects the other bound into this one. An empty intersection keeps
    // the limits and sets *text; a minimize/maximize bound merged with
    // another kind reports an internal error and the run goes on.
    void merge(const Bound& other, const char** text);
    // 1 when v lies within the bound. Otherwise 0, and *text says why (the
    // text a merge with a bound fixed at v gives); the bound is unchanged.
    int contains(double v, const char** text) const;
    // Both limits divided by d; a negative d exchanges them (and lower-only
    // becomes upper-only and back).
    void divide(double d);
    // Both limits moved by d.
    void shift(double d);
    // 1 with *out := the value for a fixed bound (kind 3, or kind 2 with
    // equal limits); else 0 with *out := 0.
    int fixedValue(double* out) const;
    // The kind's text with its limits on the message stream, then a line
    // break unless noNewline is set.
    void print(int noNewline = 0) const;

    int kind;
    int oldKind;
    double lower;
    double upper;

private:
    void intersect(const Bound& other, const char** text);
};

// The shared 1024-character buffer that the out texts of Bound point into;
// the next text overwrites it.
constexpr int kBoundTextSize = 1024;
