// The items of one read data statement as the set readers see them: per
// item a constant element node and a kind (0 plain value, 1 bracketed index
// item, 2 range marker).
#pragma once

class ConstElemNode;
class ValueStream;

struct DataItems {
    int count = 0;
    ConstElemNode* const* items = nullptr;
    const int* kinds = nullptr;

    bool atEnd(int pos) const { return pos < 0 || pos >= count; }
};

// The items of a read data statement.
DataItems data_items_of(const ValueStream& stream);
