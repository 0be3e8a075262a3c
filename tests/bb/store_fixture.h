// An engine whose graphs are built through the node store, the way the
// building driver does: variable nodes first, then look up, else define.
#pragma once
#include "bb/engine_fixture.h"
#include "graph_checker.h"

struct StoreTest : NodeEngineTest {
    void SetUp() override {
        NodeEngineTest::SetUp();
        ok();
    }
    GlobalNodeEngine& e() { return *eng; }
    int var(double l, double u) { return eng->newVariableNode(1, l, u); }
    int fixedVar(double v) { return eng->newVariableNode(0, v, v); }
    int affine(int x, double a, double b) {
        const int n = eng->newNode();
        eng->defineAffine(n, x, a, b);
        return n;
    }
    int unary(int op, int x, double a = 1.0, double b = 0.0, int n = 0, double d = 0.0,
              double c = 1.0) {
        const int m = eng->newNode();
        eng->defineUnary(m, op, c, x, a, b, n, d);
        return m;
    }
    int sum(std::initializer_list<int> ops, std::initializer_list<double> cs, double k = 0.0) {
        const int m = eng->newNode();
        eng->defineSum(m, static_cast<int>(ops.size()), ops.begin(), cs.begin(), k);
        return m;
    }
    int bil(int x, int y, double c = 1.0) {
        const int m = eng->newNode();
        eng->defineBilinear(m, c, x, y);
        return m;
    }
    int del(int m) {
        eng->deleteNode(m);
        return m;
    }
};
