/*
 * Fallback bodies for operations that only some kinds of equation support: calling one writes a
 * message and stops the run through fatal_exit, so no caller gets a value back and a subclass has
 * to override what it supports.
 */
#include "expr/equation_node.h"

#include "runtime/msg.h"

namespace {

[[noreturn]] void misuse(const char* text) {
    MsgStream << text;
    fatal_exit();
}

}  // namespace

void EquationNode::assign(IndexArea*, EquationNode*) {
    // message1 decides only whether the text appears; the run stops either way.
    if (message1(237)) MsgStream << "Assign is only defined except ExprNameNode.\n";
    fatal_exit();
}

int EquationNode::addBound(int, ExprNode*, ElemNode*) {
    misuse("Cannot add Bound for EquationNode but EquationEntityNode.\n");
}

ElemNode* EquationNode::guessDefArea() { misuse("'guessDefArea' is only avaliable for EquationEntityNode.\n"); }

AreaCond* EquationNode::getACond() { misuse("'getACond' is only avaliable for EquationEntityNode.\n"); }

int EquationNode::setdpc(ElemRefList&, ElemRefList&, ElemRefList&, ElemRefList&) {
    misuse("'setdpc' is only avaliable for EquationEntityNode.\n");
}
