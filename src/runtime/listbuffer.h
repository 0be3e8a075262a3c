// ListBuffer<T>: a free-list pool of objects of one class, carved out of the
// chunks of a Buffer. Objects lie sizeof(T) apart and never move.
//
// While a slot is free, its first pointer-size word is the pool link (next
// free slot) and its second word the dead mark (an encoding of the slot's own
// address); the object content is undefined then, so no member of T is given
// up for the pool. Classes smaller than two pointers get a two-pointer stride.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/buffer.h"

[[noreturn]] void listbuffer_get_size_error(const char* pool, std::size_t size, std::size_t tsize);
[[noreturn]] void listbuffer_put_size_error(const char* pool, std::size_t size, std::size_t tsize);
[[noreturn]] void listbuffer_dead_error(const char* pool, std::int64_t chunk, std::int64_t offset);
[[noreturn]] void listbuffer_chunk_error(const char* pool);

template <class T>
class ListBuffer : public Buffer {
public:
    static constexpr std::size_t kStride = sizeof(T) >= 2 * sizeof(void*) ? sizeof(T) : 2 * sizeof(void*);
    static_assert(alignof(T) <= alignof(std::max_align_t), "pooled classes may not be over-aligned");
    static_assert(kStride % alignof(T) == 0 && kStride >= 2 * sizeof(void*),
                  "a pool slot holds the pool link and the dead mark as two distinct words");

    ListBuffer(const char* name, int perChunk, int release)
        : Buffer(name, static_cast<std::int64_t>(perChunk) * static_cast<std::int64_t>(kStride)),
          release_(release) {
        if (perChunk < 1) listbuffer_chunk_error(name);
        refill();
    }

    // Destroys the objects still live when the release flag is set.
    ~ListBuffer() override {
        if (release_) destroyLive();
    }

    // Storage for one T; the size must be sizeof(T).
    void* get(std::size_t size) {
        if (size != sizeof(T)) listbuffer_get_size_error(name(), size, sizeof(T));
        if (!head_) refill();
        void* p = head_;
        head_ = word(p, 0);
        setWord(p, 1, nullptr);
        return p;
    }

    // Takes back an object whose destructor has run.
    void put(void* p, std::size_t size) {
        if (size != sizeof(T)) listbuffer_put_size_error(name(), size, sizeof(T));
        if (word(p, 1) == deadMark(p)) {
            std::int64_t c = 0, off = 0;
            getPos(p, c, off);
            listbuffer_dead_error(name(), c, off);
        }
        setWord(p, 1, deadMark(p));
        setWord(p, 0, head_);
        head_ = p;
        if (scanFree_) {
            const std::int64_t s = slotNumber(p);
            if (s >= 0) (*scanFree_)[static_cast<std::size_t>(s)] = 1;
        }
    }

    // Frees every chunk whose slots are all on the free list (their slots
    // leave the list, the other free slots keep their order) and returns
    // the bytes freed. Live objects never move.
    std::int64_t releaseEmptyChunks() override {
        const std::int64_t per = objectsPerChunk();
        const std::int64_t nc = numberOfChunks();
        if (nc == 0 || !head_ || scanChunks_) return 0;
        std::vector<std::pair<const char*, std::int64_t>> chunks = chunksByAddress();
        std::vector<std::int64_t> nFree(static_cast<std::size_t>(nc), 0);
        // Slots freed one after another mostly lie in one chunk: the chunk
        // of the last slot is tried before the search.
        const char* lastBase = nullptr;
        std::int64_t lastChunk = -1;
        const std::int64_t size = chunkSize();
        auto chunkOf = [&](const void* p) -> std::int64_t {
            const char* q = static_cast<const char*>(p);
            if (lastBase && q >= lastBase && q - lastBase < size) return lastChunk;
            auto it = std::upper_bound(chunks.begin(), chunks.end(), q,
                                       [](const char* a, const std::pair<const char*, std::int64_t>& e) {
                                           return a < e.first;
                                       });
            lastBase = (it - 1)->first;
            lastChunk = (it - 1)->second;
            return lastChunk;
        };
        for (void* p = head_; p; p = word(p, 0)) ++nFree[static_cast<std::size_t>(chunkOf(p))];
        std::vector<unsigned char> drop(static_cast<std::size_t>(nc), 0);
        std::int64_t nDrop = 0;
        for (std::int64_t c = 0; c < nc; ++c)
            if (nFree[static_cast<std::size_t>(c)] == per) drop[static_cast<std::size_t>(c)] = 1, ++nDrop;
        if (nDrop == 0) return 0;
        void* newHead = nullptr;
        void* tail = nullptr;
        for (void* p = head_; p; p = word(p, 0)) {
            if (drop[static_cast<std::size_t>(chunkOf(p))]) continue;
            if (tail) setWord(tail, 0, p);
            else newHead = p;
            tail = p;
        }
        if (tail) setWord(tail, 0, nullptr);
        head_ = newHead;
        dropChunks(drop);
        return nDrop * chunkSize();
    }

