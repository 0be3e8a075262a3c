// Release of the program-graph subtrees under function roots once they are
// in the engine's tape: the tape holds what the run reads of them.
#include <vector>

#include "expr/ad.h"
#include "expr/pg.h"

namespace {

// The expression of an argument when the walk knows its kind: a name or an
// operation; null for any other node.
PGExpr* known_expr(Arg* a, PGExprName*& name, PGExprEntity*& entity) {
    name = nullptr;
    entity = nullptr;
    PGExpr* e = static_cast<PGExprArg*>(a)->expr;
    if (!e) return nullptr;
    if ((name = e->asName())) return e;
    if ((entity = e->asEntity())) return e;
    return nullptr;
}

// True when the subtree under `top` holds only arguments, names and
// operations, each name counted (a name another holder also keeps is not
// walked into: it stays whole).
bool releasable(Arg* top, std::vector<Arg*>& stack) {
    stack.clear();
    stack.push_back(top);
    while (!stack.empty()) {
        Arg* a = stack.back();
        stack.pop_back();
        if (a->type != ARG_EXPR) continue;
        if (!static_cast<PGExprArg*>(a)->expr) continue;
        PGExprName* n;
        PGExprEntity* en;
        if (!known_expr(a, n, en)) return false;
        if (n) {
            if (n->ref_count < 1) return false;
            if (n->ref_count == 1 && n->definition) stack.push_back(n->definition);
        } else {
            for (int i = 0; i < en->narg; ++i)
                if (en->args[i]) stack.push_back(en->args[i]);
        }
    }
    return true;
}

// Frees the node's place in the tape's node list with the node.
void forget_in_tape(AD* ad, PGExpr* e) {
    if (e->ad == ad && e->order >= 0 && e->order < ad->nExpr && ad->nodes[e->order] == e) ad->nodes[e->order] = nullptr;
}

// Deletes `top` and what only it holds: operations, and names whose last
// reference it was; a name still held elsewhere loses one reference.
void release_subtree(AD* ad, Arg* top, std::vector<Arg*>& stack) {
    stack.clear();
    stack.push_back(top);
    while (!stack.empty()) {
        Arg* a = stack.back();
        stack.pop_back();
        if (a->type == ARG_EXPR) {
            auto* pa = static_cast<PGExprArg*>(a);
            PGExprName* n;
            PGExprEntity* en;
            // Any other node (one under a name the check above did not
            // walk into) goes as the teardown would take it: through the
            // argument's destructor.
            if (known_expr(a, n, en)) pa->expr = nullptr;
            if (n) {
                n->decRef_count();
                if (n->ref_count == 0) {
                    if (n->definition) stack.push_back(n->definition);
                    n->definition = nullptr;
                    forget_in_tape(ad, n);
                    delete n;
                }
            } else if (en) {
                for (int i = 0; i < en->narg; ++i)
                    if (en->args[i]) stack.push_back(en->args[i]);
                en->narg = 0;
                forget_in_tape(ad, en);
                delete en;
            }
        }
        delete a;
    }
}

// The root of function f when its definition can go: a name that only the
// engine holds (a root someone else also holds, a named expression's cell or
// a part shared by two rows, keeps its definition: that holder may read it,
// and an empty definition means "not yet expanded" to it), whose tree holds
// nothing but arguments, operations and counted names.
PGExprName* releasable_root(AD* ad, int f, bool setUp, std::vector<Arg*>& stack) {
    PGExprName* root = ad->functions[f] ? ad->functions[f]->asName() : nullptr;
    if (!root || root->ref_count != 1 || !root->definition || root->ad != ad) return nullptr;
    // Set up, a root has its place in the tape; before, it is the entered root.
    if (setUp ? root->order < 0 : root->order != -10) return nullptr;
    return releasable(root->definition, stack) ? root : nullptr;
}

int release_roots(AD* ad, int first, bool setUp) {
    int released = 0;
    // The walks' stack keeps its capacity from call to call: rows are
    // released one by one as they are entered.
    static std::vector<Arg*> stack;
    for (int f = first; f < ad->nFunc; ++f) {
        PGExprName* root = releasable_root(ad, f, setUp, stack);
        if (!root) continue;
        Arg* d = root->definition;
        root->definition = nullptr;
        release_subtree(ad, d, stack);
        ++released;
    }
    return released;
}

}  // namespace

int release_rows_entered_since(AD* ad, int firstFunc) {
    if (!ad || ad->DataIsSet) return 0;
    return release_roots(ad, firstFunc < 0 ? 0 : firstFunc, false);
}

int release_entered_definitions(AD* ad) {
    if (!ad || !ad->DataIsSet) return 0;
    return release_roots(ad, 0, true);
}
