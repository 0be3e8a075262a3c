// Topological sort of the program graph into the AD tape and the model-text
// writer.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/ef_match.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "runtime/msg.h"

// ------------------------------------------------------------------- Tsort

void PGExpr::Tsort(AD* engine) {
    if (isTerminationNode()) {
        MsgStream << "PGExpr::Tsort() should not be called for" << " termination node.\n";
        fatal_exit();
    }
    // A node with a place in the tape is already recorded, so a shared one reached again adds no
    // second record.
    if (order >= 0) return;
    sortInto(engine);
}

// Enters the arguments first and writes this node's record last, so the record can name its sons
// by tape indices that already exist. The four arrays run in parallel: son's index, place in the
// argument list, type and coefficient.
void PGExpr::sortInto(AD* engine) {
    ad = engine;
    int n = nArg();
    // Sons go to the record with the non-numbers first and the numbers
    // last, each group in argument order: non-numbers fill from the front,
    // numbers from the back, and the back is reversed afterwards.
    int idxS[8], posS[8], typS[8];
    double coefS[8];
    Block<int> idxB, posB, typB;
    Block<double> coefB;
    int* idx = idxS;
    int* pos = posS;
    int* typ = typS;
    double* cf = coefS;
    // Up to eight arguments fit the stack arrays; the heap blocks are sized only beyond that, and
    // the pointers hide which of the two is in use.
    if (n > 8) {
        idxB.resize(n);
        posB.resize(n);
        typB.resize(n);
        coefB.resize(n);
        idx = idxB.data;
        pos = posB.data;
        typ = typB.data;
        cf = coefB.data;
    }
    int front = 0;
    int back = n;
    for (int i = 0; i < n; ++i) {
        double c = 1.0;
        Arg* g = getArg(i);
        if (g->type == ARG_EXPR) {
            // A node already in the tape (a shared name, a variable's name):
            // its place is all the record needs.
            PGExpr* e = static_cast<PGExprArg*>(g)->expr;
            // Termination nodes and super nodes take the general path below even when their order
            // is set.
            if (e->order >= 0 && !e->isTerminationNode() && !e->isSuper()) {
                c *= g->coef;
                const int k = front++;
                idx[k] = e->order;
                pos[k] = i;
                typ[k] = ARG_EXPR;
                cf[k] = c;
                continue;
            }
        }
        // The effective argument may differ from g and hands its factor back through c, so type
        // and index are read from a. The index is read only after enterIntoTape has run.
        Arg* a = g->getArgADEffective(&c);
        a->enterIntoTape(engine);
        // For arguments x, 2, y, 3 the non-numbers take slots 0 and 1 while 2 lands in slot 3 and
        // 3 in slot 2, giving positions 0, 2, 3, 1.
        int k = a->type == ARG_DOUBLE ? --back : front++;
        idx[k] = a->getTapeIndex();
        pos[k] = i;
        typ[k] = a->type;
        cf[k] = c;
    }
    // Here back equals front, the first number's slot. Reversing from there turns positions 0, 2,
    // 3, 1 into 0, 2, 1, 3; all four arrays must be swapped together.
    for (int l = back, r = n - 1; l < r; ++l, --r) {
        std::swap(idx[l], idx[r]);
        std::swap(pos[l], pos[r]);
        std::swap(typ[l], typ[r]);
        std::swap(cf[l], cf[r]);
    }
    // Order -10 marks an entered root, which may be empty; any other empty node stops the run.
    if (order != -10 && isNull()) {
        MsgStream << "Tsort: empty function found whose Order = " << order << "\n";
        fatal_exit();
    }
    // front is the count of non-numbers and so tells where the numbers begin; pos keeps each son's
    // original argument place, which the regrouping would otherwise lose.
    engine->writeRecord(this, getEF(), n, idx, pos, cf, typ, front);
}

// ------------------------------------------------------------------ writer

int pg_writer_column = 0;

// Every piece of model text passes through here so that the column stays right. Null ends the line
// at column 0, while a lone line break continues the statement, indented by 8.
void writeToken(const char* text) {
    if (!text) {
        MsgStream << "\n";
        pg_writer_column = 0;
        return;
    }
    if (std::strcmp(text, ";\n") == 0) {
        MsgStream << text;
        pg_writer_column = 0;
        return;
    }
    if (std::strcmp(text, "\n") == 0) {
        MsgStream << "\n        ";
        pg_writer_column = 8;
        return;
    }
    int len = static_cast<int>(std::strlen(text));
    // Tokens are not split: at column 65 a token of 5 characters reaches 70, goes to a new line
    // and leaves the column at 13.
    if (pg_writer_column + len >= 70) {
        MsgStream << "\n        " << text;
        pg_writer_column = len + 8;
    } else {
        MsgStream << text;
        pg_writer_column += len;
    }
}

void writeTokens(const char* a, const char* b) {
    writeToken(a);
    writeToken(b);
}

