// Fixture for tests of pooled classes: the runtime's pools, buffers and
// shared constants exist for the length of each test.
#pragma once
#include <gtest/gtest.h>

#include "runtime/pool_registry.h"

class RuntimePools : public testing::Test {
protected:
    void SetUp() override { run_pool_creation_sequence(); }
    void TearDown() override { run_pool_deletion_sequence(); }
};
