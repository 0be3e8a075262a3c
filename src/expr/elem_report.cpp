#include "expr/elem_report.h"

#include "graph/index_area_seams.h"
#include "model/system_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"

namespace {

// Room for n entries: the next power of two not below n, from 1.
template <class T>
void ensure(Block<T>& b, int n) {
    b.grow(n);
}

}  // namespace

ElemMatchReport& elem_match_report() {
    static ElemMatchReport report;
    return report;
}

namespace {

// Index areas and conditions write their entries here (they open them
// without a context).
void open_report_entry(int kind) { elem_match_report().openEntry(kind, nullptr); }
void add_report_name(const char* name) { elem_match_report().addElementName(name); }

[[maybe_unused]] const int g_report_bound = (index_area_seams().match_report_open = open_report_entry,
                                             index_area_seams().match_report_add = add_report_name, 0);

// The module's failure path: the report under the label, closed, printed
// and reset (the caller then stops the run).
void close_report(const char* label) {
    ElemMatchReport& report = elem_match_report();
    report.setOwner(label);
    report.closeEntries();
    report.print(nullptr);
    report.reset();
}
void bind_report_close(ModelSeams& s) { s.element_report_close = close_report; }
[[maybe_unused]] const int g_report_close_bound = (bind_model_seams(bind_report_close), 0);

}  // namespace

void bind_elem_match_report() {
    index_area_seams().match_report_open = open_report_entry;
    index_area_seams().match_report_add = add_report_name;
}

void ElemMatchReport::openEntry(int kind, const char* context) {
    ensure(start_, nEntry_ + 2);
    ensure(context_, nEntry_ + 1);
    ensure(kind_, nEntry_ + 1);
    start_[nEntry_] = nName_;
    context_[nEntry_] = context ? copy_name(context) : nullptr;
    kind_[nEntry_] = kind;
    ++nEntry_;
    start_[nEntry_] = nName_;
}

void ElemMatchReport::addElementName(const char* name) {
    ensure(names_, nName_ + 1);
    names_[nName_++] = name ? copy_name(name) : nullptr;
    // The open entry ends here until the next entry or the closing says otherwise.
    if (nEntry_ > 0) start_[nEntry_] = nName_;
}

void ElemMatchReport::closeEntries() {
    ensure(start_, nEntry_ + 1);
    start_[nEntry_] = nName_;
    ++nClosed_;
}

void ElemMatchReport::setLastContext(const char* context) {
    if (nEntry_ > 0) context_[nEntry_ - 1] = context ? copy_name(context) : nullptr;
}

void ElemMatchReport::print(const char* header) const {
    if (message1(70)) MsgStream << (header ? header : "talvik:<< UNMATCHED or AMBIGUOUS element(s) detected >>");
    MsgStream << "\n";
    for (int i = 0; i < nEntry_; ++i) {
        const int kind = kind_[i];
        if (kind == UnmatchedInIndex || kind == UnmatchedInCondition) MsgStream << "unmatched Element: ";
        else if (kind == Ambiguous) MsgStream << "ambiguous Element: ";
        const int end = i + 1 < nEntry_ ? start_[i + 1] : nName_;
        for (int k = start_[i]; k < end; ++k) {
            if (k > start_[i]) MsgStream << ",";
            MsgStream << (names_[k] ? names_[k] : "");
        }
        // An entry opened without a context prints an empty one.
        const char* context = context_[i] ? context_[i] : "";
        if (kind == UnmatchedInIndex) MsgStream << "\t ( in index of " << context << " )\n";
        else if (kind == UnmatchedInCondition) MsgStream << "\t ( in condition )\n";
        else if (kind == Ambiguous) MsgStream << "\t ( in " << context << " )\n";
    }
}

void ElemMatchReport::reset() {
    nEntry_ = 0;
    nName_ = 0;
}

void ElemMatchReport::resetAll() {
    reset();
    nClosed_ = 0;
}
