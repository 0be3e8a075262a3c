// Storage of the engine's many small per-constraint blocks: handed out in
// pieces of large chunks and given back chunk by chunk when the engine goes,
// instead of one heap block (and one free) per piece.
#pragma once

#include <cstddef>
#include <cstdint>

class WcspArena {
public:
    // Below the size the platform maps separately, so chunks come from the
    // heap like the small blocks they replace.
    static constexpr size_t kChunkBytes = 32 * 1024;
    // Pieces are 8-aligned (their sizes rounded up to 8).
    static constexpr size_t kAlign = 8;

    WcspArena() = default;
    ~WcspArena();
    WcspArena(const WcspArena&) = delete;
    WcspArena& operator=(const WcspArena&) = delete;

    // `bytes` of storage that stays valid until the arena goes. A piece of
    // more than a quarter chunk gets a chunk of its own.
    void* allocate(size_t bytes) {
        bytes = (bytes + (kAlign - 1)) & ~(kAlign - 1);
        if (bytes <= static_cast<size_t>(end_ - next_)) {
            void* p = next_;
            next_ += bytes;
            return p;
        }
        return allocateSlow(bytes);
    }
    size_t chunkCount() const { return chunks_; }
    // Usable bytes of all chunks.
    size_t reservedBytes() const { return bytes_; }

private:
    struct Chunk {
        Chunk* next;
        size_t bytes;  // usable bytes after the header
    };
    static constexpr size_t kHeader = (sizeof(Chunk) + (kAlign - 1)) & ~(kAlign - 1);
    void* allocateSlow(size_t bytes);
    Chunk* newChunk(size_t bytes);

    char* next_ = nullptr;
    char* end_ = nullptr;
    Chunk* head_ = nullptr;  // most recent first
    size_t chunks_ = 0;
    size_t bytes_ = 0;  // usable bytes of all chunks
};
