// rcpsptest [-h] [-counts] datafiles...: the scheduling test model
// (tests/models/rcpsp_test_model.h) run as tarnel2 runs its model. With
// -counts the model stops before its solve and prints its counts.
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
        args.push_back(argv[k]);
    }
    args.push_back(nullptr);
    entry_routines().run_model = run_rcpsp_test_model;
    return tarnel2_main(static_cast<int>(args.size()) - 1, args.data());
}