    int releaseFlag() const { return release_; }
    std::int64_t objectsPerChunk() const { return chunkSize() / static_cast<std::int64_t>(kStride); }

private:
    static void* word(const void* p, int i) {
        void* v;
        std::memcpy(&v, static_cast<const char*>(p) + i * sizeof(void*), sizeof v);
        return v;
    }
    static void setWord(void* p, int i, void* v) {
        std::memcpy(static_cast<char*>(p) + i * sizeof(void*), &v, sizeof v);
    }
    static void* deadMark(const void* p) {
        return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) ^ static_cast<std::uintptr_t>(0xA5A5A5A5A5A5A5A5ull));
    }

    void refill() {
        const std::int64_t n = objectsPerChunk();
        char* c = newChunk();
        for (std::int64_t i = 0; i < n; ++i) {
            char* p = c + i * static_cast<std::int64_t>(kStride);
            setWord(p, 1, deadMark(p));
            setWord(p, 0, i + 1 < n ? p + kStride : nullptr);
        }
        head_ = c;
    }

    // Slot number (chunk index × objects per chunk + index) of p during the
    // destructor's scan; -1 for a chunk made during the scan.
    std::int64_t slotNumber(const void* p) const {
        const char* q = static_cast<const char*>(p);
        auto it = std::upper_bound(scanChunks_->begin(), scanChunks_->end(), q,
                                   [](const char* a, const std::pair<const char*, std::int64_t>& e) {
                                       return a < e.first;
                                   });
        if (it == scanChunks_->begin()) return -1;
        --it;
        if (q >= it->first + chunkSize()) return -1;
        return it->second * objectsPerChunk() + (q - it->first) / static_cast<std::int64_t>(kStride);
    }

    // Marks the free slots (those on the free list), then destroys the
    // others in chunk and address order. A slot given back during the scan
    // (a destructor deleting another live object) is marked and skipped; a
    // slot taken during it stays marked.
    void destroyLive() {
        const std::int64_t per = objectsPerChunk();
        const std::int64_t nc = numberOfChunks();
        std::vector<std::pair<const char*, std::int64_t>> chunks = chunksByAddress();
        std::vector<unsigned char> freeSlot(static_cast<std::size_t>(nc * per), 0);
        scanChunks_ = &chunks;
        for (void* p = head_; p; p = word(p, 0)) freeSlot[static_cast<std::size_t>(slotNumber(p))] = 1;
        scanFree_ = &freeSlot;
        for (std::int64_t c = 0; c < nc; ++c) {
            char* base = chunk(c);
            unsigned char* slotFree = freeSlot.data() + c * per;
            for (std::int64_t i = 0; i < per; ++i) {
                if (slotFree[i]) continue;
                void* p = base + i * static_cast<std::int64_t>(kStride);
                static_cast<T*>(p)->~T();
                // put() without the chunk search: the slot number is known.
                if (word(p, 1) == deadMark(p)) listbuffer_dead_error(name(), c, i * static_cast<std::int64_t>(kStride));
                setWord(p, 1, deadMark(p));
                setWord(p, 0, head_);
                head_ = p;
                slotFree[i] = 1;
            }
        }
        scanFree_ = nullptr;
        scanChunks_ = nullptr;
    }

    void* head_ = nullptr;
    int release_;
    std::vector<unsigned char>* scanFree_ = nullptr;
    const std::vector<std::pair<const char*, std::int64_t>>* scanChunks_ = nullptr;
};
