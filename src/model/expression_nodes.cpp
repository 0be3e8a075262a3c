/*
 * Allocates constant and random-constant nodes for callers that see only the ExprNode base.
 */
#include "model/expression_nodes.h"

#include "expr/const_expr_node.h"
#include "model/argument.h"

ExprNode* new_constant_expr(double v) { return new ConstExprNode(v); }

ExprNode* new_random_expr(UniformDistribution* d) { return new ConstExprNodeRandom(d); }
