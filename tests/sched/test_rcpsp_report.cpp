// Reports of the rcpsp engine: incumbent report and data reports.
#include <gtest/gtest.h>

#include "rcpsp_fixtures.h"

using rcpsptest::Instance;

namespace {

// a1 and its immediate successor a2 (mode rule 3) on an unlimited hard
// resource r1 and a soft resource r2; one constraint of three terms.
struct Small {
    // The horizon is 10, so the resource sections of both reports run to 10.
    Instance in{10};
    int a1 = 0, a2 = 0, m1 = 0;
    Small() {
        // Capacity comes first, then the weight of an excess: r2 offers 3 units at weight 2 and
        // prints as 3/2, while RCPSP_INF in both places prints as inf/hard.
        int r1 = in.resource(RCPSP_INF, RCPSP_INF);
        int r2 = in.resource(3, 2);
        // The mode lasts 2 periods. Its r1 list has a single entry that holds for both of them,
        // while r2 needs 2 units in the first period and 1 in the second.
        m1 = in.mode(2, {{r1, {1}}, {r2, {2, 1}}});
        a1 = in.activity({m1});
        a2 = in.activity({m1});
        // The call names only the reference a1. The rule lands on a2, the activity added last, as
        // the report shows, so keep this call right after a2 is added.
        rcpsp_set_mode_rule(in.d, 3, a1);
        in.immediate(a1, a2, r1);
        // Weight 4, sense 1 for "at least", right-hand side 5. A term holds its kind, activity,
        // mode and factor; mode 0 in the start term means that it prints without a mode factor.
        in.constraint(4, 1, 5,
                      {RcpspTerm{RCPSP_TERM_MODE, a1, m1, 1}, RcpspTerm{RCPSP_TERM_START, a2, 0, -2},
                       RcpspTerm{RCPSP_TERM_COMPLETION, a1, m1, 3}});
        // The reports also show a source a0, a sink a3 and the precedences source_a1 and a2_sink,
        // none of which this fixture adds itself.
        in.finish();
    }
};

// Source and sink carry the mode m-1 of length 0 and no resources. Neighbouring periods with equal
// need share one segment: r1 shows (0, 2], whereas r2 splits at 1 because its need drops from 2 to
// 1.
const char* kActivities =
    "********** activity **********\n"
    "a0:\n"
    "\tm-1: time = 0, color = 0\n"
    "\n"
    "\t0 predecessor(s):\n"
    "\n"
    "\t1 successor(s):\n"
    "\t\ta1\n"
    "\n"
    "a1:\n"
    "\tm1: time = 2, color = 0\n"
    "\t\tr1:\n"
    "\t\t\t(  0,  2]...   1\n"
    "\t\tr2:\n"
    "\t\t\t(  0,  1]...   2\n"
    "\t\t\t(  1,  2]...   1\n"
    "\n"
    "\t1 predecessor(s):\n"
    "\t\ta0\n"
    "\n"
    "\t1 successor(s):\n"
    "\t\ta2 (immediate)\n"
    "\n"
    "a2:\n"
    "\tm1: time = 2, color = 0\n"
    "\t\tr1:\n"
    "\t\t\t(  0,  2]...   1\n"
    "\t\tr2:\n"
    "\t\t\t(  0,  1]...   2\n"
    "\t\t\t(  1,  2]...   1\n"
    "\n"
    "\tmode: identical to the mode of a1\n"
    "\n"
    "\t1 predecessor(s):\n"
    "\t\ta1 (immediate)\n"
    "\n"
    "\t1 successor(s):\n"
    "\t\ta3\n"
    "\n"
    "a3:\n"
    "\tm-1: time = 0, color = 0\n"
    "\n"
    "\t1 predecessor(s):\n"
    "\t\ta2\n"
    "\n"
    "\t0 successor(s):\n"
    "\n";

TEST(RcpspReport, DataReport) {
    Small s;
    testing::internal::CaptureStdout();
    rcpsp_print_data(s.in.d);
    std::string out = testing::internal::GetCapturedStdout();
    // The whole output is compared, so a changed blank or another order of the sections fails too.
    // Immediate precedences show their resource, standard ones their time lag.
    EXPECT_EQ(out, std::string(kActivities) +
                       "\n********** resource **********\n"
                       "r1:\n"
                       "\ta1\n"
                       "\ta2\n"
                       "\t(  0, 10]... inf/hard\n"
                       "\n"
                       "r2:\n"
                       "\ta1\n"
                       "\ta2\n"
                       "\t(  0, 10]...   3/   2\n"
                       "\n"
                       "\n********** precedence **********\n"
                       "p0: (IMMEDIATE) a1 --> a2 (on r1)\n"
                       "source_a1: (STANDARD) a0 --(timelag: 0)--> a1\n"
                       "a2_sink: (STANDARD) a2 --(timelag: 0)--> a3\n"
                       "\n********** constraint **********\n"
                       "c1: weight = 4 (type: linear)\n"
                       "\t+1 * (a1's mode = m1)\n"
                       "\t-2 * (start time of a2)\n"
                       "\t+3 * (completion time of a1) * (a1's mode = m1)\n"
                       "\t>= 5\n");
}

TEST(RcpspReport, IncumbentReportWords) {
    Small s;
    auto sol = s.in.solution();
    ASSERT_TRUE(s.in.build(*sol));
    ASSERT_EQ(sol->penalty, 8);  // 1 - 2 x 2 + 3 x 2 = 3, short of 5 by 2, weight 4
    // These values are set by hand, as no search has run. The report prints them as pairs, 12/10
    // for iterations and 1.50/0.25 for seconds.
    sol->iteration = 12;
    sol->comparedIteration = 10;
    sol->time = 1.5;
    sol->comparedTime = 0.25;
    testing::internal::CaptureStdout();
    // The parts come out in the order of the words. A word that names no part, such as X with its
    // line break, is printed as it stands.
    rcpsp_print_solution(s.in.d, *sol, {"solution", "penalty", "resource", "order", "best", "X\n", "", "penalty"});
    std::string out = testing::internal::GetCapturedStdout();
    // Resource lines give the units left, not the units used: r2 has 3 - 2 = 1 in the first period
    // of a1 and 3 - 1 = 2 in the second. The immediate precedence puts a1 and a2 into one cluster,
    // while a0 and a3 are each first and last of their own.
    EXPECT_EQ(out,
              "a0 (m-1): 0 --> 0\n"
              "a1 (m1): 0 --> 2\n"
              "a2 (m1): 2 --> 4\n"
              "a3 (m-1): 4 --> 4\n"
              "penalty = 8\n"
              "r1:\n"
              "\t(0,2] 2147483646: a1 \n"
              "\t(2,4] 2147483646: a2 \n"
              "\t(4,10] 2147483647: \n"
              "\n"
              "r2:\n"
              "\t(0,1] 1: a1 \n"
              "\t(1,2] 2: a1 \n"
              "\t(2,3] 1: a2 \n"
              "\t(3,4] 2: a2 \n"
              "\t(4,10] 3: \n"
              "\n"
              "a0 --- first of cluster 1 --- last of cluster 1\n"
              "a1 --- first of cluster 2 \n"
              "a2 --- last of cluster 2\n"
              "a3 --- first of cluster 3 --- last of cluster 3\n"
              "# iteration = 12/10\n"
              "# cpu time = 1.50/0.25[sec]\n"
              "X\n");

    // Penalties beyond 32 bits print all their digits.
    sol->penalty = 6000000000LL;
    testing::internal::CaptureStdout();
    // The report reads the stored penalty and does not evaluate the schedule again, so the value
    // set by hand appears. The null pointer ends the word list.
    rcpsp_print_solution(s.in.d, *sol, {"penalty", nullptr});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "penalty = 6000000000\n");

