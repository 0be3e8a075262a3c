// Around the engine's core: accessors, the error-location text of a failing
// evaluation, the tape printers, and the graph walks of the weighted
// constraint solver.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "expr/ef_aggregate.h"
#include "expr/ef_match.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/elem_value.h"
#include "runtime/msg.h"
#include "runtime/names.h"

// Reports on and walks a tape addressed by one unified index: variables first, then nodes with the
// nFunc function roots last, then numeric constants. After a failing evaluation,
// printErrorLocation climbs from ad_current_node to the roots, descends to the variables and
// leaves its text in a static buffer for the accessors to hand out. The printers write nodes, the
// function parts held outside the tape and a raw dump to the message stream. The solver walks
// extend a worklist behind its current segment and return how many entries they added, so a caller
// can go on level by level.
MMWrapperServices mm_wrapper_services;

namespace {

// The error-location text: at most 1023 bytes, cut at a character boundary.
char location_text[1024];
// True while location_text holds a report that has not been taken. Taking it lowers this flag and
// leaves the bytes alone, so a pointer handed out stays readable until the next printErrorLocation
// writes over the buffer.
bool location_ready = false;

// Appends pieces to a buffer owned by the caller, which needs cap + 1 bytes. The first piece that
// does not fit is cut and raises full; later pieces are then dropped, so the result is a prefix of
// the whole text and has no gaps.
struct TextBuilder {
    char* buf;
    int cap;  // bytes of text, without the terminator
    int used = 0;
    bool full = false;
    TextBuilder(char* b, int c) : buf(b), cap(c) { buf[0] = '\0'; }
    void put(const char* s) {
        if (full || !s) return;
        const std::size_t len = std::strlen(s);
        // With cap 1023 and used 1020, room is 3: a piece of 3 bytes is copied whole and full
        // stays false, whereas a piece of 4 is cut to at most 3 bytes, fewer if the cut would
        // split a character.
        const std::size_t room = static_cast<std::size_t>(cap - used);
        std::size_t n = len;
        if (len > room) {
            n = utf8_prefix_len(s, len, room);
            full = true;
        }
        std::memcpy(buf + used, s, n);
        used += static_cast<int>(n);
        buf[used] = '\0';
    }
    void put(int v) {
        char t[24];
        std::snprintf(t, sizeof t, "%d", v);
        put(t);
    }
};

// The max/min/count operators the weighted constraint solver wraps: the
// singletons by identity; counts are made per node, so by name.
bool is_mm_operator(EF* ef) {
    if (ef == MaxNEF_instance || ef == MinNEF_instance || ef == ArgmaxEF_instance || ef == ArgminEF_instance)
        return true;
    return std::strcmp(ef->getName(), "Count") == 0;
}
}  // namespace

// Returns null while no report is pending. With take false the report stays pending and can be
// read again.
const char* getErrorLocationText(bool take) {
    if (!location_ready) return nullptr;
    if (take) location_ready = false;
    return location_text;
}

// Leaves *text untouched when it returns false. On true it points into the static buffer, so the
// caller must not free it and has to copy the text to keep it past the next report.
bool ad_take_error_location_text(const char** text) {
    const char* t = getErrorLocationText(true);
    if (!t) return false;
    *text = t;
    return true;
}

// ---------------------------------------------------------------- accessors

const char* AD::getFuncName(int f) { return functions[f]->getLabel(); }

const char* AD::getOrderToVarName(int i) {
    if (i < 0 || i >= nVar) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "AD::getOrderToVarName invalid argument i = %d, nVar = %d\n", i, nVar);
        MsgStream << buf;
        fatal_exit();
    }
    return variables[i]->getName();
}

