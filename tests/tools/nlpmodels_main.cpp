// nlpmodels MODEL [datafiles...]: the run of tarnel2 with one of the small
// nonlinear test models (tests/models/nlp_models.h) in place of the
// compiled model.
#include <cstdio>

#include "model/entry.h"
#include "models/nlp_models.h"

int main(int argc, char** argv) {
    if (argc < 2 || !select_nlp_model(argv[1])) {
        std::fprintf(stderr, "usage: nlpmodels MODEL [datafiles...]\n");
        return 1;
    }
    argv[1] = argv[0];
    entry_routines().run_model = run_nlp_model;
    return tarnel2_main(argc - 1, argv + 1);
}
