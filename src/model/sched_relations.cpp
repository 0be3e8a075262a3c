// Precedence, immediate-precedence and modeOrder relations turned into
// pairs of activity numbers, with their lags and resources.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "expr/expr_graph_ops.h"
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "runtime/msg.h"
#include "runtime/progress.h"

namespace {

// Prints the caller's own text only when the message call returns nonzero, then ends the run.
// Branches that call it need no return value or fallback after it.
[[noreturn]] void stop(int no, const std::string& own, const char* a1 = nullptr) {
    const int ask = a1 ? message2(no, a1) : message1(no);
    if (ask) MsgStream << own.c_str();
    fatal_exit();
}

// The data files the run read, as a message names them.
std::string data_files() {
    std::vector<std::string> files;
    for (int i = 0; i < dataObjects().count(); ++i) {
        const ValueStream* v = dataObjects().at(i);
        if (!v || v->sourceName.empty()) continue;
        // The linear search keeps each name once, in the order first met: streams from a.csv,
        // b.csv and a.csv give "a.csv, b.csv".
        if (std::find(files.begin(), files.end(), v->sourceName) == files.end()) files.push_back(v->sourceName);
    }
    std::string out;
    for (const std::string& f : files) out += (out.empty() ? "" : ", ") + f;
    return out;
}

// A relation the data gives that no schedule can meet: an input error,
// named with the activities and the data files it came from.
[[noreturn]] void stop_on_data(int no, const std::string& own, const std::string& what) {
    if (message1(no)) MsgStream << own.c_str();
    const std::string files = data_files();
    // Unlike the fixed text above, the details are written whatever message1 returns. The data
    // part is left out when no stream has a source name.
    MsgStream << what.c_str() << (files.empty() ? "" : " (data: " + files + ")").c_str() << "\n";
    fatal_exit();
}

// A cycle of the graph (successor lists) as its nodes, the first repeated
// at the end; empty when there is none.
std::vector<int> find_cycle(const std::vector<std::vector<int>>& succ) {
    // Depth-first search with its own stack, so a long chain of activities does not deepen the
    // call stack. Successor entries must lie in 0..n-1, because they index state and parent
    // directly.
    const size_t n = succ.size();
    std::vector<char> state(n, 0);  // 0 new, 1 on the path, 2 done
    std::vector<int> parent(n, -1);
    // Each entry is a node and the position of its next successor to try, so the search resumes
    // where it left off once a deeper node is done.
    std::vector<std::pair<int, size_t>> stack;
    for (size_t root = 0; root < n; ++root) {
        if (state[root]) continue;
        state[root] = 1;
        stack.push_back({static_cast<int>(root), 0});
        while (!stack.empty()) {
            const int u = stack.back().first;
            if (stack.back().second == succ[u].size()) {
                // A done node has had its successors explored without meeting a cycle. Later edges
                // into it are passed over, so each node is expanded once.
                state[u] = 2;
                stack.pop_back();
                continue;
            }
            // The position is advanced before the push below, which may move the stack's storage;
            // no reference into the stack is held across it.
            const int w = succ[u][stack.back().second++];
            if (state[w] == 0) {
                state[w] = 1;
                parent[w] = u;
                stack.push_back({w, 0});
            } else if (state[w] == 1) {
                // Meeting a node still on the path closes a cycle. For 0 -> 1 -> 2 -> 0, u is 2
                // and w is 0: the parents give 0, 2, 1, the reversal after the first entry gives
                // 0, 1, 2, and the final push gives 0, 1, 2, 0.
                std::vector<int> path{w};
                for (int x = u; x != w; x = parent[x]) path.push_back(x);
                std::reverse(path.begin() + 1, path.end());
                path.push_back(w);
                return path;
            }
        }
    }
    return {};
}

// Walks the tuples of a relation: visit(tuple) with the tuple made current
// for the index elements, or once with null when neither side is indexed.
// False when an activity referenced without index is indexed.
bool walk_relation(const RelationDecl* r, const std::function<void(const ElemValue*)>& visit) {
    const bool f = r->first.index || r->first.component;
    const bool s = r->second.index || r->second.component;
    IndexArea* area = nullptr;
    // With both sides indexed, the relation's own index wins and the first side's area is the
    // fallback.
    if (f && s) {
        area = r->relationIndex ? r->relationIndex : r->first.area;
    } else if (s) {
        // The mismatch is found before any visit, so a false result means that the callback never
        // ran and the caller's vectors are unchanged.
        if (r->first.activity && r->first.activity->area) return false;
        // A component picks a position out of the relation's tuple, so it needs the relation's
        // index; a plain index element brings its own area.
        area = r->second.component ? r->relationIndex : r->second.area;
    } else if (f) {
        if (r->second.activity && r->second.activity->area) return false;
        area = r->first.component ? r->relationIndex : r->first.area;
    } else {
        visit(nullptr);
        return true;
    }
    area = sched_fresh_area(area);
    // Without an area there is still one visit, with null. Callbacks must therefore accept null
    // even when a side is indexed.
    if (!area) {
        visit(nullptr);
        return true;
    }
    ExprAreaWalk* walk = expr_graph_ops().newWalk(area, 1);
    // One ElemValue is reused for the whole walk. A callback that wants to keep a tuple must copy
    // it, not its address.
    ElemValue t;
    for (bool more = walk->first(t); more; more = walk->next(t)) visit(&t);
    delete walk;
    return true;
}

// The variable behind an activity expression at its index element.
PGVar* variable_at_index(ExprNode* node, ElemNode* index) {
    // The index element is read at its current value, so inside a relation this has to be called
    // during the visit of the tuple it is meant for.
    auto* arc = new ExprArc(node, index);
    PGExpr* g = arc->eval(1);
    g->incRef_count();
    (void)g->getValue();
    // The variable is fetched while the reference on g is still held; g is not touched after the
    // release.
    PGVar* v = g->asVariable();
    g->decRef_count();
    if (!v) {
        MsgStream << "variable_at_index Impossible. " << (node->getName() ? node->getName() : "<NONAME>")
                  << " is not a variable\n";
        fatal_exit();
    }
    return v;
}

// The third argument at the current tuple (an index area only while the
// relation is walked: otherwise indexMessage): a text or a number.
struct ThirdValue {
    // The flag tells which of the other two members holds the argument; the other one keeps its
    // default.
    bool isText = false;
    std::string text;
    double number = 0.0;
};

ThirdValue third_value(const RelationDecl* r, bool walked, int indexMessage, const char* indexText) {
    // Outside a walk no tuple is current, so an indexed third argument would have no defined
    // element to read.
    if (r->thirdIndex && !walked) stop(indexMessage, indexText);
    auto* arc = new ExprArc(r->third, r->thirdIndex);
    PGExpr* g = arc->eval(1);
    g->incRef_count();
    ThirdValue out;
    // An argument with any text part is taken as text. It is copied into a string because the
    // returned pointer may refer to the local buffer. One pair of enclosing quotes is removed, so
    // "M1" in quotes becomes M1, while a lone quote character stays as it is.
    if (g->countTextArgs() > 0) {
        char buf[1024];
        const char* t = g->getValueText(sizeof buf, buf);
        out.isText = true;
        out.text = t ? t : "";
        // The graph gives texts in their quoted form.
        if (out.text.size() >= 2 && out.text.front() == '"' && out.text.back() == '"')
            out.text = out.text.substr(1, out.text.size() - 2);
    } else {
        out.number = g->getValue();
    }
    g->decRef_count();
    return out;
}

}  // namespace

