// Death-test helper: the runtime writes its diagnostics on standard output,
// so the child sends standard output to standard error before running the
// statement, and the regex is matched against both.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#define EXPECT_STOPS(statement, regex)                                                   \
    EXPECT_EXIT(                                                                         \
        {                                                                                \
            std::fflush(stdout);                                                         \
            dup2(2, 1);                                                                  \
            statement;                                                                   \
        },                                                                               \
        testing::ExitedWithCode(1), regex)
