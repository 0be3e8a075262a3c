// Constant expression nodes for the model classes.
#pragma once

class ExprNode;
class UniformDistribution;

ExprNode* new_constant_expr(double v);
// A random constant that draws from the distribution at each evaluation.
ExprNode* new_random_expr(UniformDistribution* d);
