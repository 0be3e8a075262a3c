// Local solve of a node box over a small work store, with recording method
// doubles, and the problem-data copies of the node engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "simplex/node_nlp.h"
#include "io/result_file.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"

namespace {

// Three columns: 1 lower-only, 2 upper-only, 3 boxed; one row.
struct Store {
    // The pool is given the addresses of these integers. Map entries do not move, so a test can
    // change a count in place, and the code under test sees it without another bind. The sizes
    // agree with each other: nvar = n + m = 4 and nfnc = m + 1 = 2.
    std::map<std::string, int> ints{{"n", 3},  {"m", 1},   {"nl", 1},   {"nu", 1},   {"nlu", 1},
                                    {"nvar", 4}, {"nfnc", 2}, {"neq", 0}, {"neqi", 0}};
    // Each bound list has two entries, one for the single-sided column and one for the boxed
    // column, so list positions are not column numbers.
    std::vector<double> xl{0.0, 0.0}, xu{0.0, 0.0}, x{0.0, 0.0, 0.0}, y{0.0};
    std::vector<double> scvr{2.0, 3.0}, sfr{5.0, 0.0}, scvc{1.0, 0.5, 4.0}, sfc{0.0, 1.5, 0.0};
    // The positions in iprr and iprc count from 1; the copies tested below count from 0.
    std::vector<int> ivtyp{0, 0, 0}, ihknd{0, 0}, iprr{2, 1}, iprc{1, 3, 4};
    std::vector<int> j2q, j1q, ipq, iq;
    std::vector<double> aq;
    double f = 0.0;

