/*
 * Checks the memory figures in two ways: the field parser on a fixed text with known answers, and
 * the live counters of the running process by relations that must hold between them, since their
 * exact values vary.
 */
#include "platform/memory_info.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MemoryInfo, ParsesStatusFieldsInBytes) {
    const char* text =
        "Name:\ttest\n"
        "VmPeak:\t 5000 kB\n"
        "VmSize:\t 4200000000 kB\n"
        "VmRSS:\t    1536 kB\n"
        "RssAnon:\t  512 kB\n"
        "NotVmRSS:\t 9 kB\n"
        "Threads:\t1\n";
    EXPECT_EQ(platform::proc_field_bytes(text, "VmRSS"), 1536 * 1024);
    EXPECT_EQ(platform::proc_field_bytes(text, "RssAnon"), 512 * 1024);
    // beyond 2^32 bytes, in 64 bits
    EXPECT_EQ(platform::proc_field_bytes(text, "VmSize"), int64_t(4200000000) * 1024);
    // A number without the kB unit comes back unscaled.
    EXPECT_EQ(platform::proc_field_bytes(text, "Threads"), 1);
    // -1 stands for both an absent field and, as with Name below, a value that is no number.
    EXPECT_EQ(platform::proc_field_bytes(text, "VmSwap"), -1);
    EXPECT_EQ(platform::proc_field_bytes(text, "Vm"), -1);  // a key is a whole word
    EXPECT_EQ(platform::proc_field_bytes(text, "Name"), -1);
}

TEST(MemoryInfo, LiveCountersArePositiveAndConsistent) {
    platform::ProcessMemory pm;
    ASSERT_TRUE(platform::process_memory(&pm));
    EXPECT_GT(pm.working_set, 0);
    EXPECT_GE(pm.peak_working_set, pm.working_set);
    EXPECT_GT(pm.virtual_size, pm.working_set);
    EXPECT_GT(pm.anon_resident, 0);

    platform::SystemMemory sm;
    // The process's virtual size is passed in because the available virtual space is the total
    // less that size.
    ASSERT_TRUE(platform::system_memory(&sm, pm.virtual_size));
    EXPECT_GT(sm.total_physical, 0);
    EXPECT_GT(sm.available_physical, 0);
    EXPECT_LE(sm.available_physical, sm.total_physical);
    EXPECT_EQ(sm.available_virtual, sm.total_virtual - pm.virtual_size);

    // a block touched page by page shows in the working set
    const int64_t before = pm.working_set;
    // Growth of 64 MB is tested against 32 MB, which leaves room for other changes in resident
    // pages.
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
    platform::process_memory(&pm);
    EXPECT_GT(pm.working_set, before + (32 << 20));
}
