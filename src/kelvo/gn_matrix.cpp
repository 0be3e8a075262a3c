/*
 * Keeps numbered matrices in a table of slots, dense ones as a row-major block and sparse ones as
 * a linked list per row, and reads them back through one shared row walk. An add passes slot_of
 * and the subscript checks, then goes into the dense block, the row's sorted list or, once the row
 * has outgrown its threshold, the row's hash index. gn_Matrix_init has to run before a create can
 * succeed, and a walk starts with gn_Matrix_firstInRow. Bad matrix numbers and subscripts end the
 * run through misuse, while an add that gets no memory for its element answers -1.
 */
#include "kelvo/gn_matrix.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "runtime/msg.h"

int dspsi_output_level = 0;
long long gn_Matrix_hashLookups = 0;
long long gn_Matrix_hashCollisions = 0;

namespace {

constexpr int kMinHashCapacity = 11;  // the probe step runs to 7: keep it below the capacity

// num is the element's creation number within its matrix. It stays the same when later elements
// are linked in before this one, so it says nothing about the place in the row.
struct Element {
    int col;
    int num;
    double val;
    Element* next;
};

// Open-addressing index of one long row (double hashing on the column).
struct RowIndex {
    int count;
    int capacity;  // a prime
    double load;
    int threshold;  // capacity * load, truncated
    Element** buckets;
};

// Elements of one sparse matrix come from chunks of doubling size; a clear
// that drops every element keeps the chunks for reuse.
struct Arena {
    std::vector<Element*> chunks;
    std::vector<int> sizes;
    size_t cur = 0;
    int used = 0;