// Appends to both vectors once per visit, so entries with the same position form a pair. Nothing
// is cleared, which lets a caller gather several relations in one pair of vectors.
bool SchedulingProblemData::collectActivityPairs(const RelationDecl* r, std::vector<PGVar*>& first,
                                                 std::vector<PGVar*>& second) {
    auto side = [&](const RelationSide& s, const ElemValue* t) -> PGVar* {
        if (s.component && t) {
            // Components count from 1 and tuple positions from 0: component 2 reads position 1.
            // The source is tested before the sink, and only a job that matches neither is looked
            // up as an ordinary activity.
            const ElemValue job(*t, s.component - 1);
            // A job outside the activity's index names the source or sink.
            if (g_sourceActivity && g_sourceActivity->standsFor && g_sourceActivity->standsFor->matchesValue(job, -1))
                return activityVars[0];
            if (g_sinkActivity && g_sinkActivity->standsFor && g_sinkActivity->standsFor->matchesValue(job, -1))
                return activityVars[activityVars.count - 1];
            return sched_variable_at(s.activity->node, &job);
        }
        // Relies on walk_relation having made the tuple current, since only the index element is
        // passed on and not the tuple.
        if (s.index) return variable_at_index(s.activity->node, s.index);
        return sched_variable_at(s.activity->node, nullptr);
    };
    return walk_relation(r, [&](const ElemValue* t) {
        first.push_back(side(r->first, t));
        second.push_back(side(r->second, t));
    });
}

