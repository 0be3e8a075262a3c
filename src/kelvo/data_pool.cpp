#include "kelvo/data_pool.h"

#include <cstdlib>
#include <unordered_map>

#include "runtime/global_objects.h"
#include "runtime/msg.h"

// ---- tracked allocator ---------------------------------------------------

namespace {

// Live tracked blocks with the number of work-store items over each. The
// table is never destroyed, so a release during process exit stays safe.
std::unordered_map<void*, int>& tracked_blocks() {
    // The exit handler empties the table without freeing the blocks; a release that comes later
    // finds no entry and returns.
    static std::unordered_map<void*, int>* blocks = [] {
        auto* b = new std::unordered_map<void*, int>();
        std::atexit([] { tracked_blocks().clear(); });
        return b;
    }();
    return *blocks;
}

// Pointers that did not come from dp_tracked_malloc have no entry and are not counted, so an item
// over caller-owned memory never frees it.
void tracked_retain(void* p) {
    if (p == nullptr) return;
    auto& blocks = tracked_blocks();
    auto it = blocks.find(p);
    if (it != blocks.end()) ++it->second;
}

// An item over `p` goes; the block is freed with the last such item.
void tracked_release(void* p) {
    if (p == nullptr) return;
    auto& blocks = tracked_blocks();
    auto it = blocks.find(p);
    if (it == blocks.end()) return;
    // With two items over one block the first release takes the count from 2 to 1 and stops here;
    // the second reaches 0 and frees.
    if (--it->second > 0) return;
    blocks.erase(it);
    std::free(p);
}

}  // namespace

// A negative size, or one too large for size_t, skips the allocation and ends in the same fatal
// error as a failed malloc. Size 0 asks for one byte, so null can only mean failure.
void* dp_tracked_malloc(int64_t size, const char* file, int line) {
    void* p = nullptr;
    if (size >= 0 && static_cast<uint64_t>(size) <= SIZE_MAX)
        p = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (p == nullptr) {
        std::fprintf(stderr, "DP error: malloc failed at %s(%d): size=%lld\n", file, line,
                     static_cast<long long>(size));
        fatal_exit();
    }
    // The count starts at 0: until an item retains the block, it is the caller's to release with
    // dp_tracked_free.
    tracked_blocks().emplace(p, 0);
    return p;
}

void dp_tracked_free(void* p) {
    if (p == nullptr) return;
    auto& blocks = tracked_blocks();
    auto it = blocks.find(p);
    if (it == blocks.end() || it->second > 0) return;  // untracked, or still held by an item
    blocks.erase(it);
    std::free(p);
}

int dp_tracked_is_live(const void* p) {
    return tracked_blocks().count(const_cast<void*>(p)) ? 1 : 0;
}

void data_pool_startup_globals() {
    DataItemDummy::instance();
    tracked_blocks();
}

TALVIK_BIND_PROGRAM_GLOBAL(ProgramGlobal::DataPoolGlobals, data_pool_startup_globals, nullptr)

// ---- items -----------------------------------------------------------------

int DataItem::fallbackInt = 0;
double DataItem::fallbackDouble = 0.0;

DataItem::DataItem(const char* name, const char* file, int line, int type)
    : name_(name ? name : ""), file_(file ? file : ""), line_(line), type_(type) {}

DataItem::~DataItem() = default;

// Reached when the item's class has no int value of its own, such as an int array. All open output
// streams are flushed first, and the result is one fallback int shared by all such calls.
int* DataItem::intValue() {
    std::fflush(nullptr);
    return &fallbackInt;
}
int* DataItem::intPointer() { return &fallbackInt; }
int* DataItem::intArray() { return nullptr; }
double* DataItem::doubleValue() { return &fallbackDouble; }
double* DataItem::doublePointer() { return &fallbackDouble; }
double* DataItem::doubleArray() { return nullptr; }
void DataItem::show() { print(stdout); }
// -1 marks an item without a length. DataPool::get tests for exactly 0, so scalar items are never
// swapped for an invalid instance.
int DataItem::length() { return -1; }
DataItem* DataItem::invalidInstance() { return nullptr; }

// Refers to the caller's int rather than copying it, so later changes on either side are seen by
// both.
DataItemInt::DataItemInt(const char* name, int* data, const char* file, int line)
    : DataItem(name, file, line, 1), data_(data) {
    tracked_retain(data_);
}

// The by-value form allocates its own int with count 0 and then retains it, which makes the count
// 1; the destructor's release therefore frees it.
DataItemInt::DataItemInt(const char* name, int value, const char* file, int line)
    : DataItem(name, file, line, 1),
      data_(static_cast<int*>(dp_tracked_malloc(sizeof(int), file, line))) {
    *data_ = value;
    tracked_retain(data_);
}

DataItemInt::~DataItemInt() { tracked_release(data_); }
int* DataItemInt::intValue() { return data_; }
int* DataItemInt::intPointer() { return data_; }
int* DataItemInt::intArray() { return data_; }
void DataItemInt::print(FILE* f) { std::fprintf(f, "%s: %d\n", name().c_str(), *data_); }

namespace {
// Backing memory of the invalid array instances, which gives a lookup of an empty array a non-null
// pointer.
int g_int_zero_area[16];
double g_double_zero_area[16];
}  // namespace

DataItemIntAry::DataItemIntAry(const char* name, int* data, int length, const char* file,
                               int line)
    : DataItem(name, file, line, 2), data_(data), length_(length) {
    tracked_retain(data_);
}

