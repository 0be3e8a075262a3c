// Numbered matrices built element by element and read back row by row.
// A matrix is addressed by its number (from 0); rows and columns from 1.
// Dense storage keeps every element row-major; sparse storage keeps one list
// per row in column order, with a hash index for rows that grow long.
// Adding to a stored element adds to its value. One row walk at a time.
#pragma once

// Output level of the partitioned sparse solver; at 2 or more the row hash
// indexes print "C#<row>(<capacity>)" when built and "R#..." when grown.
extern int dspsi_output_level;

int gn_Matrix_init();
// storage 0 sparse, 1 dense; type 0 or 1. Answers the number, or -1.
int gn_Matrix_create(const char* name, int storage, int type, int rows, int columns);
void gn_Matrix_prepareRowIndex(int m, int threshold, int initialSize, double loadFactor,
                               int setting);
int gn_Matrix_addElement(int m, int i, int j, double value);
int gn_Matrix_firstInRow(int m, int i);
int gn_Matrix_nextInRow(int m, int i);
int gn_Matrix_currentElement();
double gn_Matrix_currentValue();
int gn_Matrix_hasElement(int m, int i, int j);
int gn_Matrix_elementCount(int m);
int gn_Matrix_columnCount(int m);
void getRowAsSparse(int m, int i, int n, int* count, int* index, double* value);
double* getdenseAij(int m);
void Clear_Matrix(int mode, int m);
void gn_Matrix_freeAll();

// The first prime above n (n made odd first): next_prime(5000) = 5003.
int next_prime(int n);

// Probe statistics of the row hash indexes.
extern long long gn_Matrix_hashLookups;
extern long long gn_Matrix_hashCollisions;
