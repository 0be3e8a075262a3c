// Helpers shared by the files that enter the rows of an expansion.
#pragma once

class ElemValue;
class PGExpr;

// Row names hold at most 80 bytes (cut on a character boundary).
constexpr int kRowNameSize = 81;

// The current equation's weight: -1.0 (or 0.0) for a hard constraint.
double current_weight();
bool current_weight_is_hard();
// Records a row in the equation being expanded.
void record_row(PGExpr* node, int boundRow, const char* rowName, int funcNo, const ElemValue* tuple);
