// fuzz_readers TARGET ...: mutation fuzzing of the data-file reader, the
// CSV reader, the parameter-file parser and the MPS converter.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "front/param_read.h"
#include "fuzz/fuzz_driver.h"
#include "io/data_table.h"
#include "io/value_stream.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/param_arrays.h"
#include "model/data_front.h"
#include "runtime/runtime_root.h"
#include "runtime/value.h"
#include "tools/mps_read.h"

namespace fuzz {
namespace {

// Closed also when a fatal exit unwinds past it.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

InputFile open_input(const char* path) {
    FILE* in = std::fopen(path, "rb");
    if (!in) check_failed("the input file cannot be opened");
    return InputFile(in);
}

// Looks at every item and cell the readers built.
void walk_data_objects() {
    char buf[256];
    for (int i = 0; i < dataObjects().count(); ++i) {
        const ValueStream* s = dataObjects().at(i);
        if (!s) continue;
        const DataTable* t = s->table;
        if (!t) {
            for (int k = 0; k < s->count; ++k) describe_data_item(s->items[k], s->kinds[k], sizeof buf, buf);
        } else {  // a table's count is its number of cells
            for (int r = 0; r < t->nRows; ++r)
                for (int c = 0; c < t->nCol; ++c)
                    if (const Value* v = t->cell(r, c)) (void)v->getType();
        }
    }
}

// As the program reads a data file named on its command line.
void run_data(const char* path) {
    talvik_start_root();
    read_data_file(open_input(path).get(), path);
    walk_data_objects();
    talvik_end_root();
}

void run_csv(const char* path) {
    talvik_start_root();
    read_csv_file(open_input(path).get(), path);
    walk_data_objects();
    talvik_end_root();
}

// The text as a parameter file, then the same text as the memory text of a
// "kelvo.prm" data object.
void run_prm(const char* path) {
    reset_parameter_state();
    kelvoPrm prm;
    prm.parameterFile = path;
    int nVar = 3, nFun = 2, maximise = 0;
    read_parameters(&prm, &nVar, &nFun, &maximise);

    reset_parameter_state();
    std::string text;
    {
        InputFile in = open_input(path);
        char buf[4096];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, in.get())) > 0) text.append(buf, got);
    }
    kelvoPrm memoryPrm;
    read_parameter_text(text.c_str());
    read_parameters(&memoryPrm, &nVar, &nFun, &maximise);
    reset_parameter_state();
}

// As mps2dat converts; a converted file must then read as data without an
// error, so a fatal exit while reading it is a failure here.
bool g_reading_converted = false;
void converted_data_rejected() {
    if (g_reading_converted) check_failed("the data reader rejects the converted file");
}

// After an input that a fatal exit cut short, as after one that ended: the
// runtime torn down as main's end does.
void end_runtime() { talvik_end_root(); }

void end_mps() {
    g_reading_converted = false;
    talvik_end_root();
}

void run_mps(const char* path) {
    mpsread::Problem p;
    std::string error;
    if (!mpsread::read_mps(path, p, &error)) return;
    if (!mpsread::write_data_file(p, "converted.dat", path, &error)) return;
    g_reading_converted = true;
    run_data("converted.dat");
    g_reading_converted = false;
}

void run_crash(const char*) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Ends normally but loses a block: the driver's leak check must see it.
// The block is made in a frame of its own and that stack area is then
// overwritten, so no stale copy of its address makes it look reachable.
void* volatile g_lost = nullptr;
__attribute__((noinline)) void lose_block() {
    g_lost = new char[64];
    g_lost = nullptr;
}
__attribute__((noinline)) void scrub_stack() {
    volatile char pad[8192];
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = 0;
}
void run_leak(const char*) {
    lose_block();
    scrub_stack();
}

}  // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"data",
         "input.dat",
         {"tests/data", "tests/data/fuzz/data", "tests/data/bench/qp", "examples/small.dat"},
         {".dat"},
         {"..", "[", "]", "{", "}", "<", ">", "*", ";", " = ", "\"", "'", "_objectID_ = ", "kelvo.prm = \"",
          "//", "/*", "*/", "\n", "1e400", "-", "\\"},
         run_data,
         nullptr,
         end_runtime},
        {"csv",
         "input.csv",
         {"tests/data/fuzz/csv"},
         {".csv"},
         {",", "\"", "\"\"", "\n", "\r\n", ",,", "ostrel", " ", "1e400", "-1"},
         run_csv,
         nullptr,
         end_runtime},
        {"prm",
         "kelvo.prm",
         {"tests/data/fuzz/prm"},
         {".prm"},
         {"begin\n", "end\n", "meth: ", "crit: ", "para: ", "out: ", "mps: ", "branch: ", "=", ",", ":", "*",
          "\"", "maxitn", "eps", "maxtim", "hessian", "wcsp", "auto", "on", "off", "1e400", "\n"},
         run_prm,
         nullptr,
         reset_parameter_state},
        {"mps",
         "input.mps",
         {"tests/data/bench/qp", "tests/data/bench/netlib/afiro.mps.gz", "tests/data/bench/netlib/sc50b.mps.gz",
          "tests/data/bench/netlib/kb2.mps.gz", "tests/data/bench/miplib3/flugpl.mps.gz",
          "tests/data/bench/miplib3/p0033.mps.gz"},
         {".mps"},
         {"NAME ", "ROWS\n", "COLUMNS\n", "RHS\n", "RANGES\n", "BOUNDS\n", "ENDATA\n", " N  ", " E  ", " L  ",
          " G  ", " UP ", " LO ", " FX ", " FR ", " MI ", " PL ", " BV ", " LI ", " UI ", "'MARKER'",
          "'INTORG'", "'INTEND'", "OBJSENSE\n", "    MAX\n", "QUADOBJ\n", "QSECTION ", "QMATRIX\n",
          "HESSIAN\n", "INITIAL\n", "*", "1e400", "nan", "\t", "\n"},
         run_mps,
         converted_data_rejected,
         end_mps},
        {"crash", "input", {}, {}, {}, run_crash},
        {"leak", "input", {}, {}, {}, run_leak},
    };
    return all;
}

}  // namespace fuzz

int main(int argc, char** argv) { return fuzz::main_driver(argc, argv); }
