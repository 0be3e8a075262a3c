// Interim stand-ins for services that are being built elsewhere: the
// current system's engine and the program-graph set. Replaced by the real
// services once they are merged.
#pragma once
#include "runtime/block.h"

class AD;
class PGSet;
class PGSetArg;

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