    // Without modes (a reset solution) every activity prints "(---)".
    rcpsp_reset_solution(s.in.d, *sol);
    testing::internal::CaptureStdout();
    rcpsp_print_solution(s.in.d, *sol, {"solution", nullptr});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a0 (---):\na1 (---):\na2 (---):\na3 (---):\n");
}

TEST(RcpspReport, LockedSegmentsNameTheirEntry) {
    Instance in(20);
    int r = in.resource(5);
    int onR = in.mode(2, {{r, {1}}});
    int p = in.activity({onR});
    // This activity needs no resource and lasts 6, so all it does is hold back its successor s
    // until 6.
    int y = in.activity({in.mode(6, {})});
    int s = in.activity({onR});
    // p ends at 2, but s cannot start before 6. As s is the immediate successor of p on r, the gap
    // (2, 6] is held for s although all 5 units are free.
    in.immediate(p, s, r);
    in.precedence(y, s);
    in.finish();
    auto sol = in.solution();
    ASSERT_TRUE(in.build(*sol));
    testing::internal::CaptureStdout();
    rcpsp_print_solution(in.d, *sol, {"resource", nullptr});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "r1:\n"
              "\t(0,2] 4: a1 \n"
              "\t(2,6] 5: (locked by a3) \n"
              "\t(6,8] 4: a3 \n"
              "\t(8,20] 5: \n"
              "\n");
}