    // Publishes the address and length of each vector. Assigning new contents may move the buffer
    // or change its length, so a test that does so binds again before the next solve.
    void bind() {
        DataPool* p = DataPool::instance();
        for (auto& kv : ints) p->addIntRef(kv.first.c_str(), &kv.second, __FILE__, __LINE__);
        p->addDouble("f", &f, __FILE__, __LINE__);
        auto d = [&](const char* name, std::vector<double>& v) {
            p->addDoubleArray(name, v.data(), static_cast<int>(v.size()), __FILE__, __LINE__);
        };
        auto i = [&](const char* name, std::vector<int>& v) {
            p->addIntArray(name, v.data(), static_cast<int>(v.size()), __FILE__, __LINE__);
        };
        d("xl", xl), d("xu", xu), d("x", x), d("y", y), d("scvr", scvr), d("sfr", sfr);
        d("scvc", scvc), d("sfc", sfc), d("aq", aq);
        i("ivtyp", ivtyp), i("ihknd", ihknd), i("iprr", iprr), i("iprc", iprc);
        i("j2q", j2q), i("j1q", j1q), i("ipq", ipq), i("iq", iq);
    }
    // The pool is a single instance that outlives the test, so the names must go before the
    // members they point to are destroyed.
    ~Store() {
        DataPool* p = DataPool::instance();
        for (const char* name : {"n", "m", "nl", "nu", "nlu", "nvar", "nfnc", "neq", "neqi", "f", "xl",
                                 "xu", "x", "y", "scvr", "sfr", "scvc", "sfc", "aq", "ivtyp", "ihknd",
                                 "iprr", "iprc", "j2q", "j1q", "ipq", "iq"})
            if (p->exists(name)) p->remove(name, __FILE__, __LINE__);
    }
};

// Recording method doubles: which ran, at which output level, what start
// point was published; they write a scripted point and objective.
struct Record {
    std::vector<std::string> calls;
    std::vector<int> levels;
    int mode = 0;
    int status = 0;
    // Compared by address: the published start point has to be the caller's own array.
    const double* start = nullptr;
    int active = 0;
    std::vector<double> xl, xu;  // the bounds the method saw
    std::vector<double> point{1.0, 2.0, 3.0};
    double objective = -7.5;
};
// The method doubles are free functions without a context argument, so they reach the current
// test's record through this pointer.
Record* g_rec = nullptr;

// Takes its snapshot while the solve is still running, because the start point, the active flag,
// the output level and the bounds are all put back afterwards. The bounds are therefore copied.
// The scripted point and objective go into the pool's x and f, where the solve picks them up.
int write_result(const char* name) {
    g_rec->calls.push_back(name);
    g_rec->levels.push_back(get_output_level());
    g_rec->start = node_nlp_start_point();
    g_rec->active = node_nlp_active();
    DataPool* p = DataPool::instance();
    const double* xl = p->get("xl", __FILE__, __LINE__)->doubleArray();
    const double* xu = p->get("xu", __FILE__, __LINE__)->doubleArray();
    g_rec->xl.assign(xl, xl + 2);
    g_rec->xu.assign(xu, xu + 2);
    double* x = p->get("x", __FILE__, __LINE__)->doubleArray();
    for (int k = 0; k < 3; ++k) x[k] = g_rec->point[k];
    *p->get("f", __FILE__, __LINE__)->doubleValue() = g_rec->objective;
    return g_rec->status;
}
int rec_lsqp() { return write_result("lsqp"); }
int rec_tsqp() { return write_result("tsqp"); }
// Hands back factors that differ from 1, so a missing unscaling shows: the third coordinate
// becomes 3*2 = 6 and the objective -7.5*0.5 = -3.75.
int rec_ipm(int mode, double* xfac, double* cfac, double* ffac) {
    g_rec->mode = mode;
    *xfac = 2.0, *cfac = 3.0, *ffac = 0.5;
    return write_result("ipm");
}

class NodeNlp : public ::testing::Test {
protected:
    Store store;
    Record rec;
    int savedLevel = 0;
    double savedEps = 0.0;
    void SetUp() override {
        store.bind();
        g_rec = &rec;
        NodeNlpMethods m;
        m.lsqp = rec_lsqp;
        m.tsqp = rec_tsqp;
        m.interiorPoint = rec_ipm;
        set_node_nlp_methods(m);
        savedLevel = get_output_level();
        savedEps = calcprm::eps;
    }
    // The method table, the output level and the tolerance are global, so they are restored here
    // for the tests that follow.
    void TearDown() override {
        set_node_nlp_methods(program_node_nlp_methods());
        set_output_level(savedLevel);
        calcprm::eps = savedEps;
        g_rec = nullptr;
    }
};

TEST_F(NodeNlp, BoxChecksRejectWithoutSolving) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the first column varies. A lower bound of 1e7 or an upper bound of -1e7 is rejected, as
    // are crossed bounds and a NaN on either side; 9.9e6 and a box of zero width pass. The upper
    // bound is checked even though this column has only a lower bound in the problem.
    struct Case {
        double l0, u0;
        bool solved;
    } cases[] = {
        {1e7, 2e7, false},     {9.9e6, 2e7, true},  {-5.0, -1e7, false}, {3.0, 2.0, false},
        {2.0, 2.0, true},      {nan, 1.0, false},   {0.0, nan, false},
    };
    for (const Case& c : cases) {
        rec.calls.clear();
        const double lower[3] = {c.l0, 0.0, 1.0}, upper[3] = {c.u0, 4.0, 2.0};
        double point[3] = {0, 0, 0}, obj = 0.0;
        const int r = solve_node_nlp(7, 0, lower, upper, point, nullptr, nullptr, &obj);
        SCOPED_TRACE(c.l0);
        if (c.solved) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(rec.calls.size(), 1u);
        } else {
            EXPECT_EQ(r, 8);  // code 2: "memory error in optimization phase" message number
            EXPECT_TRUE(rec.calls.empty());
        }
        // The flag must be down after a rejected box as well as after a solve.
        EXPECT_EQ(node_nlp_active(), 0);
    }
}

// The box holds for the solve only: the problem's bounds come back after
// it, also after a failed solve.
TEST_F(NodeNlp, BoxGoesIntoTheBoundListsByClassForTheSolveOnly) {
    // The method sees only the ends that have a slot: the upper bound 10 of the first column and
    // the lower bound -2 of the second appear in neither list.
    const double lower[3] = {-1.0, -2.0, 3.0}, upper[3] = {10.0, 20.0, 30.0};
    store.xl[0] = 0.5, store.xl[1] = 1.5;
    store.xu[0] = 7.0, store.xu[1] = 8.0;
    for (int status : {0, 1}) {
        rec.status = status;
        double obj = 0.0;
        // The solve must return 0 exactly when the method's status is 0; the bound checks below
        // apply to both outcomes.
        EXPECT_EQ(solve_node_nlp(-8, 0, lower, upper, nullptr, nullptr, nullptr, &obj) == 0, status == 0);
        EXPECT_EQ(rec.xl, (std::vector<double>{-1.0, 3.0}));  // lower-only, boxed
        EXPECT_EQ(rec.xu, (std::vector<double>{20.0, 30.0}));  // upper-only, boxed
        EXPECT_EQ(store.xl, (std::vector<double>{0.5, 1.5}));
        EXPECT_EQ(store.xu, (std::vector<double>{7.0, 8.0}));
    }
}

