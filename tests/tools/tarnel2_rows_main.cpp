// tarnel2_rows [-h] datafiles...: the run of tarnel2 with the test model
// tarnel2_rows (linear rows in place of the not-equal rows) in place of the
// compiled model.
#include "model/entry.h"
#include "models/tarnel2_rows_model.h"

int main(int argc, char** argv) {
    entry_routines().run_model = run_tarnel2_rows_model;
    return tarnel2_main(argc, argv);
}
