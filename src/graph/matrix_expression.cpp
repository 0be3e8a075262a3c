/*
 * Builds a generated expression whose single definition presents the member's expression as a
 * matrix over its element, then stores the node in the member.
 */
#include "graph/matrix_expression.h"

#include "expr/ef_aggregate.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/index_area.h"
#include "graph/plain_area_cond.h"
#include "graph/set_arc.h"

ExprNameNode* makeMatrixExpression(MatrixMemberRecord& m) {
    auto* C = new ConstSetNodeGeneral();
    const ElemValue tuple = m.tuple ? m.tuple->getElemValue() : ElemValue();
    // Component 0 is skipped: a tuple of three puts components 1 and 2 into C, and no tuple object
    // leaves C empty.
    for (int k = 1; k < tuple.nDim; ++k) C->addElem(ElemValue(tuple, k).newConstElemNode());

    // The previous expression stays in its pool; the member takes the new one.
    auto* node = new ExprNameNode(ExprNameNode::kindGenerated, nullptr, nullptr, m.area ? m.area->clone() : nullptr,
                                  nullptr, 1);
    node->setName(m.name);
    {
        // The condition scope must stay open while the body, its arc and the definition are made,
        // so the restriction to C is in force for them.
        CondScope scope(theOps.belongTo, C, nullptr, m.elem->target);
        auto* body =
            new ExprEntityNode(AsMatrixEF_instance, m.expr->target, m.expr->subscriptNode(), m.elem->target, nullptr);
        node->addDefinition(new ExprArc(body, nullptr), m.area ? m.area->clone() : nullptr);
    }
    m.expression = node;
    return node;
}
