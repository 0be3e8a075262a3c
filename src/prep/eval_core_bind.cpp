/*
 * Copies the counts and 1-based slice positions from prep_scalars into eval_core; no array
 * contents move, so later refreshes must get the iw and dw those positions refer to. With the
 * stamps at -1, the first refresh under a nonnegative stamp recomputes.
 */
#include "prep/eval_core_bind.h"

#include "prep/eval_core.h"
#include "prep/prep_driver.h"

int bind_eval_core_to_prep() {
    const PrepScalars& s = prep_scalars;
    EvalCore& c = eval_core;
    c.nvar = s.nvar;
    c.nfnc = s.nfnc;
    c.n = s.n;
    c.m = s.m;
    c.neg = s.pneg;
    c.nanmx0 = s.nanmx0;
    c.iprc = s.iprc;
    c.ipfc = s.ipfc;
    c.ipfr = s.ipfr;
    c.khess = s.khess;
    c.ig = s.ig;
    c.jg = s.jg;
    c.iarw0 = s.iarw0;
    c.jacl0 = s.jacl0;
    c.iwf = s.iwf;
    c.niwf = s.niwf;
    c.scvc = s.scvc;
    c.scvr = s.scvr;
    c.sftvar = s.sfc;
    c.xorg = s.xorg;
    c.fnl0 = s.fnl0;
    c.ag = s.ag;
    c.anl0 = s.anl0;
    c.dwf = s.dwf;
    c.ndwf = s.ndwf;
    // Nothing cached belongs to a point of the new binding.
    c.mgfnx = c.mggx = c.mggnx = -1;
    return 0;
}
