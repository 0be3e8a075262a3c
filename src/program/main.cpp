/*
 * Passes the command line to tarnel2_main and returns its result as exit status.
 */
#include "model/entry.h"

int main(int argc, char** argv) { return tarnel2_main(argc, argv); }
