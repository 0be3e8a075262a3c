// Elements read from data texts: element values and constant elements built
// from the items of a ValueStream.
#include <algorithm>
#include <cstdint>

#include "graph/const_elem_node.h"
#include "graph/elem_value.h"
#include "io/value_stream.h"
#include "runtime/msg.h"

ElemValue::ElemValue(const ValueStream& vs) {
    allocValues(vs.count);
    // A table-backed stream counts its cells but holds no items: only the
    // items actually held are read.
    const int held = static_cast<int>(std::min<std::int64_t>(
        nDim, std::min(vs.items.capacity, vs.kinds.capacity)));
    for (int i = 0; i < held; ++i) {
        const int kind = vs.kinds[i];
        if (kind == DI_PLAIN) {
            const ConstElemNode* item = vs.items[i];
            if (item && item->getDim() > 0) values[i] = item->getValue(0);
        } else if (kind == DI_TUPLE || kind == DI_RANGE) {
            if (message1(60))
                MsgStream << "ElemValue::ElemValue( const ValueStream& vs ) :\n"
                          << "\tInvalid Data for Element\n"
                          << "\t( [], ... are not available.\n";
            fatal_exit();
        }
    }
}

ElemValue::ElemValue(const char* text) {
    ValueStream vs(text ? text : "");
    *this = ElemValue(vs);
}

ConstElemNodeGeneral::ConstElemNodeGeneral(const char* text) : ConstElemNodeGeneral() {
    ValueStream vs(text ? text : "");
    appendItems(vs.count, vs.items.data, vs.kinds.data);
}

ConstElemNode* parseConstElemNode(const char* text) {
    ConstElemNodeGeneral tuple(text);
    return tuple.simplify();
}
