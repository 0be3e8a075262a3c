// Loading the preprocessed problem from the work store into the simplex
// object: structural columns, then one slack column (entry -1 in its row)
// per inequality row; equality right-hand sides become row constants.
#pragma once

// What the linear loader hands out. Job 0 fills the counts; job 1 the
// triplets (arrays sized to entries); a job of 2 or more the vectors
// (cols entries each, rhs rows entries).
struct SmxLinOut {
    int rows = 0, cols = 0, entries = 0, nStruct = 0, nSlack = 0;
    int* rowOf = nullptr;
    int* colOf = nullptr;
    double* value = nullptr;
    double* cost = nullptr;
    double* rhs = nullptr;
    double* lower = nullptr;
    double* upper = nullptr;
    int* lowerInf = nullptr;
    int* upperInf = nullptr;
    int* intMark = nullptr;
    int* slackKind = nullptr;
};

// The linear loader by job number (0 counts, 1 triplets, 2+ vectors). With
// *withRestart 1 the values read are first converted in the work store from
// the present scaling to the old one (scaleColsOld: n column factors,
// scaleRowsOld: m + 1 row factors, objective first); each conversion job
// may run once per load.
int smxlinbc(int job, const int* withRestart, const double* scaleColsOld, const double* scaleRowsOld,
             SmxLinOut& out);

// The quadratic loader: job 0 counts the objective's quadratic triplets
// into *count, job 1 also fills them (0-based; an off-diagonal pair once).
// None when the work store's iquas is set or has no quadratic lists.
int smxqload(int job, const int* withRestart, const double* scaleColsOld, const double* scaleRowsOld,
             int* count, int* rows, int* cols, double* values);

// Clears the two guards of the conversion jobs.
void reset_restart_guards();

// Dimensions of the last load: columns, rows, matrix entries.
struct SxLoadedDims {
    int cols = 0, rows = 0, entries = 0;
};
extern SxLoadedDims sx_loaded_dims;

// Bound-type code from the two infinite flags and the bounds.
int sx_load_code(int lowerInf, int upperInf, double lower, double upper);
