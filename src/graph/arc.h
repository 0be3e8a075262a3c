// Arc: the link from a node to one of its operands, with the definition
// number of the operand it refers to and an optional index element.
#pragma once

class ElemArc;
class ElemNode;

class Arc {
public:
    // cn: the operand's definition number (-1: none); an index element gets
    // an arc of its own.
    Arc(int cn, ElemNode* index);
    Arc(const Arc&) = delete;
    Arc& operator=(const Arc&) = delete;
    virtual ~Arc() = default;

    // Flag 0: "_(" cn ")_" when cn >= 0 and "_[" index "]_"; else nothing.
    virtual void print(int flag) const;
    // The index arc's answer; true without index.
    virtual bool isFixed() const;

    int cn = -1;
    ElemArc* index = nullptr;
    void* word = nullptr;  // the subclass's own use
};
