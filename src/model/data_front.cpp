/*
 * Turns plain data files, command-line data text and CSV files into ValueStream objects and finds
 * them again by name. The readers build the objects and hand them to DataObjectList::add, which
 * appends to g_objects and records the position under the object's name or a table's column
 * labels. Lookups search both maps and take the earlier position. DataObjectList itself holds
 * nothing: the vector and the two maps are shared file state and have to change together, since
 * the maps store positions in the vector.
 */
#include "model/data_front.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/data_input.h"
#include "io/data_lex.h"
#include "io/data_seams.h"
#include "io/data_table.h"
#include "io/value_stream.h"
#include "kelvo/kelvo_prm.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/runtime_root.h"
#include "runtime/value.h"

namespace {

constexpr std::size_t kNameMax = 99;

// Both maps refer to entries by position, so erasing or moving one here means indexing the list
// anew.
std::vector<ValueStream*> g_objects;
// Name -> positions in reading order, for plain objects and for the
// column labels of tables (labels keyed by value, see label_key).
std::unordered_map<std::string, std::vector<int>> g_by_name;
std::unordered_map<std::string, std::vector<int>> g_by_label;

bool silent_output() { return g_kelvoPrm.outputMode && std::strcmp(g_kelvoPrm.outputMode, "silent") == 0; }

// Cuts at a character boundary, so a multi-byte character that straddles byte 99 is dropped whole.
std::string cut_name(const std::string& s) { return s.substr(0, utf8_prefix_len(s.data(), s.size(), kNameMax)); }

// A key under which values that compare equal meet: numbers by their
// numeric value, texts by their bytes. Empty for no value.
std::string label_key(const Value& v) {
    char buf[64];
    switch (v.getType()) {
    case VT_INT:
        std::snprintf(buf, sizeof buf, "n%d", v.intValue());
        return buf;
    case VT_DOUBLE: {
        double d = v.doubleValue();
        // NaN compares equal to nothing, itself included, so it gets no key.
        if (std::isnan(d)) return std::string();
        // A whole double shares the int's key: 3.0 gives "n3", just like the int 3. The range test
        // comes first because converting a double outside int's range is undefined.
        if (d >= -2147483648.0 && d <= 2147483647.0 && static_cast<double>(static_cast<int>(d)) == d) {
            std::snprintf(buf, sizeof buf, "n%d", static_cast<int>(d));
            return buf;
        }
        std::snprintf(buf, sizeof buf, "n%.17g", d);
        return buf;
    }
    case VT_TEXT:
        // The prefix keeps the text "3" (key "t3") apart from the number 3 (key "n3"), and gives
        // an empty text the non-empty key "t".
        return std::string("t") + (v.textValue() ? v.textValue() : "");
    default:
        return std::string();
    }
}

void note_position(std::unordered_map<std::string, std::vector<int>>& map, const std::string& key, int index) {
    std::vector<int>& list = map[key];
    // Positions arrive in ascending order, so checking the last one is enough to drop a repeat,
    // such as two columns of one table with the same label. The list stays strictly ascending,
    // which the binary search in first_from requires.
    if (list.empty() || list.back() != index) list.push_back(index);
}

// The first position >= start in a sorted list, or -1.
int first_from(const std::unordered_map<std::string, std::vector<int>>& map, const std::string& key, int start) {
    auto it = map.find(key);
    if (it == map.end()) return -1;
    const std::vector<int>& list = it->second;
    // With positions 2, 5, 9 and start 3 this lands on 5.
    auto at = std::lower_bound(list.begin(), list.end(), start);
    for (; at != list.end(); ++at)
        if (g_objects[*at]) return *at;
    return -1;
}

}  // namespace

int DataObjectList::count() const { return static_cast<int>(g_objects.size()); }
ValueStream* DataObjectList::at(int i) const {
    return i >= 0 && i < count() ? g_objects[static_cast<std::size_t>(i)] : nullptr;
}

void DataObjectList::add(ValueStream* object) {
    int index = count();
    g_objects.push_back(object);
    // Null and "iobject_" objects still take up a position; they are just absent from the maps.
    if (!object || object->sourceName.compare(0, 8, "iobject_") == 0) return;
    if (DataTable* t = object->table) {
        for (int c = 0; c < t->nCol; ++c) {
            // Row 0 holds the labels. They are indexed as they stand now, so the table has to be
            // complete before add is called.
            const Value* label = t->cell(0, c);
            if (!label) continue;
            std::string key = label_key(*label);
            if (!key.empty()) note_position(g_by_label, key, index);
        }
    } else {
        note_position(g_by_name, object->name, index);
    }
}

void DataObjectList::clear() {
    for (ValueStream* v : g_objects) delete v;
    std::vector<ValueStream*>().swap(g_objects);
    g_by_name.clear();
    g_by_label.clear();
    release_data_text();
}

// The old storage is released before the new objects are read, so the array passed in must not be
// that of g_objects. With n = 0 it may be null.
void DataObjectList::assign(ValueStream* const* objects, int n) {
    std::vector<ValueStream*>().swap(g_objects);
    g_by_name.clear();
    g_by_label.clear();
    for (int i = 0; i < n; ++i) add(objects[i]);
}

DataObjectList& dataObjects() {
    static DataObjectList list;
    return list;
}

