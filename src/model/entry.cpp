#include "model/entry.h"

#include <cstdio>

int tarnel2_main(int, char**) {
    std::printf("tarnel2: the model is not compiled in yet.\n");
    return 0;
}
