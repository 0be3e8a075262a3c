// gensdp [-h] datafiles...: the run of tarnel2 with the semidefinite test
// model gensdp in place of the compiled model.
#include "model/entry.h"
#include "models/system_gensdp.h"

int main(int argc, char** argv) {
    entry_routines().run_model = run_gensdp_model;
    return tarnel2_main(argc, argv);
}
