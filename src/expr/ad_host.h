// What the AD engine reads of its surroundings: the system that owns it
// (bound kinds, where a function came from, its semidefinite data) and the
// weighted constraint solver's max/min wrapper. The owners implement these
// and register them; an engine without a host has no such data.
#pragma once

class AD;
class EF;
class ElemValue;
class MMWrapper;

// The semidefinite data of a system as the engine drives it.
class ADSdpData {
public:
    virtual ~ADSdpData() {}
    // Builds the element structure over a tape of nExpr nodes.
    virtual void setupStr(int nExpr) = 0;
    virtual int getLenstr() = 0;
    // Tape position of element i's expression, negative for a constant element.
    virtual int getStrOrder(int i) = 0;
    virtual void set_aConst(int i, double constant, int degree) = 0;
    virtual void spreadConstants() = 0;
    // Element values from the node values (the value array from nVar on).
    virtual void evalElements(const double* nodeValues) = 0;
    // Prepares a first-derivative (0) or second-derivative (1) pass.
    virtual void initEvalWork(int second) = 0;
    virtual void storeXh(int second) = 0;
    // Derivative of tape entry `entry` with respect to x_j.
    virtual void addXhTerms(int nVar, int j, int entry, double tangent) = 0;
    virtual void addXhEntry(int row, int column, double value) = 0;
    // Clears the per-column weight map; the weight of a tape entry (0.0 when absent).
    virtual void zmapClear() = 0;
    virtual double zmapGet(int entry) = 0;
    // Text of matrix position `position` of an "AsMatrix" node.
    virtual const char* matrixPositionText(int position, int nVar) = 0;
};

// The system that owns an engine.
class ADHost {
public:
    virtual ~ADHost() {}
    // Bound kind of function f (5 minimize, 6 maximize, others constraints).
    virtual int funcBoundKind(int f) = 0;
    // Where function f came from: true when an equation owns it; its model
    // line (-1 when none) and its index tuple (left empty when none).
    virtual bool funcSource(int f, int& line, ElemValue& tuple) = 0;
    // The semidefinite data, or null.
    virtual ADSdpData* sdpData() = 0;
};

// The weighted constraint solver's max/min/count wrapper, made by
// expandWorklist and owned by its caller. Registered by that solver.
struct MMWrapperServices {
    // A new wrapper for tape node `index`; success is set to 0 when the node
    // cannot be wrapped (the wrapper is then destroyed by the caller).
    MMWrapper* (*create)(EF* ef, int nSons, AD* engine, int index, int& success) = nullptr;
    void (*destroy)(MMWrapper* w) = nullptr;
    int (*varCount)(MMWrapper* w) = nullptr;
    const int* (*varList)(MMWrapper* w) = nullptr;
};
extern MMWrapperServices mm_wrapper_services;

// The unified index of the node whose elementary function is being
// evaluated, -1 outside such a call (program-wide).
extern int ad_current_node;
// While on, a variable whose PGVar carries both fix flags counts as a
// constant in the after-setup constancy and degree tests (program-wide).
extern bool ad_fixed_variable_rule;

// Entries the sorted closures may keep between evaluations; negative
// chooses a limit from the tape size, 0 keeps none (program-wide).
extern long long ad_closure_cache_entries;

// The engine's error-location text (null when none is ready); `take`
// clears the ready flag.
const char* getErrorLocationText(bool take);
// The same in the form of the message catalogue's context sources: takes
// the text when one is ready.
bool ad_take_error_location_text(const char** text);