// Every node below f's root is visited once; a variable is listed once per
// son slot it fills, so x*x lists x twice.
void AD::collectFuncVars(int f, int& count, Block<int>& list, const int* map) {
    ensureWalkVectors();
    // A new stamp value makes older entries of sortStamp count as unvisited without clearing the
    // array. Nodes are stamped when pushed, so none is on the stack twice.
    const int stamp = ++ev.sortStampValue;
    int* stack = reverseList.data;
    int top = 0;
    const int r = rootIndex(f);
    stack[top++] = r;
    sortStamp[r] = stamp;
    while (top > 0) {
        const int u = stack[--top];
        const int* idx = rec.sonIndex[u];
        // sonType and ef are indexed by node number, u - nVar, while sonIndex, sonPos, sonCoef,
        // nSons and nNonConst take the unified index u.
        const int* typ = rec.sonType[u - nVar];
        for (int k = 0; k < rec.nNonConst[u]; ++k) {
            if (!graph_son(typ[k])) continue;
            const int s = idx[k];
            if (s < nVar) {
                // count is continued, not reset, so several functions can be gathered into one
                // list.
                list.grow(count + 1);
                list[count++] = map ? map[s] : s;
            } else if (sortStamp[s] != stamp) {
                sortStamp[s] = stamp;
                stack[top++] = s;
            }
        }
    }
}

// ------------------------------------------------------------ error location

void AD::printErrorLocation() {
    // Has to run while ad_current_node still names the failing node, since the evaluators put it
    // back to -1 afterwards. If it names no node, or the data is not set, the method returns and
    // an earlier pending report stays as it was.
    ensureWalkVectors();
    ensureParents();
    const int c = ad_current_node;
    if (!DataIsSet || c < nVar || c >= nVar + nExpr) return;
    const int firstRoot = nVar + nExpr - nFunc;
    // The walks use buffers of their own: after an underflow report the
    // computation goes on, and the engine's work lists may be in use.
    const int total = nVar + nExpr;
    std::vector<int> rootBuf(total), listBuf(total), varBuf(total);
    // Roots above c: a walk over the parents with its own stamp.
    int* roots = rootBuf.data();
    int nRoots = 0;
    {
        const int stamp = ++ev.sortStampValue;
        int* queue = listBuf.data();
        int len = 0;
        queue[len++] = c;
        sortStamp[c] = stamp;
        for (int head = 0; head < len; ++head) {
            const int v = queue[head];
            for (int q = parentStart[v]; q < parentStart[v + 1]; ++q) {
                const int p = parentIndex[q];
                if (sortStamp[p] == stamp) continue;
                sortStamp[p] = stamp;
                queue[len++] = p;
                // An entry without parents is taken as a function root; its distance from
                // firstRoot gives the function number below.
                if (nParents(p) == 0) roots[nRoots++] = p;
            }
        }
    }
    // Variables below c.
    int* vars = varBuf.data();
    int nVars = 0;
    {
        const int stamp = ++ev.sortStampValue;
        int* stack = listBuf.data();
        int top = 0;
        stack[top++] = c;
        sortStamp[c] = stamp;
        while (top > 0) {
            const int u = stack[--top];
            const int* idx = rec.sonIndex[u];
            const int* typ = rec.sonType[u - nVar];
            for (int k = 0; k < rec.nNonConst[u]; ++k) {
                const int s = idx[k];
                if (!graph_son(typ[k]) || sortStamp[s] == stamp) continue;
                sortStamp[s] = stamp;
                if (s < nVar)
                    vars[nVars++] = s;
                else
                    stack[top++] = s;
            }
        }
    }
    // Sorting waits until both walks are done, because sortIndices may draw a stamp of its own and
    // write it into sortStamp. Functions are then named from the highest number down, variables
    // from the lowest up.
    sortIndices(true, nRoots, roots);
    sortIndices(false, nVars, vars);

    TextBuilder t(location_text, 1023);
    t.put("In Operation \"");
    t.put(rec.ef[c - nVar]->getName());
    t.put("\" in ");
    for (int q = 0; q < nRoots; ++q) {
        const int f = roots[q] - firstRoot;
        if (q > 0) t.put(",");
        // Without a host these defaults stand: the function is called a constraint and no line
        // number is printed.
        int kind = 0;
        int line = -1;
        ElemValue tuple;
        if (host) {
            kind = host->funcBoundKind(f);
            host->funcSource(f, line, tuple);
        }
        const bool objective = kind == 5 || kind == 6;
        const char* label = f >= 0 && f < nFunc ? functions[f]->getLabel() : nullptr;
        if (label && *label) {
            t.put("\"");
            t.put(label);
            t.put("\"(");
            t.put(objective ? "objective " : "constraint ");
            if (line > 0) {
                t.put("(in line ");
                t.put(line);
                t.put(")");
            }
            t.put(")");
        } else {
            if (objective) {
                t.put("objective");
            } else {
                t.put("constraint");
                if (tuple.nDim > 0) {
                    t.put("[");
                    for (int d = 0; d < tuple.nDim; ++d) {
                        char vb[256];
                        if (d > 0) t.put(",");
                        t.put(tuple[d].toText(sizeof vb, vb));
                    }
                    t.put("]");
                }
            }
            if (line > 0) {
                t.put("(in line ");
                t.put(line);
                t.put(")");
            }
        }
    }
    t.put("\n\t that depends on Variable(s)");
    for (int q = 0; q < nVars; ++q) {
        if (q > 0) t.put(",");
        t.put("\"");
        t.put(variables[vars[q]]->getName());
        t.put("\"");
    }
    location_ready = true;
}

