#include "model/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "io/data_input.h"
#include "io/front_end_output.h"
#include "model/data_front.h"
#include "model/run_model.h"
#include "model/system.h"
#include "platform/heap_settings.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"
#include "runtime/runtime_root.h"

namespace {
const EntryRoutines kProgramRoutines{read_data_file, read_data_text, read_csv_file, run_model};
EntryRoutines g_routines = kProgramRoutines;

// ".csv" or ".CSV" as the last four characters; other cases are data files.
bool is_csv_name(const char* name) {
    std::size_t len = std::strlen(name);
    if (len < 4) return false;
    const char* tail = name + len - 4;
    return std::strcmp(tail, ".csv") == 0 || std::strcmp(tail, ".CSV") == 0;
}

void read_source(FILE* in, const char* name) {
    if (is_csv_name(name))
        g_routines.read_csv_file(in, name);
    else
        g_routines.read_data_file(in, name);
    // The result file's banner names every file read.
    if (System* m = current_system()) m->addDataFileName(name);
}
}  // namespace

EntryRoutines& entry_routines() { return g_routines; }
void reset_entry_routines() { g_routines = kProgramRoutines; }

int tarnel2_main(int argc, char** argv) {
    const char* flag = std::getenv("PLX_FLAG");
    if (flag && flag[0] != '\0') install_front_end_output(std::getenv("PLX_KELVO_RESULT_PATH"));

    platform::tune_heap();
    talvik_start_root();

    const char* prog = argc > 0 && argv[0] ? argv[0] : "tarnel2";
    if (argc > 1 && std::strcmp(argv[1], "-h") == 0) {
        print_banner();
        std::printf(
            "Usage: %s [-h] [datafiles...]\n\t  \t if datafile name is \"stdin\" read data from standard input\n\n"
            "Examples:\n\tprompt> %s input.dat input2.dat \n\tinput data are input.dat and input2.dat \n\n"
            "\tprompt> %s stdin < input.dat \n\tinput data from stdin\n\n"
            "\tprompt> %s -data \"n = 3 ;\" input.dat \n\tthe text after -data is read as data statements\n\n"
            "\tprompt> %s input.dat table.csv \n\ta file whose name ends in .csv or .CSV is read as a CSV table\n\n",
            prog, prog, prog, prog, prog);
        fatal_exit();
    }

    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (std::strcmp(arg, "-data") == 0) {
            if (k + 1 < argc) g_routines.read_data_text(argv[++k]);
            continue;
        }
        if (std::strcmp(arg, "stdin") == 0) {
            read_source(stdin, arg);
            continue;
        }
        struct stat st;
        // A directory is a fault of the input, named as the readers name theirs.
        if (::stat(arg, &st) == 0 && S_ISDIR(st.st_mode)) data_input_fault(arg, 0, "cannot open: it is a directory");
        FILE* in = std::fopen(arg, "r");
        if (!in) {
            std::fprintf(stderr, "can not open %s\n", arg);
            fatal_exit();
        }
        read_source(in, arg);
        std::fclose(in);
    }

    start_clock();
    g_routines.run_model();
    notify_finish();
    talvik_end_root();
    // Output that could not be written (a full disk, a closed pipe) fails
    // the run: the user did not get what the program said.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout)) {
        // stdio keeps no reason for an earlier failed write.
        std::fprintf(stderr, "%s: cannot write the standard output (%s)\n", prog,
                     !flushed && errno ? std::strerror(errno) : "a write failed");
        return 1;
    }
    return exit_status_word();
}
