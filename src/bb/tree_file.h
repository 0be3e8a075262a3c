// Vector files of the tree save and replay: "Vi( capacity, count )" or
// "Vd( capacity, count )", then one entry per line.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "sparse/sx_vec.h"

// Largest capacity a vector file may announce.
constexpr int kMaxFileVector = 1 << 26;

class MipDat;

void write_vector(std::FILE* f, const SxVec<int>& v);
void write_vector(std::FILE* f, const SxVec<double>& v);
// Writes the file whole (temporary file and rename); 1, or 0 when it cannot
// be written (the system's reason in *reason when given).
int save_vector(const char* name, const SxVec<int>& v, std::string* reason = nullptr);
int save_vector(const char* name, const SxVec<double>& v, std::string* reason = nullptr);
// The tree save's target must take a file before the solve starts: a
// directory, pipe, device or socket there (links followed) or a directory
// without write access stops the run with a numbered message naming it.
void check_tree_save_target(const char* name);
// A save that fails during the solve: the numbered message naming the file
// and the reason, and the run ends as failed.
void report_tree_save_failure(const char* name, const std::string& reason);
// Reads a header and its entries. A header that does not parse, a count
// outside 0..capacity, a capacity above kMaxFileVector or an entry that
// does not parse leaves the vector empty and prints a line naming `name`;
// returns whether the vector was read.
bool read_vector(std::FILE* f, SxVec<int>& v, const char* name);
bool read_vector(std::FILE* f, SxVec<double>& v, const char* name);
// 1 when the vector holds data afterwards; 0 when the file cannot be opened
// or holds none.
int load_vector(const char* name, SxVec<int>& v);
int load_vector(const char* name, SxVec<double>& v);
// The replay input: a file that cannot be opened, is a directory, does not
// parse or holds no entries stops the run, naming the file and line.
void load_replay_vector(const char* name, SxVec<int>& v);
// The same, with the line of each entry.
void load_replay_vector(const char* name, SxVec<int>& v, std::vector<int>& lines);
void load_replay_vector(const char* name, SxVec<double>& v);
// Reads the replay input into m.loadedTree_ and stops the run, naming the
// file and line, when it does not hold one value per discrete column
// within the column's range and the root's bounds. Also where the root's
// LP is integral and nothing is replayed.
void check_replay_entries(MipDat& m);
