/*
 * Allocates, resizes, prints and frees work blocks made of one int area and one double area, and
 * holds small helpers for by-reference access, preprocessing markers and one process-wide flag. A
 * block comes from createMemBlock, may pass through resizeMemBlock many times and ends in
 * freeMemBlock, which createMemBlock also uses to take back a half-built block. A resize changes
 * each size field only after its area has been replaced.
 */
#include "kelvo/mem_block.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/zero_area.h"
#include "runtime/msg.h"

namespace {

int g_problem_kind = 0;

// The text must hold exactly two %d conversions, for the integer and the double size in this
// order. Standard output is flushed first so that pending progress lines come out ahead of the
// message.
void refuse(const char* what, int mxint, int mxdou) {
    std::fflush(stdout);
    std::fprintf(stderr, what, mxint, mxdou);
    std::fflush(stderr);
    fatal_exit();
}

}  // namespace

// The 64-bit parameters keep the products from overflowing: 300000000 doubles make 2400000000
// bytes, more than a 32-bit int can hold.
int64_t memBlockBytes(int64_t maxint, int64_t maxdou) { return 4 * maxint + 8 * maxdou; }

MemBlock* createMemBlock(int printLevel, const char* name, int maxint, int maxdou) {
    if (maxint < 0 || maxdou < 0)
        refuse("createMemBlock: Invalid parameter. mxint = %d mxdou = %d \n", maxint, maxdou);
    if (maxint == 0) maxint = 1;
    if (maxdou == 0) maxdou = 1;
    MemBlock* b = new (std::nothrow) MemBlock;
    if (!b) return nullptr;
    const char* nm = name ? name : "";
    b->name = static_cast<char*>(std::malloc(std::strlen(nm) + 1));
    if (!b->name) {
        delete b;
        return nullptr;
    }
    std::strcpy(b->name, nm);
    b->maxint = maxint;
    b->maxdou = maxdou;
    b->printLevel = printLevel;
    // Large areas are fresh zero pages: a small problem pays only for the
    // pages it writes.
    b->iw = static_cast<int*>(platform::zero_area_alloc(static_cast<size_t>(maxint) * sizeof(int)));
    if (!b->iw) {
        if (printLevel >= 2) std::printf("creation of %s->iw(%d) failed.\n", b->name, maxint);
        // The name is set and dw is still null from the member initialisers, so the common release
        // path fits this half-built block.
        freeMemBlock(b);
        return nullptr;
    }
    b->dw = static_cast<double*>(platform::zero_area_alloc(static_cast<size_t>(maxdou) * sizeof(double)));
    if (!b->dw) {
        if (printLevel >= 2) std::printf("creation of %s->dw(%d) failed.\n", b->name, maxdou);
        freeMemBlock(b);
        return nullptr;
    }
    if (printLevel >= 2) {
        std::printf("created{\n");
        dumpMemBlock(b);
        std::printf("}\n");
    }
    return b;
}

// The areas are resized one after the other, not as one step: going from iw(100), dw(50) to
// iw(200), dw(80), a result of 2 leaves iw(200) and dw(50). After a call, iw and dw must be read
// from the block again, since either pointer may have been replaced.
int resizeMemBlock(MemBlock* b, int maxint, int maxdou) {
    if (maxint < 0 || maxdou < 0)
        refuse("resizeMemBlock: Invalid parameter mxint = %d mxdou = %d \n", maxint, maxdou);
    if (maxint == 0) maxint = 1;
    if (maxdou == 0) maxdou = 1;
    if (maxint != b->maxint) {
        if (b->printLevel >= 2) std::printf("resize %s->iw(%d) to iw(%d)\n", b->name, b->maxint, maxint);
        // Contents kept, the grown part starts as zero.
        int* p = static_cast<int*>(platform::zero_area_resize(b->iw, static_cast<size_t>(maxint) * sizeof(int)));
        if (!p) {
            if (b->printLevel >= 2) std::printf("resize of %s->iw() failed.\n", b->name);
            return 1;
        }
        b->iw = p;
        b->maxint = maxint;
    }
    if (maxdou != b->maxdou) {
        if (b->printLevel >= 2) std::printf("resize %s->dw(%d) to dw(%d)\n", b->name, b->maxdou, maxdou);
        double* p =
            static_cast<double*>(platform::zero_area_resize(b->dw, static_cast<size_t>(maxdou) * sizeof(double)));
        if (!p) {
            if (b->printLevel >= 2) std::printf("resize of %s->dw() failed\n", b->name);
            return 2;
        }
        b->dw = p;
        b->maxdou = maxdou;
    }
    // Counts completed calls, even one whose sizes were unchanged; a failed call returns before
    // it.
    ++b->resizeCount;
    return 0;
}

int freeMemBlock(MemBlock* b) {
    if (!b) return 0;
    std::free(b->name);
    platform::zero_area_free(b->iw);
    platform::zero_area_free(b->dw);
    delete b;
    return 0;
}

void dumpMemBlock(const MemBlock* b) {
    std::printf("%s{\n", b->name);
    std::printf("\tmaxint=%8d, iw=%p\n\tmaxdou=%8d, dw=%p\n", b->maxint, static_cast<void*>(b->iw), b->maxdou,
                static_cast<void*>(b->dw));
    std::printf("\tresC=%2d\n", b->resizeCount);
    std::printf("\ttotal=%5.3f Mbyte\n", static_cast<double>(memBlockBytes(b->maxint, b->maxdou)) / 1e6);
    std::printf("}\n");
}

double read_double_ref(const double* p) { return *p; }
int read_int_ref(const int* p) { return *p; }
int store_int_ref(int value, int* p) {
    *p = value;
    return value;
}
int index_within_count(int i, const CountedHeader* h) { return h && i >= 0 && i < h->count ? 1 : 0; }

void set_problem_kind_flag(const int* flag) { g_problem_kind = *flag; }
int problem_kind_flag() { return g_problem_kind; }

void preprocess_begin_marker(const int* level) {
    std::printf("<preprocess begin>");
    // Level 1 leaves the line open so that dots and the end marker can follow on it.
    if (*level != 1) std::printf("\n");
}
void preprocess_dot() { std::printf("."); }
void preprocess_end_marker() { std::printf("<preprocess end>\n"); }
