#include "wcsp/wcsp_arena.h"

#include <new>

#include "platform/zero_area.h"

WcspArena::~WcspArena() {
    for (Chunk* c = head_; c != nullptr;) {
        Chunk* next = c->next;
        ::operator delete(static_cast<void*>(c));
        c = next;
    }
}

WcspArena::Chunk* WcspArena::newChunk(size_t bytes) {
    Chunk* c = static_cast<Chunk*>(::operator new(kHeader + bytes));
    // Pieces are handed out from the chunk's start until it is full.
    platform::populate_pages(c, kHeader + bytes);
    c->bytes = bytes;
    ++chunks_;
    bytes_ += bytes;
    return c;
}

void* WcspArena::allocateSlow(size_t bytes) {
    if (bytes > kChunkBytes / 4) {
        // A chunk of its own, kept behind the open one so that the open
        // chunk's rest stays in use.
        Chunk* c = newChunk(bytes);
        if (head_) {
            c->next = head_->next;
            head_->next = c;
        } else {
            c->next = nullptr;
            head_ = c;
            next_ = end_ = reinterpret_cast<char*>(c) + kHeader + bytes;
        }
        return reinterpret_cast<char*>(c) + kHeader;
    }
    Chunk* c = newChunk(kChunkBytes - kHeader);
    c->next = head_;
    head_ = c;
    next_ = reinterpret_cast<char*>(c) + kHeader;
    end_ = next_ + c->bytes;
    void* p = next_;
    next_ += bytes;
    return p;
}
