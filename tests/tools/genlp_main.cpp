// genlp [-h] datafiles...: the run of tarnel2 with the generic test model
// genlp in place of the compiled model.
#include "model/entry.h"
#include "models/system_genlp.h"

int main(int argc, char** argv) {
    entry_routines().run_model = run_genlp_model;
    return tarnel2_main(argc, argv);
}