// ---------------------------------------------------------------- printers

namespace {
void put_double(double v) { MsgStream << v; }
}  // namespace

// Writes node u as a formula and calls itself for sons that are nodes. With top true the
// surroundings need no parentheses around it. The result is true just when u is an infix operator
// without sons, that is, when no operand was printed.
bool AD::printNode(int u, bool top) {
    const int total = nVar + nExpr;
    const int firstRoot = total - nFunc;
    EF* ef = rec.ef[u - nVar];
    const int n = rec.nSons[u];
    const int* idx = rec.sonIndex[u];
    const int* pos = rec.sonPos[u];
    const int* typ = rec.sonType[u - nVar];
    const double* coef = rec.sonCoef[u];
    // Sons in argument order.
    std::vector<int> order(n);
    // pos[k] is the argument place of stored son k, and order is its inverse. With pos = {1, 0}
    // the second stored son is printed first, which matters for "-", "/" and "^".
    for (int k = 0; k < n; ++k)
        if (pos[k] >= 0 && pos[k] < n) order[pos[k]] = k;

    // Under "*", "/" and "^" a son with a coefficient is a factor of its own
    // and is closed in parentheses, so that 2*x under "/" reads a/(2*x).
    bool wrapWeighted = false;
    auto writeSon = [&](int k, bool sonTop) {
        const int s = idx[k];
        const double c = coef[k];
        if (typ[k] == SON_TEXT) return;
        // Numbers are settled before the range check, because their values lie behind the nodes
        // and the check would reject such an index.
        if (typ[k] == SON_NUMBER) {
            const double v = values[s] * c;
            if (v < 0) MsgStream << "(";
            put_double(v);
            if (v < 0) MsgStream << ")";
            return;
        }
        if (s < 0 || s >= firstRoot) {
            MsgStream << "AD::printNode invalid son index = " << s << "\n";
            fatal_exit();
        }
        if (c == 0.0) return;
        const bool node = s >= nVar;
        const bool weighted = c != 1.0;
        // Coefficient -3 on x gives (-3)*x in a sum and ((-3)*x) under "/". Clearing sonTop keeps
        // a weighted node together, so that twice x+y reads 2*(x+y) and not 2*x+y.
        if (weighted) {
            if (wrapWeighted) MsgStream << "(";
            if (c < 0) MsgStream << "(";
            put_double(c);
            if (c < 0) MsgStream << ")";
            MsgStream << "*";
            sonTop = false;
        }
        if (node)
            printNode(s, sonTop);
        else
            MsgStream << variables[s]->getName();
        if (weighted && wrapWeighted) MsgStream << ")";
    };

    const char* op = nullptr;
    if (ef == SumEF_instance) op = "+";
    else if (ef == SubEF_instance) op = "-";
    else if (ef == ProdEF_instance) op = "*";
    else if (ef == DivEF_instance) op = "/";
    else if (ef == PowEF_instance || ef == PowexcEF_instance) op = "^";

    ADSdpData* sdp = host ? host->sdpData() : nullptr;
    if (!top) MsgStream << "(";
    if (op) {
        // Operands of "+" can go without parentheses, as a+(b-c) equals a+b-c. Under "-" they are
        // kept, because a-(b-c) differs from a-b-c.
        const bool additive = op[0] == '+';
        wrapWeighted = op[0] != '+' && op[0] != '-';
        for (int a = 0; a < n; ++a) {
            if (a > 0) MsgStream << op;
            writeSon(order[a], additive);
        }
    } else if (MatchEF* match = dynamic_cast<MatchEF*>(ef)) {
        MsgStream << "Match(";
        if (n > 0) writeSon(order[0], true);
        // targetText may change onEqual through the pointer, so it has to run before the
        // comparison sign is chosen.
        int onEqual = 1;
        const char* target = match->targetText(&onEqual);
        MsgStream << (onEqual ? "==" : "!=") << target << ")";
    } else if (sdp && std::strcmp(ef->getName(), "AsMatrix") == 0) {
        MsgStream << "SymmetricMatrix{\n";
        for (int a = 0; a < n; ++a) {
            MsgStream << sdp->matrixPositionText(a, nVar);
            writeSon(order[a], true);
            MsgStream << "\n";
        }
        MsgStream << "}\n";
    } else {
        MsgStream << ef->getName();
        for (int a = 0; a < n; ++a) {
            MsgStream << (a == 0 ? "(" : ",");
            writeSon(order[a], true);
        }
        if (n > 0) MsgStream << ")";
    }
    if (!top) MsgStream << ")";
    std::cout.flush();
    return op && n == 0;
}