void SchedulingProblemData::collectRelations(const SchedList<RelationDecl*>& list, std::vector<int>& first,
                                             std::vector<int>& second) {
    // Shared by all relations of the list, so the checks below see the pairs of the whole list
    // together and find cycles that run through several declarations.
    std::vector<PGVar*> a, b;
    for (int i = 0; i < list.count; ++i) {
        const RelationDecl* r = list[i];
        ++relationStep;
        report_expansion_progress(relationProgressTotal, relationStep, "", r->line, 0, r->file.c_str());
        if (!collectActivityPairs(r, a, b)) stop(264, "先行制約の 2 つの Activity 間で index が異なります．\n");
    }
    first.resize(a.size());
    second.resize(a.size());
    std::unordered_set<uint64_t> pairs;
    pairs.reserve(a.size() * 2);
    auto key = [](int x, int y) { return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y); };
    for (size_t k = 0; k < a.size(); ++k) {
        first[k] = indexOf(a[k]);
        second[k] = indexOf(b[k]);
        // Caught here so that the message can name the single activity; the cycle search then gets
        // no edge from a node to itself.
        if (first[k] == second[k])
            stop_on_data(253, "先行制約において同じ Activity に対し先行関係が与えられています.\n",
                         "activity " + std::string(a[k]->getName()) + " precedes itself");
        pairs.insert(key(first[k], second[k]));
    }
    // A cycle of any length admits no order of the activities.
    std::vector<const PGVar*> var;
    std::vector<std::vector<int>> succ;
    for (size_t k = 0; k < a.size(); ++k) {
        // The graph grows to the highest activity number seen: the pair (2, 5) makes room for
        // nodes 0 to 5. The names grow with it, so both vectors share one numbering.
        const int hi = std::max(first[k], second[k]);
        if (hi < 0) continue;
        if (static_cast<size_t>(hi) >= succ.size()) {
            succ.resize(static_cast<size_t>(hi) + 1);
            var.resize(static_cast<size_t>(hi) + 1, nullptr);
        }
        if (first[k] < 0 || second[k] < 0) continue;
        succ[first[k]].push_back(second[k]);
        // Both ends of each edge are recorded. Every node on a cycle has an edge, so its name is
        // present when the message is put together.
        var[first[k]] = a[k];
        var[second[k]] = b[k];
    }
    const std::vector<int> cycle = find_cycle(succ);
    if (!cycle.empty()) {
        std::string text = "precedence cycle";
        for (size_t k = 0; k < cycle.size(); ++k)
            text += std::string(k ? " -> " : " ") + var[static_cast<size_t>(cycle[k])]->getName();
        stop_on_data(323, "(直前)先行制約の先行関係に矛盾があります.\n", text);
    }
}

// Adds one lag per visit, in the same walk order as collectActivityPairs, so that lags and pairs
// match by position. The walk's result is not tested here: collectRelations has to run first, as
// it stops on an index mismatch.
void SchedulingProblemData::relationLags(const RelationDecl* r, std::vector<int>& lags) {
    walk_relation(r, [&](const ElemValue* t) {
        if (r->thirdText) {
            lags.push_back(kNoLag);
        } else if (r->third) {
            const ThirdValue v = third_value(r, t != nullptr, 270, "先行制約の index と時間指定の index が異なります\n");
            if (v.isText) stop(267, "先行制約の時間指定に文字列が使われています\n");
            // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
            lags.push_back(static_cast<int>(std::trunc(v.number)));
        } else if (r->thirdInt) {
            lags.push_back(*r->thirdInt);
        } else {
            lags.push_back(kNoLag);
        }
    });
}

