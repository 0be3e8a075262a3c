// Interim storage: a plain chunked arena per text buffer and heap pointer
// blocks, until the runtime's shared buffers take over.
#include "runtime/text_store.h"

#include <memory>
#include <vector>

namespace {

class CharArena {
public:
    explicit CharArena(std::size_t chunk) : chunk_(chunk) {}
    char* alloc(std::size_t n) {
        if (n > chunk_) {  // a long run gets a chunk of its own
            big_.emplace_back(new char[n]);
            return big_.back().get();
        }
        if (chunks_.empty() || used_ + n > chunk_) {
            chunks_.emplace_back(new char[chunk_]);
            used_ = 0;
        }
        char* p = chunks_.back().get() + used_;
        used_ += n;
        return p;
    }

private:
    std::size_t chunk_;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> big_;
};

CharArena& name_arena() { static CharArena a(2000); return a; }
CharArena& value_arena() { static CharArena a(2000); return a; }

}  // namespace

char* alloc_name_chars(std::size_t n) { return name_arena().alloc(n); }
char* alloc_value_chars(std::size_t n) { return value_arena().alloc(n); }

void** ptr_block_get() { return new void*[kPtrBlockPointers](); }
void ptr_block_put(void** block) { delete[] block; }
