// Settings record of the branch-and-bound search, with its defaults and the
// optional settings file "ip_param.cc".
#pragma once
#include <cstdio>

struct IpParam {
    int nincMax_ = 0;
    int nsort_ = 10;
    int nsearch_ = 500;
    int itrMod_ = 5;
    int itrSep_ = 2;
    int bstr_ = 5;
    double wl_ = 2.0;
    double wu_ = 1.0;
    int qimp_ = 1;
    int gcheck_ = 1;
    int pres_mode = 1;
    int cutMode_ = 2;
    int fpMode_ = 0;
    int fpRmax_ = 200;
    double fpTmax_ = -200.0;
    int fpMix_ = 0;
    double fpMixRi_ = 1.0;
    double fpMixRd_ = 0.95;
    int fpNprint_ = 10;
    int fpNmax_ = 0;
    int fpNmax1_ = 0;
    int fpNmax2_ = 0;
    int fpTmaxi_ = 0;
    double fpTmaxd_ = 10.0;
    int fpImaxi_ = 0;
    double fpImaxd_ = 1.0;
    int fpPmax_ = -1000;
    int printMode_ = 0;
    int printFreq_ = 100;
    int repFreqN_ = 10;
    double repFreqT_ = 3.0;
    int trLoad_ = 0;
    int trSave_ = 0;
    double tolxDiv_ = 1e-7;
    int nzMode_ = 1;
    double nzTolx_ = 1e-10;
    int lsMeth_ = -8;
    int lsPres_ = 1;
    int lsDmin_ = -1;
    int lsDmax_ = -666;
    int ftMode_ = 1;
    double ftTolx_ = 1e-7;
    int blMode_ = 4;
    double blTolx_ = 1e9;
    int hessMode_ = 2;
    int modiMode_ = 1;
    int elimMode_ = 1;
    int mksqMode_ = 1;
    int juncMode_ = 0;

    // Reads the named file when it can be opened (returns 1); otherwise 0
    // and the record keeps its values.
    int load(const char* fileName);
    // Reads the 49 keys in file order, "name = value;" each. A file that ends
    // early keeps the remaining keys. A key that does not match, a number
    // that does not parse or is out of its type's range, and the unusable
    // values (repFreqN_ < 1, nsearch_ < 1, itrMod_ < 0) end the run with
    // the file, the line, the expected pattern and the text found
    // (parameter_file_stop); so do a directory and a file past the size limit.
    void read(std::FILE* f, const char* fileName = "ip_param.cc");
};

// Number of keys in the file.
constexpr int kIpParamKeyCount = 49;
