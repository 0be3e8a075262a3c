// A plain mutation fuzzer for the program's readers. Inputs run in batches
// in a forked child: the child sets the platform's exit hook, so the
// program's fatal exit (a reader ending the run on bad input) throws back to
// the driver, which tears the runtime down as main's end does and goes on
// with the next input in the same process. A fatal exit that does not go
// through the hook ends the child with status 1 (or 2 for the data
// scanner's token overflow): also an expected outcome for that input, and a
// new child takes the rest of the batch. A signal, a sanitizer report,
// another exit status or an input that outlives its time limit is a
// failure; the input is then run once more alone in a child that ends as
// the program does, to tell a fault of the input from state left by an
// earlier one. In a sanitizer build the leak checker looks at the heap after
// every input: a leak after a normal end is a failure; one after a fatal
// exit (memory a reader cut short held only in locals, which the program
// leaves to the process by design) is counted and kept, not failed.
// Mutations come from a seeded generator, so a run with the same seed and
// seeds is repeatable.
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
    // Brings the state `run` uses back to its start after an input, whether
    // it ended normally or by a fatal exit (null: nothing to do).
    void (*reset)() = nullptr;
};

// The harnesses: data, csv, prm, mps (and "crash", a target that always
// crashes, and "leak", one that loses memory, which show that the driver
// reports them).
const std::vector<Target>& targets();

// Ends the child as a failure: a target's own check of the reader's result
// did not hold.
[[noreturn]] void check_failed(const char* what);

// Command line: TARGET [--runs N] [--seed S] [--timeout SECONDS]
// [--max-len BYTES] [--crash-dir DIR] [--source-dir DIR] [--batch N], or
// TARGET --replay FILE to run one input in the driver's own process.
// --batch N: inputs per child (default 1000); 0 runs every input in a child
// of its own that ends as the program does. --mem-limit MB: the children's
// address-space limit (default 1024, 0 for none; none in a sanitizer build). Returns the exit
// status: 0 when every input ended cleanly, 1 otherwise.
int main_driver(int argc, char** argv);

}  // namespace fuzz
