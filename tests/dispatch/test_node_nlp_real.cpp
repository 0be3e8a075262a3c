// The local solve of a node box with the program's own methods, on the
// work store of a running solve: min sin x + sin(10x/3) over 2.7 <= x <= 7.5
// has several local minima; a box around 5.1 holds the one at 5.145735.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "simplex/node_nlp.h"
#include "expr/ef_numeric.h"
#include "front/method_entries.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/argument.h"
#include "model/expression.h"
#include "model/system_interface.h"
#include "model/variable.h"
#include "runtime/run_info.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"

namespace {

const char* const kFile = "sinbox.tvk";

class System_sinbox : public SystemInterface {
public:
    System_sinbox() : SystemInterface("sinbox") {
        set_source_position(2, kFile);
        Variable x(ArgumentList(bind(keywords().name, "x")));
        x.entryOutput();
        Objective f(ArgumentList(bind(keywords().name, "f"), bind(keywords().type, talvik_type_object(0))));
        f.entryOutput();
        set_source_position(4, kFile);
        f = Expression(SinEF_instance, x) + Expression(SinEF_instance, Parameter(10.0 / 3.0) * x);
        set_source_position(5, kFile);
        (void)(2.7 <= x);
        (void)(x <= Parameter(7.5));
        x.loadValue(3.0);
        set_source_position(6, kFile);
        SystemInterface::solve(&f);
        end();
    }
};

struct Solve {
    int method;
    int number = -1;
    double x = NAN, objective = NAN;
};
std::vector<Solve>* g_solves = nullptr;
bool g_boundsKept = false;
void (*g_mncal)(MemBlock*, MemBlock*, int*) = nullptr;

double* darray(const char* name) { return DataPool::instance()->get(name, kFile, __LINE__)->doubleArray(); }

// Before the run's own calculation: one node solve per method on the box
// [4.5, 6] of the model variable, from the same start each time.
void node_solves_then_mncal(MemBlock* prep, MemBlock* calc, int* err) {
    double* xl = darray("xl");
    double* xu = darray("xu");
    double* x = darray("x");
    const double l0 = xl[0], u0 = xu[0], x0 = x[0];
    // The map to the work store's space is affine: keep the fractions.
    auto inner = [&](double v) { return l0 + (v - 2.7) / 4.8 * (u0 - l0); };
    auto outer = [&](double v) { return 2.7 + (v - l0) / (u0 - l0) * 4.8; };
    const double lower[1] = {inner(4.5)}, upper[1] = {inner(6.0)};
    const double fs = darray("scvr")[0], fo = darray("sfr")[0];
    g_boundsKept = true;
    for (Solve& s : *g_solves) {
        x[0] = x0;
        double point[1] = {0.0}, obj = 0.0;
        s.number = solve_node_nlp(s.method, 0, lower, upper, point, nullptr, nullptr, &obj);
        s.x = outer(point[0]);
        s.objective = obj / fs + fo;
        g_boundsKept = g_boundsKept && xl[0] == l0 && xu[0] == u0;
    }
    x[0] = x0;
    g_mncal(prep, calc, err);
}

class NodeNlpReal : public DriverRun {};

TEST_F(NodeNlpReal, SqpMethodsReachTheLocalOptimumOfTheBox) {
    std::vector<Solve> solves{{7}, {8}};
    g_solves = &solves;
    g_mncal = method_entries().mncal;
    GenlpRun how;
    how.prm = "meth: lsqp\n";
    how.mncal = node_solves_then_mncal;
    const std::string out = run_model(how, [] { System_sinbox model; });
    g_solves = nullptr;

    for (const Solve& s : solves) {
        SCOPED_TRACE(s.method);
        EXPECT_EQ(s.number, 0);
        EXPECT_NEAR(s.x, 5.145735, 1e-5);
        EXPECT_NEAR(s.objective, -1.899599, 1e-6);
    }
    EXPECT_TRUE(g_boundsKept);
    EXPECT_EQ(node_nlp_active(), 0);
    // The run's own solve still sees the whole range.
    EXPECT_NE(out.find("OPTIMAL"), std::string::npos) << out;
}

}  // namespace
