// Floating-point traps: cause mapping, arming and giving back the previous
// state, and the jump to the recovery point.
#include "platform/fp_traps.h"

#include <fenv.h>
#include <signal.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using platform::FpeCause;

volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_big = 1000.0;
volatile double g_sink = 0.0;

void divide_by_zero() { g_sink = g_one / g_zero; }
void zero_by_zero() { g_sink = g_zero / g_zero; }
void exp_overflow() { g_sink = std::exp(g_big); }
void raise_fpe() { raise(SIGFPE); }

// Runs `op` as the solve would: the recovery point first, in this frame,
// then the trap. Returns the recorded cause, or None when `op` ran through.
FpeCause run_guarded(void (*op)()) {
    static sigjmp_buf recovery;
    platform::clear_fpe_cause();
    if (sigsetjmp(recovery, 1) != 0) {
        platform::disarm_fpe_trap();
        return platform::last_fpe_cause();
    }
    if (!platform::arm_fpe_trap(&recovery)) return FpeCause::None;
    op();
    platform::disarm_fpe_trap();
    return FpeCause::None;
}

void marker_action(int, siginfo_t*, void*) {}

// Saves and restores the masks and the SIGFPE action around each test.
class FpTraps : public testing::Test {
protected:
    void SetUp() override {
        masks_ = fegetexcept();
        sigaction(SIGFPE, nullptr, &action_);
    }
    void TearDown() override {
        platform::disarm_fpe_trap();
        fedisableexcept(FE_ALL_EXCEPT);
        feenableexcept(masks_);
        sigaction(SIGFPE, &action_, nullptr);
        feclearexcept(FE_ALL_EXCEPT);
    }
    int masks_ = 0;
    struct sigaction action_;
};

TEST(FpeCauseFromCode, MapsTheThreeCodesAndEverythingElseToOther) {
    struct Case {
        int code;
        FpeCause cause;
    } cases[] = {
        {FPE_FLTINV, FpeCause::Invalid},  {FPE_FLTDIV, FpeCause::DivideByZero},
        {FPE_INTDIV, FpeCause::DivideByZero}, {FPE_FLTOVF, FpeCause::Overflow},
        {FPE_FLTUND, FpeCause::Other},    {FPE_FLTRES, FpeCause::Other},
        {FPE_INTOVF, FpeCause::Other},    {FPE_FLTSUB, FpeCause::Other},
        {SI_USER, FpeCause::Other},       {SI_TKILL, FpeCause::Other},
        {0, FpeCause::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(platform::fpe_cause_from_code(c.code), c.cause);
    }
}

TEST_F(FpTraps, ArmUnmasksDivisionAndOverflowAndDisarmGivesBackWhatWasThere) {
    // A previous handler and an exception unmasked by someone else.
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_sigaction = marker_action;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGFPE, &mine, nullptr), 0);
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID);

    static sigjmp_buf recovery;
    if (sigsetjmp(recovery, 1) != 0) FAIL() << "unexpected trap";
    ASSERT_TRUE(platform::arm_fpe_trap(&recovery));
    EXPECT_TRUE(platform::fpe_trap_armed());
    EXPECT_EQ(fegetexcept(), FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    struct sigaction now;
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_NE(now.sa_sigaction, &marker_action);
    EXPECT_TRUE(now.sa_flags & SA_SIGINFO);

    // Arming again keeps the state found the first time.
    ASSERT_TRUE(platform::arm_fpe_trap(&recovery));

    platform::disarm_fpe_trap();
    EXPECT_FALSE(platform::fpe_trap_armed());
    EXPECT_EQ(fegetexcept(), FE_INVALID);
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_EQ(now.sa_sigaction, &marker_action);

    // A second disarm changes nothing.
    platform::disarm_fpe_trap();
    EXPECT_EQ(fegetexcept(), FE_INVALID);
}

TEST_F(FpTraps, ATrapReturnsToTheRecoveryPointWithItsCause) {
    struct Case {
        const char* what;
        void (*op)();
        int unmasked_before;
        FpeCause cause;
    } cases[] = {
        {"1/0", divide_by_zero, 0, FpeCause::DivideByZero},
        {"exp(1000)", exp_overflow, 0, FpeCause::Overflow},
        {"raise", raise_fpe, 0, FpeCause::Other},
        // Invalid traps only where it was unmasked before the solve.
        {"0/0", zero_by_zero, FE_INVALID, FpeCause::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fedisableexcept(FE_ALL_EXCEPT);
        feenableexcept(c.unmasked_before);
        EXPECT_EQ(run_guarded(c.op), c.cause);
        EXPECT_FALSE(platform::fpe_trap_armed());
        EXPECT_EQ(fegetexcept(), c.unmasked_before);
    }
    EXPECT_EQ(platform::last_fpe_code(), FPE_FLTINV);
}

TEST_F(FpTraps, WithoutTheTrapDivisionAndOverflowGiveInfinity) {
    fedisableexcept(FE_ALL_EXCEPT);
    platform::clear_fpe_cause();
    // Never armed (the trap switch off).
    divide_by_zero();
    EXPECT_TRUE(std::isinf(g_sink));
    exp_overflow();
    EXPECT_TRUE(std::isinf(g_sink));

    // Armed and given back after a normal return.
    EXPECT_EQ(run_guarded([] { g_sink = g_one + g_one; }), FpeCause::None);
    EXPECT_EQ(g_sink, 2.0);
    divide_by_zero();
    EXPECT_TRUE(std::isinf(g_sink));
    exp_overflow();
    EXPECT_TRUE(std::isinf(g_sink));
    EXPECT_EQ(platform::last_fpe_cause(), FpeCause::None);
}

TEST_F(FpTraps, UnmaskAndRestoreMasks) {
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_UNDERFLOW);
    feraiseexcept(FE_DIVBYZERO);  // pending from earlier work: must not fire
    int before = platform::unmask_fp_traps();
    EXPECT_EQ(before, FE_UNDERFLOW);
    EXPECT_EQ(fegetexcept(), FE_UNDERFLOW | FE_DIVBYZERO | FE_OVERFLOW);
    g_sink = g_one + g_one;
    platform::restore_fp_masks(before);
    EXPECT_EQ(fegetexcept(), FE_UNDERFLOW);
    platform::restore_fp_masks(-1);
    EXPECT_EQ(fegetexcept(), FE_UNDERFLOW);
}

}  // namespace
