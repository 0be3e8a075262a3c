// The items of one read data statement as the set readers see them: per
// item a constant element node and a kind (0 plain value, 1 bracketed index
// item, 2 range marker).
#pragma once

class ConstElemNode;
class ValueStream;

struct DataItems {
    int count = 0;
    ConstElemNode* const* items = nullptr;
    const unsigned char* kinds = nullptr;
    // Where the items were read: the input's name (null: not known) and
    // each item's line (null: not known; nLines of them).
    const char* source = nullptr;
    const int* lines = nullptr;
    int nLines = 0;

    int lineOf(int pos) const { return lines && pos >= 0 && pos < nLines ? lines[pos] : 0; }
    bool atEnd(int pos) const { return pos < 0 || pos >= count; }
};

// The items of a read data statement.
DataItems data_items_of(const ValueStream& stream);
