// The problem as preprocessing reads it: the definition entries (names,
// bound kinds, bounds, Hessian kinds), the type and bound check of the
// variables, their numbering and initial point, and the variable and
// function input phases with their room retries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "io/result_file.h"
#include "kelvo/param_arrays.h"
#include "model/bound.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/dfo_glue.h"
#include "prep/fncin.h"
#include "prep/problem_entries.h"
#include "prep/vrbin.h"
#include "front/run_solve.h"
#include "kelvo/solve_state.h"
#include "prep/elastic_model.h"
#include "prep/work_area.h"

namespace {

using namespace bridgetest;

// Checks how preprocessing takes in a problem, from the bottom up. The definition entries are read
// into guarded arrays, the type and bound check and the numbering run on hand-made arrays, and the
// two input phases then do the whole job inside integer and double work areas. Tests on the bridge
// model change its bound records in place, so the order of changing, reading and restoring
// matters. The value 1e50 below is what these routines use for a missing bound.
constexpr double kInf = 1e50;

// Takes exactly n characters, because the name fields are blank-padded to a fixed width and
// nothing ends them with a null.
std::string field(const char* p, int n) { return std::string(p, static_cast<size_t>(n)); }

TEST(CopyBlankPadded, CutsAndPadsAtCharacterBoundaries) {
    struct Case {
        const char* text;
        int n;
        std::string want;
    };
    // A null text gives a field of blanks. The last text has three characters of three bytes each:
    // two of them fill 6 of the 8 bytes, and the remaining 2 become blanks because the third would
    // not fit whole.
    const Case cases[] = {
        {"abcdefghijkl", 8, "abcdefgh"},
        {"ab", 8, "ab      "},
        {nullptr, 4, "    "},
        {"\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86", 8, "\xe3\x81\x82\xe3\x81\x84  "},  // no half character
    };
    for (const Case& c : cases) {
        char out[16];
        // The filler makes an overrun visible: out[c.n] must still be '#', so neither an extra
        // blank nor a terminating null may be written behind the field.
        std::memset(out, '#', sizeof out);
        copy_blank_padded(c.text, c.n, out);
        EXPECT_EQ(field(out, c.n), c.want);
        EXPECT_EQ(out[c.n], '#');
    }
}

TEST(LngnumDeath, AnInvalidJobEndsTheRun) {
    int32_t job = 3, number = 1, length = 0;
    char name[32];
    // The call ends the process with code 1, so it has to run in the child process of a death
    // test. Jobs 1 and 2, used further down, return normally.
    EXPECT_EXIT(lngnum_(&job, &number, name, &length), testing::ExitedWithCode(1), "");
}

// What defvar writes for each variable, indexed from 0. Names take 8 characters each, so the name
// of variable i starts at 8 * i.
struct VarRecord {
    std::vector<int32_t> kvar;
    std::vector<double> bl, bu;
    std::vector<char> names;
};

// Calls defvar on arrays with one entry more than nvmax, filled with -7 and '#'. The spare entry
// shows a write past the room given, and after a refusal the untouched filler shows that nothing
// was stored. nvmax is a by-value copy because defvar wants an address.
VarRecord read_variables(int32_t nvmax, int32_t* nvar, int32_t* ir) {
    VarRecord r;
    r.kvar.assign(static_cast<size_t>(nvmax) + 1, -7);
    r.bl.assign(static_cast<size_t>(nvmax) + 1, -7.0);
    r.bu.assign(static_cast<size_t>(nvmax) + 1, -7.0);
    r.names.assign(static_cast<size_t>(nvmax + 1) * 8, '#');
    *ir = 0;
    defvar(&nvmax, nvar, r.kvar.data(), r.bl.data(), r.bu.data(), r.names.data(), ir);
    return r;
}

// The bound record's kind decides kvar and which bounds are infinite.
TEST_F(BridgeRun, VariablesByBoundKind) {
    run(System_bridge::Linear, [](System* m) {
        struct Case {
            int kind;
            double lo, hi;
            int32_t kvar;
            double bl, bu;
        };
        // Bounds that the kind does not use are given finite values on purpose. Kind 0 with 1.5
        // and 9.0 must come out as kvar 1 with 1.5 and 1e50, so the 9.0 is dropped; kind 3 becomes
        // kvar 0, a fixed variable.
        const Case cases[] = {
            {0, 1.5, 9.0, 1, 1.5, kInf}, {1, -3.0, 4.0, 2, -kInf, 4.0}, {2, -3.0, 4.0, 3, -3.0, 4.0},
            {3, 2.5, 2.5, 0, 2.5, 2.5},  {4, 0.0, 0.0, 4, -kInf, kInf},
        };
        // This is the model's own record, not a copy: what the loop writes here is what the next
        // defvar call reads. The saved values go back after the loop because the later readings
        // use the same model.
        Bound* b = m->getVarBoundRec(Y);
        ASSERT_NE(b, nullptr);
        const int savedKind = b->kind;
        const double savedLo = b->lower, savedHi = b->upper;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            b->kind = c.kind;
            b->lower = c.lo;
            b->upper = c.hi;
            int32_t nvar = 0, ir = 0;
            const VarRecord r = read_variables(kVars, &nvar, &ir);
            EXPECT_EQ(ir, 0);
            EXPECT_EQ(nvar, kVars);
            EXPECT_EQ(r.kvar[Y], c.kvar);
            EXPECT_EQ(r.bl[Y], c.bl);
            EXPECT_EQ(r.bu[Y], c.bu);
            // x[a] is free, p fixed at its value; names padded to 8.
            EXPECT_EQ(r.kvar[Xa], 4);
            EXPECT_EQ(r.kvar[P], 0);
            EXPECT_EQ(r.bl[P], kFixedP);
            EXPECT_EQ(field(r.names.data() + 8 * Xa, 8), "x[a]    ");
            // The spare entry behind the fifth variable still holds its filler.
            EXPECT_EQ(r.kvar[kVars], -7);
        }
        b->kind = savedKind;
        b->lower = savedLo;
        b->upper = savedHi;

        // The variable under range analysis sits at 1.0.
        set_range_analysis_variable(P);
        int32_t nvar = 0, ir = 0;
        const VarRecord r = read_variables(kVars, &nvar, &ir);
        EXPECT_EQ(r.kvar[P], 0);
        EXPECT_EQ(r.bl[P], 1.0);
        EXPECT_EQ(r.bu[P], 1.0);
        // Setting -1 ends the range analysis; without it p would stay at 1.0 and the readings
        // below would not find its own value kFixedP.
        set_range_analysis_variable(-1);

        // Under the global method's latch every variable is boxed, with its
        // bounds as read (+-1e50 where it has none).
        set_global_method_latch(1);
        const VarRecord boxed = read_variables(kVars, &nvar, &ir);
        set_global_method_latch(0);
        EXPECT_EQ(ir, 0);
        for (int32_t i = 0; i < kVars; ++i) EXPECT_EQ(boxed.kvar[static_cast<size_t>(i)], 3) << i;
        EXPECT_EQ(boxed.bl[Xa], -kInf);
        EXPECT_EQ(boxed.bu[Xa], kInf);
        EXPECT_EQ(boxed.bl[P], kFixedP);
        EXPECT_EQ(boxed.bu[P], kFixedP);
        // With the latch off x[a] is free again, so the boxing affects what is read out and is not
        // written back into the model.
        EXPECT_EQ(read_variables(kVars, &nvar, &ir).kvar[Xa], 4);

        // Too little room: the count needed and nothing else.
        testing::internal::CaptureStdout();
        // Room for 4 of the 5 variables. The code is 10 and nvar still carries the full 5, which
        // is the number a caller needs to make its arrays large enough.
        const VarRecord small = read_variables(kVars - 1, &nvar, &ir);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "defvar_C: Too many variables. nvar = 5\n");
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(nvar, kVars);
        for (int32_t k : small.kvar) EXPECT_EQ(k, -7);
        for (char ch : small.names) EXPECT_EQ(ch, '#');
    });
}

