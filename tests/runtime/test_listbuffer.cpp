/*
 * Exercises a pooled allocator through classes whose operator new and delete come from macros.
 * Objects sit at consecutive slots of chunks, and the tests compare raw addresses with slot
 * positions. The fixture gives each of its tests a fresh PoolNode pool with 100 slots per chunk
 * and destroys it afterwards; tests of other classes make and destroy their own pool. PoolNode's
 * destructor logs ids through a shared pointer, which shows what a pool destroys and in which
 * order. Misuse is checked by the fatal text it prints.
 */
#include "runtime/listbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "death_text.h"
#include "runtime/pooled.h"

namespace {

// Log of destroyed ids, null when no test listens. It points at a vector local to the test body,
// so a test that sets it must destroy the pool before returning: TearDown clears the pointer only
// after its own pool destruction.
std::vector<int>* destroyed = nullptr;

// A pooled class of the kind the node classes are: virtual destructor, some
// members; its destructor may delete another object of its class.
class PoolNode {
    // No access label follows, yet the members below are used from outside the class, so the macro
    // has to leave the access public.
    TALVIK_POOLED_CLASS(PoolNode)
    explicit PoolNode(int i) : id(i) {}
    virtual ~PoolNode() {
        // Logged before the victim is deleted, so an owner's id comes directly before its
        // victim's.
        if (destroyed) destroyed->push_back(id);
        delete victim;
    }
    int id;
    double weight = 1.5;
    // Deleted by this object's destructor, possibly while the pool itself is being destroyed; null
    // deletes nothing.
    PoolNode* victim = nullptr;
};
TALVIK_POOLED_TRACKED_IMPL(PoolNode)

// Same size as PoolNode plus four bytes: inherits the pooled operators.
class WiderNode : public PoolNode {
public:
    WiderNode() : PoolNode(0) {}
    // Makes the class larger than PoolNode, so the inherited operator new asks the PoolNode pool
    // for a size it refuses.
    int extra[4] = {};
};

class PlainNode {
    TALVIK_POOLED_CLASS(PlainNode)
    int a = 0;
    double b = 0;
};
TALVIK_POOLED_PLAIN_IMPL(PlainNode)

struct Tiny {
    TALVIK_POOLED_CLASS(Tiny)
    int x = 0;
};
TALVIK_POOLED_PLAIN_IMPL(Tiny)

class ListBufferTest : public testing::Test {
protected:
    void SetUp() override { makePool(1); }
    void TearDown() override {
        talvik_destroy_pool(PoolNode::talvikPoolPlace());
        destroyed = nullptr;
    }
    // Replaces whatever pool is at the place; the place may also be empty, as after a test that
    // destroyed its pool itself. A nonzero release makes the pool's destruction run the
    // destructors of live objects, zero drops them without. The member pool is fetched again
    // because the old pointer dies with the old pool.
    void makePool(int release) {
        talvik_destroy_pool(PoolNode::talvikPoolPlace());
        talvik_make_pool(PoolNode::talvikPoolPlace(), "PoolNodeBuffer", 100, release);
        pool = pool_of<PoolNode>();
    }
    char* slot(std::int64_t chunk, std::int64_t i) { return pool->chunk(chunk) + i * sizeof(PoolNode); }

    ListBuffer<PoolNode>* pool = nullptr;
};

}  // namespace

TEST_F(ListBufferTest, FirstChunkInAddressOrderThenASecondChunk) {
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->name(), "PoolNodeBuffer");
    EXPECT_EQ(pool->chunkSize(), static_cast<std::int64_t>(100 * sizeof(PoolNode)));
    std::vector<PoolNode*> objs;
    for (int i = 0; i < 100; ++i) {
        objs.push_back(new PoolNode(i));
        EXPECT_EQ(reinterpret_cast<char*>(objs.back()), slot(0, i)) << i;
    }
    EXPECT_EQ(pool->numberOfChunks(), 1);
    // The 100 objects fill the first chunk exactly, so this one needs a second chunk and takes its
    // first slot.
    PoolNode* more = new PoolNode(100);
    ASSERT_EQ(pool->numberOfChunks(), 2);
    EXPECT_EQ(reinterpret_cast<char*>(more), slot(1, 0));
    // Growing the pool must not move or overwrite the objects of the first chunk.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(reinterpret_cast<char*>(objs[i]), slot(0, i));
        EXPECT_EQ(objs[i]->id, i);
        EXPECT_EQ(objs[i]->weight, 1.5);
    }
}