// Yields one single-component value per visit, in pair order. A missing resource ends the run,
// whereas a missing lag is accepted as kNoLag.
void SchedulingProblemData::relationResources(const RelationDecl* r, std::vector<ElemValue>& values) {
    walk_relation(r, [&](const ElemValue* t) {
        ElemValue v(1, 0);
        if (r->thirdText) {
            v[0].setText(r->thirdText);
        } else if (r->third) {
            const ThirdValue x =
                third_value(r, t != nullptr, 268, "直前先行制約の index と指定された資源の index が異なります.\n");
            if (x.isText)
                v[0].setText(x.text.c_str());
            else
                v[0] = Value(static_cast<int>(std::trunc(x.number)));
        } else if (r->thirdInt) {
            v[0] = Value(*r->thirdInt);
        } else {
            stop(269, "直前先行制約に資源が指定されていません\n");
        }
        values.push_back(v);
    });
}

void SchedulingProblemData::buildPrecedences(int engine, SchedRelations& out) {
    out.precedencePred.clear();
    out.precedenceSucc.clear();
    out.precedenceLag.clear();
    collectRelations(precedences, out.precedencePred, out.precedenceSucc);
    // The list is walked in the same order as in collectRelations; another order would attach lags
    // to the wrong pairs.
    for (int i = 0; i < precedences.count; ++i) relationLags(precedences[i], out.precedenceLag);
    // A weight of -1 means fixed without a weight. Any other weight counts as given, including 0.
    auto weighted = [](const PGVar* v) { return v->schedFixed && static_cast<int>(v->fixWeight) != -1; };
    for (int i = 0; i < activityVars.count; ++i) {
        PGVar* s = startVars[i];
        PGVar* e = endVars[i];
        if (engine == 0) {
            if (weighted(e)) stop(339, "fixActivity に重みを与えた場合は終了時刻の固定は出来ません\n");
            if (weighted(s)) {
                // A weighted fixed start becomes a precedence from activity 0 with the start time
                // as lag: activity 3 fixed at 7 adds (0, 3, 7). These entries come after the
                // declared pairs and take no part in the cycle check.
                out.precedencePred.push_back(0);
                out.precedenceSucc.push_back(indexOf(s));
                out.precedenceLag.push_back(static_cast<int>(std::trunc(s->getValue())));
            }
        } else if (weighted(s) || weighted(e)) {
            stop(338, "納期最小化時は fixActivity に重みを与える事は出来ません\n");
        }
    }
}

void SchedulingProblemData::buildImmediatePrecedences(SchedRelations& out) {
    out.immediatePred.clear();
    out.immediateSucc.clear();
    out.immediateResource.clear();
    if (immediatePrecedences.count == 0) return;
    collectRelations(immediatePrecedences, out.immediatePred, out.immediateSucc);
    std::vector<ElemValue> values;
    for (int i = 0; i < immediatePrecedences.count; ++i) relationResources(immediatePrecedences[i], values);
    out.immediateResource.reserve(values.size());
    for (const ElemValue& v : values) {
        // Resources are handed on as positions in resourceSet. Without a set every name counts as
        // undefined, so the first one ends the run.
        const int p = resourceSet ? resourceSet->getElemPos(v) : -1;
        if (p < 0) {
            char buf[1024];
            const char* text = v.nDim > 0 ? v[0].toText(sizeof buf, buf) : "";
            stop(249, "定義されていない資源 \"" + std::string(text) + "\"が直前先行制約で使われています.\n", text);
        }
        out.immediateResource.push_back(p);
    }
}

void SchedulingProblemData::buildModeOrders(SchedRelations& out) {
    out.modeOrderFirst.clear();
    out.modeOrderSecond.clear();
    for (int i = 0; i < modeOrders.count; ++i) {
        const RelationDecl* r = modeOrders[i];
        ++relationStep;
        report_expansion_progress(relationProgressTotal, relationStep, "", r->line, 0, r->file.c_str());
        // Fresh vectors for each relation. A mismatch here only reports and skips that relation,
        // while collectRelations ends the run. Pairs are passed on without a self-pair or cycle
        // check.
        std::vector<PGVar*> a, b;
        if (!collectActivityPairs(r, a, b)) {
            if (message1(343)) MsgStream << "modeOrder 制約の 2 つの Activity 間で index が異なります．\n";
            continue;
        }
        for (size_t k = 0; k < a.size(); ++k) {
            out.modeOrderFirst.push_back(indexOf(a[k]));
            out.modeOrderSecond.push_back(indexOf(b[k]));
        }
    }
}
