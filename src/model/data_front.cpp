// Placeholders: the data readers are not built yet, so data sources are
// accepted and nothing is read from them.
#include "model/data_front.h"

int read_data_file(FILE*, const char*) { return 0; }
int read_data_text(const char*) { return 0; }
int read_csv_file(FILE*, const char*) { return 0; }
