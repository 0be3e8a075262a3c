// Chunked memory owners: Buffer takes memory from the heap in chunks of one
// fixed size and never moves or frees a chunk before it is destroyed itself.
// ArrayBuffer hands out byte runs, PtrBlockBuffer fixed blocks of pointers;
// ListBuffer<T> (listbuffer.h) is the object pool built on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/block.h"

class Buffer {
public:
    Buffer(const char* name, std::int64_t chunkSize);
    virtual ~Buffer();
    virtual void print();

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Appends one chunk of chunk-size bytes and returns it.
    char* newChunk();
    // Chunk index and byte offset of the address p; ends the run when no
    // chunk holds it.
    void getPos(const void* p, std::int64_t& chunk, std::int64_t& offset) const;

    const char* name() const { return name_.c_str(); }
    // A number no other buffer of the run had: tells a buffer made anew at
    // a freed one's address from the old one.
    std::uint64_t serial() const { return serial_; }
    std::int64_t numberOfChunks() const { return numChunks_; }
    std::int64_t chunkSize() const { return chunkSize_; }
    std::int64_t chunkTableCapacity() const { return chunks_.capacity; }
    char* chunk(std::int64_t i) const { return chunks_.data[i]; }
    // Frees the chunks that hold nothing live and returns the bytes freed;
    // only a pool knows which those are (a plain buffer frees none).
    virtual std::int64_t releaseEmptyChunks() { return 0; }

protected:
    // Frees the chunks whose index is marked in drop (one mark per chunk)
    // and closes the gaps in the chunk table; the others keep their order.
    void dropChunks(const std::vector<unsigned char>& drop);
    // Chunk addresses sorted by address, each with its chunk index.
    std::vector<std::pair<const char*, std::int64_t>> chunksByAddress() const;

private:
    std::int64_t numChunks_ = 0;
    std::int64_t chunkSize_;
    Block<char*> chunks_;
    std::string name_;
    std::uint64_t serial_;
};

// Byte runs of any length that are never given back one by one.
class ArrayBuffer : public Buffer {
public:
    ArrayBuffer(const char* name, std::int64_t chunkSize);
    ~ArrayBuffer() override;

    // n consecutive bytes, unaligned. A run longer than a chunk gets a heap
    // block of its own, freed with the buffer.
    char* alloc(std::size_t n);

    std::int64_t used() const { return used_; }

private:
    std::int64_t used_ = 0;
    std::int64_t bigCount_ = 0;
    Block<char*> bigRuns_;
};

// Blocks of BlockSize pointers. A free block keeps the next free block in its
// first pointer and its own address (the dead mark) in its second.
class PtrBlockBuffer : public Buffer {
public:
    PtrBlockBuffer(const char* name, int blocksPerChunk, int blockSize);

    // One block; size in bytes may be anything up to BlockSize pointers.
    void** get(std::size_t size);
    // Gives a block back; size must be one pointer's size.
    void put(void** block, std::size_t size);

    int blockSize() const { return BlockSize; }

private:
    void refill();

    int BlockSize;
    void** head_ = nullptr;
};

// The buffers of the runtime state (made by create_char_and_value_buffers
// and create_pg_pools, pool_registry.h). Null while they do not exist.
extern ArrayBuffer* NameCharBuf;
extern PtrBlockBuffer* pBb;
extern ArrayBuffer* ValueIntBuffer;
extern ArrayBuffer* ValueDoubleBuffer;
extern ArrayBuffer* ValueCharBuffer;
extern ArrayBuffer* PGExprNameCharBuffer;
