// Rows of one equation instance entered tuple by tuple: a chain of parts
// joined by relations becomes functions of the engine, or bound rows on a
// single variable.
#include <cstring>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "model/bound.h"
#include "model/system.h"
#include "model/system_rows.h"
#include "model/system_seams.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"
#include "runtime/names.h"

namespace {

double part_value(PGExprName** exprs, CPResult** tables, int i) {
    if (exprs[i]) return exprs[i]->getValue();
    return tables[i] ? tables[i]->constantSum() : 0.0;
}

// c times e as a new named node (a reference taken for the caller).
PGExprName* weighted_node(const char* name, PGExpr* e, double c) {
    auto* node = new PGExprName(name);
    node->incRef_count();
    if (e) node->setDefinitionRaw(new PGExprArg(e, c));
    return node;
}

// Gives up one reference; the node goes when nothing else refers to it
// (a function of the engine keeps its root until the engine goes).
void drop_node(PGExpr* e) {
    if (!e) return;
    e->decRef_count();
    if (e->getRef_count() == 0) delete e;
}

// The registered semidefinite matrix a part's expression stands for, or null.
SdpMatrixRef* sdp_matrix_of(System* m, PGExpr* e) {
    ModelSeams& s = model_seams();
    if (!e || !m->sdpData || !s.sdp_find_matrix) return nullptr;
    return s.sdp_find_matrix(m->sdpData, e);
}

// Kind and limit of the row "c rel part" (lower side constant) or
// "part rel c" (upper side constant); -1 for an unknown relation.
int kind_constant_first(int relation) { return relation == 0 ? 0 : relation == 1 ? 1 : relation == 2 ? 3 : -1; }
int kind_constant_last(int relation) { return relation == 0 ? 1 : relation == 1 ? 0 : relation == 2 ? 3 : -1; }

}  // namespace

void System::expandEquation(int kind, int n, PGExprName** exprs, CPResult** tables, const int* relations,
                            char** names) {
    // Chains of a few parts, the common case, keep their degrees on the
    // stack: one row, no allocation.
    int degreesSmall[8];
    Block<int> degreesBig;
    int* degrees = degreesSmall;
    if (n > 8) {
        degreesBig.resize(n);
        degrees = degreesBig.data;
    }
    for (int i = 0; i < n; ++i)
        degrees[i] = exprs[i] ? exprs[i]->getDegree() : tables[i] ? tables[i]->rowDegree() : 0;
    // A constant part that names a semidefinite matrix: the matrix is empty.
    if (sdpData) {
        for (int i = 0; i < n; ++i) {
            if (!exprs[i] || degrees[i] != 0 || !sdp_matrix_of(this, exprs[i])) continue;
            if (message2(372, exprs[i]->getName())) MsgStream << "Empty Matrix\n";
        }
    }

    if (kind != 0 && n > 0 && degrees[0] == 0) {
        if (message1(196)) MsgStream << "talvik:Warning objective function is constant.\n";
    }
    if (kind >= 1 && kind <= 4 && n > 0) {
        entryToSystem(names[0], exprs[0], 1.0, tables[0], 0.0, nullptr, degrees[0], new Bound(4 + kind, 0.0, 0.0),
                      1.0, nullptr);
    }
    for (int p = 0; p < n; ++p) {
        if (degrees[p] == 0) continue;
        if (p >= 1 && p + 1 < n && degrees[p - 1] == 0 && degrees[p + 1] == 0) {
            const double c1 = part_value(exprs, tables, p - 1);
            const double c2 = part_value(exprs, tables, p + 1);
            double lo = 0.0, up = 0.0;
            if (relations[p - 1] == 0 && relations[p] == 0) {
                lo = c1, up = c2;
            } else if (relations[p - 1] == 1 && relations[p] == 1) {
                lo = c2, up = c1;
            } else {
                if (message1(121)) MsgStream << "entryToSystem: Unexpected type of equation.\n";
                fatal_exit();
            }
            const char* text = nullptr;
            Bound* bound = new Bound(2, lo, up, &text);
            // The text lives in a shared buffer: keep it past the entry.
            char conflict[kBoundTextSize];
            if (text) std::snprintf(conflict, sizeof conflict, "%s", text);
            entryToSystem(names[p], exprs[p], 1.0, tables[p], 0.0, nullptr, degrees[p], bound, 1.0, nullptr);
            if (text) {
                if (message3(3, names[p], conflict)) MsgStream << "Bound conflict\n";
                fatal_exit();
            }
            continue;
        }
        if (p >= 1) enterDifferenceRow(p, n, exprs, tables, degrees, relations, names);
        if (p + 1 < n) enterConstantSideRow(p, n, exprs, tables, degrees, relations, names);
    }
    // The caller handed over one reference on each part's expression.
    for (int i = 0; i < n; ++i) drop_node(exprs[i]);
}

void System::enterConstantSideRow(int p, int n, PGExprName** exprs, CPResult** tables, const int* degrees,
                                  const int* relations, char** names) {
    if (degrees[p + 1] != 0) return;
    const int kind = kind_constant_last(relations[p]);
    if (kind < 0) return;
    const double c = part_value(exprs, tables, p + 1);
    PGExprName* top = n >= 3 && exprs[p] ? weighted_node("topnode", exprs[p], 1.0) : nullptr;
    PGExpr* expr = top ? top : exprs[p];
    entryToSystem(names[p], expr, 1.0, tables[p], 0.0, nullptr, degrees[p], new Bound(kind, c, c), 1.0, nullptr);
    drop_node(top);
}

