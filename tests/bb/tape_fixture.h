// A small hand-written tape and prepared problem for the engine's building
// driver, and an object set (branch-and-bound object, simplex object with
// its loaded columns and rows) around a fresh engine.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bb/engine_counters.h"
#include "bb/global_build.h"
#include "bb/global_engine.h"
#include "bb/global_stats.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "bb/tree_engine.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

// Implements the source interface that the engine's build reads. Indexes run in one sequence:
// variables first, then the operation nodes, then the constants from nodeCount() on. A test adds
// constants and nodes with C() and node(), and finish() must run before the engine reads operands,
// because only then are the constants' indexes known.
struct Tape : GlobalBuildSource {
    int nv = 0;  // tape variables 0..nv-1 stand for model variables 0..nv-1
    // Entry k of code, ops, slots, resolved and coefs belongs to tape node nv + k, so all of them
    // must grow together.
    std::vector<int> code;
    std::vector<std::vector<int>> ops, slots, resolved;
    std::vector<std::vector<double>> coefs;
    std::vector<double> consts, varValues;
    // Problem: columns = model variables in order unless colVar says else.
    int n = 0, m = 0;
    // rowF and rowS hold m + 1 entries, 0 to m inclusive; finish() pads rowF with -1 and rowS with
    // 1.0.
    std::vector<int> rowF, colVar;
    std::vector<double> rowS, colScale, colShift;
    struct Quad {
        int row, i, j;
        double v;
    };
    std::vector<Quad> quads;

    // The result is negative, -1 for the first constant and -2 for the second, because the final
    // index depends on how many nodes are still to come.
    int C(double v) {  // a constant operand
        consts.push_back(v);
        return -static_cast<int>(consts.size());
    }
    // Set nv before the first call: the returned index starts at nv, so a later change would make
    // the indexes already handed out wrong. With no coefficients given, each operand gets 1.0.
    int node(int c, std::vector<int> o, std::vector<double> k = {}) {
        code.push_back(c);
        if (k.empty()) k.assign(o.size(), 1.0);
        std::vector<int> s(o.size());
        for (size_t q = 0; q < o.size(); ++q) s[q] = static_cast<int>(q);
        ops.push_back(o), coefs.push_back(k), slots.push_back(s);
        return nv + static_cast<int>(code.size()) - 1;
    }
    void finish() {
        // Starting again from ops, which keeps the negative codes, lets finish() be repeated after
        // more nodes are added.
        resolved = ops;
        const int total = nodeCount();
        for (auto& o : resolved)
            for (int& x : o)
                if (x < 0) x = total + (-x - 1);
        if (colVar.empty())
            for (int j = 0; j < n; ++j) colVar.push_back(j);
        // Entries a test has already set survive the resize; only the missing ones get the
        // defaults.
        colScale.resize(static_cast<size_t>(n), 1.0);
        colShift.resize(static_cast<size_t>(n), 0.0);
        rowF.resize(static_cast<size_t>(m + 1), -1);
        rowS.resize(static_cast<size_t>(m + 1), 1.0);
        varValues.resize(static_cast<size_t>(nv), 0.0);
    }
    int varCount() override { return nv; }
    int modelVarCount() override { return nv; }
    int indexOfModelVar(int j) override { return j < nv ? j : -1; }
    int nodeCount() override { return nv + static_cast<int>(code.size()); }
    int constantBase() override { return nodeCount(); }  // row function = tape node
    // This and the operand accessors below take operation nodes only: an i below nv or from
    // nodeCount() on would index outside the vectors.
    int opcode(int i) override { return code[static_cast<size_t>(i - nv)]; }
    int operandCount(int i) override { return static_cast<int>(ops[static_cast<size_t>(i - nv)].size()); }
    const int* operands(int i) override { return resolved[static_cast<size_t>(i - nv)].data(); }
    const int* operandSlots(int i) override { return slots[static_cast<size_t>(i - nv)].data(); }
    const double* coefficients(int i) override { return coefs[static_cast<size_t>(i - nv)].data(); }
    // An operation node has no stored value and gives 0.0; from nodeCount() on, the index selects
    // a constant.
    double value(int i) override {
        if (i < nv) return varValues[static_cast<size_t>(i)];
        const int k = i - nodeCount();
        return k >= 0 ? consts[static_cast<size_t>(k)] : 0.0;
    }
    void problemSizes(int& cols, int& rows) override { cols = n, rows = m; }
    void rowFunctions(int* f, double* s) override {
        for (int r = 0; r <= m; ++r) f[r] = rowF[static_cast<size_t>(r)], s[r] = rowS[static_cast<size_t>(r)];
    }
    void variableMap(int* v, double* s, double* t) override {
        for (int j = 0; j < n; ++j)
            v[j] = colVar[static_cast<size_t>(j)], s[j] = colScale[static_cast<size_t>(j)],
            t[j] = colShift[static_cast<size_t>(j)];
    }
    int64_t quadCount() override { return static_cast<int64_t>(quads.size()); }
    void quadTerms(int* r, int* i, int* j, double* v) override {
        for (size_t k = 0; k < quads.size(); ++k)
            r[k] = quads[k].row, i[k] = quads[k].i, j[k] = quads[k].j, v[k] = quads[k].v;
    }
};

