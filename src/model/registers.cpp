/*
 * Keeps the model registers as file-level arrays and moves them between modules. A constraint
 * first lands in EEqs through entry_to_eeqs; pushing a system equation or a condition row flushes
 * what still waits there through processEEqs, which gives each pending equation a generated name.
 * saveGlobals copies the registers into a System, and restoreGlobals loads them back but leaves
 * EEqs empty. Work on the nodes goes through model_seams(), where a null seam skips its step. The
 * registers hold plain pointers and delete no node.
 */
#include "model/registers.h"

#include <cstring>
#include <unordered_set>

#include "io/value_stream.h"
#include "model/data_front.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/block.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/run_info.h"

namespace {

// A count and a Block grown by doubling.
template <class T>
struct Register {
    // Slots at or past count are stale. Lowering count is how entries are popped or emptied, and
    // the storage stays for reuse.
    int count = 0;
    Block<T> items;

    void add(const T& v) {
        // The count is widened before the addition, so the requested size cannot overflow an int.
        items.grow(static_cast<std::int64_t>(count) + 1);
        items[count++] = v;
    }
    // The register becomes a copy of n items.
    void assign(const Block<T>& from, int n) {
        // Old contents are overwritten from slot 0, not appended to; from must hold at least n
        // items.
        items.grow(n);
        for (int i = 0; i < n; ++i) items[i] = from[i];
        count = n;
    }
};

Register<EquationNode*> g_eeqs;
Register<IndexArea*> g_eeqs_areas;  // parallel to g_eeqs
Register<EquationNode*> g_cond_row;
Register<ElemNode*> g_pending_elems;
Register<ExprNameNode*> g_var_decls;
// Membership of g_var_decls, so that a registration is not a list scan.
std::unordered_set<const ExprNameNode*> g_var_decl_set;

ModelSeams& seams() { return model_seams(); }

// Copies n items into a module's saved block.
template <class T>
void copy_into(Block<T>& to, int& toCount, const Block<T>& from, int n) {
    to.grow(n);
    for (int i = 0; i < n; ++i) to[i] = from[i];
    toCount = n;
}

constexpr int kEquationNameMax = 1024;

// At most max bytes, never ending inside a multi-byte character.
void cut_to_whole_characters(char* s, std::size_t max) {
    // s must be writable and end in a zero byte. If the prefix is 'a' followed by E3 81, len is 3;
    // the scan steps back over 81 and finds the lead E3, which needs 3 bytes but has 2, so len
    // becomes 1 and only 'a' remains.
    std::size_t len = utf8_prefix_len(s, std::strlen(s), max);
    // Drop a last character whose bytes are not all there.
    std::size_t start = len;
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
        const unsigned char lead = static_cast<unsigned char>(s[start - 1]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (len - (start - 1) < need) len = start - 1;
    }
    s[len] = '\0';
}

}  // namespace

// Block has no swap; release the array by moving an empty block in.
template <class T>
static void release_block(Block<T>& b) {
    b = Block<T>();
}

// The new pair is written at slot n, but both counts rise only after the element check has passed,
// so eeqs_count() does not include the equation while it is being checked. A failed check closes
// the element report and ends the run.
void entry_to_eeqs(EquationNode* eq) {
    const int n = g_eeqs.count;
    g_eeqs.items.grow(static_cast<std::int64_t>(n) + 1);
    g_eeqs_areas.items.grow(static_cast<std::int64_t>(n) + 1);
    g_eeqs.items[n] = eq;
    const char* file = current_source_file();
    if (seams().equation_set_source) seams().equation_set_source(eq, current_source_line(), file ? file : "");
    IndexArea* area = seams().equation_index_area ? seams().equation_index_area(eq) : nullptr;
    // The check below and the later definition in processEEqs both use this copy, not the
    // equation's own area. It stays null when the equation has no area.
    IndexArea* copy = area && seams().index_area_copy ? seams().index_area_copy(area) : nullptr;
    g_eeqs_areas.items[n] = copy;
    if (seams().equation_check_elements && seams().equation_check_elements(eq, copy)) {
        if (seams().element_report_close) seams().element_report_close("Equation");
        fatal_exit();
    }
    g_eeqs.count = n + 1;
    g_eeqs_areas.count = n + 1;
}

void remove_from_eeqs(EquationNode* eq) {
    // Only the latest entry can be taken back. An empty register or another node on top means that
    // pushes and pops no longer pair up, which is fatal.
    if (g_eeqs.count == 0 || g_eeqs.items[g_eeqs.count - 1] != eq) {
        MsgStream << "removeFromEEqs: impossible. Rhs of append is not top of EEqs.\n";
        fatal_exit();
    }
    --g_eeqs.count;
    --g_eeqs_areas.count;
}

