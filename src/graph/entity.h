// Entity: the operand list of an entity node (set, element and expression
// operation results): the operand arcs in order.
#pragma once
#include "runtime/block.h"

class Arc;

class Entity {
public:
    Entity() = default;
    // Each operand arc cloned, in order; capacity = count.
    Entity(const Entity& other);
    Entity& operator=(const Entity&) = delete;
    ~Entity() = default;  // the arcs live in their pools

    void append(Arc* arc);
    // Operand arc i; outside 0..count-1 a report and null (the run goes on).
    Arc* getContArc(int i) const;
    // Flag 1: "(" arcs ")" joined by ","; flag 0: "Oper" i "{ " arc "}" per arc.
    void print(int flag) const;

    int count = 0;
    Block<Arc*> arcs;
};
