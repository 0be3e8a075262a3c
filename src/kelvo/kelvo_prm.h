// The parameter block of a model: every option the model can set for its
// solves, with its default. One global instance lives for the whole run.
#pragma once

struct kelvoPrm {
    const char* outputMode = "normal";
    const char* method = "auto";
    const char* scaling = "on";
    double Mmu_BFGS = 200.0, Mmu_HIGH = 3.0, Mmu_LINE = 5.0, Mmu_TRUST = 2.0;
    double Mtol_BFGS = 175.0, Mtol_HIGH = 2.75, Mtol_LINE = 4.5, Mtol_TRUST = 1.6;
    double Mzl_BFGS = 2.5, Mzl_LINE = 10.0, Mzl_TRUST = 10.0;
    double Mzu_BFGS = 10.0, Mzu_LINE = 10.0, Mzu_TRUST = 50.0;
    double beta_BFGS = 0.5, beta_LINE = 0.1;
    double betaq = 0.6;
    const char* crossover = "off";
    double dnu = 0.1;
    double eps_NLP = 1e-8;
    double epslp = 1e-8, epsqp = 1e-8;
    double epsint = 1e-4;
    double fccorr = 5.0;
    double gamma_BFGS = 0.9995, gamma_LINE = 0.9995, gamma_TRUST = 0.99;
    double maxitn = -10.0;
    double rhotol = 1e12;
    double scleps = 1e-4;
    double told = 1e-6, tolx = 1e-8;
    double delcl = 0.75, delrl = 2.0, delcs = 0.25, delrs = 2.0;
    double u_BFGS = 0.01, u_HIGH = 1e-6, u_LINE = 1e-8, u_TRUST = 1e-8;
    double rtdul = 10.0, rtprm = 20.0, mxdul = -1.0, mxprm = -1.0, mxmoddul = 1.0, mxmodprm = 1.0;
    double p = 10.0;
    double cut = 1e50;
    double add = -10.0;
    double maxnod = -1.0;
    double maxtim = -1.0;
    double gamma_HIGH = 0.9995;
    double eps = -10.0;
    const char* Muupdate = "auto";
    const char* solType = "gs";
    double epsivr = 0.1;
    double Mu0 = -1.0;
    double Mmu = -10.0, Mtol = -10.0, Mzl = -10.0, Mzu = -10.0;
    double u = -10.0;
    double gamma = -10.0;
    const char* hessianRdStr = "auto";
    double additionval = 0.2;
    int mkmax = 12;
    double theta0 = 1.0;
    int modth = -10;
    double epitr = 1e-16, epmitr = 1e-32;
    int mxcgit = -1;
    double gqalp = 0.2;
    const char* problemName = "";
    const char* parameterFile = nullptr;
    int MPSMinMax = -1;
    int noDefaultSolve = 0, outputParameter = 0, outputSet = 1, outputElement = 1,
        outputExpression = 1, noDefaultSolout = 0;
    double del = 1e-6;
    int fdif_level = 2;
    const char* iisDetect = "on";
    const char* mipfeasout = "on";
    int reinvfreq = 50;
    int maxintsol = -1;
    double ubstep = 0.0;
    char mpsRhs[32] = {}, mpsBou[32] = {}, mpsRan[32] = {}, mpsObj[32] = {};
    int partitionDenseStrategy = 0;
    int multDataPolicy = 0;
    int maxmem = -10;
    double gaptol = -1.0;
    int fpErrorCheckEnable = 1;
    int quick = 1;
    double pc_select_a1 = 2.0, pc_select_a2 = 1.0;
    double defaultConstraintWeight = -1.0;
    double defaultObjectiveWeight = 1.0;
    double defaultObjectiveWeight_quad = 0.0;
    double defaultObjectiveTarget = 0.0;
    double diagval = -1.0;
    double fbfgs = 0.0;
    double omega = 0.2;
    double dumpsp = 0.0;
    const char* ipmtyp = "fxs";
    double exrho = 1000.0;
    double Mmu_LIPM = 5.0, Mmu_TIPM = 1.5, Mmu_LEPM = 750.0, Mmu_TEPM = 7.0;
    double Mtol_LIPM = 4.5, Mtol_TIPM = 1.35, Mtol_LEPM = 100.0, Mtol_TEPM = 4.2;
    int search_numerator = 29, search_denominator = 30;
    double nyu = 1.0;
    int cutlimit = -1;
    int tipm_stepruleA = 0, tipm_stepruleB = 0;
    int glsmeth = -8, glspsl = 1, glsdmin = -1;
    int ipmdepth = -1;
    int gftmod = 1;
    double gfttol = 1e-7, gradius = 1e9, gdvcrit = 1e-7;
    int gremake = 1, gelmod = 1, ghesmod = 2, gsqrt = 1;
    double glstmax = 3600.0, glsrmax = 0.5, gls1rmax = 0.1;
    int dfomaxitn = 2000;
    double dfoeps_gnL = 1e-4, dfoeps_tr = 1e-4, dfoeps_diff = 1e-6, dfoeps_diff_g = 1e-4;
    double dfoinistep = 0.18, dfoinitr = 0.2, dfomaxtr = 1e6;
    double dfoinipenal = 10.0, dfominpenal = 100.0;
    int dfochpenal = 5, dfochbeta = 5;
    double dfocri_cx = 0.05, dfocri_nx = 0.75, dfocri_tr = 0.1;
    double dfoadecri_diff = 2.0, dfoadecri_Sval = 2.0, dfoadecri_geo = 0.5;
    double dforatepenal = 1.1;
    double dfoini_pcri = -1.0, dfoini_prate = -1.0, dfoini_scri = -1.0;
    int wcspRandomSeed = 1, wcspTryCount = 1;
    int wcspPhaseOneMaxtime = -1, wcspPhaseTwoMaxInterval = -1;

    // Validates the block; prints one message per invalid field. Rounds `p`,
    // `maxnod` and `maxtim` in place. 0 when every field is valid, else 1.
    int check();

    // Copies the block into the parameter arrays (intary[k-1] is position k)
    // and publishes its 80 work-store items, which refer to this block.
    void transfer(int* intary, double* dblary);
};

// The run's one parameter block. Runtime start-up resets it to the defaults.
extern kelvoPrm g_kelvoPrm;

// Position of the first of the `n` words that `text` begins with, or -1.
// errProc < 1: silent; 1: diagnostic on the message stream; 2: diagnostic,
// then the fatal exit.
int posStr(int n, const char* const* words, const char* text, int errProc);

// Checks the block and transfers it into the parameter arrays, then moves the
// problem name and the four MPS names into their character cells. Returns 0,
// or 10 when the check failed (its messages are already printed).
int prm_to_library(kelvoPrm* prm, int* intary, double* dblary);

// The work-store item "eps_NLP".
void get_eps_NLP(double* out);

// Library globals filled by the transfer.
extern int dense_partition_strategy;  // dense-partition strategy of the sparse ordering
extern double pc_select_a1_global;
extern double pc_select_a2_global;

// Whether the scheduling-problem data asks for the Marvek engine. Answers 0
// until the scheduling subsystems bind `sched_wants_marvek_fn`.
int sched_wants_marvek();
extern int (*sched_wants_marvek_fn)();