// What deffun_ writes for each function, indexed from 0 in the model's order: kfun is the bound
// kind, khess the kind of the Hessian, and names again take 8 characters each.
struct FuncRecord {
    std::vector<int32_t> kfun, khess;
    std::vector<double> cl, cu;
    std::vector<char> names;
    char title[40];
};

// Works like read_variables, with one spare entry and the same fillers. The title is not
// prefilled, so only the characters that deffun_ sets may be compared.
FuncRecord read_functions(int32_t nfmax, int32_t* nfnc, int32_t* ir) {
    FuncRecord r;
    r.kfun.assign(static_cast<size_t>(nfmax) + 1, -7);
    r.khess.assign(static_cast<size_t>(nfmax) + 1, -7);
    r.cl.assign(static_cast<size_t>(nfmax) + 1, -7.0);
    r.cu.assign(static_cast<size_t>(nfmax) + 1, -7.0);
    r.names.assign(static_cast<size_t>(nfmax + 1) * 8, '#');
    *ir = 0;
    deffun_(r.title, &nfmax, nfnc, r.kfun.data(), r.cl.data(), r.cu.data(), r.names.data(), r.khess.data(), ir);
    return r;
}

// Linear model: aux (the other objective), cost (the chosen one), the rows
// 1 <= x[i] + y + 4 and sum(x) - y <= 10p (all four with a lower bound).
TEST_F(BridgeRun, FunctionsByBoundKindAndDegree) {
    run(System_bridge::Linear, [](System* m) {
        int32_t nfnc = 0, ir = 0;
        const FuncRecord r = read_functions(m->NumFuncs(), &nfnc, &ir);
        EXPECT_EQ(ir, 0);
        ASSERT_EQ(nfnc, 6);
        EXPECT_EQ(field(r.title, 6), "bridge");
        // The value -1 marks the chosen objective, while the objective that was not chosen reads
        // as a free function, kind 4. The four rows follow with kind 1, lower bound only.
        EXPECT_EQ(std::vector<int32_t>(r.kfun.begin(), r.kfun.begin() + 6), (std::vector<int32_t>{4, -1, 1, 1, 1, 1}));
        // aux is quadratic but not the chosen objective: undetermined.
        EXPECT_EQ(std::vector<int32_t>(r.khess.begin(), r.khess.begin() + 6), (std::vector<int32_t>{3, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r.cl[Aux], -kInf);
        EXPECT_EQ(r.cu[Cost], kInf);
        EXPECT_EQ(r.cl[2], 1.0);
        EXPECT_EQ(r.cu[2], kInf);
        EXPECT_EQ(field(r.names.data() + 8 * Cost, 8), "cost    ");

        // The row's bound kind decides kfun and which bounds are infinite.
        Bound* b = m->getFuncBound(5);
        const int savedKind = b->kind;
        const double savedLo = b->lower, savedHi = b->upper;
        struct Case {
            int kind;
            int32_t kfun;
            double cl, cu;
        };
        // Kind 3 gives kfun 0 but passes both bounds on as they stand, here -2 and 3, without
        // making them equal. Kinds 4 and 5 both end as a free function with infinite bounds.
        const Case cases[] = {{0, 1, -2.0, kInf}, {1, 2, -kInf, 3.0}, {2, 3, -2.0, 3.0}, {3, 0, -2.0, 3.0},
                              {4, 4, -kInf, kInf}, {5, 4, -kInf, kInf}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            b->kind = c.kind;
            b->lower = -2.0;
            b->upper = 3.0;
            const FuncRecord k = read_functions(6, &nfnc, &ir);
            EXPECT_EQ(ir, 0);
            EXPECT_EQ(k.kfun[5], c.kfun);
            EXPECT_EQ(k.cl[5], c.cl);
            EXPECT_EQ(k.cu[5], c.cu);
        }
        // Only the bounds are restored here. The kind is still needed for the two special cases
        // that follow and goes back after them.
        b->lower = savedLo;
        b->upper = savedHi;

        // A value group is an equality at 1; an all-different row is refused.
        b->kind = 8;
        FuncRecord g = read_functions(6, &nfnc, &ir);
        EXPECT_EQ(ir, 0);
        EXPECT_EQ(g.kfun[5], 0);
        EXPECT_EQ(g.cl[5], 1.0);
        EXPECT_EQ(g.cu[5], 1.0);
        EXPECT_EQ(g.khess[5], 0);
        // The refusal has its own code, 30, so it cannot be mistaken for the 10 that asks for more
        // room. The message has to name the function as well as the constraint type.
        b->kind = 7;
        testing::internal::CaptureStdout();
        read_functions(6, &nfnc, &ir);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("\"wcsp\""), std::string::npos) << out;
        EXPECT_NE(out.find(m->getFuncName(5)), std::string::npos) << out;
        EXPECT_EQ(ir, 30);
        b->kind = savedKind;

        // Too little room.
        testing::internal::CaptureStdout();
        const FuncRecord small = read_functions(5, &nfnc, &ir);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "deffun_C: Too many functions. nfnc = 6\n");
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(nfnc, 6);
        for (int32_t k : small.kfun) EXPECT_EQ(k, -7);

        // Names by number.
        char name[32];
        // Numbers start at 1, so 0 names nothing: the length is 0 and all 32 characters of the
        // buffer are blanked, not left as they were.
        int32_t job = 2, number = 0, length = -1;
        lngnum_(&job, &number, name, &length);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(field(name, 32), std::string(32, ' '));
        job = 1;
        // Xb is an index from 0, hence the + 1. The length returned counts the 4 characters of the
        // name without the blanks that pad it.
        number = Xb + 1;
        lngnum_(&job, &number, name, &length);
        EXPECT_EQ(length, 4);
        EXPECT_EQ(field(name, 6), "x[b]  ");
    });
}

