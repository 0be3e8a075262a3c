// EvalRowBuffer: rows of Values (element values) kept one after another in
// the fixed-size chunks of a Buffer. A row that would cross a chunk end gets
// an array of its own, kept at the index of the chunk in which it starts.
#pragma once
#include "graph/elem_value.h"
#include "runtime/block.h"
#include "runtime/buffer.h"

class EvalRowBuffer {
public:
    EvalRowBuffer(const char* name, int valuesPerChunk);
    ~EvalRowBuffer();
    EvalRowBuffer(const EvalRowBuffer&) = delete;
    EvalRowBuffer& operator=(const EvalRowBuffer&) = delete;

    // Stores v's components as row r (rows are written in increasing order,
    // r at most rowCount); rowCount becomes r + 1.
    void putRow(int r, const ElemValue& v);
    // The components of row r (0 <= r < rowCount).
    void getRow(ElemValue& out, int r) const;

    int getRowCount() const { return rowCount; }
    // Where row r lives: its chunk, and its position there (-1: a long row).
    int rowChunk(int r) const;
    int rowPosition(int r) const;
    std::int64_t numberOfChunks() const { return chunks.numberOfChunks(); }

    int rowCount = 0;
    Block<std::int64_t> offsets;
    Block<Value*> longRows;
    int chunkSize;
    Buffer chunks;

private:
    bool isLong(int r) const;
};
