// Constant expression nodes for the model classes. They are made in a file
// of their own: the expression folder's random-draw interface and the
// keywords' distribution share a class name, so no file includes both.
#pragma once

class ExprNode;
class UniformDistribution;

ExprNode* new_constant_expr(double v);
// A random constant that draws from the distribution at each evaluation.
ExprNode* new_random_expr(UniformDistribution* d);
// A draw from the keyword's distribution (defined beside the keywords' users).
double draw_uniform(UniformDistribution* d);
