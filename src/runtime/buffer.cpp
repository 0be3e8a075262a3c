/*
 * Hands out memory from equally sized chunks that a Buffer owns and frees in its destructor.
 * ArrayBuffer cuts runs of bytes off the newest chunk and gives a run larger than a chunk its own
 * heap block. PtrBlockBuffer cuts chunks into fixed blocks of pointers and recycles them through a
 * free list kept inside the blocks themselves. Both get their chunks from newChunk, and running
 * out of memory ends the process.
 */
#include "runtime/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/zero_area.h"
#include "runtime/alloc.h"
#include "runtime/msg.h"

namespace {
constexpr std::size_t PTRSIZE = sizeof(void*);

[[noreturn]] void chunk_out_of_memory(const char* name) {
    std::string text = "Buffer<";
    text += name;
    text += ">: Out of memory\n";
    talvik_out_of_memory(text.c_str());
}

char* heap_bytes(std::size_t n, const char* name) {
    if (talvik_alloc_should_fail()) chunk_out_of_memory(name);
    // malloc(0) may return null, so at least one byte is requested and null can only mean failure.
    char* p = static_cast<char*>(std::malloc(n ? n : 1));
    if (!p) chunk_out_of_memory(name);
    return p;
}
}  // namespace

ArrayBuffer* NameCharBuf = nullptr;
PtrBlockBuffer* pBb = nullptr;
ArrayBuffer* ValueIntBuffer = nullptr;
ArrayBuffer* ValueDoubleBuffer = nullptr;
ArrayBuffer* ValueCharBuffer = nullptr;
ArrayBuffer* PGExprNameCharBuffer = nullptr;

// ---- Buffer ----

namespace {
std::uint64_t g_buffer_serial = 0;
}  // namespace

Buffer::Buffer(const char* name, std::int64_t chunkSize)
    : chunkSize_(chunkSize), name_(name), serial_(++g_buffer_serial) {}

Buffer::~Buffer() {
    // chunks_ releases only its table of pointers; the chunks themselves have to be freed here.
    for (std::int64_t i = 0; i < numChunks_; ++i) std::free(chunks_.data[i]);
}

void Buffer::print() {
    MsgStream << "name:" << name_.c_str() << "\n";
    MsgStream << "<NumberOfChunks: " << static_cast<long>(numChunks_) << " "
              << "ChunkSize: " << static_cast<long>(chunkSize_) << ">\n";
}

// The new chunk goes last in the table, which ArrayBuffer::alloc relies on to find the chunk it is
// filling.
char* Buffer::newChunk() {
    chunks_.grow(numChunks_ + 1);
    if (chunkSize_ < 0) chunk_out_of_memory(name_.c_str());
    char* c = heap_bytes(static_cast<std::size_t>(chunkSize_), name_.c_str());
    // The pool fills the chunk from its start: its pages come in at once.
    platform::populate_pages(c, static_cast<std::size_t>(chunkSize_));
    chunks_.data[numChunks_++] = c;
    return c;
}

void Buffer::getPos(const void* p, std::int64_t& chunk, std::int64_t& offset) const {
    const char* q = static_cast<const char*>(p);
    for (std::int64_t i = 0; i < numChunks_; ++i) {
        const char* c = chunks_.data[i];
        if (q >= c && q < c + chunkSize_) {
            chunk = i;
            offset = q - c;
            return;
        }
    }
    MsgStream << "getPos: *p belongs to NO chunk.\n";
    fatal_exit();
}

// Needs one flag per chunk. The kept chunks close up in their old order: flags 0, 1, 0 leave the
// first and third as chunks 0 and 1, so earlier chunk indices no longer hold.
void Buffer::dropChunks(const std::vector<unsigned char>& drop) {
    std::int64_t kept = 0;
    for (std::int64_t i = 0; i < numChunks_; ++i) {
        if (drop[static_cast<std::size_t>(i)]) {
            std::free(chunks_.data[i]);
            continue;
        }
        chunks_.data[kept++] = chunks_.data[i];
    }
    numChunks_ = kept;
}

std::vector<std::pair<const char*, std::int64_t>> Buffer::chunksByAddress() const {
    std::vector<std::pair<const char*, std::int64_t>> v;
    v.reserve(static_cast<std::size_t>(numChunks_));
    for (std::int64_t i = 0; i < numChunks_; ++i) v.emplace_back(chunks_.data[i], i);
    std::sort(v.begin(), v.end());
    return v;
}

