#include "model/expression_nodes.h"

#include "expr/const_expr_node.h"

namespace {

// The keyword's distribution seen through the random constant's interface.
class UniformDraw : public Distribution {
    TALVIK_POOLED_CLASS(UniformDraw)
public:
    explicit UniformDraw(UniformDistribution* d) : source(d) {}
    double draw() override { return draw_uniform(source); }
    int kindCode() const override { return 12; }
    UniformDistribution* source;
};

}  // namespace

TALVIK_POOLED_PLAIN_IMPL(UniformDraw)

ExprNode* new_constant_expr(double v) { return new ConstExprNode(v); }

ExprNode* new_random_expr(UniformDistribution* d) { return new ConstExprNodeRandom(new UniformDraw(d)); }