DataItemIntAry::~DataItemIntAry() { tracked_release(data_); }
int* DataItemIntAry::intArray() { return data_; }
void DataItemIntAry::print(FILE* f) {
    std::fprintf(f, "%s:\n", name().c_str());
    for (int i = 0; i < length_; ++i) std::fprintf(f, "%d,%d\n", i, data_[i]);
}
int DataItemIntAry::length() { return length_; }
// Built on the first request and kept for the rest of the process. Its own length is 0, and all
// empty int arrays share it.
DataItem* DataItemIntAry::invalidInstance() {
    static DataItemIntAry* invalid =
        new DataItemIntAry("DataItemIntAry_invalid_ins", g_int_zero_area, 0, "DataItemIntAry", 57);
    return invalid;
}

DataItemDouble::DataItemDouble(const char* name, double* data, const char* file, int line)
    : DataItem(name, file, line, 3), data_(data) {
    tracked_retain(data_);
}

DataItemDouble::~DataItemDouble() { tracked_release(data_); }
double* DataItemDouble::doubleValue() { return data_; }
double* DataItemDouble::doublePointer() { return data_; }
double* DataItemDouble::doubleArray() { return data_; }
void DataItemDouble::print(FILE* f) { std::fprintf(f, "%s: %f\n", name().c_str(), *data_); }

DataItemDoubleAry::DataItemDoubleAry(const char* name, double* data, int length,
                                     const char* file, int line)
    : DataItem(name, file, line, 4), data_(data), length_(length) {
    tracked_retain(data_);
}

DataItemDoubleAry::~DataItemDoubleAry() { tracked_release(data_); }
double* DataItemDoubleAry::doubleArray() { return data_; }
void DataItemDoubleAry::print(FILE* f) {
    std::fprintf(f, "%s:\n", name().c_str());
    for (int i = 0; i < length_; ++i) std::fprintf(f, "%d,%f\n", i, data_[i]);
}
int DataItemDoubleAry::length() { return length_; }
DataItem* DataItemDoubleAry::invalidInstance() {
    static DataItemDoubleAry* invalid = new DataItemDoubleAry(
        "DataItemDoubleAry_invalid_ins", g_double_zero_area, 0, "DataItemDoubleAry", 57);
    return invalid;
}

// One pair of values serves all missing names, so something written through one failed lookup is
// read back by the next.
int DataItemDummy::dummyInt = 0;
double DataItemDummy::dummyDouble = 0.0;

DataItemDummy::DataItemDummy() : DataItem("dummy_data", "DataPool", 42, 0) {}
int* DataItemDummy::intValue() { return &dummyInt; }
int* DataItemDummy::intPointer() { return &dummyInt; }
double* DataItemDummy::doubleValue() { return &dummyDouble; }
double* DataItemDummy::doublePointer() { return &dummyDouble; }
void DataItemDummy::print(FILE*) {}

DataItemDummy* DataItemDummy::instance() {
    // Lives for the whole process, so a lookup during exit still answers it.
    static DataItemDummy* dummy = new DataItemDummy();
    return dummy;
}

// ---- the pool ----------------------------------------------------------------

DataPool* DataPool::instance() {
    // Only the pointer is static, so the pool is not destroyed at process exit and its items stay
    // reachable there.
    static DataPool* pool = new DataPool();
    return pool;
}

DataPool::~DataPool() {
    for (auto& entry : items_) delete entry.second;
    items_.clear();
}

// A missing name gives the dummy item and an array of length 0 its type's invalid instance; other
// items are returned as stored. The pool keeps ownership, and the pointer is good until the name
// is replaced or removed.
DataItem* DataPool::get(const char* name, const char*, int) {
    auto it = items_.find(std::string_view(name));
    if (it == items_.end()) return DataItemDummy::instance();
    DataItem* item = it->second;
    return item->length() == 0 ? item->invalidInstance() : item;
}

bool DataPool::exists(const char* name) { return items_.find(std::string_view(name)) != items_.end(); }

// Returns 0 after removing the item and 1 when the name is not there. Deleting the item also frees
// its tracked block if no other item holds it.
int DataPool::remove(const char* name, const char*, int) {
    auto it = items_.find(std::string_view(name));
    if (it == items_.end()) return 1;
    DataItem* item = it->second;
    items_.erase(it);
    delete item;
    return 0;
}

// The new item is in place before the old one goes, so a tracked block that
// both refer to stays alive.
int DataPool::put(DataItem* item) {
    // Takes ownership of item; returns 0 for a new name and 1 for a replacement. Re-adding the
    // same tracked block under its name takes the count from 1 to 2 in the constructor and back to
    // 1 at the delete; deleting first would have reached 0 and freed it.
    auto it = items_.find(std::string_view(item->name()));
    if (it == items_.end()) {
        items_.emplace(item->name(), item);
        return 0;
    }
    DataItem* old = it->second;
    it->second = item;
    delete old;
    return 1;
}

// Stores a copy of value in a block the item owns, whereas addIntRef keeps the caller's pointer.
int DataPool::addInt(const char* name, int value, const char* file, int line) {
    return put(new DataItemInt(name, value, file, line));
}
int DataPool::addIntRef(const char* name, int* p, const char* file, int line) {
    return put(new DataItemInt(name, p, file, line));
}
int DataPool::addIntArray(const char* name, int* p, int length, const char* file, int line) {
    return put(new DataItemIntAry(name, p, length, file, line));
}
// There is no by-value form for doubles: the item refers to *p, which has to outlive it unless p
// is a tracked block.
int DataPool::addDouble(const char* name, double* p, const char* file, int line) {
    return put(new DataItemDouble(name, p, file, line));
}
// The length is stored as given and p is not copied. With length 0 the name exists, but get
// answers with the invalid instance instead of this item.
int DataPool::addDoubleArray(const char* name, double* p, int length, const char* file,
                             int line) {
    return put(new DataItemDoubleAry(name, p, length, file, line));
}