// Writes the quadratic, linear and constant terms of f and returns degree(f, false). With first
// true nothing precedes them, so no plus sign leads. Linear coefficients 1, -1 and 2.5 on x, y and
// z with the constant -4 then give x-y+2.5*z-4.
int AD::printFunctionParts(int f, bool first) {
    if (nQuadElem > 0 && f <= lastQuadFunc) {
        for (int e = quadRowStart[f]; e < quadRowStart[f + 1]; ++e) {
            const double c = quadCoef[e];
            const char* sep = (first || c <= 0.0) ? "" : "+";
            MsgStream << sep;
            if (c != 1.0) {
                put_double(c);
                MsgStream << "*";
            }
            MsgStream << variables[quadVar1[e]]->getName() << "*" << variables[quadVar2[e]]->getName();
            first = false;
        }
    }
    for (int e = linRowStart[f]; e < linRowStart[f + 1]; ++e) {
        const double c = linCoef[e];
        const char* name = variables[linVar[e]]->getName();
        // Leaves before first is cleared, so a zero term at the start does not make the next one
        // begin with a plus sign.
        if (c == 0.0) continue;
        if (c == 1.0) {
            if (!first) MsgStream << "+";
            MsgStream << name;
        } else if (c == -1.0) {
            MsgStream << "-" << name;
        } else {
            if (!first && c > 0) MsgStream << "+";
            put_double(c);
            MsgStream << "*" << name;
        }
        first = false;
    }
    if (constPartPos[f] >= 0) {
        const double c = constPartValue[constPartPos[f]];
        if (c != 0.0) {
            if (c > 0 && !first) MsgStream << "+";
            put_double(c);
        }
    }
    std::cout.flush();
    return degree(f, false);
}

void AD::DispADNode() {
    ensureParents();
    char buf[128];
    auto out = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        MsgStream << buf;
    };
    out("ADNode: nFunc = %d \n", nFunc);
    out("ADNode: nVar  = %d \n", nVar);
    const int total = nVar + nExpr;
    buildJMax();
    for (int i = 0; i < total; ++i) {
        out("%d:", i);
        if (i < nVar) {
            variables[i]->print(-1);
        } else {
            out("%s ", rec.ef[i - nVar]->getName());
        }
        for (int q = parentStart[i]; q < parentStart[i + 1]; ++q) out("(%d.%d) ", parentIndex[q], parentSonPos[q]);
        MsgStream << "   |   ";
        // The body addresses sonType with i - nVar, so it must not run for a variable; the dump
        // relies on nSons being 0 there.
        for (int k = 0; k < rec.nSons[i]; ++k) {
            // Braces mark numeric constants and parentheses mark links to variables or nodes; the
            // second number is the stored son position. Text sons are left out.
            const int t = rec.sonType[i - nVar][k];
            if (t == SON_NUMBER)
                out("{%d.%d} ", rec.sonIndex[i][k], k);
            else if (t != SON_TEXT)
                out("(%d.%d) ", rec.sonIndex[i][k], k);
        }
        out("   jMax = %d ", jMax[i]);
        out("  val = %17.10e", values[i]);
        MsgStream << "\n";
    }
    out("ADNode: nPGDouble = %d \n", nPGDouble);
    for (int c = 0; c < nPGDouble; ++c) {
        out("%d:  %f", total + c, values[total + c]);
        MsgStream << "\n";
    }
    out("DispADNode:: nSDPMatrix = %d\n", nSDPMatrix);
    for (int m = 0; m < nSDPMatrix; ++m) out("#%d :\n", m);
    std::cout.flush();
}

