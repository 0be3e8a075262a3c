#include "runtime/alloc.h"

#include <cstdio>
#include <cstdlib>

namespace {
long fail_countdown = -1;
}

void talvik_out_of_memory(const char* text) {
    std::fputs(text, stderr);
    std::_Exit(1);
}

bool talvik_alloc_should_fail() {
    if (fail_countdown < 0) return false;
    if (fail_countdown == 0) return true;
    --fail_countdown;
    return false;
}

void talvik_alloc_fail_after(long n) { fail_countdown = n < 0 ? -1 : n; }
