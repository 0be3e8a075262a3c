/*
 * Builds display texts in a caller's buffer: a name followed by its bracketed value tuple, and the
 * label of a filter.
 */
#include "graph/elem_names.h"

#include "graph/elem_node.h"
#include "graph/elem_value.h"
#include "runtime/names.h"

char* format_element_tuple(const char* name, int, const ElemValue& v, int size, char* buf) {
    BoundedText out(buf, size);
    if (name) out << name;
    if (v.nDim > 0 && (!name || name[0] != '\0')) {
        out << "[";
        for (int i = 0; i < v.nDim; ++i) {
            char tmp[30];
            if (i > 0) out << ",";
            out << v.values[i].toText(sizeof tmp, tmp);
        }
        out << "]";
    }
    return buf;
}

char* format_filter_name(int a, int b, const ElemNode* elem, int size, char* buf) {
    BoundedText out(buf, size);
    char tmp[30];
    // Starting with empty text lets a null element still give a complete label, such as "Filter[
    // <1,2> = ]".
    tmp[0] = '\0';
    if (elem) elem->ContChar(sizeof tmp, tmp);
    out << "Filter[" << " <" << a << "," << b << "> = " << tmp << "]";
    return buf;
}