// ------------------------------------------------ weighted constraint walks

int AD::expandWorklist(int first, int n, Block<int>& worklist, Block<int>& labels, int& count,
                       Block<MMWrapper*>& wrappers, Block<int>& wrapperNodes) {
    // Handles the n entries from first on and appends what lies below them. With first 0, n 2 and
    // a result of 3, the next level is first 2, n 3; a result of 0 means nothing is left to
    // expand. The caller has to label the starting entries.
    const int total = nVar + nExpr;
    int end = first + n;
    int appended = 0;
    auto append = [&](int s, int label) {
        worklist.grow(end + 1);
        worklist[end++] = s;
        // Labelling on append keeps a son that is reached twice from one label from being appended
        // twice. A son with another label is relabelled and appended again.
        labels[s] = label;
        ++appended;
    };
    for (int p = first; p < first + n; ++p) {
        const int e = worklist[p];
        if (e >= total) {
            MsgStream << "bug\n";
            continue;
        }
        // An accepted wrapper replaces the walk below e: its own variable list is appended instead
        // of the node's sons. The wrapper is left to the caller in wrappers, at the same position
        // as its node in wrapperNodes.
        if (e >= nVar && is_mm_operator(rec.ef[e - nVar]) && mm_wrapper_services.create) {
            int ok = 0;
            MMWrapper* w = mm_wrapper_services.create(rec.ef[e - nVar], rec.nSons[e], this, e, ok);
            if (ok) {
                wrappers.grow(count + 1);
                wrapperNodes.grow(count + 1);
                wrappers[count] = w;
                wrapperNodes[count] = e;
                ++count;
                const int nv = mm_wrapper_services.varCount(w);
                const int* vl = mm_wrapper_services.varList(w);
                for (int q = 0; q < nv; ++q)
                    if (labels[vl[q]] != labels[e]) append(vl[q], labels[e]);
                continue;
            }
            // A refused wrapper is destroyed here, and the node is then expanded through its sons.
            if (w) mm_wrapper_services.destroy(w);
        }
        if (e < nVar) continue;
        const int* idx = rec.sonIndex[e];
        const int* typ = rec.sonType[e - nVar];
        for (int k = 0; k < rec.nNonConst[e]; ++k)
            if (graph_son(typ[k]) && labels[idx[k]] != labels[e]) append(idx[k], labels[e]);
    }
    return appended;
}

int AD::propagateLabels(const int* positionOf, const int* assigned, int first, int n, Block<int>& worklist,
                        Block<int>& labels) {
    // Carries labels upwards. The worklist holds positions in reverseList, not unified indices,
    // and positionOf leads from an entry back to its position, negative if it has none.
    // reverseList and reverseMarks must still describe the walk the positions came from, so
    // collectFuncVars or evalGradient, which overwrite reverseList, may not run in between.
    ensureWalkVectors();
    ensureParents();
    int end = first + n;
    int appended = 0;
    for (int i = first; i < first + n; ++i) {
        const int q = worklist[i];
        const int v = reverseList[q];
        for (int t = parentStart[v]; t < parentStart[v + 1]; ++t) {
            const int p = parentIndex[t];
            // Equal marks confine the climb to parents that belong to the same walk as v.
            if (reverseMarks[p] != reverseMarks[v]) continue;
            const int r = positionOf[p];
            if (r < 0) continue;
            // A position with an assignment of 0 or more keeps its label and stops the climb.
            if (assigned[r] < 0 && labels[r] != labels[q]) {
                worklist.grow(end + 1);
                worklist[end++] = r;
                labels[r] = labels[q];
                ++appended;
            }
        }
    }
    return appended;
}
