// The global model registers that a declaration fills while the model's
// statements run: anonymous equations waiting for a name (EEqs) with a copy
// of each one's index area, equations waiting on an open condition
// (CondRow), element nodes waiting for their condition and the declared
// variables. They belong to the current module and move in and out of it
// with saveGlobals / restoreGlobals.
#pragma once

class ElemNode;
class EquationNode;
class ExprNameNode;
class IndexArea;
class System;

// A constraint statement made its node: pushed with a copy of its area.
void entry_to_eeqs(EquationNode* eq);
// eq must be the top of EEqs; it is popped.
void remove_from_eeqs(EquationNode* eq);
// Turns the pending anonymous equations into named ones.
void processEEqs();
int eeqs_count();
EquationNode* eeqs_at(int i);
IndexArea* eeqs_area_at(int i);

void push_system_equation(EquationNode* eq);
void push_cond_row(EquationNode* eq);
void remove_from_cond_row(EquationNode* eq);
void reduce_cond_row(const ElemNode* elem);
int cond_row_count();
EquationNode* cond_row_at(int i);

void push_pending_elem(ElemNode* e);
int pending_elem_count();
ElemNode* pending_elem_at(int i);

// Each node at most once.
void register_variable_declaration(ExprNameNode* node);
int variable_declaration_count();
ExprNameNode* variable_declaration_at(int i);

void saveGlobals(System* m);
void restoreGlobals(System* m);

// Empties the registers and sets the serial counters to 0 (runtime start
// and teardown).
void reset_model_registers();
