// The program's assembly: binds the methods and phase bodies of every
// folder to the method-entry table of the front end.
#pragma once

struct MethodEntries;

// Every entry bound to its folder's function.
MethodEntries program_method_entries();

// The preprocessing's part of the table.
void prep_set_method_entries(MethodEntries& e);
