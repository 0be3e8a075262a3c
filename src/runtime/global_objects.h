// The program's global objects and the runtime's global registers, each
// kept in one fixed order.
//
// Two orders live here:
//   - the program globals: made once, before the first start-up uses them,
//     with their exit actions run in reverse order at process exit;
//   - the global objects of one start-up (create_global_objects): operator
//     and elementary-function singletons, the progress indicator, the
//     profiler and the index value of the row being entered; a new start-up
//     makes them anew.
// Objects of later folders bind themselves to their places from their own
// .cpp files, so this folder includes none of their headers and the orders
// hold whatever the link order:
//   TALVIK_BIND_PROGRAM_GLOBAL(ProgramGlobal::x, make, exit_action)
//   TALVIK_BIND_GLOBAL_OBJECT(GlobalObject::x, create, destroy)
//   TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::x, reset)
//   TALVIK_BIND_POOLED_HOLDER_CLEAR(clear)
// The tables are constant-initialised, so a binding made during static
// initialisation always finds them. Binding allocates nothing.
#pragma once

#include "runtime/pool_registry.h"

// ---- program globals, in the order they are made ----
enum class ProgramGlobal {
    WcspOutputTable,         // the result table of the weighted-CSP search
    RegisterStorage,         // storage of the model registers
    KelvoPrm,                // the parameter block with its defaults
    Keywords,                // the named-argument keyword objects
    DataFileList,            // the registered data files and further runtime arrays
    SetOrderGenerator,       // random generator of the constant sets
    EvalRowRegisters,        // evaluation-row registers of sets and expressions
    MessageBuffer,           // the message buffer
    WriterSwitch,            // the result writers' switch
    OrderedMaps,             // derivative-free set-up and semidefinite Hessian terms
    ExprGraphGenerator,      // random generator of the expression graph
    SchedulingGenerator,     // random generator of the scheduling engine
    ElemNameMap,             // element-name map of the symbolic evaluation
    WcspModelArrays,         // arrays of the weighted-CSP model build
    DataPoolGlobals,         // the work store's invalid item and allocation table
    SolverVectors,           // the solvers' own vectors and bucket lists
    GlobalOptimiserConstants,
    WcspGenerator,           // random generator of the weighted-CSP search
    NumericStreams,          // output streams of the numerical codes
};
constexpr int kProgramGlobalCount = 19;

// make() is called by every start-up, in table order: it makes the global
// when it is missing, or puts it back to its initial value. exit_action()
// (may be null) is run once at process exit, in reverse table order, for
// every global that was made. A place bound after the globals were made is
// made at once.
void talvik_bind_program_global(ProgramGlobal which, void (*make)(), void (*exit_action)());
// Makes every bound program global in table order (start-up calls it).
void make_program_globals();

// ---- global objects of one start-up, in creation order ----
enum class GlobalObject {
    ConditionOperators,   // condition, element, set and comparison operators
    ElementaryFunctions,  // one singleton per elementary-function class
    ProgressIndicator,
    Profiler,
    RowIndexValue,        // index value of the row being entered (empty)
};
constexpr int kGlobalObjectCount = 5;

// create() makes the objects of the place; destroy() deletes them.
// delete_global_objects destroys in this order: RowIndexValue,
// ProgressIndicator, Profiler, ElementaryFunctions, ConditionOperators.
void talvik_bind_global_object(GlobalObject which, void (*create)(), void (*destroy)());
// 1 while the place's objects exist.
int global_object_exists(GlobalObject which);

// Makes the global objects that do not exist. With force other than 1 it
// does nothing while the tracked heap's address map exists and every object
// is there already (the heap's forced sequence made them); objects that a
// teardown deleted since are made again.
void create_global_objects(int force);
// Empties the holders of pooled objects (see below), deletes the global
// objects and then the pools and buffers (run_pool_deletion_sequence).
void delete_global_objects();

// A global that holds pooled objects (a keyword's value, say) registers the
// step that empties it; teardown runs the steps, in registration order,
// before the pools go. Registering a step twice keeps one.
void talvik_bind_pooled_holder_clear(void (*clear)());

// ---- global registers of model expansion ----
enum class SystemRegister {
    DataObjectCount,
    EEqsDepth,
    EquationSerial,
    ObjectSerial,
    DataFileCount,
    CondRowLength,
    PendingElementCount,
};
constexpr int kSystemRegisterCount = 7;

// reset() sets the register to 0 (and empties what it counts).
void talvik_bind_system_register(SystemRegister which, void (*reset)());
// Sets one register to 0.
void reset_system_register(SystemRegister which);
// Sets the seven registers to 0; with force other than 1 it does nothing
// while the tracked heap's address map exists.
void reset_system_registers(int force);

#define TALVIK_BIND_PROGRAM_GLOBAL(WHICH, MAKE, EXIT_ACTION)                      \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_pgl_, __COUNTER__) = \
        (talvik_bind_program_global(WHICH, MAKE, EXIT_ACTION), 0);
#define TALVIK_BIND_GLOBAL_OBJECT(WHICH, CREATE, DESTROY)                         \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_go_, __COUNTER__) =  \
        (talvik_bind_global_object(WHICH, CREATE, DESTROY), 0);
#define TALVIK_BIND_SYSTEM_REGISTER(WHICH, RESET)                                 \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_sr_, __COUNTER__) =  \
        (talvik_bind_system_register(WHICH, RESET), 0);
#define TALVIK_BIND_POOLED_HOLDER_CLEAR(CLEAR)                                    \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_phc_, __COUNTER__) = \
        (talvik_bind_pooled_holder_clear(CLEAR), 0);