// The chosen objective of a quadratic problem is convex when minimised.
TEST_F(BridgeRun, QuadraticObjectiveIsConvex) {
    run(System_bridge::Quadratic, [](System* m) {
        int32_t nfnc = 0, ir = 0;
        const FuncRecord r = read_functions(m->NumFuncs(), &nfnc, &ir);
        // Code 1 is given to the chosen objective alone among these three; the other objective and
        // the row are quadratic too but stay at 3, undetermined.
        EXPECT_EQ(r.khess[Cost], 1);
        EXPECT_EQ(r.khess[Aux], 3);
        EXPECT_EQ(r.khess[2], 3);  // a quadratic row
    });
}

// Pins the two global tolerances the expected values depend on, epsint at 1e-5 and epsil0 at 1e-6,
// and puts the earlier ones back afterwards. The output level is lowered here too, so a test that
// raises it need not do so itself, even when an assertion ends it early.
class TypeCheck : public testing::Test {
protected:
    void SetUp() override {
        saved_[0] = calcprm::epsint;
        saved_[1] = coretol::epsil0;
        calcprm::epsint = 1e-5;
        coretol::epsil0 = 1e-6;
    }
    void TearDown() override {
        calcprm::epsint = saved_[0];
        coretol::epsil0 = saved_[1];
        set_output_level(0);
    }
    double saved_[2];
};

