// Names go to "NameCharBuf", value texts to "ValueCharBuffer" and component
// arrays to "pBb". Before the runtime state exists (or after its teardown)
// a private arena and plain heap blocks stand in, so a name or value made
// then stays valid and a block given back finds its way home.
#include "runtime/text_store.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "runtime/buffer.h"

namespace {

class CharArena {
public:
    char* alloc(std::size_t n) {
        blocks_.emplace_back(new char[n > 0 ? n : 1]);
        return blocks_.back().get();
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
};

CharArena& fallback_arena() {
    static CharArena a;
    return a;
}

std::unordered_set<void**>& heap_blocks() {
    static std::unordered_set<void**> s;
    return s;
}

}  // namespace

char* alloc_name_chars(std::size_t n) {
    return NameCharBuf ? NameCharBuf->alloc(n) : fallback_arena().alloc(n);
}

char* alloc_value_chars(std::size_t n) {
    return ValueCharBuffer ? ValueCharBuffer->alloc(n) : fallback_arena().alloc(n);
}

void** ptr_block_get() {
    if (pBb) return pBb->get(0);
    void** b = new void*[kPtrBlockPointers]();
    heap_blocks().insert(b);
    return b;
}

void ptr_block_put(void** block) {
    if (!block) return;
    auto& hb = heap_blocks();
    auto it = hb.find(block);
    if (it != hb.end()) {
        hb.erase(it);
        delete[] block;
        return;
    }
    if (pBb) pBb->put(block, sizeof(void*));
}