TEST_F(ListBufferTest, LastPutIsFirstOut) {
    PoolNode* a = new PoolNode(1);
    PoolNode* b = new PoolNode(2);
    PoolNode* c = new PoolNode(3);
    delete a;
    delete b;
    // The free list now runs b, a. Two allocations use it up, and the third takes the first slot
    // never used, directly after c.
    EXPECT_EQ(new PoolNode(4), b);
    EXPECT_EQ(new PoolNode(5), a);
    EXPECT_EQ(reinterpret_cast<char*>(new PoolNode(6)), reinterpret_cast<char*>(c) + sizeof(PoolNode));
}

TEST_F(ListBufferTest, ReleaseFlagDestroysLiveObjectsInAddressOrder) {
    std::vector<int> log;
    destroyed = &log;
    PoolNode* s[5];
    for (int i = 0; i < 5; ++i) s[i] = new PoolNode(i);
    for (int i = 0; i < 5; ++i) delete s[i];
    // The explicit deletes logged 0 to 4; only what the pool's destruction logs should count.
    log.clear();
    // The free list now runs s4, s3, ...: allocation order is the reverse of
    // address order.
    new PoolNode(10);
    new PoolNode(11);
    new PoolNode(12);
    talvik_destroy_pool(PoolNode::talvikPoolPlace());
    // Object 10 took slot 4, 11 slot 3 and 12 slot 2, so a walk by address logs 12, 11, 10.
    EXPECT_EQ(log, (std::vector<int>{12, 11, 10}));
}

TEST_F(ListBufferTest, ClearReleaseFlagOrNoLiveObjectsRunsNoDestructor) {
    std::vector<int> log;
    destroyed = &log;
    // The pool from SetUp is still empty here, so replacing it logs nothing.
    makePool(0);
    new PoolNode(1);
    new PoolNode(2);
    new PoolNode(3);
    talvik_destroy_pool(PoolNode::talvikPoolPlace());
    EXPECT_TRUE(log.empty());

    makePool(1);
    delete new PoolNode(4);
    // The delete logged 4 itself. The pool now has a used but free slot, whose destructor must not
    // run a second time.
    log.clear();
    talvik_destroy_pool(PoolNode::talvikPoolPlace());
    EXPECT_TRUE(log.empty());
}

TEST_F(ListBufferTest, ObjectDeletedByAnEarlierDestructorIsNotDestroyedAgain) {
    std::vector<int> log;
    destroyed = &log;
    PoolNode* a = new PoolNode(1);
    PoolNode* b = new PoolNode(2);
    new PoolNode(3);
    a->victim = b;  // b lies after a
    // Ids 100 to 196 fill slots 3 to 99 of the first chunk, and 197 to 249 take 53 slots of the
    // second.
    for (int i = 0; i < 150; ++i) new PoolNode(100 + i);  // a second chunk
    talvik_destroy_pool(PoolNode::talvikPoolPlace());
    // 3 + 150 objects with one entry each: b is logged by a's destructor, and the pool passes over
    // its slot afterwards.
    ASSERT_EQ(log.size(), 153u);
    EXPECT_EQ(log[0], 1);
    EXPECT_EQ(log[1], 2);
    EXPECT_EQ(log[2], 3);
    EXPECT_EQ(log[3], 100);
    EXPECT_EQ(log[152], 249);
}

