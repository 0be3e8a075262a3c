// Ordering query of the partitioned solver.
#pragma once

// The first *len entries of the solver's defect ordering in matrix
// numbering (list[k], k < *len); entries the solver does not hold are 0.
// With *len 1: the position of the rank defect of the last factorisation.
void dspsi_getOrder(int* len, int* list);
