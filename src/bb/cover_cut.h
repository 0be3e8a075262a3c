// Lifted cover inequality for one knapsack side over binary columns.
#pragma once
#include <vector>

#include "sparse/sx_vec.h"

// One binary column of a knapsack side: orientation +1 the column itself,
// -1 its complement 1 - x; weight >= 0; LP value of the item (x or 1 - x).
struct KnapsackItem {
    int col = 0;
    int orient = 1;
    double weight = 0.0;
    double value = 0.0;
};

// Work vectors of the separation, reused across rows and rounds.
struct CoverWork {
    SxVec<int> ones, frac, zeros, cover, heavy, coef;
    SxVec<double> mu, sorted;
};

// Builds the lifted cover cut of the side sum(weight * item) <= capacity
// at the items' LP values. Ones and leftover zeros are lifted in the order
// of key (per item, smaller first; ties and a null key: item order).
// On success (a cut violated at the LP point) returns true with
// coefficients per item in w.coef (over the items, not complemented) and
// the right side in rhs; returns false when no violated cut is found. A
// side whose weights sum to less than capacity + eps has none. A cover
// that cannot be built is a fatal internal error ("makeC.2").
bool lifted_cover_cut(const std::vector<KnapsackItem>& items, double capacity, double eps,
                      CoverWork& w, int& rhs, const double* key = nullptr);

// Work vectors and output of one separation pass over the rows of a
// simplex object: the cuts found as entries (row, column, coefficient) and
// one right side per cut.
struct CoverSeparation {
    CoverWork work;
    std::vector<KnapsackItem> items;
    SxVec<double> key;
    SxVec<int> rows, cols, coefs;
    SxVec<int> rhs;
};
