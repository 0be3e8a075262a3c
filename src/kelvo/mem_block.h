// Heap work blocks of the numerical phases (one int and one double area,
// both used from position 1), the by-reference helpers the numerical code
// shares, the preprocessing progress markers and the problem-kind flag.
#pragma once
#include <cstdint>

struct MemBlock {
    char* name = nullptr;  // owned copy
    int maxint = 0;
    int maxdou = 0;
    int* iw = nullptr;
    double* dw = nullptr;
    int printLevel = 0;
    int resizeCount = 0;
};

// A size of 0 is stored as 1. A negative size is refused with a message on
// standard error and the fatal exit. None when an area cannot be allocated.
MemBlock* createMemBlock(int printLevel, const char* name, int maxint, int maxdou);
// 0 done, 1 the integer area failed, 2 the double area failed. Contents kept.
int resizeMemBlock(MemBlock* b, int maxint, int maxdou);
// Frees the name, both areas and the block (none is fine); returns 0.
int freeMemBlock(MemBlock* b);
void dumpMemBlock(const MemBlock* b);
// Bytes of the two areas: 4 per integer, 8 per double.
int64_t memBlockBytes(int64_t maxint, int64_t maxdou);

// By-reference helpers.
double read_double_ref(const double* p);
int read_int_ref(const int* p);
int store_int_ref(int value, int* p);

// An object whose second word is a count.
struct CountedHeader {
    int first;
    int count;
};
// 1 when 0 <= i < the header's count, else 0 (none: 0).
int index_within_count(int i, const CountedHeader* h);

// The run-wide problem-kind flag that preprocessing computes.
void set_problem_kind_flag(const int* flag);
int problem_kind_flag();

// Progress markers of preprocessing on standard output.
void preprocess_begin_marker(const int* level);
void preprocess_dot();
void preprocess_end_marker();
