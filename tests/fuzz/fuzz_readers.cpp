// fuzz_readers TARGET ...: mutation fuzzing of the data-file reader, the
// CSV reader, the parameter-file parser, the three converters (MPS, SDPA,
// PSPLIB), the restart files of the rcpsp and marvek methods, the tree file
// "mip.in" and the settings files "ip_param.cc" and "smxparam.cc".
#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "simplex/ip_param.h"
#include "bb/tree_file.h"
#include "front/param_read.h"
#include "fuzz/fuzz_driver.h"
#include "io/data_table.h"
#include "io/value_stream.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/param_arrays.h"
#include "model/data_front.h"
#include "runtime/runtime_root.h"
#include "runtime/value.h"
#include "marvek/marvek.h"
#include "marvek/marvek_load.h"
#include "sched/rcpsp.h"
#include "sched/rcpsp_entry.h"
#include "simplex/sx_param.h"
#include "tools/mps_read.h"

// The converters' programs, built into the harness without their mains.
int psplib2dat_main(int argc, char** argv);
int sdpa2dat_main(int argc, char** argv);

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

// A converter run as its program; what it writes must read as data.
void run_converter(int (*program)(int, char**), const char* path) {
    char name[] = "converter", out[] = "converted.dat";
    std::string in = path;
    char* argv[] = {name, &in[0], out, nullptr};
    if (program(3, argv) != 0) return;
    g_reading_converted = true;
    run_data("converted.dat");
    g_reading_converted = false;
}
void run_psplib(const char* path) { run_converter(psplib2dat_main, path); }
void run_sdpa(const char* path) { run_converter(sdpa2dat_main, path); }

// The rcpsp restart file against a five-activity instance: source a0, a1
// (modes m1, m2), a2 and a3 (mode m1), sink a4. A file the check accepts is
// then read as the load file of a run and the schedule built from it.
struct RcpspInstance {
    rcpsp_options o;
    RcpspData d;
    bool built = false;
};
RcpspInstance* g_rcpsp = nullptr;

void end_rcpsp() {
    if (!g_rcpsp) return;
    if (g_rcpsp->built) {
        rcpsp_free_construction();
        rcpsp_free_data(g_rcpsp->d);
    }
    delete g_rcpsp;
    g_rcpsp = nullptr;
}

void run_rcpsp_restart(const char* path) {
    end_rcpsp();
    g_rcpsp = new RcpspInstance;
    rcpsp_options& o = g_rcpsp->o;
    RcpspData& d = g_rcpsp->d;
    rcpsp_set_default_options(o);
    rcpsp_init_data(d, o);
    g_rcpsp->built = true;
    const int horizon = 20;
    rcpsp_set_horizon(d, horizon);
    const int dummy = rcpsp_declare_mode(d, "m-1");
    rcpsp_set_mode_time(d, 0);
    rcpsp_declare_activity(d, "a0");
    rcpsp_add_activity_mode(d, dummy);
    const int r = rcpsp_declare_resource(d, "r1");
    std::vector<int> caps(horizon, 2), weights(horizon, RCPSP_INF), one(2, 1);
    rcpsp_set_resource_capacity(d, horizon, caps.data(), weights.data());
    const int m1 = rcpsp_declare_mode(d, "m1");
    rcpsp_set_mode_time(d, 2);
    rcpsp_add_mode_resource(d, r, one.data());
    const int m2 = rcpsp_declare_mode(d, "m2");
    rcpsp_set_mode_time(d, 1);
    rcpsp_add_mode_resource(d, r, one.data());
    int inner[3];
    for (int k = 0; k < 3; ++k) {
        inner[k] = rcpsp_declare_activity(d, "a" + std::to_string(k + 1));
        rcpsp_add_activity_mode(d, m1);
        if (k == 0) rcpsp_add_activity_mode(d, m2);
    }
    const int sink = rcpsp_declare_activity(d, "a4");
    rcpsp_add_activity_mode(d, dummy);
    for (int a : inner) {
        rcpsp_declare_precedence(d, "s" + std::to_string(a), RCPSP_STANDARD, 1, a, 0);
        rcpsp_declare_precedence(d, "t" + std::to_string(a), RCPSP_STANDARD, a, sink, 0);
    }
    rcpsp_check_activities(d);
    rcpsp_resolve_mode_rules(d);
    rcpsp_preprocess(d);
    rcpsp_init_construction(d);

    InputFile in = open_input(path);
    std::string where;
    if (!rcpsp_check_restart(in.get(), path, d, &where)) return;
    o.loadFile = in.get();
    std::unique_ptr<RcpspSolution, void (*)(RcpspSolution*)> s(rcpsp_new_solution(d), rcpsp_free_solution);
    rcpsp_reset_solution(d, *s);
    rcpsp_initial_order(o, d, *s, nullptr, 0);
    rcpsp_initial_modes(o, d, *s, nullptr);
    if (rcpsp_construct(d, *s)) rcpsp_evaluate(d, *s);
}

