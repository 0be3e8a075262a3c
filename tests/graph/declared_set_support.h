// Fixtures of the declared-set tests: the index-area stand-ins with the real
// evaluation-row threads, a recording element-match report, and builders
// that make declared sets as the model's Set class does.
#pragma once
#include <string>

#include "graph/assign_table.h"
#include "graph/elem_name_node.h"
#include "graph/eval_row_buffer.h"
#include "graph/index_area.h"
#include "graph/pg_set.h"
#include "graph/set_arc.h"
#include "graph/set_entity_node.h"
#include "graph/set_eval_rows.h"
#include "graph/set_name_node.h"
#include "index_area_support.h"
#include "model/system_seams.h"

namespace dset {

using setalg::capture;
using setalg::elem_text;
using setalg::set1;
using setalg::set_text;
using setalg::setn;

// The element-match report's closing step: the label and the recorded
// entries on the message stream.
inline void close_report(const char* label) {
    MsgStream << "element report of " << label << ":";
    for (const std::string& line : iatest::stand().report) MsgStream << " " << line.c_str();
    MsgStream << "\n";
    iatest::stand().report.clear();
}

inline void bind_eval_threads() {
    model_seams().element_report_close = close_report;
    index_area_seams().push_set_eval_thread = pushEvalRowThread;
    index_area_seams().process_set_eval_thread = processEvalRowThread;
    resetSetEvalCounters();
}

class DeclaredSets : public iatest::IndexAreaStand {
protected:
    void SetUp() override {
        iatest::IndexAreaStand::SetUp();
        bind_eval_threads();
    }
    void TearDown() override {
        model_seams().element_report_close = nullptr;
        resetSetEvalCounters();
        iatest::IndexAreaStand::TearDown();
    }

    // A scalar declared set without data.
    SetNameNode* plain(const char* name, int dim = 1, int type = SetNameNode::typeSet) {
        return new SetNameNode(type, name, nullptr, nullptr, nullptr, dim, nullptr);
    }
    // A scalar declared set given the elements.
    SetNameNode* valued(const char* name, std::initializer_list<const char*> items,
                        int type = SetNameNode::typeSet) {
        SetNameNode* s = plain(name, 1, type);
        s->assign(static_cast<ConstIndexArea*>(nullptr), set1(items), nullptr);
        return s;
    }
    // A set declared over "index in domain".
    SetNameNode* indexed(const char* name, ElemNameNode* index, int dim = 1) {
        return new SetNameNode(SetNameNode::typeSet, name, nullptr, new IndexArea(index), nullptr, dim, nullptr);
    }
};

// The value of the set's latest definition (for the index element).
inline std::string value_of(SetNode* s, ElemNode* index = nullptr) {
    return set_text(*s->eval(index, -1, 1, nullptr)->evalConst());
}

inline std::string value_at(SetNode* s, int cn, ElemNode* index = nullptr) {
    return set_text(*s->eval(index, cn, 1, nullptr)->evalConst());
}

inline std::string node_text(const ConstElemNode* e) { return e ? elem_text(e->getElemValue()) : "null"; }

}  // namespace dset
