// Phase 9 of preprocessing: the problem as it arrives is saved (initial
// point, bounds, the nonlinear parts' values) and, with the cleaning
// switch on, simplified. Codes: 0, 10 / 20 iw / dw too short, 30
// inconsistent bounds.
#pragma once

struct PrepAreas;

int clean(PrepAreas& a);
