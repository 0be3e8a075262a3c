// SystemInterface: the base of a compiled model. It gives the model its own
// module (current while the model's constructor runs), switches modules
// around a solve, counts the solves made in the constructor and carries the
// operations through which a host could read and set model data.
#pragma once
#include <map>
#include <string>
#include <vector>

class Objective;
class System;

class SystemInterface {
public:
    // The current module saves its registers; a new module named after the
    // model becomes current and is the module of the running constructor.
    explicit SystemInterface(const char* modelName);
    virtual ~SystemInterface();
    SystemInterface(const SystemInterface&) = delete;
    SystemInterface& operator=(const SystemInterface&) = delete;

    virtual std::map<std::string, double> get(const char* name);
    virtual void setval(const char* name, std::map<std::string, double>& values);
    virtual void setval(const char* name, double value);
    virtual void fix(int dir, const char* name, std::vector<std::string>& values);

    // The own module becomes current for an assignment and gives way after it.
    void enterModel();
    void leaveModel();

    // Solves the own module with the objective (null: none).
    void solve(Objective* objective);
    void solveDefault() { solve(nullptr); }
    // The last statement of a model: the default solve when none was made,
    // the expansion of what came after the last solve, back to the module
    // that was current before.
    void end();

    System* ownModule() const { return own_; }
    System* savedModule() const { return saved_; }
    int solveCount() const { return solveCount_; }

private:
    System* own_ = nullptr;
    System* saved_ = nullptr;
    System* entered_ = nullptr;
    int solveCount_ = 0;
};

// The module of the model whose constructor is running; null outside.
extern System* _SystemInterface_InConstructor;

// Sends the version to the front-end listener as a one-item name list.
void report_version();

// What the solve statement reaches that is built elsewhere. Null entries do
// nothing (index -1 for an objective).
struct SolveSeams {
    // Runs one solve of the current module with the objective index (-1: none).
    void (*solve_driver)(int objectiveIndex) = nullptr;
    // Expands the current module; output 1 reports progress.
    void (*expand_current_system)(int output) = nullptr;
    // The objective's index in its module; negative when never assigned.
    int (*objective_index)(const Objective* o) = nullptr;
};
SolveSeams& solve_seams();
// Binds the real solve driver and expansion to the solve statements.
void bind_solve_driver();

// The run's problem name: the name of the module solved last ("" before).
const char* solve_problem_name();
// The run-wide count of solves that wrote name lists.
int name_list_counter();
// Back to the start of a run: no model constructor, counter 0, no problem name.
void reset_system_interface_state();