TEST_F(TypeCheck, TypesAndBoundsAreNormalised) {
    struct Case {
        int32_t type, kind;
        double bl, bu;
        int32_t wantType, wantKind;
        double wantBl, wantBu;
    };
    // Integer bounds move inwards, so 0.5..3.7 becomes 1..3. The cases near 2.5e9 lie beyond the
    // 32-bit range and still have to round correctly, 2500000000.3 to 2500000001. Bounds 1e-7
    // apart at 1.0 collapse to a fixed value, yet 0..5e-7 stays a range, so the width alone does
    // not decide.
    const Case cases[] = {
        {2, 3, -5.0, 7.0, 2, 3, 0.0, 1.0},                       // binary clipped to 0..1
        {2, 4, -kInf, kInf, 2, 3, 0.0, 1.0},                     // a free binary too
        {1, 3, 0.5, 3.7, 1, 3, 1.0, 3.0},                        // integer bounds inwards
        {1, 3, 1.999999999, 4.000000001, 1, 3, 2.0, 4.0},        // within epsint
        {1, 1, 1e20, kInf, 1, 1, 1e20, 2e9},                     // finite kept, missing 2e9
        {1, 2, -kInf, -1e20, 1, 2, -2e9, -1e20},
        {1, 3, -3e9, -2.5e9, 1, 3, -3e9, -2.5e9},                // beyond 2^31: kept
        {1, 3, 2500000000.3, 5e9, 1, 3, 2500000001.0, 5e9},
        {0, 3, 1.0, 1.0 + 1e-7, 0, 0, 1.0, 1.0},                 // equal within epsil0: fixed
        {0, 3, 0.0, 5e-7, 0, 3, 0.0, 5e-7},                      // a small range of its own size: kept
        {0, 3, 1.0, 2.0, 0, 3, 1.0, 2.0},
        {3, 3, -2.0, 0.5, 1, 0, 0.0, 0.0},                       // semicont under its threshold 1: at 0
        {3, 3, 3.0, 5.0, 0, 3, 3.0, 5.0},                        // at or above 1: continuous
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.kind << " " << c.bl << ".." << c.bu);
        // cktpv rewrites type, kind and bounds in place, so each case works on local copies and
        // the table keeps its input values.
        int32_t nvar = 1, type = c.type, kind = c.kind, ir = -1;
        double bl = c.bl, bu = c.bu, name = 0.0;
        // A name travels as the 8 bytes of one double, the form it has in the double work area.
        // Copying the bytes avoids any numeric conversion.
        std::memcpy(&name, "v       ", 8);
        cktpv(&nvar, &type, &name, &kind, &bl, &bu, &ir);
        EXPECT_EQ(ir, 0);
        EXPECT_EQ(type, c.wantType);
        EXPECT_EQ(kind, c.wantKind);
        EXPECT_EQ(bl, c.wantBl);
        EXPECT_EQ(bu, c.wantBu);
    }
}

