// Equal index areas and equal constant sets of a module are shared: the
// first one registered stands for every later equal one, which is destroyed.
// Callers must keep the returned pointer.
#pragma once

class ConstSetNode;
class IndexArea;

IndexArea* intern_index_area(IndexArea* area);
ConstSetNode* intern_general_set(ConstSetNode* set);
ConstSetNode* intern_sequential_set(ConstSetNode* set);
ConstSetNode* intern_interval_set(ConstSetNode* set);

// The module's interned objects (they belong to their pools).
struct InternTables;
void delete_intern_tables(InternTables* t);
int interned_area_count();
int interned_set_count();
