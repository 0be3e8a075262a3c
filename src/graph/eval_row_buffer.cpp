/*
 * Packs tuples of varying length into fixed-size chunks, addressing each row by a running cell
 * offset. putRow records the offsets and picks a chunk or a separate array; getRow repeats that
 * choice from the offsets alone. Rewriting an earlier row cuts the row count back to just after
 * it.
 */
#include "graph/eval_row_buffer.h"

#include "runtime/msg.h"

EvalRowBuffer::EvalRowBuffer(const char* name, int valuesPerChunk)
    : chunkSize(valuesPerChunk > 0 ? valuesPerChunk : 1),
      chunks(name, static_cast<std::int64_t>(valuesPerChunk > 0 ? valuesPerChunk : 1) *
                       static_cast<std::int64_t>(sizeof(Value))) {
    // There is one more offset than rows: row r covers offsets[r] up to, but not including,
    // offsets[r + 1].
    offsets.resize(1);
    offsets[0] = 0;
}

EvalRowBuffer::~EvalRowBuffer() {
    for (std::int64_t i = 0; i < longRows.capacity; ++i) delete[] longRows[i];
}

bool EvalRowBuffer::isLong(int r) const {
    const std::int64_t start = offsets[r];
    const std::int64_t end = offsets[r + 1];
    // An empty row starting at a chunk boundary would otherwise look long, because end - 1 falls
    // in the chunk before.
    if (end == start) return false;
    // With chunkSize 10, cells 8 to 9 fit in chunk 0, while cells 8 to 11 make a long row.
    return (end - 1) / chunkSize != start / chunkSize;
}

void EvalRowBuffer::putRow(int r, const ElemValue& v) {
    if (r < 0 || r > rowCount) {
        MsgStream << "EvalRowBuffer::putRow Impossible. row " << r << " after " << rowCount << " rows.\n";
        fatal_exit();
    }
    const int n = v.nDim;
    const std::int64_t start = offsets[r];
    const std::int64_t c = start / chunkSize;
    offsets.grow(r + 2);
    offsets[r + 1] = start + n;
    rowCount = r + 1;
    if (n == 0) return;
    if ((start + n - 1) / chunkSize != c) {
        // At most one row can cross the end of chunk c, so c identifies its array. The chunk cells
        // it spans stay unused.
        longRows.grow(c + 1);
        delete[] longRows[c];
        longRows[c] = nullptr;
        Value* row = new Value[static_cast<std::size_t>(n)];
        for (int i = 0; i < n; ++i) row[i] = v[i];
        longRows[c] = row;
        return;
    }
    while (chunks.numberOfChunks() <= c) chunks.newChunk();
    Value* base = reinterpret_cast<Value*>(chunks.chunk(c)) + (start - c * chunkSize);
    for (int i = 0; i < n; ++i) ::new (static_cast<void*>(base + i)) Value(v[i]);
}

void EvalRowBuffer::getRow(ElemValue& out, int r) const {
    if (r < 0 || r >= rowCount) {
        MsgStream << "EvalRowBuffer::getRow Impossible. row " << r << " of " << rowCount << " rows.\n";
        fatal_exit();
    }
    const std::int64_t start = offsets[r];
    const int n = static_cast<int>(offsets[r + 1] - start);
    if (n == 0) {
        out = ElemValue();
        return;
    }
    const std::int64_t c = start / chunkSize;
    const Value* src = isLong(r) ? longRows[c]
                                 : reinterpret_cast<const Value*>(chunks.chunk(c)) + (start - c * chunkSize);
    out.assignCells(src, n);
}

int EvalRowBuffer::rowChunk(int r) const { return static_cast<int>(offsets[r] / chunkSize); }

int EvalRowBuffer::rowPosition(int r) const {
    if (isLong(r)) return -1;
    return static_cast<int>(offsets[r] - static_cast<std::int64_t>(rowChunk(r)) * chunkSize);
}