// The integer bounds that stand for missing ones are listed, and a value
// on one of them (or beyond) is told apart from one a finite bound allows.
TEST_F(TypeCheck, StandInIntegerBoundsAreListed) {
    // x0 lower only, x1 upper only, x2 free, x3 with both finite, x4 a
    // continuous one without bounds, x5 an integer whose upper is 1e50.
    int32_t nvar = 6, type[6] = {1, 1, 1, 1, 0, 1}, kind[6] = {1, 2, 4, 3, 4, 3}, ir = -1;
    double bl[6] = {0.0, -kInf, -kInf, -5e9, -kInf, 0.0}, bu[6] = {kInf, 0.0, kInf, 5e9, kInf, kInf};
    double name[6] = {};
    // The list outlives a single cktpv call, so entries from earlier tests must go before the
    // exact comparison.
    clear_substituted_int_bounds();
    cktpv(&nvar, type, name, kind, bl, bu, &ir);
    ASSERT_EQ(ir, 0);
    // Each pair is a variable index from 0 and a side, -1 for lower and 1 for upper. The free x2
    // appears twice; x3 has finite bounds and x4 is continuous, so neither appears. x5 has kind 3,
    // but its upper value of 1e50 counts as missing and is listed.
    const std::vector<std::pair<int32_t, int32_t>> want = {{0, 1}, {1, -1}, {2, -1}, {2, 1}, {5, 1}};
    auto listed = [] {
        std::vector<std::pair<int32_t, int32_t>> l;
        for (const SubstitutedIntBound& b : substituted_int_bounds()) l.emplace_back(b.var, b.side);
        return l;
    };
    EXPECT_EQ(listed(), want);
    // A later check of the same run sees 2e9 as a given bound; the list stays.
    cktpv(&nvar, type, name, kind, bl, bu, &ir);
    ASSERT_EQ(ir, 0);
    EXPECT_EQ(listed(), want);
    // The field at is 1 when some listed bound holds the point. Being 0.25 or 0.4 away from 2e9
    // still counts, as in -2e9 - 0.25 and 1999999999.6, while a full 1 away on either side does
    // not. Large values of x3 and x4 never count, since these two have no listed bound.
    const struct {
        double x[6];
        int at;
    } points[] = {
        {{1999999999.0, 0.0, 0.0, 0.0, 3e9, 0.0}, 0},
        {{2e9, 0.0, 0.0, 0.0, 0.0, 0.0}, 1},
        {{0.0, -2e9, 0.0, 0.0, 0.0, 0.0}, 1},
        {{0.0, 0.0, -2e9 - 0.25, 0.0, 0.0, 0.0}, 1},
        {{2857142857.0, 0.0, -2e9 - 1.0, 0.0, 0.0, 0.0}, 0},  // past it: not held by it
        {{0.0, 0.0, 0.0, 5e9, 0.0, 0.0}, 0},  // a finite bound beyond 2e9
        {{0.0, 0.0, 0.0, -5e9, -3e9, 1999999999.6}, 1},
    };
    for (const auto& p : points) EXPECT_EQ(at_substituted_int_bound(p.x), p.at) << p.x[0];
}

TEST_F(TypeCheck, AnIntegerWithoutAnIntegerInsideIsInfeasible) {
    set_output_level(2);
    // Clears any conflict kept from before, so that the one read below must come from this check.
    reset_elastic_state();
    // The second variable has no integer between its bounds.
    int32_t nvar = 2, type[2] = {0, 1}, kind[2] = {3, 3}, ir = -1;
    double bl[2] = {0.0, 0.2}, bu[2] = {1.0, 0.8}, name[2] = {0.0, 0.0};
    std::memcpy(&name[0], "c       ", 8);
    std::memcpy(&name[1], "k       ", 8);
    testing::internal::CaptureStdout();
    cktpv(&nvar, type, name, kind, bl, bu, &ir);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ir, 30);
    // Searching backwards from position 0 tests that the output starts with this line; whatever
    // follows it is left open.
    EXPECT_EQ(out.rfind("<<KELVO>> Infeasible bound for    integervariable k       \n", 0), 0u) << out;
    // The conflict is kept for the report: the name without its padding,
    // the number and the rounded bounds that cross.
    std::string conflict;
    int number = 0;
    double lower = 0.0, upper = 0.0;
    // Rounding inwards takes 0.2 up to 1 and 0.8 down to 0, so the lower bound passes the upper
    // one. The number is 2 because variables are counted from 1 here.
    get_bound_conflict(&conflict, &number, &lower, &upper);
    EXPECT_EQ(conflict, "k");
    EXPECT_EQ(number, 2);
    EXPECT_EQ(lower, 1.0);
    EXPECT_EQ(upper, 0.0);
    reset_elastic_state();
}

