// The matrix record of an "AsMatrix" expression: entries added per tuple of
// the operand's area, the build into a lower triangle over the matrix's own
// numbering, its print and display, and its registration with the current
// system's semidefinite data (bound into the expression layer's entries and
// the matrix display).
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "expr/expr_graph_ops.h"
#include "expr/expr_name_node.h"
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/index_area.h"
#include "io/show_data_record.h"
#include "model/data_display.h"
#include "model/expression.h"
#include "model/sdp_data.h"
#include "model/system.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/value.h"

namespace {

[[noreturn]] void stop_text(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    fatal_exit();
}

// Longest text kept of an element in a diagonal entry's name.
constexpr std::size_t kElementTextMax = 1023;

// The element's components separated by ","; at most kElementTextMax bytes,
// cut on a character boundary.
std::string element_text(const ElemValue& v) {
    std::string text;
    for (int i = 0; i < v.nDim; ++i) {
        char buf[1100];
        if (i > 0) text += ",";
        text += v[i].toText(sizeof buf, buf);
        if (text.size() > kElementTextMax) break;
    }
    text.resize(utf8_prefix_len(text.c_str(), text.size(), kElementTextMax));
    return text;
}

bool elem_less(const ElemValue* a, const ElemValue* b) { return ElemValueGreaterThan(*b, *a) != 0; }

}  // namespace

void SdpMatrix::addEntry(const ElemValue& tuple, PGExpr* e) {
    const int d = tuple.nDim, h = d / 2;
    if (d % 2 != 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Impossible, matdim = %d, es.getDim() = %d\n", h, d);
        stop_text(buf);
    }
    rowElems.emplace_back(tuple, 0, h);
    colElems.emplace_back(tuple, h, d);
    exprs.push_back(e);
}

int SdpMatrix::build(Block<PGExpr*>& out) {
    const std::size_t n = exprs.size();
    // The distinct index elements in their sort order.
    std::vector<const ElemValue*> sorted;
    sorted.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        sorted.push_back(&rowElems[k]);
        sorted.push_back(&colElems[k]);
    }
    std::sort(sorted.begin(), sorted.end(), elem_less);
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const ElemValue* a, const ElemValue* b) { return ElemValueEqual(*a, *b) != 0; }),
                 sorted.end());
    std::vector<ElemValue> distinct;
    distinct.reserve(sorted.size());
    for (const ElemValue* v : sorted) distinct.push_back(*v);
    auto rank = [&](const ElemValue& v) {
        const auto it = std::lower_bound(distinct.begin(), distinct.end(), v,
                                         [](const ElemValue& a, const ElemValue& b) { return elem_less(&a, &b); });
        return static_cast<int>(it - distinct.begin());
    };
    setDimension(static_cast<int>(distinct.size()));

    // One kept entry per position; of (i, j) and (j, i) the later counts.
    std::unordered_map<long long, int> kept;
    kept.reserve(n);
    rowPos.clear();
    colPos.clear();
    int j = 0;
    for (std::size_t k = 0; k < n; ++k) {
        int r = rank(rowElems[k]), c = rank(colElems[k]);
        if (r < c) {
            std::swap(r, c);
            std::swap(rowElems[k], colElems[k]);
        }
        const long long key = static_cast<long long>(r) * dimension + c;
        const auto found = kept.find(key);
        if (found != kept.end()) {
            exprs[found->second] = exprs[k];
            continue;
        }
        kept.emplace(key, j);
        if (static_cast<std::size_t>(j) != k) {
            rowElems[j] = std::move(rowElems[k]);
            colElems[j] = std::move(colElems[k]);
            exprs[j] = exprs[k];
        }
        rowPos.push_back(r);
        colPos.push_back(c);
        if (r == c) diagEntry[r] = j;
        ++j;
    }
    rowElems.resize(j);
    colElems.resize(j);
    exprs.resize(j);

    // A named constant 0.0 on every diagonal position without an entry, so
    // that the right-hand side reaches it.
    int missingDiagonals = 0;
    for (int p = 0; p < dimension; ++p) {
        if (diagEntry[p] >= 0) continue;
        ++missingDiagonals;
        const std::string name = "diag(" + element_text(distinct[p]) + ")";
        auto* zero = new PGExprName(name.c_str());
        zero->setDefinition(new PGExprEntity(0.0));
        diagEntry[p] = static_cast<int>(exprs.size());
        rowElems.push_back(distinct[p]);
        colElems.push_back(distinct[p]);
        rowPos.push_back(p);
        colPos.push_back(p);
        exprs.push_back(zero);
    }
    const int count = static_cast<int>(exprs.size());
    // Each entry is a name node of its own over its expression: the operator
    // keeps it as an operand (a plain term would be merged into the operator
    // and lost), so it gets a tape position of its own. The record keeps a
    // reference for the engine's set-up.
    for (int k = 0; k < count - missingDiagonals; ++k) {
        const std::string label = "(" + element_text(rowElems[k]) + "," + element_text(colElems[k]) + ")";
        auto* name = new PGExprName(label.c_str());
        name->setDefinition(exprs[k]);
        // Simplified here, one entry at a time: a later pass over the
        // operator then finds nothing left to change in its operands.
        simplify(name);
        exprs[k] = name;
    }
    for (PGExpr* e : exprs) e->incRef_count();
    out.grow(count);
    for (int k = 0; k < count; ++k) out[k] = exprs[k];
    return count;
}