TEST_F(ListBufferTest, SmallClassGetsTwoWordSlots) {
    talvik_make_pool(Tiny::talvikPoolPlace(), "TinyBuffer", 10, 1);
    Tiny* a = new Tiny;
    Tiny* b = new Tiny;
    // Tiny holds a single int, but its slots lie two pointers apart, 16 bytes where a pointer has
    // 8. Slot arithmetic with sizeof, as in slot(), does not fit such a class.
    EXPECT_EQ(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(a), static_cast<long>(2 * sizeof(void*)));
    delete a;
    EXPECT_EQ(new Tiny, a);
    talvik_destroy_pool(Tiny::talvikPoolPlace());
}

TEST_F(ListBufferTest, PlainAndTrackedOperatorsUseThePoolWhileItExists) {
    talvik_make_pool(PlainNode::talvikPoolPlace(), "PlainNodeBuffer", 10, 1);
    PlainNode* p = new PlainNode;
    EXPECT_EQ(reinterpret_cast<char*>(p), pool_of<PlainNode>()->chunk(0));
    delete p;
    EXPECT_EQ(new PlainNode, p);
    talvik_destroy_pool(PlainNode::talvikPoolPlace());
    PoolNode* n = new PoolNode(1);
    EXPECT_EQ(reinterpret_cast<char*>(n), slot(0, 0));
    EXPECT_EQ(hat_map_exists(), 0);
}

TEST_F(ListBufferTest, SizeMismatchAndDoublePutEndTheRun) {
    const std::string sz = std::to_string(sizeof(PoolNode));
    const std::string sz4 = std::to_string(sizeof(PoolNode) + 4);
    EXPECT_FATAL_TEXT(pool->get(sizeof(PoolNode) + 4),
                      "ListBuffer<T>::get()PoolNodeBuffer Impossible. size(" + sz4 + ") != sizeof(T)(" + sz + ")\n");
    // The inner get is valid, so the fatal text comes from the put with the wrong size.
    EXPECT_FATAL_TEXT(pool->put(pool->get(sizeof(PoolNode)), sizeof(PoolNode) + 4),
                      "ListBuffer<PoolNodeBuffer>::put()Impossible. size(" + sz4 + ") != sizeof(T)(" + sz + ")\n");
    const std::string wide = std::to_string(sizeof(WiderNode));
    EXPECT_FATAL_TEXT(new WiderNode,
                      "ListBuffer<T>::get()PoolNodeBuffer Impossible. size(" + wide + ") != sizeof(T)(" + sz + ")\n");

    // Objects given back twice: index 3 of chunk 0, index 1 of chunk 1.
    const struct {
        int index;
        // Position as the message prints it: chunk number, then byte offset in the chunk. With 100
        // slots per chunk, object 101 is slot 1 of chunk 1.
        std::string where;
    } cases[] = {{3, "(0," + std::to_string(3 * sizeof(PoolNode)) + ")"},
                 {101, "(1," + std::to_string(sizeof(PoolNode)) + ")"}};
    for (const auto& c : cases) {
        // The delete is the legitimate return. The second one calls put directly, so no destructor
        // runs on the dead object and only the pool's own check is met.
        EXPECT_FATAL_TEXT(
            {
                std::vector<PoolNode*> v;
                for (int i = 0; i <= c.index; ++i) v.push_back(new PoolNode(i));
                delete v[c.index];
                pool->put(v[c.index], sizeof(PoolNode));
            },
            "ListBuffer<PoolNodeBuffer>::put() This Object" + c.where + " is already dead.\n");
    }
    // No pool of Tiny exists at this point: the test that makes one also destroys it.
    EXPECT_FATAL_TEXT(
        {
            Tiny* t = static_cast<Tiny*>(Tiny::operator new(sizeof(Tiny)));
            (void)t;
        },
        "Tiny::operator new() Impossible. the pool of Tiny does not exist\n");
}

