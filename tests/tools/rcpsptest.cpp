// rcpsptest [-h] [-counts] [-save FILE] [-load FILE] datafiles...: the
// scheduling test model (tests/models/rcpsp_test_model.h) run as tarnel2
// runs its model. With -counts the model stops before its solve and prints
// its counts; -save and -load name the restart files of the solve.
#include <cstring>
#include <vector>

#include "model/entry.h"
#include "models/rcpsp_test_model.h"

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k) {
        if (k > 0 && std::strcmp(argv[k], "-counts") == 0) {
            rcpsp_test_counts_only = 1;
            continue;
        }
        if (k > 0 && k + 1 < argc && std::strcmp(argv[k], "-save") == 0) {
            rcpsp_test_save_file = argv[++k];
            continue;
        }
        if (k > 0 && k + 1 < argc && std::strcmp(argv[k], "-load") == 0) {
            rcpsp_test_load_file = argv[++k];
            continue;
        }
        args.push_back(argv[k]);
    }
    args.push_back(nullptr);
    entry_routines().run_model = run_rcpsp_test_model;
    return tarnel2_main(static_cast<int>(args.size()) - 1, args.data());
}
