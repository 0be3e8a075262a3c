// Settings of the simplex engine (36 items, in the order of the settings
// file "smxparam.cc") and the status word's names and result codes.
#pragma once
#include <cstdio>

struct SxParam {
    int test_mode = 0;        // no operation depends on it
    int print_mode = 0;       // output level of the end-of-solve report
    int itrmod_prim = 1;      // raise the primal limit to itrrat_prim x columns
    int itrmod_dual = 1;      // re-optimisation: dual limit := number of columns
    int rmaxp_ = 10000;       // primal iteration limit (negative: none)
    int rmaxd_ = 10000;       // dual iteration limit (negative: none)
    double itrrat_prim = 20.0;
    double itrrat_dual = 10.0;  // read, not used
    double radx = 1e15;       // propagated bounds beyond it count as infinite (when > 0)
    double tolx = 2e-7;       // primal feasibility tolerance
    double toly = 1e-7;       // dual feasibility tolerance
    double tola = 1e-8;       // smallest pivot magnitude of the ratio tests
    int mA_tolb = 1;          // drop matrix entries of magnitude <= mA_told
    double mA_told = 1e-10;
    int tolxn = 10000;        // steps of the expanding tolerances
    double tolxr0 = 0.5;      // their start, as a fraction of tolx / toly
    double tolxr1 = 0.99;     // their end
    double pcs_tolaveg = 0.4;
    int pcs_nsampleg = 20;
    int pcs_nperiod = 200;
    double rat_gq = 100.0;
    double memrat = 2.0;      // fill limit factor of the factor
    double du0 = 0.01;        // first pivot threshold of the factorisation
    double du1 = 0.1;         // second pivot threshold
    double duc = 1e-8;        // smallest pivot threshold tried
    int mB_reinv_nmax = 50;   // updates between refactorisations (negative: no limit)
    int modeUi_ = 1;          // sparse form of the entering-column solve
    int printUi_ = 0;         // time the entering-column solves
    int mindimBsp_ = 10000;
    double nzUN = 2.0;        // density limit of the sparse pivot row
    double nzUB = 2.0;        // density limit of the sparse entering column
    int sortMode_ = 1;        // ordering switch of the row-wise copy
    int xexpMode_ = 0;
    double xexpCoef_ = 1e10;
    int axmbMode_ = 0;
    int statMode_ = 0;

    // Reads the settings file when it can be opened (returns 1), else 0 and
    // nothing changes.
    int load(const char* fileName);
    // Reads the items in file order from an open file. An item that does not
    // match its pattern, a number out of its type's range and a value out of
    // the item's range end the run with the file, the line, the pattern and
    // the text found (parameter_file_stop), as do a directory and a file past
    // the size limit; a file that ends early keeps the remaining items.
    void reset(std::FILE* f, const char* fileName = "smxparam.cc");
};

// Status word of the simplex object.
enum SxStatus {
    kSxToBeIterated = 4,
    kSxOptimal = 3,
    kSxPrimalInfeasible = -1,
    kSxDualInfeasible = -3,
    kSxUnbounded = -2,
    kSxIterationLimit = -70,
    kSxInterrupted = -90,
    kSxTimeLimit = -80,
    kSxBroken = -9,
};

const char* status_name(int s);
int status_result_code(int s);

// While nonzero, simplex objects print no progress marks and report no
// progress (0 at start).
extern int sxQuietMarks;
