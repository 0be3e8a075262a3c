#include "model/system_interface.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kelvo/kelvo_prm.h"
#include "model/expression.h"
#include "model/registers.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "runtime/dfo_mode.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/reset_hooks.h"
#include "runtime/run_info.h"

System* _SystemInterface_InConstructor = nullptr;

namespace {
int g_name_list_counter = 0;
std::string g_problem_name;

// Makes m current after the module that is current now saved its registers.
void switch_to(System* m) {
    if (System* c = current_system()) saveGlobals(c);
    set_current_system(m);
}

// A fatal exit inside a model constructor leaves no model running.
void clear_constructor() { _SystemInterface_InConstructor = nullptr; }
[[maybe_unused]] const int g_reset_bound = (register_fatal_reset_hook(clear_constructor), 0);
}  // namespace

// The program's solve statements reach the solve driver once the whole road
// from expansion to the chosen method is in place; until then a solve
// statement does nothing and tests bind the driver explicitly.
SolveSeams& solve_seams() {
    static SolveSeams s;
    return s;
}

namespace {
// An objective's index is the position of its equation in the module; -1
// until it is assigned.
[[maybe_unused]] const int g_objective_index_bound =
    (solve_seams().objective_index = [](const Objective* o) { return o->entered; }, 0);
}  // namespace

void bind_solve_driver() {
    solve_seams().solve_driver = solve_driver;
    solve_seams().expand_current_system = expand_current_system;
}

const char* solve_problem_name() { return g_problem_name.c_str(); }
int name_list_counter() { return g_name_list_counter; }

void reset_system_interface_state() {
    _SystemInterface_InConstructor = nullptr;
    g_name_list_counter = 0;
    g_problem_name.clear();
}

SystemInterface::SystemInterface(const char* modelName) {
    saved_ = current_system();
    if (saved_) saveGlobals(saved_);
    own_ = new System(modelName);  // makes itself current
    own_->modelModule = 1;
    // The data files read before the model started are the model's data.
    if (saved_)
        for (int i = 0; i < saved_->dataFileCount; ++i) own_->addDataFileName(saved_->dataFileNames[i]);
    _SystemInterface_InConstructor = own_;
}

SystemInterface::~SystemInterface() {
    if (!own_) return;
    if (_SystemInterface_InConstructor == own_) _SystemInterface_InConstructor = nullptr;
    delete own_;  // the module stops being current when it was
    own_ = nullptr;
}

std::map<std::string, double> SystemInterface::get(const char* name) {
    std::printf("SystemInterface::get is called (name = %s)\n", name ? name : "(null)");
    return {};
}

void SystemInterface::setval(const char* name, std::map<std::string, double>&) {
    std::printf(
        "Base class method : SystemInterface::setval(const char* nm,std::map<std::string,double>& v) is called "
        "(name = %s)\n",
        name ? name : "(null)");
}

void SystemInterface::setval(const char* name, double) {
    std::printf("Base class method: SystemInterface::setval(const char* nm,double d) is called (name = %s)\n",
                name ? name : "(null)");
}

void SystemInterface::fix(int dir, const char* name, std::vector<std::string>&) {
    std::printf(
        "Base class method : SystemInterface::fix(int dir,const char* name,std::vector<std::string>& v) is "
        "called (dir = %d, name = %s)\n",
        dir, name ? name : "(null)");
}

// Kept apart from the constructor's saved module, so that showing a member
// while the constructor runs does not change where end() returns to.
void SystemInterface::enterModel() {
    entered_ = current_system();
    switch_to(own_);
}

void SystemInterface::leaveModel() {
    set_current_system(entered_);
    if (entered_) restoreGlobals(entered_);
}

void SystemInterface::solve(Objective* objective) {
    if (dfo_mode_enabled() && solveCount_ != 0) {
        if (message1(1049)) std::printf("solve called more than once");
        fatal_exit();
    }
    const bool outside = _SystemInterface_InConstructor == nullptr;
    if (outside) {
        saved_ = current_system();
        switch_to(own_);
        restoreGlobals(own_);
    } else {
        ++solveCount_;
    }
    g_problem_name = own_->name ? own_->name : "";

    int index = -1;
    if (objective) {
        index = solve_seams().objective_index ? solve_seams().objective_index(objective) : -1;
        if (index < 0) {
            if (message1(172)) std::printf("In TalvikSystem.solve: no assignment\n");
            fatal_exit();
        }
    }
    if (solve_seams().solve_driver) solve_seams().solve_driver(index);

    if (!g_kelvoPrm.noDefaultSolout && writeNameLists(g_name_list_counter)) ++g_name_list_counter;

    if (outside) {
        set_current_system(saved_);
        if (saved_) restoreGlobals(saved_);
    }
    if (g_name_list_counter == 0 && !front_end_mode()) report_version();
}

void SystemInterface::end() {
    if (solveCount_ == 0 && g_kelvoPrm.noDefaultSolve == 0) solve(nullptr);
    if (solve_seams().expand_current_system) solve_seams().expand_current_system(1);
    saveGlobals(own_);
    set_current_system(saved_);
    if (saved_) restoreGlobals(saved_);
    _SystemInterface_InConstructor = nullptr;
}

void report_version() {
    char text[1024];
    const char* version = kelvo_version();
    const char* number = std::strlen(version) > 6 ? version + 6 : "";
    std::snprintf(text, sizeof text, "((()(%s)))", number);
    if (KelvoAuxOutputListener* l = aux_output_listener()) {
        l->writeNameList(0, "\"KELVOVersion\"", "\"Set\"", "", text);
        l->writeNameList(0, nullptr, nullptr, nullptr, nullptr);
    }
}
