// Dense columns and rows of the saddle-point matrix [D Aᵀ; A C] before the
// partitioned solver orders it: columns that cannot be eliminated through
// their diagonal or that have many nonzeros, and groups of long rows that
// share most of their columns. Indices are the caller's (1-based): columns
// 1..n, rows n+1..n+m in the element lists, rows 1..m in the row pattern.
#pragma once

// Thresholds of the detection; the solver's settings routine stores them.
struct DenseDetectSettings {
    int criteriaOfNonzeroInColumn = 10;
    int denseRowNumMin = 5;
    double denseRowRateMin = 5.0;
    double denseRowCommonRateMin = 0.5;
};
DenseDetectSettings& dense_detect_settings();

// Elements (irow[k], jcol[k]) with codes icnst[k] (k = 0..nelm-1): code 2
// marks a diagonal that does not count, -1 a diagonal that makes its column
// dense. On success nin/dsval and min/dscst hold the dense columns and rows
// in increasing order (null when none; free with std::free). 0 or 2.
int setDensePart_M(int n, int m, int nelm, const int* irow, const int* jcol, const int* icnst,
                   int* nin, int* min, int** dsval, int** dscst);
// Row pattern of A: row r holds jnum[ihd[r] .. ihd[r+1]-1] (1-based).
int setDenseRow(int n, int m, const int* ihd, const int* jnum, int* isDenseRow);
int setDenseColumnByCount(int n, int m, const int* ihd, const int* jnum, const int* isDenseRow,
                          int* isDenseCol);
// The indices 1..count with a non-zero mark (marks[1..count]). 0 or 2.
int isToNum(int count, const int* marks, int* number, int** list);
// Ascending quicksort of a[first..last].
void qsortInt(int* a, int first, int last);
void dispPack(int n, int m, const int* ihd, const int* jnum, int nelemA);
void dispIntList(const char* name, int count, const int* list);