// order[i] receives the position, from 1, of variable i. The kinds go 1, 2, 3, 4 and then 0, and
// equal kinds keep their input order: the two of kind 1 get 1 and 2, kind 2 gets 3, kind 3 gets 4,
// kind 4 gets 5, and the fixed ones get 6 and 7.
TEST(VariableOrder, ByKindFixedLast) {
    const std::vector<int32_t> kvar = {0, 3, 1, 4, 2, 1, 0};
    std::vector<int32_t> order(kvar.size(), 0);
    int32_t nvar = static_cast<int32_t>(kvar.size()), ir = -1;
    vpprm(&nvar, kvar.data(), order.data(), &ir);
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(order, (std::vector<int32_t>{6, 4, 1, 5, 3, 2, 7}));
    // Kinds run from 0 to 4, so the 5 is rejected with code 10.
    std::vector<int32_t> bad = {1, 5};
    nvar = 2;
    vpprm(&nvar, bad.data(), order.data(), &ir);
    EXPECT_EQ(ir, 10);
}

// Here the equalities, kind 0, come straight after the objective and not at the end as fixed
// variables do. The positions follow -1, 0, 1, 2, 3, 4, which puts the free function at index 0 in
// place 6.
TEST(FunctionOrder, ObjectiveFirstFreeLast) {
    const std::vector<int32_t> kfun = {4, 1, -1, 0, 3, 2};
    std::vector<int32_t> order(kfun.size(), 0);
    int32_t nfnc = static_cast<int32_t>(kfun.size()), ir = -1;
    fnprm(&nfnc, kfun.data(), order.data(), &ir);
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(order, (std::vector<int32_t>{6, 3, 1, 2, 5, 4}));
}

// Beyond the model's variables the point follows the kind; the model's
// values elsewhere; fixed variables at their bound.
TEST_F(BridgeRun, InitialPointByKindAndFromTheModel) {
    run(System_bridge::Linear, [](System*) {
        // The first five entries belong to the model's variables; the other five show the rule for
        // each kind. A lower bound of 2 starts at 3, an upper bound of 5 at 4, the range 2..4 at
        // 3, a free variable at 1, and the fixed one at its value 3.
        const std::vector<int32_t> kvar = {4, 4, 4, 4, 0, 1, 2, 3, 4, 0};
        const std::vector<double> bl = {0, 0, 0, 0, 7.0, 2.0, 0, 2.0, 0, 3.0};
        const std::vector<double> bu = {0, 0, 0, 0, 7.0, 0, 5.0, 4.0, 0, 3.0};
        std::vector<double> x(kvar.size(), -9.0);
        int32_t nvar = static_cast<int32_t>(kvar.size()), ir = -1;
        initx0(&nvar, x.data(), kvar.data(), bl.data(), bu.data(), &ir);
        EXPECT_EQ(ir, 0);
        EXPECT_EQ(x, (std::vector<double>{0, 0, 0, 0, 7.0, 3.0, 4.0, 3.0, 1.0, 3.0}));
    });
}

// The integer and double work areas as the input phases expect them. Positions count from 1, so
// position p is element p - 1, and ist and idst are the next free positions, which the phases move
// on as they place their arrays.
struct Areas {
    std::vector<int32_t> iw;
    std::vector<double> dw;
    int32_t maxint, maxdou, ist = 1, idst = 1;
    Areas(int32_t ni, int32_t nd) : iw(static_cast<size_t>(ni), 0), dw(static_cast<size_t>(nd), 0.0), maxint(ni), maxdou(nd) {}
};