    // Answers the next free element with its fields unset, or null when memory is out. Chunk sizes
    // run 64, 128, 256 and on up to 65536, so the 193rd element opens the chunk of 256. Elements
    // do not move once handed out, which lets lists, buckets and the walk hold plain pointers.
    Element* take() {
        for (;;) {
            if (cur < chunks.size()) {
                if (used < sizes[cur]) return &chunks[cur][used++];
                ++cur;
                used = 0;
                continue;
            }
            int size = sizes.empty() ? 64 : (sizes.back() < 65536 ? sizes.back() * 2 : 65536);
            auto* c = static_cast<Element*>(std::malloc(static_cast<size_t>(size) * sizeof(Element)));
            if (c == nullptr) return nullptr;
            try {
                chunks.push_back(c);
                sizes.push_back(size);
            } catch (const std::bad_alloc&) {
                // When the second push_back threw, chunks is one entry longer than sizes; without
                // the pop, release would free c a second time.
                if (chunks.size() > sizes.size()) chunks.pop_back();
                std::free(c);
                return nullptr;
            }
        }
    }
    void reset() {
        cur = 0;
        used = 0;
    }
    void release() {
        for (Element* c : chunks) std::free(c);
        chunks.clear();
        sizes.clear();
        reset();
    }
};

// A non-null dense marks dense storage, and a non-null tallies marks sparse rows that may get a
// hash index. The functions branch on these two pointers.
struct Slot {
    char* name = nullptr;
    int rows = 0;
    int cols = 0;
    // For sparse storage this is also the number the next new element gets. Clear_Matrix leaves it
    // alone, so numbers go on rising after a clear.
    int count = 0;              // dense: rows * cols; sparse: elements ever created
    Element** heads = nullptr;  // sparse only
    Element** tails = nullptr;  // sparse only: last element of each row list
    double* dense = nullptr;    // dense only: rows * cols + 1 values
    int type = 0;
    int* tallies = nullptr;
    RowIndex** index = nullptr;
    int hashThreshold = -1;
    int hashInitial = 0;
    double hashLoad = 0.0;
    int setting = 0;
    Arena arena;
};

// The position in the table is the matrix number. Slots are allocated singly, so a Slot reference
// stays good while the table grows, and they leave only together, in gn_Matrix_freeAll.
std::vector<Slot*>* g_table = nullptr;

// The one row walk.
bool g_walkDense = false;
int g_walkMatrix = -1;
int g_walkRow = 0;
int g_denseCol = 0;
Element* g_cur = nullptr;

// Standard output is flushed first so that earlier output shows ahead of the error text. Callers
// rely on this not returning: slot_of indexes the table right after its test.
[[noreturn]] void misuse(const char* fmt, ...) {
    std::fflush(stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    fatal_exit();
}

int table_count() { return g_table ? static_cast<int>(g_table->size()) : 0; }

Slot& slot_of(const char* op, int m) {
    if (m < 0 || m >= table_count()) misuse("%s: Invalid MatrixNo(%d) \n", op, m);
    return *(*g_table)[static_cast<size_t>(m)];
}

void check_row(const char* op, const Slot& s, int i) {
    if (i < 1 || i > s.rows) misuse("%s: Subscript error (i = %d)\n", op, i);
}

void check_col(const char* op, const Slot& s, int j) {
    if (j < 1 || j > s.cols) misuse("%s: Subscript error (j = %d)\n", op, j);
}

// Null pointers put the matrix back to plain sorted rows. Lists of indexed rows may be out of
// column order, so a caller that drops built indexes has to empty those lists too, as Clear_Matrix
// does.
void free_indexes(Slot& s) {
    if (s.index) {
        for (int r = 0; r < s.rows; ++r) {
            if (s.index[r]) {
                std::free(s.index[r]->buckets);
                delete s.index[r];
            }
        }
    }
    std::free(s.index);
    std::free(s.tallies);
    s.index = nullptr;
    s.tallies = nullptr;
}

void free_slot(Slot* s) {
    free_indexes(*s);
    s->arena.release();
    std::free(s->heads);
    std::free(s->tails);
    std::free(s->dense);
    std::free(s->name);
    delete s;
}

void reset_walk() {
    g_walkMatrix = -1;
    g_walkRow = 0;
    g_denseCol = 0;
    g_cur = nullptr;
}

// Finds column j in the index; on a miss `pos` is the empty bucket to fill.
Element* probe(const RowIndex& ix, int j, int* pos) {
    ++gn_Matrix_hashLookups;
    const int cap = ix.capacity;
    int s = j % cap;
    // The step is 1 to 7 and the capacity a prime of at least 13, so the walk meets each bucket
    // before repeating, and it ends because one bucket is kept empty. Column 40 at capacity 13 has
    // step 6 and tries buckets 1, 7, 0, 6.
    const int step = j % 7 + 1;
    for (;;) {
        Element* e = ix.buckets[s];
        if (e == nullptr || e->col == j) {
            *pos = s;
            return e;
        }
        ++gn_Matrix_hashCollisions;
        s += step;
        if (s >= cap) s -= cap;
    }
}

// Capacity for `count` entries: next_prime(start), then tripled until the
// threshold holds them. 0 when it does not fit an int.
int sized_capacity(int64_t start, double load, int64_t count) {
    if (start > std::numeric_limits<int>::max() / 2) return 0;
    int64_t cap = next_prime(static_cast<int>(start < kMinHashCapacity ? kMinHashCapacity : start));
    // Starting from 11 with load 0.5 and 21 entries, this tries 13 (threshold 6), 41 (threshold
    // 20) and settles on 127 (threshold 63). As the load is below 1, the threshold leaves at least
    // one bucket empty.
    while (static_cast<int64_t>(static_cast<double>(cap) * load) < count) {
        if (3 * cap > std::numeric_limits<int>::max() / 2) return 0;
        cap = next_prime(static_cast<int>(3 * cap));
    }
    return static_cast<int>(cap);
}

// Builds the index of row i over its current list. False when out of memory.
bool build_index(Slot& s, int i) {
    const int r = i - 1;
    int n = 0;
    for (Element* e = s.heads[r]; e; e = e->next) ++n;
    const int cap = sized_capacity(s.hashInitial, s.hashLoad, n);
    if (cap == 0) return false;
    auto* buckets = static_cast<Element**>(std::calloc(static_cast<size_t>(cap), sizeof(Element*)));
    if (buckets == nullptr) return false;
    auto* ix = new (std::nothrow) RowIndex{0, cap, s.hashLoad,
                                           static_cast<int>(cap * s.hashLoad), buckets};
    if (ix == nullptr) {
        std::free(buckets);
        return false;
    }
    for (Element* e = s.heads[r]; e; e = e->next) {
        int pos;
        probe(*ix, e->col, &pos);
        ix->buckets[pos] = e;
        ++ix->count;
    }
    // Set only when the index is complete. After a failure above, the row keeps its sorted list,
    // and the next new element in it tries again.
    s.index[r] = ix;
    if (dspsi_output_level >= 2) {
        std::printf("C#%d(%d)", i, cap);
        std::fflush(stdout);
    }
    return true;
}

// Moves the index to a larger capacity; the old one stays on failure.
void grow_index(RowIndex& ix, int i) {
    const int cap = sized_capacity(3LL * ix.capacity, ix.load, ix.count);
    if (cap == 0) return;
    auto* buckets = static_cast<Element**>(std::calloc(static_cast<size_t>(cap), sizeof(Element*)));
    if (buckets == nullptr) return;
    Element** old = ix.buckets;
    const int oldCap = ix.capacity;
    ix.buckets = buckets;
    ix.capacity = cap;
    ix.threshold = static_cast<int>(cap * ix.load);
    int entered = 0;
    for (int b = 0; b < oldCap; ++b) {
        if (old[b] == nullptr) continue;
        int pos;
        probe(ix, old[b]->col, &pos);
        ix.buckets[pos] = old[b];
        ++entered;
    }
    std::free(old);
    // Each counted element must turn up again in the new buckets; a difference means the index is
    // corrupt, so the run ends.
    if (entered != ix.count) {
        std::printf("Impossible. oldN = %d, N = %d\n", ix.count, entered);
        fatal_exit();
    }
    if (dspsi_output_level >= 2) {
        std::printf("R#%d(%d)", i, cap);
        std::fflush(stdout);
    }
}

Element* new_element(Slot& s, int j, double value) {
    Element* e = s.arena.take();
    if (e == nullptr) return nullptr;
    e->col = j;
    e->num = s.count++;
    e->val = value;
    e->next = nullptr;
    return e;
}

void append(Slot& s, int r, Element* e) {
    if (s.tails[r]) s.tails[r]->next = e;
    else s.heads[r] = e;
    s.tails[r] = e;
}

// Adds into a row kept in column order. *created tells whether it is new.
int add_sorted(Slot& s, int i, int j, double value, bool* created) {
    // The list is in strictly rising column order here, because gn_Matrix_addElement stops calling
    // this function once the row has an index.
    const int r = i - 1;
    *created = false;
    Element* tail = s.tails[r];
    if (tail == nullptr || j > tail->col) {  // the common case: columns arrive in order
        Element* e = new_element(s, j, value);
        if (e == nullptr) return -1;
        append(s, r, e);
        *created = true;
        return e->num;
    }
    if (j == tail->col) {
        tail->val += value;
        return tail->num;
    }
    Element* prev = nullptr;
    Element* p = s.heads[r];
    while (p->col < j) {  // stops at the tail at the latest
        prev = p;
        p = p->next;
    }
    if (p->col == j) {
        p->val += value;
        return p->num;
    }
    Element* e = new_element(s, j, value);
    if (e == nullptr) return -1;
    // With columns 2, 5 and 9 stored, adding 7 stops at p = 9 with prev = 5 and links in between.
    // The tail needs no update, since the new element goes before p.
    e->next = p;
    if (prev) prev->next = e;
    else s.heads[r] = e;
    *created = true;
    return e->num;
}

Element* find_in_row(const Slot& s, int i, int j) {
    const int r = i - 1;
    // An indexed row has to go through probe: the early exits below hold only for a list in column
    // order.
    if (s.index && s.index[r]) {
        int pos;
        return probe(*s.index[r], j, &pos);
    }
    const Element* tail = s.tails[r];
    if (tail == nullptr || j > tail->col) return nullptr;
    for (Element* p = s.heads[r]; p; p = p->next) {
        if (p->col == j) return p;
        if (p->col > j) break;
    }
    return nullptr;
}

}  // namespace

// Tests odd candidates by trial division, in 64 bits so that d * d cannot overflow near the int
// limit. An even n is raised by one first and the search starts two above that, so next_prime(10)
// is 13, not 11.
int next_prime(int n) {
    int64_t odd = n < 1 ? 1 : n;
    if (odd % 2 == 0) ++odd;
    for (int64_t c = odd + 2;; c += 2) {
        bool prime = true;
        for (int64_t d = 3; d * d <= c; d += 2) {
            if (c % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) return c > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                               : static_cast<int>(c);
    }
}

int gn_Matrix_init() {
    if (g_table) gn_Matrix_freeAll();  // a table still in use is released, not lost
    g_table = new (std::nothrow) std::vector<Slot*>();
    if (g_table == nullptr) return 1;
    try {
        g_table->reserve(5);
    } catch (const std::bad_alloc&) {
        delete g_table;
        g_table = nullptr;
        return 1;
    }
    return 0;
}

// Answers -1 and leaves the table as it was when there is no table, the name is null or taken, a
// size is negative, a dense matrix has too many cells or memory is out. An unknown type is only
// reported, whereas an unknown storage ends the run.
int gn_Matrix_create(const char* name, int storage, int type, int rows, int columns) {
    if (storage != 0 && storage != 1) misuse("gn_Matrix:invalid storage type.\n");
    if (type != 0 && type != 1) std::fputs("gn_Matrix:invalid matrix type.\n", stderr);
    if (g_table == nullptr || name == nullptr || rows < 0 || columns < 0) return -1;
    for (const Slot* s : *g_table)
        if (std::strcmp(s->name, name) == 0) return -1;

    const int64_t cells = static_cast<int64_t>(rows) * columns;
    if (storage == 1 && cells > std::numeric_limits<int>::max()) return -1;

    auto* s = new (std::nothrow) Slot();
    if (s == nullptr) return -1;
    s->name = strdup(name);
    s->rows = rows;
    s->cols = columns;
    s->type = type;
    bool ok = s->name != nullptr;
    if (ok && storage == 1) {
        s->count = static_cast<int>(cells);
        // The extra value keeps the request above zero bytes for an empty matrix, so a null answer
        // can only mean failure and dense still marks the storage kind.
        s->dense = static_cast<double*>(std::calloc(static_cast<size_t>(cells) + 1, sizeof(double)));
        ok = s->dense != nullptr;
    } else if (ok) {
        const size_t n = rows > 0 ? static_cast<size_t>(rows) : 1;
        s->heads = static_cast<Element**>(std::calloc(n, sizeof(Element*)));
        s->tails = static_cast<Element**>(std::calloc(n, sizeof(Element*)));
        ok = s->heads != nullptr && s->tails != nullptr;
    }
    if (ok) {
        try {
            if (g_table->size() == g_table->capacity()) g_table->reserve(g_table->capacity() * 2);
            g_table->push_back(s);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        free_slot(s);
        return -1;
    }
    return static_cast<int>(g_table->size()) - 1;
}

void gn_Matrix_prepareRowIndex(int m, int threshold, int initialSize, double loadFactor,
                               int setting) {
    Slot& s = slot_of("gn_Matrix_prepareRowIndex", m);
    if (s.dense || s.tallies) return;
    // Written as a negation so that NaN is refused as well. A load of 1 or more could fill the
    // index and leave probe no empty bucket to stop at.
    if (!(loadFactor > 0.0 && loadFactor < 1.0))
        misuse("gn_Matrix_prepareRowIndex: invalid load factor (%f)\n", loadFactor);
    const size_t n = s.rows > 0 ? static_cast<size_t>(s.rows) : 1;
    s.tallies = static_cast<int*>(std::calloc(n, sizeof(int)));
    s.index = static_cast<RowIndex**>(std::calloc(n, sizeof(RowIndex*)));
    if (s.tallies == nullptr || s.index == nullptr) {
        free_indexes(s);  // stays a matrix of plain sorted rows
        return;
    }
    s.hashThreshold = threshold;
    s.hashInitial = initialSize;
    s.hashLoad = loadFactor;
    s.setting = setting;
}

int gn_Matrix_addElement(int m, int i, int j, double value) {
    Slot& s = slot_of("gn_Matrix_addElement", m);
    check_row("gn_Matrix_addElement", s, i);
    check_col("gn_Matrix_addElement", s, j);
    if (s.dense) {
        // In a matrix of 4 columns, row 2 and column 3 give cell 4 + 2 = 6. gn_Matrix_create
        // limits the cell count, so this fits an int.
        const int idx = (i - 1) * s.cols + (j - 1);
        s.dense[idx] += value;
        return idx;
    }
    const int r = i - 1;
    if (s.tallies == nullptr) {
        bool created;
        return add_sorted(s, i, j, value, &created);
    }
    if (RowIndex* ix = s.index[r]) {
        int pos;
        if (Element* e = probe(*ix, j, &pos)) {
            e->val += value;
            return e->num;
        }
        // Keeps the last bucket empty: at capacity 13 a 13th element is refused. Columns already
        // stored can still be added to, as they are found above.
        if (ix->count + 1 >= ix->capacity) return -1;  // an earlier growth ran out of memory
        Element* e = new_element(s, j, value);
        if (e == nullptr) return -1;
        append(s, r, e);  // after the index exists new elements go to the end
        ix->buckets[pos] = e;
        ++ix->count;
        ++s.tallies[r];
        // Comes after the bucket is filled, because growing makes pos stale. At capacity 13 and
        // load 0.5 the seventh entry passes the threshold of 6 and the index grows to 41.
        if (ix->count > ix->threshold) grow_index(*ix, i);
        return e->num;
    }
    bool created;
    const int num = add_sorted(s, i, j, value, &created);
    // With a threshold of 3, the fourth new element builds the index. The answer of build_index
    // can be ignored, since a row without an index still works as a sorted list.
    if (created && ++s.tallies[r] > s.hashThreshold) build_index(s, i);
    return num;
}

// Answers the first column, or 0 for an empty row. There is one walk for all matrices, so starting
// another drops the one under way.
int gn_Matrix_firstInRow(int m, int i) {
    Slot& s = slot_of("gn_Matrix_firstInRow", m);
    check_row("gn_Matrix_firstInRow", s, i);
    g_walkMatrix = m;
    g_walkRow = i;
    g_walkDense = s.dense != nullptr;
    if (g_walkDense) {
        g_cur = nullptr;
        g_denseCol = s.cols >= 1 ? 1 : 0;
        return g_denseCol;
    }
    g_cur = s.heads[i - 1];
    return g_cur ? g_cur->col : 0;
}

// Answers 0 past the end and on further calls. The position comes from the shared walk, not from m
// and i, so pass the same pair that gn_Matrix_firstInRow got.
int gn_Matrix_nextInRow(int m, int i) {
    Slot& s = slot_of("gn_Matrix_nextInRow", m);
    check_row("gn_Matrix_nextInRow", s, i);
    if (s.dense) {
        if (g_denseCol == 0) return 0;
        g_denseCol = g_denseCol < s.cols ? g_denseCol + 1 : 0;
        return g_denseCol;
    }
    if (g_cur == nullptr) return 0;
    g_cur = g_cur->next;
    return g_cur ? g_cur->col : 0;
}

// Answers the number gn_Matrix_addElement gave for the element under the walk, or -1 when the walk
// has ended.
int gn_Matrix_currentElement() {
    if (g_walkDense) {
        if (g_denseCol == 0 || g_walkMatrix < 0) return -1;
        return (g_walkRow - 1) * (*g_table)[static_cast<size_t>(g_walkMatrix)]->cols + g_denseCol - 1;
    }
    return g_cur ? g_cur->num : -1;
}

double gn_Matrix_currentValue() {
    if (g_walkDense) {
        const int idx = gn_Matrix_currentElement();
        return idx < 0 ? 0.0 : (*g_table)[static_cast<size_t>(g_walkMatrix)]->dense[idx];
    }
    return g_cur ? g_cur->val : 0.0;
}

int gn_Matrix_hasElement(int m, int i, int j) {
    Slot& s = slot_of("gn_Matrix_hasElement", m);
    check_row("gn_Matrix_hasElement", s, i);
    if (s.dense) return 1;
    // A negative column would give probe a negative bucket; a column above the matrix width is
    // simply not found.
    if (j < 1) return 0;
    return find_in_row(s, i, j) ? 1 : 0;
}

int gn_Matrix_elementCount(int m) { return slot_of("gn_Matrix_elementCount", m).count; }

int gn_Matrix_columnCount(int m) { return slot_of("gn_Matrix_columnCount", m).cols; }

// The caller's index and value arrays need room for up to n entries. A dense row leaves out zeros,
// while a sparse row copies each stored element, zeros included, in list order, which for an
// indexed row need not be column order.
void getRowAsSparse(int m, int i, int n, int* count, int* index, double* value) {
    Slot& s = slot_of("getRowAsSparse", m);
    if (n != s.cols) misuse("getRowAsSparse: dimension mismatch slot->m = %d but m = %d \n", s.cols, n);
    if (i < 1 || i > s.rows) misuse("getRowAsSparse: Subscript error (i = %d)", i);
    int k = 0;
    if (s.dense) {
        const double* row = s.dense + static_cast<size_t>(i - 1) * s.cols;
        for (int j = 0; j < s.cols; ++j) {
            if (row[j] != 0.0) {
                index[k] = j + 1;
                value[k] = row[j];
                ++k;
            }
        }
    } else {
        for (const Element* e = s.heads[i - 1]; e; e = e->next) {
            index[k] = e->col;
            value[k] = e->val;
            ++k;
        }
    }
    *count = k;
}

// Lends the matrix's own block, so writes through the pointer change the matrix. The pointer is
// good until gn_Matrix_freeAll.
double* getdenseAij(int m) {
    Slot& s = slot_of("getdenseAij", m);
    if (s.dense == nullptr) misuse("getdenseAij is called for sparse Matrix.\n");
    return s.dense;
}

void Clear_Matrix(int mode, int m) {
    Slot& s = slot_of("Clear_Matrix", m);
    if (s.dense) {
        std::memset(s.dense, 0, (static_cast<size_t>(s.count) + 1) * sizeof(double));
        return;
    }
    // Mode 1 keeps the elements, their numbers and the indexes, so the same pattern can be filled
    // again without allocating.
    if (mode == 1) {
        for (int r = 0; r < s.rows; ++r)
            for (Element* e = s.heads[r]; e; e = e->next) e->val = 0.0;
        return;
    }
    // Otherwise g_cur would go on pointing at an element that a later add reuses.
    if (g_walkMatrix == m) reset_walk();
    // This also turns indexing off for the matrix until gn_Matrix_prepareRowIndex is called again.
    free_indexes(s);
    s.arena.reset();
    const size_t n = s.rows > 0 ? static_cast<size_t>(s.rows) : 1;
    std::memset(s.heads, 0, n * sizeof(Element*));
    std::memset(s.tails, 0, n * sizeof(Element*));
}

void gn_Matrix_freeAll() {
    // With the walk reset, gn_Matrix_currentElement and gn_Matrix_currentValue answer -1 and 0.0
    // instead of reaching into freed slots.
    reset_walk();
    if (g_table == nullptr) return;
    for (Slot* s : *g_table) free_slot(s);
    delete g_table;
    g_table = nullptr;
}