int eeqs_count() { return g_eeqs.count; }
// An index outside the live entries gives null, since slots past the count may still hold old
// pointers.
EquationNode* eeqs_at(int i) { return i >= 0 && i < g_eeqs.count ? g_eeqs.items[i] : nullptr; }
IndexArea* eeqs_area_at(int i) { return i >= 0 && i < g_eeqs.count ? g_eeqs_areas.items[i] : nullptr; }

void processEEqs() {
    const int n = g_eeqs.count;
    // The counts drop to 0 before the loop, while the entries stay readable in their slots up to
    // n. A nested call during the loop therefore finds nothing pending, and no equation is named
    // twice.
    g_eeqs.count = 0;
    g_eeqs_areas.count = 0;
    System* m = current_system();
    for (int i = 0; i < n; ++i) {
        EquationNode* body = g_eeqs.items[i];
        IndexArea* copy = g_eeqs_areas.items[i];
        advance_equation_serial();
        // The number is one past the equations the System holds at this moment: with 4 equations
        // it is 5, and without a System it is 1.
        const int number = (m ? m->equationCount : 0) + 1;
        // Room beyond the limit, so that the cut is ours and falls on a
        // character boundary whatever the writer did with its end.
        char name[kEquationNameMax + 8] = "";
        if (seams().equation_anonymous_name) {
            seams().equation_anonymous_name(body, number, name, static_cast<int>(sizeof name));
            cut_to_whole_characters(name, kEquationNameMax);
        }
        // The name node gets an empty area only when the equation was indexed; otherwise it gets
        // null. The real area goes to the definition below.
        IndexArea* area = copy && seams().empty_index_area ? seams().empty_index_area() : nullptr;
        EquationNode* named = seams().equation_name_node_new
                                  ? seams().equation_name_node_new(
                                        name, "equation with no name created in processEEqs", area)
                                  : nullptr;
        if (named && seams().equation_add_definition) seams().equation_add_definition(named, body, copy);
    }
}

void push_system_equation(EquationNode* eq) {
    // Flushing first defines the equations written earlier before eq is appended. An eq still
    // waiting in EEqs would get a generated name here, so it has to leave through remove_from_eeqs
    // beforehand. The flush happens even when there is no current System to take eq.
    processEEqs();
    System* m = current_system();
    if (!m) return;
    m->equations.grow(static_cast<std::int64_t>(m->equationCount) + 1);
    m->equations[m->equationCount++] = eq;
}

void push_cond_row(EquationNode* eq) {
    processEEqs();
    g_cond_row.add(eq);
    // Elements recorded before this row are dropped, so that remove_from_cond_row marks only those
    // pushed since the latest condition row.
    g_pending_elems.count = 0;
    if (seams().equation_cond_row) seams().equation_cond_row(eq);
}

void remove_from_cond_row(EquationNode* eq) {
    int found = -1;
    // The search runs from the newest row. An equation that is not there is no error: the function
    // returns before it calls a seam.
    for (int i = g_cond_row.count - 1; i >= 0; --i)
        if (g_cond_row.items[i] == eq) {
            found = i;
            break;
        }
    if (found < 0) return;
    if (seams().elem_mark_fixed)
        for (int i = 0; i < g_pending_elems.count; ++i) seams().elem_mark_fixed(g_pending_elems.items[i]);
    if (seams().equation_remove_cond_row) seams().equation_remove_cond_row(eq);
    const int before = g_cond_row.count;
    int kept = 0, matches = 0;
    for (int i = 0; i < before; ++i) {
        if (g_cond_row.items[i] == eq) {
            ++matches;
            continue;
        }
        // Compacting in place works because kept never exceeds i, so no unread entry is
        // overwritten.
        g_cond_row.items[kept++] = g_cond_row.items[i];
    }
    g_cond_row.count = kept;
    // Exactly one entry must go. With rows A, B, A, removing A leaves kept at 1 where 2 is
    // expected, and the run ends.
    if (kept != before - 1) {
        MsgStream << "removeFromCondRow: CondRowLength = " << kept << " lp = " << matches << "\n";
        fatal_exit();
    }
}

// Drops the condition rows that refer to elem and keeps the others in order. Unlike
// remove_from_cond_row, it accepts zero or many matches and does not call
// equation_remove_cond_row.
void reduce_cond_row(const ElemNode* elem) {
    if (!seams().equation_refers_to) return;
    // Message 124 prints nothing; its answer is the detail switch.
    const bool trace = message1(124) != 0;
    int kept = 0;
    for (int i = 0; i < g_cond_row.count; ++i) {
        EquationNode* eq = g_cond_row.items[i];
        if (seams().equation_refers_to(eq, elem)) {
            if (trace) {
                MsgStream << "reduceCondRow:reduced{\n";
                if (seams().equation_describe) seams().equation_describe(eq);
                MsgStream << "}\n";
            }
            continue;
        }
        g_cond_row.items[kept++] = eq;
    }
    g_cond_row.count = kept;
}

