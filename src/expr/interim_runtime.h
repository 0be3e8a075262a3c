// Interim stand-ins for runtime services that are being built elsewhere:
// the program graph's name pool, the pool-teardown flag and the current
// system's engine. Replaced by the real services once they are merged.
#pragma once
#include "expr/interim_block.h"

class AD;
class PGSet;
class PGSetArg;

// Copy of a text in the program graph's name pool (null stays null); the
// copies live until the run ends.
const char* pg_name_pool_copy(const char* text);

// True while the program-graph pools are being torn down; the destructors of
// expression and variable arguments then give no references back.
bool pg_pools_are_closing();
void interim_set_pg_pools_closing(bool on);

// The engine of the current system (the tape accessors read it).
AD* current_system_engine();
void interim_set_current_engine(AD* ad);

// The program-graph set as far as the set argument wrapper needs it.
class PGSet {
public:
    virtual ~PGSet() {}
    // Operator identity of the set's operation (null for a leaf).
    virtual const void* setOperator() const = 0;
    // Lifts the set's operands into the list (the set's own collection).
    virtual void collectSetArgs(int& count, Block<PGSetArg*>& list) = 0;
    // The constant set of the program-graph set.
    virtual void* evalConst() = 0;
};
