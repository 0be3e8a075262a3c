/*
 * Hooks MipDat::solve into the simplex driver through a plain function whose address sx_mip_search
 * can hold.
 */
#include "bb/bb_entries.h"

#include "simplex/mip_dat.h"
#include "bb/sx_driver.h"

namespace {

int run_search(MipDat& mip) { return mip.solve(); }

}  // namespace

void bind_bb_search() { sx_mip_search = &run_search; }
