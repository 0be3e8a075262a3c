// Preprocessing reached through the real dispatcher: a problem without
// variables or without functions ends with its own message.
#include "front/solve_doubles.h"
#include "front/wkfrbc.h"
#include "program/method_bindings.h"

namespace {

using namespace solvetest;

// Runs the dispatcher on a problem emptied of variables or of functions and checks that it ends
// with error flag 5 and the matching message. dispatch() swaps in a fresh global result before
// each run, so the flag and message read afterwards cannot be left over from the previous case.
class PrepDispatch : public SolveTest {
protected:
    void dispatch() {
        delete current_result;
        current_result = new kelvoResult();
        int s = -1, p = -1, c = -1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(wkfrbc(&s, &p, &c), 0);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(PrepDispatch, EmptyProblemsEndWithTheirMessages) {
    struct Case {
        bool noVariables;
        std::vector<facttest::RowShape> rows;
        const char* message;
    };
    const Case cases[] = {
        {true, {{facttest::Min, facttest::Linear}}, "<<KELVO 3>> no variables in this model."},
        {false, {}, "<<KELVO 4>> no functions in this model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        build({{}, c.rows});
        method_entries() = program_method_entries();
        parameters_for(3);
        const int vars = m->solverVariableCount;
        // The count is zero only while the dispatcher runs; the saved value goes back before the
        // checks and before the next build.
        if (c.noVariables) m->solverVariableCount = 0;
        dispatch();
        m->solverVariableCount = vars;
        EXPECT_EQ(current_result->errorFlag, 5);
        EXPECT_EQ(current_result->errorMessage, c.message);
    }
}

}  // namespace