// ---- ArrayBuffer ----

ArrayBuffer::ArrayBuffer(const char* name, std::int64_t chunkSize) : Buffer(name, chunkSize) {
    // alloc reads the last chunk without checking that one exists, so the first is taken here.
    newChunk();
    used_ = 0;
}

ArrayBuffer::~ArrayBuffer() {
    for (std::int64_t i = 0; i < bigCount_; ++i) std::free(bigRuns_.data[i]);
}

char* ArrayBuffer::alloc(std::size_t n) {
    const std::uint64_t size = static_cast<std::uint64_t>(chunkSize());
    if (n > size) {
        // A run that no chunk can hold gets a block of its own.
        bigRuns_.grow(bigCount_ + 1);
        char* p = heap_bytes(n, name());
        bigRuns_.data[bigCount_++] = p;
        return p;
    }
    // An exact fit stays in the chunk: with size 100 and used_ 90, a run of 10 fits, while 11
    // starts a new chunk and leaves the 10 bytes unused.
    if (static_cast<std::uint64_t>(used_) + n > size) {
        newChunk();
        used_ = 0;
    }
    char* p = chunk(numberOfChunks() - 1) + used_;
    used_ += static_cast<std::int64_t>(n);
    return p;
}

// ---- PtrBlockBuffer ----

PtrBlockBuffer::PtrBlockBuffer(const char* name, int blocksPerChunk, int blockSize)
    : Buffer(name, static_cast<std::int64_t>(blocksPerChunk) * blockSize * static_cast<std::int64_t>(PTRSIZE)),
      BlockSize(blockSize) {
    // A free block needs two slots, one for the link and one for the mark.
    if (BlockSize < 2) {
        MsgStream << "PtrBlockBuffer BlockSize must be greater than 1";
        fatal_exit();
    }
    if (blocksPerChunk < 1) {
        MsgStream << "PtrBlockBuffer<" << name << "> blocks per chunk must be positive\n";
        fatal_exit();
    }
    refill();
}

// Threads the new chunk into a list in address order and overwrites head_, so it may run only when
// the list is empty. In a free block, slot 0 links to the next and slot 1 holds the block's own
// address as the mark of being free.
void PtrBlockBuffer::refill() {
    const std::int64_t n = chunkSize() / (static_cast<std::int64_t>(BlockSize) * static_cast<std::int64_t>(PTRSIZE));
    void** first = reinterpret_cast<void**>(newChunk());
    for (std::int64_t i = 0; i < n; ++i) {
        void** b = first + i * BlockSize;
        b[0] = i + 1 < n ? static_cast<void*>(b + BlockSize) : nullptr;
        b[1] = b;
    }
    head_ = first;
}

void** PtrBlockBuffer::get(std::size_t size) {
    const std::size_t limit = static_cast<std::size_t>(BlockSize) * PTRSIZE;
    if (size > limit) {
        MsgStream << "PtrBlockBuffer::get()" << "Impossible. size(" << static_cast<unsigned long>(size)
                  << ") < BlockSize*PTRSIZE(" << static_cast<unsigned long>(limit) << ")\n";
        fatal_exit();
    }
    if (!head_) refill();
    void** b = head_;
    head_ = static_cast<void**>(b[0]);
    // Clears the free mark, or put would reject the block as dead. Slot 0 still holds the old
    // link.
    b[1] = nullptr;
    return b;
}

void PtrBlockBuffer::put(void** block, std::size_t size) {
    if (size != PTRSIZE) {
        MsgStream << "PtrBlockBuffer<" << name() << ">::put()" << "Impossible. size("
                  << static_cast<unsigned long>(size) << ") != PTRSIZE(" << static_cast<unsigned long>(PTRSIZE)
                  << ")\n";
        fatal_exit();
    }
    // A block still carrying its own address in slot 1 is already on the list; linking it twice
    // would hand it out twice.
    if (block[1] == static_cast<void*>(block)) {
        std::int64_t c = 0, off = 0;
        getPos(block, c, off);
        MsgStream << "PtrBlockBuffer<" << name() << ">::put() This Object" << "(" << static_cast<long>(c) << ","
                  << static_cast<long>(off) << ")" << " is already dead.\n";
        fatal_exit();
    }
    // The block becomes the new head, so the next get returns it first.
    block[1] = block;
    block[0] = head_;
    head_ = block;
}
