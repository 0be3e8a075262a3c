#include "graph/arc.h"

#include "graph/elem_arc.h"
#include "runtime/msg.h"

Arc::Arc(int cn_, ElemNode* indexElem) : cn(cn_) {
    if (indexElem) index = new ElemArc(indexElem);
}

void Arc::print(int flag) const {
    if (flag != 0) return;
    if (cn >= 0) MsgStream << "_(" << cn << ")_";
    if (index) {
        MsgStream << "_[";
        index->print(1);
        MsgStream << "]_";
    }
}

bool Arc::isFixed() const { return index ? index->isFixed() : true; }
