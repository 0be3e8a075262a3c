// The tape accessors of the current module and the engine's error-location
// sources.
#include "model/system_tape.h"

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ad_tape.h"
#include "expr/ef.h"
#include "expr/pgvar.h"
#include "model/system.h"
#include "runtime/math_error.h"
#include "runtime/msg.h"

namespace {

// Looked up afresh on each call, so the accessors follow a change of current module. Neither the
// module nor its engine is tested here: both must exist before an accessor is called.
AD* engine() { return current_system()->ad; }

// Unlike engine(), this tests both pointers: with no current module or no engine it records
// nothing.
void record_engine_failure_location() {
    System* m = current_system();
    if (m && m->ad) m->ad->printErrorLocation();
}

}  // namespace

int ad_nSysVar() { return current_system()->getNumVars(); }
int ad_nVar() { return adVarCount(*engine()); }
int ad_nFunc() { return engine()->nFunc; }
int ad_nTotal() { return adNodeCount(*engine()); }
int ad_varOrder(int i) { return current_system()->getVarPGVar(i)->adIndex(); }
double ad_value(int i) { return adValue(*engine(), i); }
// Here i = 0 is the first node after the variables, whereas ad_opcode takes the tape position
// itself.
int ad_efTypeTag(int i) { return engine()->rec.ef[i]->operatorCode(); }
int ad_opcode(int i) { return adOpcode(*engine(), i); }
int ad_constantBase() { return adConstantBase(*engine()); }
int ad_nSons(int i) { return adOperandCount(*engine(), i); }
const int* ad_sonPos(int i) { return adOperandSlots(*engine(), i); }
const int* ad_sonIndex(int i) { return adOperands(*engine(), i); }
const double* ad_sonCoef(int i) { return adCoefficients(*engine(), i); }

// Each set is read, changed in one slot and written back whole, because starting from an empty set
// would drop the sources others had registered.
void register_engine_error_sources() {
    ErrorContextSources context = error_context_sources();
    context.take_evaluation_error_text = ad_take_error_location_text;
    set_error_context_sources(context);
    MathErrorSources sources = math_error_sources();
    sources.record_failure_location = record_engine_failure_location;
    set_math_error_sources(sources);
}
