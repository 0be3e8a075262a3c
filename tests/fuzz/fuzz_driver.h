// A plain mutation fuzzer for the program's readers. Each input runs in a
// forked child, so a reader that ends the run on bad input (exit status 1,
// or 2 for the data scanner's token overflow) is an expected outcome; a
// signal, a sanitizer report, another exit status or a child that outlives
// its time limit is a failure. A child that ends normally is checked for
// leaks at its exit (in a sanitizer build); one that takes the program's
// fatal exit ends there at once, since a run cut short leaves its memory to
// the process by design. Mutations come from a
// seeded generator, so a run with the same seed and seeds is repeatable.
#pragma once
#include <string>
#include <vector>

namespace fuzz {

struct Target {
    const char* name;
    // Name of the input file the child reads (in its working directory);
    // its ending tells the reader the kind where the reader cares.
    const char* inputName;
    // Seed files and folders, relative to the source tree; a folder gives
    // every file in it whose name ends in one of `extensions`.
    std::vector<std::string> seedPaths;
    std::vector<std::string> extensions;
    // Tokens of the format that mutations insert.
    std::vector<std::string> dictionary;
    // Runs in the child, in the working directory that holds the input.
    void (*run)(const char* inputPath);
    // Called first when the child takes the program's fatal exit (null: none).
    void (*onFatalExit)() = nullptr;
};

// The harnesses: data, csv, prm, mps (and "crash", a target that always
// crashes, which shows that the driver reports one).
const std::vector<Target>& targets();

// Ends the child as a failure: a target's own check of the reader's result
// did not hold.
[[noreturn]] void check_failed(const char* what);

// Command line: TARGET [--runs N] [--seed S] [--timeout SECONDS]
// [--max-len BYTES] [--crash-dir DIR] [--source-dir DIR], or TARGET --replay
// FILE to run one input in the driver's own process. Returns the exit
// status: 0 when every input ended cleanly, 1 otherwise.
int main_driver(int argc, char** argv);

}  // namespace fuzz
