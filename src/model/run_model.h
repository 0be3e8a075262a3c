// Construction (and so the run) of the compiled model.
#pragma once

void run_model();