int cond_row_count() { return g_cond_row.count; }
EquationNode* cond_row_at(int i) { return i >= 0 && i < g_cond_row.count ? g_cond_row.items[i] : nullptr; }

void push_pending_elem(ElemNode* e) { g_pending_elems.add(e); }
int pending_elem_count() { return g_pending_elems.count; }
ElemNode* pending_elem_at(int i) {
    return i >= 0 && i < g_pending_elems.count ? g_pending_elems.items[i] : nullptr;
}

void register_variable_declaration(ExprNameNode* node) {
    // The insertion fails for a node already known, which keeps the list free of duplicates and in
    // order of first registration.
    if (!g_var_decl_set.insert(node).second) return;
    g_var_decls.add(node);
}
int variable_declaration_count() { return g_var_decls.count; }
ExprNameNode* variable_declaration_at(int i) {
    return i >= 0 && i < g_var_decls.count ? g_var_decls.items[i] : nullptr;
}

void saveGlobals(System* m) {
    DataObjectList& list = dataObjects();
    const int nData = list.count();
    m->savedDataObjects.grow(nData);
    for (int i = 0; i < nData; ++i) m->savedDataObjects[i] = list.at(i);
    m->savedDataObjectCount = nData;

    // Pending equations go behind those saved earlier, while the other registers replace their
    // saved copies. With 3 saved and 2 pending, slots 3 and 4 are filled and the count becomes 5.
    const int base = m->savedEquationCount, n = g_eeqs.count;
    m->savedEquations.grow(static_cast<std::int64_t>(base) + n);
    m->savedEquationAreas.grow(static_cast<std::int64_t>(base) + n);
    for (int i = 0; i < n; ++i) {
        m->savedEquations[base + i] = g_eeqs.items[i];
        m->savedEquationAreas[base + i] = g_eeqs_areas.items[i];
    }
    m->savedEquationCount = base + n;

    m->savedEquationSerial = equation_serial();
    m->savedObjectSerial = object_serial();
    copy_into(m->variableDeclarations, m->variableDeclarationCount, g_var_decls.items, g_var_decls.count);
    copy_into(m->savedCondRow, m->savedCondRowCount, g_cond_row.items, g_cond_row.count);
    copy_into(m->savedPendingElements, m->savedPendingElementCount, g_pending_elems.items,
              g_pending_elems.count);
}

void restoreGlobals(System* m) {
    dataObjects().assign(m->savedDataObjects.data, m->savedDataObjectCount);
    set_object_serial(m->savedObjectSerial);
    g_var_decls.assign(m->variableDeclarations, m->variableDeclarationCount);
    // The set must match the list just loaded; a node left over from the previous module would
    // make register_variable_declaration ignore it here.
    g_var_decl_set.clear();
    for (int i = 0; i < g_var_decls.count; ++i) g_var_decl_set.insert(g_var_decls.items[i]);
    set_equation_serial(m->savedEquationSerial);
    g_cond_row.assign(m->savedCondRow, m->savedCondRowCount);
    g_pending_elems.assign(m->savedPendingElements, m->savedPendingElementCount);
    g_eeqs.count = 0;
    g_eeqs_areas.count = 0;
}

void reset_model_registers() {
    release_block(g_eeqs.items);
    release_block(g_eeqs_areas.items);
    release_block(g_cond_row.items);
    release_block(g_pending_elems.items);
    release_block(g_var_decls.items);
    g_eeqs.count = g_eeqs_areas.count = g_cond_row.count = g_pending_elems.count = g_var_decls.count = 0;
    g_var_decl_set.clear();
    set_object_serial(0);
    set_equation_serial(0);
}

// The runtime's register reset reaches each register here; teardown empties
// them all before the node pools go, since they point into those pools.
namespace {
// These resets only lower counts or serials and keep the storage, whereas reset_model_registers
// also releases the arrays. The variable declarations have no reset of their own here and are
// emptied by that full clear.
void zero_eeqs() { g_eeqs.count = g_eeqs_areas.count = 0; }
void zero_cond_row() { g_cond_row.count = 0; }
void zero_pending_elems() { g_pending_elems.count = 0; }
void zero_equation_serial() { set_equation_serial(0); }
void zero_object_serial() { set_object_serial(0); }
}  // namespace

TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::EEqsDepth, zero_eeqs)
TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::CondRowLength, zero_cond_row)
TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::PendingElementCount, zero_pending_elems)
TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::EquationSerial, zero_equation_serial)
TALVIK_BIND_SYSTEM_REGISTER(SystemRegister::ObjectSerial, zero_object_serial)
TALVIK_BIND_POOLED_HOLDER_CLEAR(reset_model_registers)