void writeDouble(double v) {
    char buf[64];
    // This format keeps six significant digits and pads to three characters, so 1234567.5 comes
    // out as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%3g", v);
    writeToken(buf);
}

void writeInt(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", i);
    writeToken(buf);
}

// The integer test is relative and truncates towards zero: 3.00000001 is written as 3. Zero fails
// the strict comparison and is written as a double. Negative values get brackets so that they can
// follow an operator.
void writeCoefficient(double c, bool omitOne) {
    double t = std::trunc(c);
    // Integers beyond the int range are written as doubles.
    if (std::fabs(t - c) < 1e-8 * std::fabs(c) && std::fabs(t) < 2147483647.0) {
        int ti = static_cast<int>(t);
        if (ti == 1 && omitOne) return;
        if (ti < 0) {
            writeToken("(");
            writeInt(ti);
            writeToken(")");
        } else {
            writeInt(ti);
        }
        return;
    }
    if (c >= 0 || std::isnan(c)) {
        writeDouble(c);
    } else {
        writeToken("(");
        writeDouble(c);
        writeToken(")");
    }
}

// A negative level writes a whole statement, label first and terminator last. A name with a place
// in the tape is written by its label instead of being expanded.
void PGExprName::describe(int level) {
    if (level < 0) writeTokens(getLabel(), " = ");
    if (ad && order >= 0) {
        writeTokens(getLabel(), " ");
    } else if (!definition) {
        writeTokens("NULL", " ");
    } else if (PGVar* v = definition->asVariable()) {
        writeTokens(v->getName(), " ");
    } else {
        // From level -1 the definition starts at 0, so an operation there writes its full
        // expression rather than the short form for negative levels.
        definition->describe(level + 1);
    }
    if (level < 0) writeToken(";\n");
}

void PGExprEntity::describe(int level) {
    if (isNull()) {
        writeTokens("NULL", ";\n");
        return;
    }
    enum { CALL, SUMLIKE, PRODUCT, DIVISION, MATCH };
    const char* efName = ef ? ef->name : "";
    int cls = CALL;
    // The cast of a null ef gives null, so class MATCH implies a usable match pointer.
    MatchEF* match = dynamic_cast<MatchEF*>(ef);
    if (std::strcmp(efName, "sum") == 0 || std::strcmp(efName, "sub") == 0)
        cls = SUMLIKE;
    else if (std::strcmp(efName, "prod") == 0)
        cls = PRODUCT;
    else if (std::strcmp(efName, "div") == 0)
        cls = DIVISION;
    else if (match)
        cls = MATCH;

    if (level < 0) {
        if (cls == CALL)
            writeTokens(efName, ";\n");
        else if (cls != MATCH)
            writeToken(";\n");
        return;
    }
    // The level steers bracketing: sums and divisions of several arguments bracket themselves from
    // level 3 on.
    int next = level + 1;
    switch (cls) {
        case MATCH: {
            writeTokens(efName, "( ");
            // The call's own brackets already enclose the argument, so its level restarts at 2,
            // below the bracketing threshold.
            args[0]->describe(2);
            int onEqual = 1;
            // Must run before the operator is written, since it may clear onEqual, which turns ==
            // into !=.
            const char* target = match->targetText(&onEqual);
            writeTokens(onEqual ? "==" : "!=", target);
            writeToken(") ");
            break;
        }
        case CALL:
            writeTokens(efName, "( ");
            args[0]->describe(2);
            for (int i = 1; i < narg; ++i) {
                writeToken(", ");
                args[i]->describe(2);
            }
            writeToken(") ");
            break;
        case SUMLIKE:
            // A single argument writes no operator and therefore keeps the level unchanged.
            if (narg == 1) {
                args[0]->describe(level);
            } else if (level < 3) {
                args[0]->describe(next);
                for (int i = 1; i < narg; ++i) {
                    // Both sum and sub join with a plus; a minus appears only if the argument's
                    // own text carries it.
                    writeTokens("+", " ");
                    args[i]->describe(next);
                }
            } else {
                writeToken("( ");
                args[0]->describe(2);
                for (int i = 1; i < narg; ++i) {
                    writeTokens("+", " ");
                    args[i]->describe(2);
                }
                writeToken(") ");
            }
            break;
        case PRODUCT:
            // A product writes no brackets itself; it only passes a deeper level to its factors.
            args[0]->describe(next);
            for (int i = 1; i < narg; ++i) {
                writeTokens("*", " ");
                args[i]->describe(next);
            }
            break;
        case DIVISION:
            if (narg == 1) {
                args[0]->describe(next);
            } else {
                if (level > 2) writeToken("( ");
                args[0]->describe(next);
                for (int i = 1; i < narg; ++i) {
                    writeTokens("/", " ");
                    args[i]->describe(next);
                }
                if (level > 2) writeToken(") ");
            }
            break;
    }
}