namespace pooltest {
int hidden_destroyed = 0;
// A class in a named namespace whose destructor only its pool may call.
class Hidden {
    TALVIK_POOLED_CLASS(Hidden)
    Hidden() = default;

private:
    ~Hidden() { ++hidden_destroyed; }
    double d[2] = {};
};
}  // namespace pooltest
// Stands at global scope with the qualified name, which is also the className text expected below.
TALVIK_POOLED_PLAIN_IMPL(pooltest::Hidden)

TEST(ListBufferRelease, PoolDestroysObjectsWithAPrivateDestructor) {
    PoolPlace& place = pooltest::Hidden::talvikPoolPlace();
    EXPECT_STREQ(place.className, "pooltest::Hidden");
    talvik_make_pool(place, "HiddenBuffer", 4, 1);
    // With 4 slots per chunk the 6 objects take one full chunk and half of a second. A count of 6,
    // not 8, shows that slots never used are passed over.
    for (int i = 0; i < 6; ++i) new pooltest::Hidden;
    talvik_destroy_pool(place);
    EXPECT_EQ(pooltest::hidden_destroyed, 6);
}

// Chunks whose every slot is free go back to the heap; a chunk with one
// live object stays, live objects keep their addresses and the free slots
// of the kept chunks are handed out again before a new chunk is made.
TEST_F(ListBufferTest, ReleaseEmptyChunksFreesOnlyChunksWithNoLiveObject) {
    // The new pool's first chunk holds nothing yet.
    EXPECT_EQ(pool->releaseEmptyChunks(), pool->chunkSize());
    // The result of releaseEmptyChunks is in bytes, and a pool without chunks stays usable: the
    // next allocation makes one.
    EXPECT_EQ(pool->numberOfChunks(), 0);
    std::vector<PoolNode*> objs;
    for (int i = 0; i < 300; ++i) objs.push_back(new PoolNode(i));
    ASSERT_EQ(pool->numberOfChunks(), 3);
    char* kept0 = pool->chunk(0);
    char* kept2 = pool->chunk(2);
    // Chunk 1 empties; chunk 0 keeps object 7, chunk 2 all of 200-299.
    for (int i = 0; i < 200; ++i) {
        if (i == 7) continue;
        delete objs[i];
        objs[i] = nullptr;
    }
    EXPECT_EQ(pool->releaseEmptyChunks(), pool->chunkSize());
    ASSERT_EQ(pool->numberOfChunks(), 2);
    EXPECT_EQ(pool->chunk(0), kept0);
    // Chunk numbers close up after a release: the former chunk 2 is now chunk 1, at the same
    // address.
    EXPECT_EQ(pool->chunk(1), kept2);
    EXPECT_EQ(objs[7]->id, 7);
    for (int i = 200; i < 300; ++i) EXPECT_EQ(objs[i]->id, i);
    // Both remaining chunks hold a live object, so a second call has nothing to free.
    EXPECT_EQ(pool->releaseEmptyChunks(), 0);
    // 99 free slots in chunk 0 and none in chunk 2: 99 objects from chunk 0.
    std::vector<PoolNode*> again;
    for (int i = 0; i < 99; ++i) {
        again.push_back(new PoolNode(1000 + i));
        char* p = reinterpret_cast<char*>(again.back());
        EXPECT_TRUE(p >= kept0 && p < kept0 + pool->chunkSize()) << i;
    }
    EXPECT_EQ(pool->numberOfChunks(), 2);
    // The 99 free slots are used up, so only now does the pool grow again.
    again.push_back(new PoolNode(2000));
    EXPECT_EQ(pool->numberOfChunks(), 3);
    for (PoolNode* p : again) delete p;
    delete objs[7];
    for (int i = 200; i < 300; ++i) delete objs[i];
    // Everything free: every chunk goes, and the pool makes a new one on use.
    EXPECT_EQ(pool->releaseEmptyChunks(), 3 * pool->chunkSize());
    EXPECT_EQ(pool->numberOfChunks(), 0);
    PoolNode* last = new PoolNode(3000);
    EXPECT_EQ(pool->numberOfChunks(), 1);
    EXPECT_EQ(reinterpret_cast<char*>(last), pool->chunk(0));
    delete last;
}
