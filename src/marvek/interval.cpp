/*
 * Stores an integer function of time as a doubly linked list of constant pieces and recycles the
 * pieces through a shared pool. A change checks its range, splits the list at both ends, alters
 * the pieces between and then joins equal neighbours at the two borders. An extra one-point piece
 * behind the range ensures that a piece starting at to + 1 can be found. Lookups walk from the
 * piece found last, so nearby queries are short.
 */
#include <stdexcept>

#include "marvek/marvek_impl.h"

using IntervalImpl = MarvekImpl::IntervalImpl;

Marvek::Interval::~Interval() = default;

// ---------------------------------------------------------------------------
// The interval pool

IntervalImpl::Pool IntervalImpl::pool;

void* IntervalImpl::Pool::take() {
    if (!head_) {
        static_assert(sizeof(IntervalImpl) >= sizeof(Slot), "a slot must fit a piece");
        std::unique_ptr<unsigned char[]> chunk(new unsigned char[sizeof(IntervalImpl) * kChunk]);
        // Thread the new slots so that the first one is handed out first.
        for (int i = kChunk - 1; i >= 0; --i) {
            Slot* s = reinterpret_cast<Slot*>(chunk.get() + sizeof(IntervalImpl) * static_cast<size_t>(i));
            // Links from the back of the chunk, leaving its first slot at the head.
            s->next = head_;
            head_ = s;
        }
        free_ += kChunk;
        chunks_.push_back(std::move(chunk));
    }
    Slot* s = head_;
    head_ = s->next;
    --free_;
    return s;
}

// Puts the slot at the head of the free list for the next take; the chunk itself stays in chunks_.
void IntervalImpl::Pool::give(void* p) {
    Slot* s = static_cast<Slot*>(p);
    s->next = head_;
    head_ = s;
    ++free_;
}

void* IntervalImpl::operator new(std::size_t size) {
    // The pool's slots fit exactly this size. Any other size goes to the global heap, and operator
    // delete repeats the test to return it there.
    if (size != sizeof(IntervalImpl)) return ::operator new(size);
    return pool.take();
}

void IntervalImpl::operator delete(void* p, std::size_t size) {
    if (!p) return;
    if (size != sizeof(IntervalImpl)) {
        ::operator delete(p);
        return;
    }
    pool.give(p);
}

// ---------------------------------------------------------------------------
// Pieces

IntervalImpl::IntervalImpl(int from_, int to_, int value_, IntervalImpl* prev_, IntervalImpl* next_)
    : from(from_), to(to_), value(value_), prev(prev_), next(next_) {
    // A new piece links itself between its neighbours, and the destructor closes the gap again, so
    // callers never repair the links.
    if (prev) prev->next = this;
    if (next) next->prev = this;
}

IntervalImpl::~IntervalImpl() {
    if (prev) prev->next = next;
    if (next) next->prev = prev;
}

// Returns the piece that starts at t. Splitting 0..9 at 4 leaves 0..3 and returns 4..9; splitting
// at 0 returns the piece unchanged.
IntervalImpl* IntervalImpl::split(IntervalImpl* piece, int t) {
    if (t < piece->from || t > piece->to) throw std::runtime_error("error in IntervalImpl::split()");
    if (t == piece->from) return piece;
    // Must come before piece->to is shortened, since the right part takes over the old end.
    IntervalImpl* right = new IntervalImpl(t, piece->to, piece->value, piece, piece->next);
    piece->to = t - 1;
    return right;
}

// ---------------------------------------------------------------------------
// DiscreteFunction

DiscreteFunction::DiscreteFunction(int from, int to, int value) {
    first = new Piece(from, to, value, nullptr, nullptr);
    // For 0..99 this is the piece 100..100, so to must be below the largest int.
    last = new Piece(to + 1, to + 1, value, first, nullptr);
    cursor = first;
}

DiscreteFunction::~DiscreteFunction() {
    while (first) {
        Piece* next = first->next;
        delete first;
        first = next;
    }
}

DiscreteFunction::Piece* DiscreteFunction::find(int t) {
    if (t < first->from || t > last->to) throw std::runtime_error("invalid arguments (find).");
    Piece* p = cursor;
    if (t >= p->from) {
        while (t > p->to) p = p->next;
    } else {
        do {
            p = p->prev;
        } while (t < p->from);
    }
    cursor = p;
    return p;
}

// The predecessor takes over the range, so no gap appears, but its value then holds there too. The
// first piece has no predecessor and is refused.
void DiscreteFunction::deleteInterval(Piece* piece) {
    if (piece == first) throw std::runtime_error("DiscreteFunction::deleteInterval.");
    Piece* pred = piece->prev;
    pred->to = piece->to;
    // Neither cursor nor last may keep pointing at the deleted piece.
    if (cursor == piece) cursor = pred;
    if (last == piece) last = pred;
    delete piece;
}

// Checking ahead means a refused call leaves the list untouched.
void DiscreteFunction::checkRange(int from, int to) const {
    // Both ends are looked up (from and to + 1) before anything is split.
    if (from < first->from || from > last->to || to >= last->to) {
        throw std::runtime_error("invalid arguments (find).");
    }
}

// Checks only the two borders, since inner neighbours shifted by one delta still differ. The last
// piece is never merged away.
void DiscreteFunction::mergeEqualNeighbours(Piece* a, Piece* b) {
    if (a != first && a->prev->value == a->value) deleteInterval(a);
    if (b != last && b->prev->value == b->value) deleteInterval(b);
}

// With value 2 on 0..99, adding 3 on 10..19 gives 2, 5, 2 in three pieces; adding -3 there joins
// them into one again.
void DiscreteFunction::addKey(int delta, int from, int to) {
    if (from > to) throw std::runtime_error("invalid arguments (addKey).");
    checkRange(from, to);
    Piece* a = IntervalImpl::split(find(from), from);
    // This may shorten a, but a still starts at from and stays in the list.
    Piece* b = IntervalImpl::split(find(to + 1), to + 1);
    for (Piece* p = a; p != b; p = p->next) p->value += delta;
    mergeEqualNeighbours(a, b);
}

void DiscreteFunction::setKey(int value, int from, int to) {
    if (from > to) throw std::runtime_error("invalid arguments (setKey).");
    checkRange(from, to);
    Piece* a = IntervalImpl::split(find(from), from);
    Piece* b = IntervalImpl::split(find(to + 1), to + 1);
    // The first piece takes the value, then swallows its successors up to b.
    a->value = value;
    while (a->next != b) deleteInterval(a->next);
    mergeEqualNeighbours(a, b);
}
