// The views of the two work blocks and the problem sizes, published by name
// in the work store: the preparation block's arrays after prep, the
// calculation block's layout and arrays before mncal, and the sizes.
#pragma once
#include <cstdint>

struct MemBlock;

constexpr int kCalcIntViews = 22;
constexpr int kCalcDoubleViews = 75;
constexpr int kSizeInts = 87;
constexpr int kSizeDoubles = 9;

// Sizes that have no home in the preparation steps: the calculation
// block's structures, the evaluation marks, the counters of the methods.
struct CalcSizes {
    int32_t nanmx1 = 0, nhnmx1 = 0, nwcv = 0, nselv = 0, nself = 0, ns = 0, nelm = 0, nels = 0, negs = 0,
            nehx = 0, mghx = -1, mghy = -1, mgxqh = -1, mk = 0, nxodst = 0, nxnwst = 0, itntot = 0, nevtot = 0,
            nsxpv = 0, nsxpvm = 0, nsxpp = 0, atsize = 0;
    double yhfac = 0.0, theta = 0.0, vg = 0.0, vl = 0.0, ve = 0.0, f = 0.0;
};
extern CalcSizes calc_sizes;

// Positions in the preparation block's double array that the simplex reads:
// the factor vectors, the objective's factor scvr(0) and its constant sfr(0).
struct WorkArrayPositions {
    int32_t scvc = 0, scvr = 0, objScale = 0, objConst = 0;
};
extern WorkArrayPositions work_array_positions;

// Views of the preparation block from the hand-over tables (39 integer, 34
// double, 10 solver vectors), maxint, maxdou, iw and dw. A null block
// removes the names (the block is being freed).
int bindPrepWorkToDP(MemBlock* block, const int32_t* intLengths, const int32_t* intPointers,
                     const int32_t* dblLengths, const int32_t* dblPointers, const int32_t* solLengths,
                     const int32_t* solPointers);

// The 87 integer and 9 double sizes.
int bindSizesToDP();

// Views of the calculation block (22 integer, 75 double) and scvc, scvr,
// sfr of the preparation block. A null calculation block removes the
// names (the block is being freed).
int bindSolverWorkToDP(MemBlock* calc, MemBlock* prep, const int32_t* dblLengths, const int32_t* dblPointers,
                       const int32_t* intLengths, const int32_t* intPointers);

// Layout of the calculation block from the problem sizes: on return
// maxint and maxdou are the sizes to allocate. err 2 when a size passes
// the int32 range.
int layout_calc_block(int32_t* maxint, int32_t* maxdou, int32_t* err, int32_t* dblLengths, int32_t* dblPointers,
                      int32_t* intLengths, int32_t* intPointers);

const char* calc_int_view_name(int k);
const char* calc_double_view_name(int k);
const char* size_int_name(int k);
const char* size_double_name(int k);