TEST(RcpspReport, DataReportWithModelNames) {
    Small s;
    s.in.d.activities[s.a1].dueDate = 7;
    // Terms and sense carry no constraint number: they go to the constraint declared last. Finish
    // one constraint before declaring the next.
    rcpsp_declare_constraint(s.in.d, "minSpanAct", 1);
    rcpsp_add_constraint_term(s.in.d, RCPSP_TERM_COMPLETION, s.in.sink, 0, 1);
    rcpsp_set_constraint_sense(s.in.d, -1, 0);
    rcpsp_declare_constraint(s.in.d, "c-f0", 3);
    rcpsp_add_constraint_term(s.in.d, RCPSP_TERM_MODE, s.a1, s.in.dummy, 2);
    // Unlike the start term in Small, this one names a mode, so it prints as a product with the
    // mode condition.
    rcpsp_add_constraint_term(s.in.d, RCPSP_TERM_START, s.a2, s.in.dummy, 1);
    rcpsp_set_constraint_sense(s.in.d, 0, 1);
    // The lists count differently. Activity names start with the source at 0, mode and resource
    // names stand at their number from 1, and initial modes go by engine number, where the source
    // is 1: entry 3 is a2, printed as weld.
    std::vector<std::string> acts{"src", "cut", "weld", "snk"}, modes{"", "quick"}, res{"", "crane", "crew"};
    std::vector<std::string> initial{"", "", "", "quick", ""};
    testing::internal::CaptureStdout();
    // The last list is an order in model numbers, so {2, 1} reads as weld, then cut.
    rcpsp_print_data_named(s.in.d, acts, modes, res, true, true, initial, {2, 1});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 1), "\n");
    EXPECT_NE(out.find("cut:\n\tduedate = 7\n\tquick: time = 2, color = 0\n\t\tcrane:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("weld:\n\tduedate = inf\n\tinitial mode = quick\n"), std::string::npos);
    EXPECT_NE(out.find("src:\n\tduedate = inf\n\tDummyMode: time = 0, color = 0\n"), std::string::npos);
    // Unlike p0 in the plain report, the label is built from the activity names, with << for an
    // immediate precedence and < for a standard one.
    EXPECT_NE(out.find("cut<<weld: (IMMEDIATE) cut --> weld (on crane)\n"), std::string::npos);
    EXPECT_NE(out.find("weld<snk: (STANDARD) weld --(timelag: 0)--> snk\n"), std::string::npos);
    EXPECT_NE(out.find("\n********** objective **********\ntardiness:\ncomepletionTime:\n"), std::string::npos);
    // A constraint of this name is left out of the report, while c-f0, declared after it, is
    // printed.
    EXPECT_EQ(out.find("minSpanAct"), std::string::npos);
    EXPECT_NE(out.find("c-f0: weight = 3 (type: linear)\n\t+2 * (cut's mode = DummyMode)\n"
                       "\t+1 * (start time of weld) * (weld's mode = DummyMode)\n\t= 1\n"),
              std::string::npos);
    EXPECT_NE(out.find("********** order **********\n[0] = weld\n[1] = cut\n\n"), std::string::npos);
}

}  // namespace