// Room for 3 variables: the reset line, then the five variables.
TEST_F(BridgeRun, VariableInputEnlargesItsRoom) {
    run(System_bridge::Linear, [](System* m) {
        set_output_level(2);
        m->resetDiscreteVariableTable();
        // The binary type makes the free x[b] come out boxed in 0..1, and it is the one variable
        // counted in noncont.
        m->addDiscreteVariable(0.0, -1.0, -1.0, 0.0, 2, 0, Xb);  // x[b] binary
        Areas a(200, 200);
        // The shortage record is global, so it starts empty here and cannot carry over a request
        // from an earlier test.
        prep_mem = PrepMemState{};
        // From kvar to order, these receive positions in the work areas and not values. kvar,
        // itvar and order point into iw; vrnam, bl, bu and xini point into dw.
        int32_t nvmax = 3, nvar = 0, noncont = -1, kvar = 0, vrnam = 0, bl = 0, bu = 0, itvar = 0, xini = 0,
                order = 0, ir = -1;
        testing::internal::CaptureStdout();
        vrbin(&a.maxint, &a.maxdou, &nvmax, &nvar, &noncont, &kvar, &vrnam, &bl, &bu, &itvar, &xini, &order, &a.ist,
              &a.idst, a.iw.data(), a.dw.data(), &ir);
        const std::string out = testing::internal::GetCapturedStdout();
        set_output_level(0);
        EXPECT_EQ(ir, 0);
        EXPECT_NE(out.find("vrbin: reset nvmax from     3 to     5\n"), std::string::npos) << out;
        EXPECT_EQ(nvar, kVars);
        EXPECT_EQ(nvmax, kVars);
        EXPECT_EQ(noncont, 1);
        auto ints = [&a](int32_t at) { return std::vector<int32_t>(a.iw.begin() + at - 1, a.iw.begin() + at - 1 + kVars); };
        auto dbls = [&a](int32_t at) { return std::vector<double>(a.dw.begin() + at - 1, a.dw.begin() + at - 1 + kVars); };
        EXPECT_EQ(ints(kvar), (std::vector<int32_t>{4, 3, 4, 4, 0}));
        EXPECT_EQ(ints(itvar), (std::vector<int32_t>{0, 2, 0, 0, 0}));
        // x[b] is boxed and goes first, the three free variables take 2 to 4 in their own order,
        // and the fixed p comes last.
        EXPECT_EQ(ints(order), (std::vector<int32_t>{2, 1, 3, 4, 5}));
        EXPECT_EQ(dbls(bl), (std::vector<double>{-kInf, 0.0, -kInf, -kInf, kFixedP}));
        EXPECT_EQ(dbls(bu), (std::vector<double>{kInf, 1.0, kInf, kInf, kFixedP}));
        EXPECT_EQ(dbls(xini), (std::vector<double>{0.0, 0.0, 0.0, 0.0, kFixedP}));
        // The arrays lie back to back behind the abandoned first layout.
        EXPECT_EQ(bl, vrnam + kVars);
        EXPECT_EQ(bu, bl + kVars);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.dw[static_cast<size_t>(vrnam) - 1 + P]), 8), "p       ");
    });
}

TEST_F(BridgeRun, VariableInputReportsAShortArea) {
    run(System_bridge::Linear, [](System*) {
        // Ten variables need ten integers for one array and the area has eight. The double area is
        // ample, so the status must be 10, the code for integers, with 10 as the requested size.
        Areas a(8, 200);
        prep_mem = PrepMemState{};
        int32_t nvmax = 10, nvar = 0, noncont = 0, kvar = 0, vrnam = 0, bl = 0, bu = 0, itvar = 0, xini = 0,
                order = 0, ir = -1;
        vrbin(&a.maxint, &a.maxdou, &nvmax, &nvar, &noncont, &kvar, &vrnam, &bl, &bu, &itvar, &xini, &order, &a.ist,
              &a.idst, a.iw.data(), a.dw.data(), &ir);
        EXPECT_EQ(ir, 10);
        EXPECT_EQ(prep_mem.memstt, 10);
        EXPECT_EQ(prep_mem.istrq, 10);
    });
}

// Without an objective the dummy "dmyobj" follows the model's functions
// and is numbered first; a small room is enlarged.
TEST_F(BridgeRun, FunctionInputAddsADummyObjective) {
    run(System_bridge::Linear, [](System* m) {
        // With both objectives freed and no objective index, none of the six functions can serve
        // as the objective.
        m->getFuncBound(Aux)->kind = 4;
        m->getFuncBound(Cost)->kind = 4;
        problem_facts().objectiveIndex = -1;
        set_output_level(2);
        Areas a(300, 300);
        prep_mem = PrepMemState{};
        const std::vector<double> xini(kVars, 0.0);
        // Room for 2 forces two enlargements: first to 6 for the model's own functions, then to 7
        // because the dummy needs a place as well.
        int32_t nvar = kVars, nfmax = 2, nfnc = 0, kfun = 0, funam = 0, cl = 0, cu = 0, khess = 0, values = 0,
                isobdm = -1, order = 0, ir = -1;
        char title[40];
        testing::internal::CaptureStdout();
        fncin(&nvar, xini.data(), &a.maxint, &a.maxdou, &nfmax, title, &nfnc, &kfun, &funam, &cl, &cu, &khess, &values,
              &isobdm, &order, &a.ist, &a.idst, a.iw.data(), a.dw.data(), &ir, 40);
        const std::string out = testing::internal::GetCapturedStdout();
        set_output_level(0);
        EXPECT_EQ(ir, 0);
        EXPECT_NE(out.find("fncin: reset nfmax from     2 to     6\n"), std::string::npos) << out;
        EXPECT_NE(out.find("fncin: reset nfmax from     6 to     7\n"), std::string::npos) << out;
        ASSERT_EQ(nfnc, 7);
        EXPECT_EQ(isobdm, 1);
        // kfun is a position counted from 1, hence the - 1. Index 6 is the seventh function, the
        // dummy, marked -1 like a chosen objective.
        const int32_t* kf = a.iw.data() + kfun - 1;
        EXPECT_EQ(kf[6], -1);
        EXPECT_EQ(a.iw[static_cast<size_t>(order) - 1 + 6], 1);
        EXPECT_EQ(a.dw[static_cast<size_t>(cl) - 1 + 6], 0.0);
        EXPECT_EQ(a.dw[static_cast<size_t>(cu) - 1 + 6], 0.0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.dw[static_cast<size_t>(funam) - 1 + 6]), 8), "dmyobj  ");
        // The model's own functions evaluated at the point, the dummy at 0.
        EXPECT_EQ(a.dw[static_cast<size_t>(values) - 1 + 6], 0.0);
    });
}

