// The data display of one model object: one row per index tuple, each row
// with its index cells and its value entries. Rendered as a short text, as
// a text listing and as a comma-separated name list for the front-end.
#pragma once
#include <cstdio>
#include <string>

#include "graph/graph_seams.h"
#include "runtime/block.h"
#include "runtime/value.h"

class ShowDataRecord : public ShowDataCells {
public:
    // An empty record of nRows rows with nIdx index columns. The name is not
    // copied: it must outlive the record.
    ShowDataRecord(int nRows, int nIdx, const char* name);
    // An empty record without index columns listing selected entries: for
    // each row the source object and the entry within it. The record takes
    // both arrays (allocated with new[]).
    ShowDataRecord(int nRows, int* selectionObject, int* selectionPosition, const char* name);
    ~ShowDataRecord() override;
    ShowDataRecord(const ShowDataRecord&) = delete;
    ShowDataRecord& operator=(const ShowDataRecord&) = delete;

    // Row r has n value entries; its entries follow those of row r - 1.
    void setRowLength(int r, int n) override;
    void setIndexCell(int i, const Value& v) override;
    void setValueCell(int i, const Value& v) override;
    // Header text of index column k.
    void setIndexName(int k, const char* text);
    void setRowTag(int k, const char* text) { setIndexName(k, text); }
    // The last two index columns become a matrix's "row" and "col".
    void setMatrixHeader();

    // The number of entry j of row r; 0.0 outside the record.
    double valueAt(int r, int j) const;
    // *rowCount := nRows; the first value when there is exactly one row
    // with an entry, else 0.0.
    double scalarValue(int* rowCount) const;

    // "[i1,i2] v1 v2  " per row.
    std::string toText() const;
    // Header line, one line per row with its first value, then "#". Null
    // file: standard output; null name: the record's own.
    void print(FILE* file, const char* name = nullptr) const;
    // The comma-separated section of the record (see writeCsv).
    std::string csvText(const char* name, const char* className) const;
    // Hands the section to the front-end listener as name list listNo;
    // nothing without a listener.
    void writeCsv(const char* name, const char* className, const char* description, int listNo) const;

    // An element the builder attaches; deleted with the record.
    template <class T>
    void setAuxElement(T* e) {
        releaseAuxElement();
        auxElement = e;
        auxDeleter = [](void* p) { delete static_cast<T*>(p); };
    }

    const char* getName() const { return name; }
    int rowCount() const { return nRows; }
    // The number of rows, for builders that count them while they fill.
    void setRowCount(int n) { nRows = n; }
    int indexCount() const { return nIdx; }
    int rowLengthOf(int r) const;
    bool isMatrixLayout() const { return matrixLayout; }
    const int* getSelectionObject() const { return selectionObject; }
    const int* getSelectionPosition() const { return selectionPosition; }
    const Value& indexCellAt(int i) const;
    const char* indexNameOf(int k) const;

private:
    // First value entry of row r.
    int rowStart(int r) const;
    const Value& valueCellAt(int i) const;
    void releaseAuxElement();

    const char* name;
    int nRows;
    int nIdx;
    Block<Value> indexCell;
    Block<std::string> indexName;
    Block<int> rowLength;
    Block<int> rowEnd;
    Block<Value> valueCell;
    int* selectionObject = nullptr;
    int* selectionPosition = nullptr;
    void* auxElement = nullptr;
    void (*auxDeleter)(void*) = nullptr;
    bool matrixLayout = false;
};

// Whether the scheduling model has activities (its variables then show
// start, end and process times). Null: no activities.
extern bool (*show_data_has_activities)();