// The marvek initial-solution file, read by a solve of a three-activity
// problem; a refused file ends the solve with the engine's error.
void run_marvek_restart(const char* path) {
    std::unique_ptr<Marvek> e(marvek_create());
    const int r1 = e->declareResource("r1"), r2 = e->declareResource("r2");
    e->setCapacity(r1, 1, 1, 10);
    e->setCapacity(r2, 1, 1, 10);
    const int durations[] = {2, 3, 1};
    int acts[3];
    for (int k = 0; k < 3; ++k) {
        const int m = e->declareMode("m" + std::to_string(k + 1), durations[k]);
        e->setRequirements(m, k < 2 ? r1 : r2, 1, 1, durations[k], 0, false);
        acts[k] = e->declareActivity("a" + std::to_string(k + 1));
        e->addMode(acts[k], m);
    }
    e->addTemporal(acts[0], acts[2], 3, 0);
    e->setIterationLimit(3);
    e->setInitialSolutionFile(path);
    try {
        e->solve(0);
    } catch (const std::runtime_error&) {
    }
}

void run_mip_in(const char* path) {
    SxVec<int> codes;
    load_vector(path, codes);
    SxVec<double> point;
    load_vector(path, point);
}

void run_ip_param(const char* path) {
    IpParam p;
    p.load(path);
}

void run_smxparam(const char* path) {
    SxParam p;
    p.load(path);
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
        {"sdpa",
         "input.dat-s",
         {"tests/data/bench/sdplib/example.dat-s", "tests/data/bench/sdplib/control1.dat-s.gz",
          "tests/data/bench/sdplib/theta1.dat-s.gz"},
         {".dat-s"},
         {"{", "}", "(", ")", ",", " ", "\n", "\"", "*", "0", "1", "-1", "2000000000", "1e400", "1.5D2", "0x6",
          "inf", "nan"},
         run_sdpa,
         converted_data_rejected,
         end_mps},
        {"psplib",
         "input.sm",
         {"tests/data/psplib"},
         {".sm", ".mm"},
         {"jobs (incl. supersource/sink ):", "horizon :", "  - renewable : ", "  - nonrenewable : ",
          "  - doubly constrained : ", "PRECEDENCE RELATIONS:\n", "REQUESTS/DURATIONS:\n",
          "RESOURCEAVAILABILITIES:\n", " R", " N", " ", "\n", "-1", "0", "2147483647", "99999999999",
          "2000000000", "***"},
         run_psplib,
         converted_data_rejected,
         end_mps},
        {"rcpsp-restart",
         "restart.rst",
         {"tests/data/fuzz/rcpsp"},
         {".rst"},
         {"### data of incumbent or best solution\n", "# order\n", "# mode\n", "1", "2", "3", "4", "5", "-1",
          "0", "9", " (a1)", " (a1: m2)", "\n", "#", "2147483648"},
         run_rcpsp_restart,
         nullptr,
         end_rcpsp},
        {"marvek-restart",
         "initial.txt",
         {"tests/data/fuzz/marvek"},
         {".txt"},
         {"source", "sink", "dummy", "a1", "a2", "a3", "m1", "m2", "m3", "---", " ", "\n", "\t"},
         run_marvek_restart},
        {"mip-in",
         "mip.in",
         {"tests/data/fuzz/mipin"},
         {".in"},
         {"VI(", "VD(", ")", ",", " ", "\n", "67108864", "-1", "1e400", "nan", "2147483648", "0"},
         run_mip_in},
        {"ip-param",
         "ip_param.cc",
         {"tests/data/fuzz/ipparam"},
         {".cc"},
         {" = ", ";", "\n", "nan", "inf", "1e400", "-1", "0", "99999999999", "nsearch_", "repFreqN_"},
         run_ip_param},
        {"smxparam",
         "smxparam.cc",
         {"tests/data/fuzz/smxparam"},
         {".cc"},
         {" = ", ";", "\n", "nan", "inf", "1e400", "-1", "0", "99999999999", "tolxr0", "du0"},
         run_smxparam},
        {"crash", "input", {}, {}, {}, run_crash},
        {"leak", "input", {}, {}, {}, run_leak},
    };
    return all;
}

}  // namespace fuzz

int main(int argc, char** argv) { return fuzz::main_driver(argc, argv); }
