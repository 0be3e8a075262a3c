// The interior-point driver's own work-store items: its scalars, registered
// as items that refer to this record (a step that writes `emu` writes the
// driver's value), and its tracked work arrays. One call registers them all
// with their start values, one call removes them again.
#pragma once

// Variant flags the driver derives from the method code.
struct IpmVariant {
    int highr = 0;  // higher-order mode (method code 4)
    int nonmon = 1;
    int issdp = 0;
    int ismerit = 0;
    int isnlsdp = 0;
    int localModeExist = 0;
    int traditionalIPM = 0;
    int atdim = 0;  // sum of the semidefinite block orders
};

struct IpmDriverScalars {
    int neval, highr, idlt, ilp, itm, local, imup, irup, nmnst, irdf, itif, large;
    int mgx, mgy, mxgonz, dltrs, omegex, nonmon, mrstrt, atdim;
    int issdp, ismerit, isnlsdp, localModeExist, traditionalIPM;
    double alphs, alphw, alphx, alphy, alphz, delta, ft, gnom, dobj, pmod;
    double em0, emzl0, emu, epskkt, erhini, gamma0, gpmin;
    double rcxnm, rcsnm, rlxnm, rlsnm, renm, renm0, rhomax;
    double tau1, tau2, zeta1, zeta2, xsvio, resdp, rhosdp;
    // Tracked arrays: uvwrk always, azprev and avalprev for semidefinite
    // methods only (null otherwise).
    double* uvwrk;
    double* azprev;
    double* avalprev;
};

// Sets the start values (reading `gamma`, `exrho`, `epsil0` and the sizes
// from the work store), allocates the arrays and registers every item; an
// item of the same name left by an earlier run is replaced.
void ipm_register_items(IpmDriverScalars* rec, const IpmVariant& variant);
// Removes every item registered above; the arrays go with their items.
void ipm_remove_items(IpmDriverScalars* rec);

// The names registered, scalars first, then the arrays (null-terminated).
extern const char* const kIpmDriverItemNames[];