// Columns of the loaded problem: structural first, then one slack per
// inequality row (kind 1); rows as (row, column, value) triplets.
struct BuildTest : ::testing::Test {
    MipDat mip;
    IpParam prm;
    SxParam sxp;
    SxAD sx;
    Tape tape;
    SxVec<int> rows, cols;
    SxVec<double> vals;
    // Not owned: the engine is handed to the tree engine in build(), and this pointer is null
    // until then.
    GlobalNodeEngine* eng = nullptr;

    void SetUp() override {
        reset_global_stats_for_test();
        mip.param_ = &prm;
        mip.sx_ = &sx;
        mip.sxParam_ = &sxp;
        mip.status_ = 5;
        sx.setParam(&sxp);
        sx.attachMipDat(&mip);
        sx.status_ = 4;
        prm.lsPres_ = 0;
        sxQuietMarks = 1;
    }
    // Releases the engine while sx and tape still exist, since mip is declared first and so
    // destroyed last. The quiet flag is global and is put back for the tests that follow.
    void TearDown() override {
        sxQuietMarks = 0;
        mip.treeEngine_.reset();
        mip.globalEngine_ = nullptr;
        mip.rootEngine_ = nullptr;
        mip.rootEngineHold_.reset();
    }
    // A column with bound code and bounds (kind 1: a row's slack).
    int column(int code, double l, double u, int kind = 0, double cost = 0.0) {
        // The five vectors are pushed in step, so the returned index is valid in each of them.
        sx.boundType_.push(code);
        sx.lower_.push(l);
        sx.upper_.push(u);
        sx.colKind_.push(kind);
        sx.cost_.push(cost);
        return sx.boundType_.count - 1;
    }
    void entry(int r, int c, double v) { rows.push(r), cols.push(c), vals.push(v); }
    void rhs(int r, double v) {
        // Grows but never shrinks, so rows can be set in any order.
        if (sx.rowConst_.count <= r) sx.rowConst_.resize(r + 1);
        sx.rowConst_[r] = v;
    }
    // Builds a fresh engine only (no phases).
    GlobalNodeEngine& build() {
        tape.finish();
        mip.treeEngine_.reset();
        auto e = std::make_unique<GlobalNodeEngine>(&mip);
        // Taken before the move below, which leaves e null.
        eng = e.get();
        mip.globalEngine_ = eng;
        mip.treeEngine_ = std::make_unique<GlobalTreeEngine>(std::move(e));
        // Runs only once mip already points to the new engine.
        eng->build(tape, rows, cols, vals);
        return *eng;
    }
    // Build and the phase pipeline (own simplex object 0).
    GlobalNodeEngine& buildAndPhases() {
        GlobalNodeEngine& e = build();
        // An engine found infeasible by the build is returned without running the phases, so a
        // test can check for that itself.
        if (!e.isInfeasible()) e.runPhases(0);
        return e;
    }
};
