// Solver output level as the numerical traces read it.
// Stand-in: the result-record step brings the library's output level
// (get_output_level / set_output_level); this seam then reads that level.
#pragma once

int seam_output_level();
void seam_set_output_level(int level);
