/*
 * Keeps operand arcs in order, copies the list by cloning its arcs, and looks them up or prints
 * them by position.
 */
#include "graph/entity.h"

#include "graph/arc.h"
#include "graph/set_arc.h"
#include "runtime/msg.h"

namespace {

// The base type offers no clone used here, so the concrete kind is found by cast. A null operand
// stays null, and an unknown kind stops the run.
Arc* clone_arc(Arc* a) {
    if (!a) return nullptr;
    if (auto* s = dynamic_cast<SetArc*>(a)) return s->clone();
    if (auto* e = dynamic_cast<ElemArc*>(a)) return e->clone();
    MsgStream << "Entity::Entity(const Entity&) Impossible. an operand arc of unknown kind.\n";
    fatal_exit();
}

}  // namespace

Entity::Entity(const Entity& other) : count(other.count) {
    if (count == 0) return;
    arcs.resize(count);
    for (int i = 0; i < count; ++i) arcs[i] = clone_arc(other.arcs[i]);
}

void Entity::append(Arc* arc) {
    // The block must have room for index count before the arc is stored there.
    arcs.grow(count + 1);
    arcs[count++] = arc;
}

Arc* Entity::getContArc(int i) const {
    // A negative index is as invalid as one past the end.
    if (i < 0 || i >= count) {
        MsgStream << "Entity::getContArc(i) : " << "i is invalid argument.\n";
        return nullptr;
    }
    return arcs[i];
}

// Any flag other than 0 or 1 prints nothing.
void Entity::print(int flag) const {
    if (flag == 1) {
        MsgStream << "(";
        for (int i = 0; i < count; ++i) {
            if (i > 0) MsgStream << ",";
            arcs[i]->print(1);
        }
        MsgStream << ")";
    } else if (flag == 0) {
        for (int i = 0; i < count; ++i) {
            MsgStream << "Oper" << i << "{ \n";
            arcs[i]->print(0);
            MsgStream << "}\n";
        }
    }
}