// The runtime's teardown deletes the data objects and the data text; its
// register reset only forgets them (a module's saved copy may still point
// at them; their storage goes with the pool).
namespace {
void forget_data_objects() { dataObjects().assign(nullptr, 0); }
void delete_data_objects() { dataObjects().clear(); }
// Exists for the assignments in its initialiser, which install the two hooks; the comma expression
// then yields 0.
[[maybe_unused]] const int g_runtime_binding = (runtime_module_ops().release_data_text = release_data_text,
                                                runtime_module_ops().clear_data_objects = delete_data_objects, 0);
}  // namespace
TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::DataObjectCount, forget_data_objects)

int find_data_object_index(const char* name, int start) {
    if (!name || start < 0 || start >= static_cast<int>(g_objects.size())) return -1;
    int plain = first_from(g_by_name, name, start);
    int table = -1;
    // An empty name can match a plain object but is not tried as a column label.
    if (*name && !g_by_label.empty()) {
        std::string key = label_key(Value(name));
        if (!key.empty()) table = first_from(g_by_label, key, start);
    }
    if (plain < 0) return table;
    if (table < 0) return plain;
    // With a plain object at 4 and a table at 2 the answer is 2.
    return std::min(plain, table);
}

// Repeated calls walk through the matches: start with *position = 0, and a hit at 2 leaves 3 for
// the next call. After the last match *position is -1, and a further call gives null again because
// a negative start finds nothing.
ValueStream* find_data_object(const char* name, int* position) {
    int i = find_data_object_index(name, position ? *position : 0);
    if (position) *position = i >= 0 ? i + 1 : -1;
    return i >= 0 ? g_objects[static_cast<std::size_t>(i)] : nullptr;
}

int require_data_object(const char* name) {
    int i = find_data_object_index(name, 0);
    if (i < 0) {
        MsgStream << "removeData: impossible. data " << (name ? name : "") << " not found.\n";
        fatal_exit();
    }
    return i;
}

int data_object_position_in_source(const ValueStream* object, const char* label, int* isTable) {
    if (object->table) {
        *isTable = 1;
        return object->table->indexOf(label);
    }
    *isTable = 0;
    return object->line;
}

const char* current_module_name() { return nullptr; }
void OutputModuleCSVData() {}

int read_data_file(FILE* in, const char* fileName) {
    const char* file = fileName ? fileName : "";
    if (!silent_output()) MsgStream << "<reading data_file: " << file << ">\n";
    DataReaderSeams& seams = data_reader_seams();
    seams.send_status_title("データのバッファリング中");
    load_data_file_text(in, file);

    std::string source = file;
    std::string previous;  // data name of the previous statement
    for (;;) {
        int t = data_lex();
        if (t == DT_END) break;
        if (t == DT_SEMICOLON) continue;
        if (t != DT_VALUE) {
            int ln = data_line_number();
            // No name has been read for this statement yet, so the message points to the one
            // before it (empty for the first).
            if (message4(123, file, &ln, previous.c_str())) MsgStream << "readData: Syntax Error.\n";
            fatal_exit();
        }
        std::string dataName = cut_name(data_lex_text());
        refuse_byte_order_mark(dataName, file);
        if (data_lex() != DT_EQUAL) {
            int ln = data_line_number();
            if (message4(122, file, &ln, dataName.c_str())) MsgStream << "readData: = expected.\n";
            fatal_exit();
        }
        if (dataName == "_objectID_") {
            int id = data_lex();
            if (id == DT_END) break;
            // An id token 7 makes the source "iobject_7.dat" for the statements that follow, until
            // another _objectID_ replaces it. Through that prefix add keeps their objects out of
            // the name maps.
            source = cut_name(std::string("iobject_") + data_lex_text() + ".dat");
            continue;
        }
        // The constructor gets &last to report how the statement ended; if it stays DT_END, the
        // loop stops after adding the object.
        int last = DT_END;
        ValueStream* object = new ValueStream(source.c_str(), &last, dataName.c_str());
        dataObjects().add(object);
        previous = dataName;
        if (last == DT_END) break;
    }
    // The data objects hold what was read; the file's text is done with.
    release_consumed_data_text();
    seams.send_status_title("データ入力完了");
    return 0;
}

int read_data_text(const char* text) {
    install_data_text(text ? text : "", "-data");
    for (;;) {
        ValueStream* object = new ValueStream();
        // A negative answer means no further object; this last one never reached the list, so it
        // is deleted here.
        if (object->readData(0, 1) < 0) {
            delete object;
            return 0;
        }
        dataObjects().add(object);
    }
}

int read_csv_file(FILE* in, const char* fileName) {
    const char* file = fileName ? fileName : "";
    bool ostrel = is_ostrel_csv_name(file);
    if (!silent_output())
        MsgStream << (ostrel ? "<reading csv_file(from Ostrel): " : "<reading csv_file: ") << file << ">\n";
    // The data object first: its pooled allocation sets the runtime's
    // buffers up when nothing has yet.
    ValueStream* object = new ValueStream(static_cast<DataTable*>(nullptr));
    DataTable* table = new DataTable(file, in);
    if (ostrel) table->applyOstrel();
    // The table must be attached before add, which looks at object->table to choose between
    // indexing labels and indexing the name.
    object->attachTable(table);
    dataObjects().add(object);
    return 0;
}
