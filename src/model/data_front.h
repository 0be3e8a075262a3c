// Reading the command line's data sources into the run's data objects, and
// finding the data of a declaration by name.
#pragma once
#include <cstdio>

class ValueStream;

// A plain data file, opened by the caller.
int read_data_file(FILE* in, const char* name);
// The data text that follows "-data" on the command line.
int read_data_text(const char* text);
// A CSV data file, opened by the caller.
int read_csv_file(FILE* in, const char* name);

// The run's data objects in reading order. Entries may be null (passed
// over by the lookups).
struct DataObjectList {
    int count() const;
    ValueStream* at(int i) const;
    // Appends and indexes the object by its name, or by its column labels
    // for a table; objects of "iobject_" sources are not found by name.
    void add(ValueStream* object);
    // Deletes every object (end of the run) and releases the input text.
    void clear();
    // The list becomes the n given objects, indexed anew (a module's saved
    // registers); objects left out are not deleted.
    void assign(ValueStream* const* objects, int n);
};
DataObjectList& dataObjects();

// Index of the first object at or after `start` that carries `name`
// (a table carries each of its column labels); -1 when there is none.
int find_data_object_index(const char* name, int start);
// The object found from *position; *position becomes its index + 1, or -1.
ValueStream* find_data_object(const char* name, int* position);
// The index of the first object named `name`; none ends the run with
// "removeData: impossible. data <name> not found.".
int require_data_object(const char* name);
// For a table-backed object: *isTable = 1 and the label's column (-1 when
// absent or empty). Otherwise *isTable = 0 and the statement's line.
int data_object_position_in_source(const ValueStream* object, const char* label, int* isTable);

// The module-name stack that this program never creates.
const char* current_module_name();
// Module CSV output: nothing to do without module names.
void OutputModuleCSVData();
