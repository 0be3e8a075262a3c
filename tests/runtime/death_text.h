// Helpers for death tests on the exact texts the runtime writes.
#pragma once
#include <unistd.h>

#include <string>

// An extended regular expression that matches `text` literally.
inline std::string literal_re(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}

// Runs STMT in a death-test child with standard output sent to standard
// error (the message stream writes to standard output) and expects exit
// status 1 with TEXT in the output.
#define EXPECT_FATAL_TEXT(STMT, TEXT)                                           \
    EXPECT_EXIT(                                                                \
        {                                                                       \
            dup2(STDERR_FILENO, STDOUT_FILENO);                                 \
            STMT;                                                               \
        },                                                                      \
        testing::ExitedWithCode(1), literal_re(TEXT))
