// mps2dat IN OUT: converts an MPS file (.mps or .mps.gz) into the data file
// of the test model genlp.
#include <cstdio>
#include <new>
#include <string>

#include "tools/mps_read.h"
#include "tools/out_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: mps2dat IN OUT\n\tIN: an MPS file (.mps or .mps.gz), OUT: the data file\n");
        return 1;
    }
    mpsread::Problem p;
    std::string error;
    try {
        tools::OutFile::refuse_source(argv[1], argv[2]);
        if (!mpsread::read_mps(argv[1], p, &error) || !mpsread::write_data_file(p, argv[2], argv[1], &error)) {
            std::fprintf(stderr, "mps2dat: %s\n", error.c_str());
            return 1;
        }
    } catch (const tools::OutFile::Error& e) {
        std::fprintf(stderr, "mps2dat: %s\n", e.reason.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        // The output's temporary file is gone with the unwinding.
        std::fprintf(stderr, "mps2dat: %s: out of memory\n", argv[1]);
        return 1;
    }
    return 0;
}
