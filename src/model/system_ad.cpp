// The accessors that read the module's engine.
#include "expr/ad.h"
#include "expr/pg.h"
#include "model/system.h"

int System::NumFuncs() const { return ad->nFunc; }

const char* System::getFuncName(int i) const { return ad->functions[i]->getName(); }
