// The driver's registered items: start values, referring scalars, tracked
// arrays, and a removal that leaves the work store as it was.
#include <gtest/gtest.h>

#include "ipm/ipm_items.h"
#include "kelvo/data_pool.h"

namespace {

// Checks that registering the driver's items gives the record its start values and makes the
// pool's names refer to the record's own fields, and that removal takes those names and arrays
// away again. Inputs supplies values that registration starts from and withdraws them in its
// destructor; the pool is handed the addresses of its members, so it has to outlive their use.
// Each test builds it first, registers a record, works through the pool and removes the record's
// items before returning.
struct Inputs {
    Inputs() {
        DataPool* p = DataPool::instance();
        p->addDouble("gamma", &gamma, __FILE__, __LINE__);
        p->addDouble("exrho", &exrho, __FILE__, __LINE__);
        p->addDouble("epsil0", &epsil0, __FILE__, __LINE__);
        // By reference: a copy in the loop variable would register an address that dies with the
        // iteration.
        for (auto& s : sizes) p->addIntRef(s.name, &s.value, __FILE__, __LINE__);
    }
    ~Inputs() {
        DataPool* p = DataPool::instance();
        for (const char* s : {"gamma", "exrho", "epsil0"}) p->remove(s, __FILE__, __LINE__);
        for (auto& s : sizes) p->remove(s.name, __FILE__, __LINE__);
    }
    double gamma = 0.995, exrho = 7.5, epsil0 = 1e-9;
    struct {
        const char* name;
        int value;
    } sizes[6] = {{"nlo", 2}, {"nup", 1}, {"mlo", 3}, {"mup", 0}, {"n", 4}, {"alen", 9}};
};

TEST(IpmItems, StartValuesAndReferringScalars) {
    Inputs in;
    IpmDriverScalars rec;
    IpmVariant v;
    v.highr = 1;
    ipm_register_items(&rec, v);
    EXPECT_DOUBLE_EQ(rec.tau1, 0.3);
    EXPECT_DOUBLE_EQ(rec.tau2, 1.0);
    EXPECT_DOUBLE_EQ(rec.zeta1, -1.0);
    EXPECT_DOUBLE_EQ(rec.zeta2, -1.0);
    EXPECT_DOUBLE_EQ(rec.emzl0, -1.0);
    EXPECT_DOUBLE_EQ(rec.em0, 1.0);
    EXPECT_DOUBLE_EQ(rec.epskkt, 10000.0 * in.epsil0);
    EXPECT_DOUBLE_EQ(rec.erhini, in.exrho);
    EXPECT_DOUBLE_EQ(rec.gamma0, in.gamma);
    EXPECT_DOUBLE_EQ(rec.emu, 1.0);  // higher-order mode
    EXPECT_EQ(rec.highr, 1);
    EXPECT_EQ(rec.nonmon, 1);
    EXPECT_EQ(rec.large, 0);

    DataPool* p = DataPool::instance();
    // A step writing through the work store writes the driver's record.
    *p->get("emu", "mncCalled", __LINE__)->doubleValue() = 0.25;
    *p->get("large", "mncCalled", __LINE__)->intValue() = 3;
    EXPECT_DOUBLE_EQ(rec.emu, 0.25);
    EXPECT_EQ(rec.large, 3);
    DataItem* u = p->get("uvwrk", "mncCalled", __LINE__);
    // Agrees with nlo + nup + mlo + mup = 2 + 1 + 3 + 0.
    EXPECT_EQ(u->length(), 6);
    EXPECT_EQ(u->doubleArray(), rec.uvwrk);
    // Absent for this variant; the one in the next test, with issdp and atdim set, does get it.
    EXPECT_FALSE(p->exists("azprev"));
    // The pool refers to fields of rec, so the items go before rec leaves scope.
    ipm_remove_items(&rec);
}

TEST(IpmItems, RemoveRestoresTheStoreAndASecondRegistrationReplaces) {
    Inputs in;
    DataPool* p = DataPool::instance();
    // The name list ends with a null entry. A name left over from elsewhere would spoil the checks
    // below, hence the assertion before anything is registered.
    for (int i = 0; kIpmDriverItemNames[i]; ++i) ASSERT_FALSE(p->exists(kIpmDriverItemNames[i]));

    IpmDriverScalars first, second;
    IpmVariant v;
    v.issdp = 1;
    v.atdim = 5;
    v.nonmon = 0;
    ipm_register_items(&first, v);
    for (int i = 0; kIpmDriverItemNames[i]; ++i) EXPECT_TRUE(p->exists(kIpmDriverItemNames[i]));
    EXPECT_EQ(first.atdim, 5);
    EXPECT_EQ(first.nonmon, 0);
    EXPECT_EQ(p->get("avalprev", "t", 1)->length(), 9);
    EXPECT_EQ(p->get("azprev", "t", 1)->length(), 4);
    // Kept because the second registration is expected to release these arrays; afterwards the
    // addresses are only looked up, not dereferenced.
    double* old_uv = first.uvwrk;
    double* old_az = first.azprev;
    ASSERT_TRUE(dp_tracked_is_live(old_uv));

    ipm_register_items(&second, v);  // replaces: the first arrays go
    EXPECT_FALSE(dp_tracked_is_live(old_uv));
    EXPECT_FALSE(dp_tracked_is_live(old_az));
    *p->get("gnom", "mncCalled", __LINE__)->doubleValue() = 4.0;
    EXPECT_DOUBLE_EQ(second.gnom, 4.0);
    double* arrays[3] = {second.uvwrk, second.azprev, second.avalprev};

    ipm_remove_items(&second);
    for (int i = 0; kIpmDriverItemNames[i]; ++i) EXPECT_FALSE(p->exists(kIpmDriverItemNames[i]));
    for (double* a : arrays) EXPECT_FALSE(dp_tracked_is_live(a));
    // The items read by the driver stay.
    for (const char* s : {"gamma", "exrho", "epsil0", "nlo", "alen"}) EXPECT_TRUE(p->exists(s));
}

}  // namespace
