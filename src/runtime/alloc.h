// Raw allocation support shared by the runtime's memory owners: the
// out-of-memory exit and a switch that makes allocations fail on purpose
// (so tests can reach the out-of-memory paths).
#pragma once

// Writes `text` to standard error and ends the process with status 1 at once:
// nothing else is flushed or reported.
[[noreturn]] void talvik_out_of_memory(const char* text);

// True when the next runtime allocation is to fail. Off by default.
bool talvik_alloc_should_fail();

// Lets the next `n` runtime allocations succeed and fails every one after
// them; a negative `n` switches failing off again.
void talvik_alloc_fail_after(long n);