void SdpMatrix::print(int a, int b) const {
    if (a == 0)
        std::printf("SymmetricMatrix( iFunc(NodeNum) = %d )\n", funcNo);
    else
        std::printf("SymmetricMatrix( iFunc(NodeNum) = %d, iFunc = %d )\n", funcNo + a, funcNo);
    if (topNode) std::printf("topnode = %s, Order = %d\n", topNode->getName() ? topNode->getName() : "", topNode->order + b);
    for (std::size_t k = 0; k < exprs.size(); ++k) {
        if (!exprs[k] || exprs[k]->order < 0) continue;
        std::printf("elem#%d %s ", static_cast<int>(k), exprs[k]->getName() ? exprs[k]->getName() : "");
        std::printf("\n");
    }
    std::fflush(stdout);
}

void SdpMatrix::showData(const ElemValue& prefix, int& pos, int& row, ShowDataRecord& rec) const {
    for (std::size_t k = 0; k < exprs.size(); ++k) {
        prefix.storeIndexCells(pos, rec);
        rowElems[k].storeIndexCells(pos, rec);
        colElems[k].storeIndexCells(pos, rec);
        rec.setRowLength(row, 1);
        rec.setValueCell(row, Value(exprs[k] ? exprs[k]->getValue() : 0.0));
        ++row;
    }
}

int sdp_data_intern_matrix(SdpMatrix* m) {
    System* s = current_system();
    if (!s->sdpData) s->sdpData = new SDPData();
    return s->sdpData->addMatrix(m);
}

namespace {

void bind_matrix_ops(ExprGraphOps& ops) {
    ops.newMatrix = []() -> SdpMatrixRef* { return new SdpMatrix(); };
    ops.matrixSetDimension = [](SdpMatrixRef* m, const ElemValue& e, PGExpr* g) {
        static_cast<SdpMatrix*>(m)->addEntry(e, g);
    };
    ops.matrixBuild = [](SdpMatrixRef* m, Block<PGExpr*>& out) { return static_cast<SdpMatrix*>(m)->build(out); };
    ops.internMatrix = [](SdpMatrixRef* m, PGExpr* top) {
        auto* matrix = static_cast<SdpMatrix*>(m);
        matrix->setTopNode(top);
        sdp_data_intern_matrix(matrix);
    };
}

// Each tuple of the area (one pass without one): the expression's matrix
// writes its entries behind the tuple's components.
int fill_matrix_display(Expression* e, IndexArea* area, System* m, ShowDataRecord& rec) {
    SDPData* data = m ? m->getSDPData() : nullptr;
    ElemNode* subscript = e->index;
    if (area && area->member && !subscript) subscript = area->member->target;
    auto* arc = new ExprArc(e->node, subscript);  // lives in the arc pool
    int pos = 0, row = 0;
    auto one = [&](const ElemValue& tuple) {
        PGExpr* g = arc->eval(0);
        SdpMatrix* matrix = data && g ? data->findMatrix(g) : nullptr;
        if (!matrix) return false;
        matrix->showData(tuple, pos, row, rec);
        return true;
    };
    if (!area) {
        if (!one(ElemValue())) return 0;
    } else {
        IndexAreaCursor cursor(area);
        ElemValue tuple;
        for (cursor.first(tuple); tuple.nDim > 0; cursor.next(tuple)) {
            display_set_tuple(area, tuple);
            if (!one(tuple)) return 0;
        }
    }
    rec.setRowCount(row);
    return 1;
}

int bind_matrix_records() {
    add_expr_graph_ops_binder(bind_matrix_ops);
    matrix_display_seams().fill = fill_matrix_display;
    return 0;
}

[[maybe_unused]] const int g_matrix_records_bound = bind_matrix_records();

}  // namespace
