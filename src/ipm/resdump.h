// The residual dump of one checkpoint: when a file "VARNOTCH<k>" exists in
// the current directory, its first word names the file (a plain name in the
// current directory) that receives the optimality residuals of the current
// iterate in six sections.
#pragma once

void resdump(int checkpoint);