TEST_F(NodeNlp, MethodsRunOneLevelQuieterAndTheLevelComesBack) {
    struct Case {
        int method;
        const char* name;
    } cases[] = {{7, "lsqp"}, {8, "tsqp"}, {-8, "ipm"}};
    set_output_level(2);
    for (const Case& c : cases) {
        rec.calls.clear();
        rec.levels.clear();
        // The nines make it visible that the solve itself clears this array.
        double point[3], zeros[3] = {9, 9, 9}, mult[1] = {0}, obj = 0.0;
        // With a second argument of -1 no box is applied, which is why both bound pointers may be
        // null.
        EXPECT_EQ(solve_node_nlp(c.method, -1, nullptr, nullptr, point, mult, zeros, &obj), 0);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0], c.name);
        EXPECT_EQ(rec.levels[0], 1);
        EXPECT_EQ(get_output_level(), 2);
        // The framework's factors undo its scaling of the point and the
        // objective; the SQP results stand.
        EXPECT_EQ(obj, c.method == -8 ? -3.75 : -7.5);
        EXPECT_EQ(point[2], c.method == -8 ? 6.0 : 3.0);
        EXPECT_EQ(zeros[0] + zeros[1] + zeros[2], 0.0);
    }
    EXPECT_EQ(rec.mode, -8);
    // Level 0 is the floor: the method still runs at 0, not at -1.
    set_output_level(0);
    double obj = 0.0;
    solve_node_nlp(8, -1, nullptr, nullptr, nullptr, nullptr, nullptr, &obj);
    EXPECT_EQ(rec.levels.back(), 0);
}

TEST_F(NodeNlp, StartPointPublishedOnlyDuringTheSolve) {
    double point[3] = {0, 0, 0}, obj = 0.0;
    solve_node_nlp(7, 1, nullptr, nullptr, point, nullptr, nullptr, &obj);
    EXPECT_EQ(rec.start, point);
    EXPECT_EQ(rec.active, 1);
    EXPECT_EQ(node_nlp_start_point(), nullptr);
    EXPECT_EQ(node_nlp_active(), 0);
    solve_node_nlp(7, -1, nullptr, nullptr, point, nullptr, nullptr, &obj);
    EXPECT_EQ(rec.start, nullptr);  // no publication below keep-bounds 1
}

TEST_F(NodeNlp, DiscreteValuesOfTheResult) {
    calcprm::epsint = 1e-6;
    // The first column must be integral. The second, of kind 3, may take any value from 1 upwards
    // but must be integral below 1. The third is continuous.
    store.ivtyp = {1, 3, 0};
    store.bind();
    double point[3], obj = 0.0;
    // The first value is 1e-7 from 2, within the tolerance of 1e-6, so it comes back as exactly 2.
    // The later 2.4 is 0.4 away and fails the whole solve.
    rec.point = {2.0000001, 1.5, 0.3};  // integer near 2; kind 3 at 1.5 stands
    EXPECT_EQ(solve_node_nlp(7, -1, nullptr, nullptr, point, nullptr, nullptr, &obj), 0);
    EXPECT_EQ(point[0], 2.0);
    EXPECT_EQ(point[1], 1.5);
    rec.point = {2.4, 1.5, 0.3};
    EXPECT_EQ(solve_node_nlp(7, -1, nullptr, nullptr, point, nullptr, nullptr, &obj), 14);  // code 8
    rec.point = {2.0, 0.5, 0.3};  // kind 3 below 1 must be integral
    EXPECT_EQ(solve_node_nlp(8, -1, nullptr, nullptr, point, nullptr, nullptr, &obj), 14);
}