void System::enterDifferenceRow(int p, int n, PGExprName** exprs, CPResult** tables, const int* degrees,
                                const int* relations, char** names) {
    const int relation = relations[p - 1];
    if (degrees[p - 1] == 0) {
        const int kind = kind_constant_first(relation);
        if (kind < 0) return;
        const double c = part_value(exprs, tables, p - 1);
        PGExprName* top = n >= 3 && exprs[p] ? weighted_node("topnode", exprs[p], 1.0) : nullptr;
        PGExpr* expr = top ? top : exprs[p];
        entryToSystem(names[p], expr, 1.0, tables[p], 0.0, nullptr, degrees[p], new Bound(kind, c, c), 1.0,
                      nullptr);
        drop_node(top);
        return;
    }
    const int kind = kind_constant_first(relation);
    if (kind < 0) return;
    char name[kRowNameSize];
    if (n == 2)
        format_node_name(names[p], 1, 0, kRowNameSize, name);
    else
        format_range_name(names[p], names[p - 1], kRowNameSize, name);

    auto* node = new PGExprName(name);
    node->incRef_count();
    PGExprName* now = exprs[p];
    PGExprName* before = exprs[p - 1];
    int rowDegree = degrees[p] > degrees[p - 1] ? degrees[p] : degrees[p - 1];
    PGExpr* second = nullptr;
    double c3 = 1.0;
    if (degrees[p] == degrees[p - 1] || (degrees[p] != 1 && degrees[p - 1] != 1)) {
        if (now && before) {
            Arg* args[2] = {new PGExprArg(now, 1.0), new PGExprArg(before, -1.0)};
            node->setDefinitionPlain(new PGExprEntity(SumEF_instance, 2, args));
        } else if (now) {
            node->setDefinitionRaw(new PGExprArg(now, 1.0));
        } else if (before) {
            node->setDefinitionRaw(new PGExprArg(before, -1.0));
        }
    } else if (degrees[p] == 1) {
        if (before) node->setDefinitionRaw(new PGExprArg(before, -1.0));
        rowDegree = degrees[p - 1];
        second = now;
        c3 = 1.0;
    } else {
        if (now) node->setDefinitionRaw(new PGExprArg(now, 1.0));
        rowDegree = degrees[p];
        second = before;
        c3 = -1.0;
    }
    if (second) second->incRef_count();
    entryToSystem(name, node, 1.0, tables[p], -1.0, tables[p - 1], rowDegree, new Bound(kind, 0.0, 0.0), c3,
                  second);
    drop_node(second);
    // A row of degree 2 or more keeps the node as its function's root.
    drop_node(node);
}

void System::entryToSystem(const char* rowName, PGExpr* expr, double c1, CPResult* t1, double c2, CPResult* t2,
                           int degree, Bound* bound, double c3, PGExpr* expr2) {
    if (degree > 1 && expr) simplify(expr);
    // The row's name cut to kRowNameSize - 1 bytes: a shorter one is used
    // as it is (the cut copy would be the same text).
    char cut[kRowNameSize];
    const char* name = rowName ? rowName : "";
    if (std::strlen(name) >= static_cast<std::size_t>(kRowNameSize))
        name = format_node_name(name, 1, 0, kRowNameSize, cut);

    if (degree == 1 && !t2 && !expr2 && bound->kind != 5 && bound->kind != 6) {
        PGVar* x = nullptr;
        double c = 0.0;
        double k = 0.0;
        if (expr && !t1) {
            x = getSingleLinearTerm(expr, c);
            if (x) k = expr->getValue() - c * x->value;
        } else if (t1 && !expr && t1->termCount() == 1) {
            Block<Arg*> pair(2);
            t1->term(0, pair, c);
            if (pair[0] && !pair[1]) x = pair[0]->asVariable();
        }
        if (x && c != 0.0 && c == 1.0) {
            if (current_weight_is_hard()) {
                if (expr) bound->shift(-k);
                const int b = addBoundRow(x, bound, c);
                record_row(nullptr, b, name, 0, nullptr);
                return;
            }
            enbound_warning(1);
        }
    }

    // The engine takes its own reference on the function's root and keeps
    // it as long as it lives; the equation records that root.
    int f = -1;
    double constant = 0.0;
    PGExpr* root = nullptr;
    int degreeClass = degree < 2 ? 0 : degree == 2 ? 1 : 2;
    if (degree >= 2) {
        root = expr ? expr : new PGExprName(name);
        f = ad->entryFunction(root);
        if (SdpMatrixRef* matrix = sdp_matrix_of(this, root)) {
            ad->entrySDPMatrix(f, matrix);
            if (model_seams().sdp_matrix_set_weight) model_seams().sdp_matrix_set_weight(matrix, bound->lower);
            degreeClass = 3;
        }
        if (expr2) {
            double k = 0.0;
            ad->entryLinearPart(f, c3, expr2, k);
            constant += k;
        }
    } else {
        if (expr2) {
            MsgStream << "entryToSystem: linear part exist when n's degree" << " is less than 2.\n";
            fatal_exit();
        }
        root = new PGExprName(name);
        f = ad->entryFunction(root);
        if (expr) {
            double k = 0.0;
            ad->entryLinearPart(f, 1.0, expr, k);
            constant += k;
        }
    }
    double k1 = 0.0, k2 = 0.0;
    if (t1) ad->entryLinearExpr(f, c1, t1, k1);
    if (t2) ad->entryLinearExpr(f, c2, t2, k2);
    constant += k1 + k2;
    if (constant != 0.0) ad->entryConstPart(f, constant);
    store_function_row(f, bound, degreeClass);
    record_row(root, -1, name, f, nullptr);
}
