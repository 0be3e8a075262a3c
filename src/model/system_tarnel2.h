// The compiled model "tarnel2": sites of two kinds of city chosen so that
// no pair of chosen sites costs exactly 3, with as many site pairs as can be.
#pragma once
#include "model/expression.h"
#include "model/output_entry.h"
#include "model/system_interface.h"
#include "model/variable.h"

// Data members of a compiled model for parameters, integer variables and
// objectives: a copy of the declared object (sharing its node) and the
// entries through which it is reported. The entries own nothing.
struct ParameterMember : ModelMember {
    explicit ParameterMember(SystemInterface* m);
    ParameterMember& operator=(const Parameter& p);
    Parameter parameter;
    OutputEntry value;  // kind 1, aspect 0
    OutputEntry dual;   // kind 1, aspect 1
};

struct IntegerVariableMember : ModelMember {
    explicit IntegerVariableMember(SystemInterface* m);
    IntegerVariableMember& operator=(const IntegerVariable& v);
    ~IntegerVariableMember() override;
    IntegerVariable* variable = nullptr;
    // Kind 2 aspects 2, 3 and 4, then kind 1 aspects 0 and 1.
    OutputEntry entries[5];
};

struct ObjectiveMember : ModelMember {
    explicit ObjectiveMember(SystemInterface* m);
    ObjectiveMember& operator=(const Objective& o);
    Objective objective;
    OutputEntry value;  // kind 1, aspect 0
    OutputEntry dual;   // kind 1, aspect 1
};

class System_tarnel2 : public SystemInterface {
public:
    System_tarnel2();
    ~System_tarnel2() override = default;

    SetMember City;
    ElementMember i;
    SetMember City2;
    ElementMember j;
    ParameterMember cost;
    IntegerVariableMember x;
    IntegerVariableMember y;
    ObjectiveMember objective;

private:
    void statements();
};