TEST_F(NodeNlp, MissingMethodAndFailedSolveAreFailures) {
    // A nonzero method status reaches the caller as a message number, here 40 for 101.
    rec.status = 101;
    double obj = 0.0;
    EXPECT_EQ(solve_node_nlp(7, -1, nullptr, nullptr, nullptr, nullptr, nullptr, &obj), 40);
    // An empty method table must end in a failure code and not in a call through an empty entry.
    set_node_nlp_methods(NodeNlpMethods{});
    EXPECT_NE(solve_node_nlp(-8, -1, nullptr, nullptr, nullptr, nullptr, nullptr, &obj), 0);
}

TEST_F(NodeNlp, NegativeToleranceTakesTheProblemKindsDefault) {
    calcprm::epslp = 1e-9;
    calcprm::epsqp = 1e-7;
    calcprm::eps = -1.0;
    // The first entry is the objective's kind and the second the row's. With both linear the
    // tolerance comes from epslp; the nonlinear objective below switches it to epsqp.
    store.ihknd = {0, 0};  // linear rows
    store.bind();
    double obj = 0.0;
    solve_node_nlp(7, -1, nullptr, nullptr, nullptr, nullptr, nullptr, &obj);
    EXPECT_EQ(calcprm::eps, 1e-9);
    // The solve writes the chosen default back into the global tolerance, so it has to be made
    // negative again or the second solve would keep 1e-9.
    calcprm::eps = -1.0;
    store.ihknd = {2, 0};  // a nonlinear objective
    store.bind();
    solve_node_nlp(7, -1, nullptr, nullptr, nullptr, nullptr, nullptr, &obj);
    EXPECT_EQ(calcprm::eps, 1e-7);
}

TEST_F(NodeNlp, ProblemDataCopies) {
    int nvar, nfnc, n, m;
    ls0_problem_sizes(nvar, nfnc, n, m);
    EXPECT_EQ(nvar, 4);
    EXPECT_EQ(nfnc, 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 1);
    // The entries 2 and 1 of iprr come back as 1 and 0, and iprc = 1, 3, 4 as 0, 2, 3. Scales and
    // shifts are copied unchanged.
    int fi[2];
    double fs[2];
    ls0_function_data(fi, fs);
    EXPECT_EQ(fi[0], 1);
    EXPECT_EQ(fi[1], 0);
    EXPECT_EQ(fs[0], 2.0);
    int vi[3];
    double vs[3], vt[3];
    ls0_variable_data(vi, vs, vt);
    EXPECT_EQ(vi[0], 0);
    EXPECT_EQ(vi[2], 3);
    EXPECT_EQ(vs[1], 0.5);
    EXPECT_EQ(vt[1], 1.5);
}

TEST_F(NodeNlp, QuadraticTriplets) {
    // Column 1: partner 1 (row 0, value 4), partner 3 (rows 0 and 1).
    store.j2q = {1, 3, 3, 3};
    // Two levels of offsets, both counted from 1. In j2q, column 1 owns elements 1 and 2 and the
    // other columns own none. In ipq, element 1 owns entry 1 and element 2 owns entries 2 and 3,
    // which gives three triplets from two elements.
    store.j1q = {1, 3};
    store.ipq = {1, 2, 4};
    store.iq = {0, 0, 1};
    store.aq = {4.0, 1.5, -2.0};
    store.ints["neq"] = 2;
    store.ints["neqi"] = 3;
    store.bind();
    int f[3], c[3], r[3];
    double v[3];
    ASSERT_EQ(ls0_quadratic_triplets(f, c, r, v), 3);
    EXPECT_EQ(ls0_triplet_count(), 3);
    EXPECT_EQ(v[0], 2.0);  // diagonal halved
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(r[0], 1);
    // Off the diagonal the value is taken as it is; only the entry pairing column 1 with itself is
    // halved, from 4 to 2.
    EXPECT_EQ(v[1], 1.5);
    EXPECT_EQ(c[1], 3);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(v[2], -2.0);
    int neq, neqi;
    ls0_element_counts(neq, neqi);
    EXPECT_EQ(neqi, 3);
    store.ints["neq"] = 0;  // lists still there: nothing written
    // The marker shows that the output arrays are left untouched when the element count is zero.
    // The stored triplet count must still fall from 3 to 0.
    f[0] = -99;
    EXPECT_EQ(ls0_quadratic_triplets(f, c, r, v), 0);
    EXPECT_EQ(f[0], -99);
    EXPECT_EQ(ls0_triplet_count(), 0);
}

}  // namespace