// The listings of the variables and functions go to the report unit, one
// layout per bound kind.
TEST_F(BridgeRun, ListingsOfVariablesAndFunctions) {
    run(System_bridge::Linear, [](System*) {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/listingXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string name = std::string(dir) + "/list.rep";
        const int len = static_cast<int>(name.size());
        // The report name must be set before the unit is opened, since open_report_unit takes no
        // name.
        set_name_buffer(&len, name.c_str());
        int opened = 0;
        open_report_unit(&opened);
        ASSERT_EQ(opened, 1);
        const int32_t nvar = kVars, kvar[] = {0, 1, 2, 3, 4};
        // The -7 entries sit where the kind has no such bound; none of them may show up in the
        // listing.
        const double bl[] = {1.5, -2.0, -7.0, 0.25, -7.0}, bu[] = {1.5, -7.0, 3.0, 4.0, -7.0};
        // No names are passed, yet the listing shows x[a] and the others, so they are looked up by
        // number.
        disvr(&nvar, kvar, bl, bu, nullptr);
        // khess picks the Htype label: 0 LIN, 1 POS, 2 NEG, 3 UND and 4 SDP.
        const int32_t nfnc = 6, kfun[] = {-1, 0, 1, 2, 3, 4}, khess[] = {1, 0, 0, 2, 3, 4};
        const double cl[] = {0, 2.0, 1.0, 0, -1.0, 0}, cu[] = {0, 2.0, 0, 5.0, 1.0, 0};
        disfu(&nfnc, kfun, cl, cu, nullptr, khess);
        // Closing comes before reading, so that everything written has reached the file.
        close_report_unit();
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        // The file goes first because rmdir needs an empty directory, and both go before the
        // comparison so that a mismatch leaves nothing behind.
        std::remove(name.c_str());
        rmdir(dir);
        // b18 is the width of the lower bound with its sign, left blank where there is none. n
        // pads a name of 4 characters to the 32 of the name column. The 14 blanks of b18.substr(4)
        // stand where a function has no upper bound.
        const std::string b18(18, ' '), n = std::string(28, ' ');
        EXPECT_EQ(text.str(),
                  "disvr: Number of variables         5\n"
                  "     1" + b18 + "x[a]" + n + "  =      1.500\n"
                  "     2        -2.000 =< x[b]" + n + "\n"
                  "     3" + b18 + "x[c]" + n + " =<      3.000\n"
                  "     4          .250 =< y" + std::string(31, ' ') + " =<      4.000\n"
                  "     5    -Inf =< p          =< +Inf\n"
                  "disfu: Number of functions         6\n"
                  "     1" + b18 + "aux" + std::string(29, ' ') + ": OBJECTIVE      Htype:POS\n"
                  "     2" + b18 + "cost" + n + "  =      2.000   Htype:LIN\n"
                  "     3         1.000 =< bridge.tvk:14[a]" + std::string(16, ' ') + b18.substr(4) + "   Htype:LIN\n"
                  "     4" + b18 + "bridge.tvk:14[b]" + std::string(16, ' ') + " =<      5.000   Htype:NEG\n"
                  "     5        -1.000 =< bridge.tvk:14[c]" + std::string(16, ' ') + " =<      1.000   Htype:UND\n"
                  "     6    -Inf =< bridge.tvk:15" + std::string(19, ' ') + " =< +Inf   Htype:SDP\n");
    });
}

}  // namespace
