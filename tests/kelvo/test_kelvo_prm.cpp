/*
 * Every KelvoPrmTest case fills a kelvoPrm block, passes it through the fixture's read, and looks
 * at what came out: the integer, double and character positions behind I, D and C, the printed
 * text in out_, and some library globals. A result of 1 means the block was accepted and 0 that it
 * was refused. Tables of small setter functions drive the looped tests, which call
 * reset_parameter_state before each fresh block because the results live in state shared between
 * reads. The plain TEST cases call posStr, set_progress_text and set_global_settings directly,
 * without the fixture.
 */
#include "front/param_test_util.h"

#include "kelvo/data_pool.h"
#include "kelvo/progress_text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using KelvoPrmTest = ParamTest;

// The last three arguments of read, here 7, 5 and 1, come back at integer positions 6, 5 and 1.
// The other expectations pin what a block leaves there when no field was touched, so changing a
// default in kelvoPrm means changing this list too.
TEST_F(KelvoPrmTest, DefaultsOfABlockThatSetsNothing) {
    kelvoPrm prm;
    ASSERT_EQ(read(prm, nullptr, nullptr, 7, 5, 1), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(I(15), 1);    // outputMode normal
    EXPECT_EQ(I(23), -10);  // method auto
    EXPECT_EQ(I(2), 1);     // scaling on
    EXPECT_EQ(I(74), 0);    // crossover off
    EXPECT_EQ(I(87), 1);    // iisDetect on
    EXPECT_EQ(I(67), -1);   // no time limit
    EXPECT_EQ(I(21), 2000000);
    EXPECT_EQ(I(45), -10);  // Muupdate auto
    EXPECT_EQ(I(89), -1);   // ipmdepth from the block
    EXPECT_EQ(D(12), 1e-6);
    EXPECT_EQ(D(48), 1.4901161193847656e-06);
    // This is 1e-4 rounded to single precision. EXPECT_EQ compares doubles exactly, so writing
    // 1e-4 here would fail.
    EXPECT_EQ(D(24), 9.999999747378752e-05);
    EXPECT_EQ(D(11), -10.0);
    EXPECT_EQ(D(86), 1e-8);
    EXPECT_EQ(C(17), padded("kelvo.sch"));
    EXPECT_EQ(C(10), padded(""));
    EXPECT_EQ(I(6), 7);
    EXPECT_EQ(I(5), 5);
    EXPECT_EQ(I(1), 1);
    EXPECT_EQ(machine_precision, 2.220446049250313e-16);
    EXPECT_EQ(machine_tiny, 2.2250738585072014e-308);
    EXPECT_EQ(machine_epsfs, 1.4901161193847656e-06);
}

// Conversion drops the fraction toward zero, so 12.9 gives 12 and -3.7 gives -3. Values beyond the
// int range must be clamped before the cast, because casting 1e300 to int is undefined in C++; the
// two huge values therefore end at the int limits.
TEST_F(KelvoPrmTest, DoublesReachIntegerPositionsTruncatedAndSaturated) {
    kelvoPrm prm;
    prm.maxtim = 600.0;
    prm.maxitn = 12.9;
    prm.rtdul = -3.7;
    prm.mxprm = 1e300;
    prm.fbfgs = -1e300;
    prm.MPSMinMax = 1;
    ASSERT_EQ(read(prm, nullptr, nullptr, 3, 2, 0), 1);
    EXPECT_EQ(I(67), 600);
    EXPECT_EQ(I(9), 12);
    EXPECT_EQ(I(80), -3);
    EXPECT_EQ(I(83), std::numeric_limits<int>::max());
    EXPECT_EQ(I(106), std::numeric_limits<int>::min());
    EXPECT_EQ(I(1), 0);  // the caller's sense wins over MPSMinMax
}

// The text sets counts 5 and 6 and a sense that differ from the caller's 11, 12 and 0, so the
// expectations show which of the two was written last.
TEST_F(KelvoPrmTest, CallerCountsOverwriteWhatTheFileSet) {
    kelvoPrm prm;
    ASSERT_EQ(read(prm, "begin\nmps: maxcol=5, maxrow=6\nmaxim\nend\n", nullptr, 11, 12, 0), 1);
    EXPECT_EQ(I(6), 11);
    EXPECT_EQ(I(5), 12);
    EXPECT_EQ(I(1), 0);
}

// The field name is turned into the item name by #f, so name and member cannot drift apart. The
// lambda captures nothing and so converts to a plain function pointer, and void* lets int and
// double members share one table.
#define INT_ITEM(f) {#f, [](kelvoPrm& b) -> void* { return &b.f; }, true}
#define DBL_ITEM(f) {#f, [](kelvoPrm& b) -> void* { return &b.f; }, false}

// The getter takes the block as an argument and returns the member's address, not its value. That
// lets expect_items_refer_to prove that an item points into a given block rather than holding an
// equal copy.
struct StoreItem {
    const char* name;
    void* (*field)(kelvoPrm&);
    // Selects type code 1 with intPointer, or type code 3 with doublePointer.
    bool isInt;
};

// Holds 17 int and 63 double entries. Adding or removing one also means changing the 80 expected
// at the end of expect_items_refer_to.
const StoreItem kStoreItems[] = {
    INT_ITEM(fpErrorCheckEnable), INT_ITEM(outputSet), INT_ITEM(MPSMinMax), INT_ITEM(outputParameter),
    INT_ITEM(multDataPolicy), INT_ITEM(noDefaultSolve), INT_ITEM(noDefaultSolout),
    INT_ITEM(outputExpression), INT_ITEM(outputElement), INT_ITEM(partitionDenseStrategy),
    INT_ITEM(dfomaxitn), INT_ITEM(dfochpenal), INT_ITEM(dfochbeta), INT_ITEM(wcspRandomSeed),
    INT_ITEM(wcspTryCount), INT_ITEM(wcspPhaseOneMaxtime), INT_ITEM(wcspPhaseTwoMaxInterval),
    DBL_ITEM(Mmu_BFGS), DBL_ITEM(Mmu_HIGH), DBL_ITEM(Mmu_LINE), DBL_ITEM(Mmu_TRUST),
    DBL_ITEM(Mmu_LIPM), DBL_ITEM(Mmu_TIPM), DBL_ITEM(Mmu_LEPM), DBL_ITEM(Mmu_TEPM),
    DBL_ITEM(Mtol_BFGS), DBL_ITEM(Mtol_HIGH), DBL_ITEM(Mtol_LINE), DBL_ITEM(Mtol_TRUST),
    DBL_ITEM(Mtol_LIPM), DBL_ITEM(Mtol_TIPM), DBL_ITEM(Mtol_LEPM), DBL_ITEM(Mtol_TEPM),
    DBL_ITEM(Mzl_BFGS), DBL_ITEM(Mzl_LINE), DBL_ITEM(Mzl_TRUST), DBL_ITEM(Mzu_BFGS),
    DBL_ITEM(Mzu_LINE), DBL_ITEM(Mzu_TRUST), DBL_ITEM(beta_BFGS), DBL_ITEM(beta_LINE),
    DBL_ITEM(gamma_BFGS), DBL_ITEM(gamma_HIGH), DBL_ITEM(gamma_LINE), DBL_ITEM(gamma_TRUST),
    DBL_ITEM(u_BFGS), DBL_ITEM(u_HIGH), DBL_ITEM(u_LINE), DBL_ITEM(u_TRUST), DBL_ITEM(u),
    DBL_ITEM(eps_NLP), DBL_ITEM(scleps), DBL_ITEM(glstmax), DBL_ITEM(glsrmax), DBL_ITEM(gls1rmax),
    DBL_ITEM(pc_select_a1), DBL_ITEM(pc_select_a2), DBL_ITEM(defaultConstraintWeight),
    DBL_ITEM(defaultObjectiveWeight), DBL_ITEM(defaultObjectiveWeight_quad),
    DBL_ITEM(defaultObjectiveTarget), DBL_ITEM(dfoeps_gnL), DBL_ITEM(dfoeps_tr),
    DBL_ITEM(dfoeps_diff), DBL_ITEM(dfoeps_diff_g), DBL_ITEM(dfoinistep), DBL_ITEM(dfoinitr),
    DBL_ITEM(dfomaxtr), DBL_ITEM(dfoinipenal), DBL_ITEM(dfominpenal), DBL_ITEM(dfocri_cx),
    DBL_ITEM(dfocri_nx), DBL_ITEM(dfocri_tr), DBL_ITEM(dfoadecri_diff), DBL_ITEM(dfoadecri_Sval),
    DBL_ITEM(dfoadecri_geo), DBL_ITEM(dforatepenal), DBL_ITEM(dfoini_pcri), DBL_ITEM(dfoini_prate),
    DBL_ITEM(dfoini_scri),
};

#undef INT_ITEM
#undef DBL_ITEM

// Looks up each table entry in the DataPool and compares the address it holds with the member's
// address in prm. It has to return void because ASSERT_TRUE leaves the function with a bare
// return.
void expect_items_refer_to(kelvoPrm& prm) {
    std::set<std::string> names;
    for (const StoreItem& it : kStoreItems) {
        SCOPED_TRACE(it.name);
        names.insert(it.name);
        // An ASSERT rather than an EXPECT, so that a missing item ends the helper before get is
        // asked for it.
        ASSERT_TRUE(DataPool::instance()->exists(it.name));
        DataItem* item = DataPool::instance()->get(it.name, "test", __LINE__);
        EXPECT_EQ(item->file(), "kelvoPrm");
        if (it.isInt) {
            EXPECT_EQ(item->typeCode(), 1);
            EXPECT_EQ(static_cast<void*>(item->intPointer()), it.field(prm));
        } else {
            EXPECT_EQ(item->typeCode(), 3);
            EXPECT_EQ(static_cast<void*>(item->doublePointer()), it.field(prm));
        }
    }
    // The set drops duplicates, so this also fails when a name was entered twice in the table.
    EXPECT_EQ(names.size(), 80u);
}

TEST_F(KelvoPrmTest, EightyWorkStoreItemsReferToTheBlock) {
    // An owning item of the same name is replaced by one over the block.
    DataPool::instance()->addInt("outputSet", 42, "test", __LINE__);
    ASSERT_EQ(read(g_kelvoPrm, nullptr, nullptr), 1);
    expect_items_refer_to(g_kelvoPrm);
    double e = 0;
    get_eps_NLP(&e);
    EXPECT_EQ(e, 1e-8);
    // Only the member is written here, with no further read. That get_eps_NLP moves from 1e-8 to
    // 3e-7 shows that it follows the block and not a value copied when the items were published.
    g_kelvoPrm.eps_NLP = 3e-7;
    get_eps_NLP(&e);
    EXPECT_EQ(e, 3e-7);

    // A second read publishes the same 80 items again.
    ASSERT_EQ(read(g_kelvoPrm, nullptr, nullptr), 1);
    expect_items_refer_to(g_kelvoPrm);
}

// One changed field on a default block and the complete text expected in out_. The expected return
// code is not stored, since it follows from whether the message is empty.
struct CheckCase {
    const char* name;
    void (*set)(kelvoPrm&);
    const char* message;  // "" when the block is valid
};

// Integer fields such as p and maxtim are judged after rounding to nearest: 0.4 becomes 0 and is
// refused, 0.5 becomes 1 and passes, -1.2 becomes -1 and passes, -1.6 becomes -2 and is refused.
// The message shows the converted integer, so -1e300 appears as the smallest int. A NaN has no
// integer form and is reported as a double value instead.
const CheckCase kCheckCases[] = {
    {"p 0.4", [](kelvoPrm& b) { b.p = 0.4; },
     "<<PARAMETER 3>> Invalid integer value (0) for parameter `p'.\n"},
    {"p 0.5", [](kelvoPrm& b) { b.p = 0.5; }, ""},
    {"p -1e300", [](kelvoPrm& b) { b.p = -1e300; },
     "<<PARAMETER 3>> Invalid integer value (-2147483648) for parameter `p'.\n"},
    {"p nan", [](kelvoPrm& b) { b.p = std::nan(""); },
     "<<PARAMETER 3>> Invalid double value (nan) for parameter `p'.\n"},
    {"maxtim -1.2", [](kelvoPrm& b) { b.maxtim = -1.2; }, ""},
    {"maxtim -1.6", [](kelvoPrm& b) { b.maxtim = -1.6; },
     "<<PARAMETER 3>> Invalid integer value (-2) for parameter `maxtim'.\n"},
    {"maxnod -3", [](kelvoPrm& b) { b.maxnod = -3; },
     "<<PARAMETER 3>> Invalid integer value (-3) for parameter `maxnod'.\n"},
    {"eps -1", [](kelvoPrm& b) { b.eps = -1; },
     "<<PARAMETER 3>> Invalid double value (-1) for parameter `eps'.\n"},
    {"eps -10", [](kelvoPrm& b) { b.eps = -10; }, ""},
    {"eps nan", [](kelvoPrm& b) { b.eps = std::nan(""); }, ""},
    {"method marvek", [](kelvoPrm& b) { b.method = "marvek"; },
     "<<PARAMETER 3>> Invalid string value \"marvek\" for parameter `method'.\n"},
    {"outputMode norm", [](kelvoPrm& b) { b.outputMode = "norm"; },
     "<<PARAMETER 3>> Invalid string value \"norm\" for parameter `outputMode'.\n"},
    {"scaling yes", [](kelvoPrm& b) { b.scaling = "yes"; },
     "<<PARAMETER 3>> Invalid string value \"yes\" for parameter `scaling'.\n"},
    {"fdif_level 3", [](kelvoPrm& b) { b.fdif_level = 3; },
     "<<PARAMETER 3>> Invalid integer value (3) for parameter `fdif_level'.\n"},
    {"mipfeasout x", [](kelvoPrm& b) { b.mipfeasout = "x"; },
     "<<PARAMETER 3>> Invalid string value \"x\" for parameter `mipfeasout'.\n"},
    {"maxitn nan", [](kelvoPrm& b) { b.maxitn = std::nan(""); },
     "<<PARAMETER 3>> Invalid double value (nan) for parameter `maxitn'.\n"},
};

TEST_F(KelvoPrmTest, CheckReportsEachInvalidField) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        // A reset state and a fresh block in each round mean that only the field changed by c.set
        // can cause a message.
        reset_parameter_state();
        kelvoPrm prm;
        c.set(prm);
        int rc = read(prm, nullptr, nullptr);
        EXPECT_EQ(out_, c.message);
        EXPECT_EQ(rc, c.message[0] == '\0' ? 1 : 0);
    }
}

TEST_F(KelvoPrmTest, CheckRoundsInPlaceAndPrintsEveryFaultBeforeRefusing) {
    kelvoPrm prm;
    prm.p = 0.5;
    prm.maxtim = -1.2;
    ASSERT_EQ(read(prm, nullptr, nullptr), 1);
    // The check writes the rounded value back into the block. Without that, the truncating
    // transfer would turn 0.5 into 0 at position 63 instead of 1. Not every field is rounded this
    // way: maxitn 12.9 arrives as 12 in the truncation test above.
    EXPECT_EQ(prm.p, 1.0);
    EXPECT_EQ(prm.maxtim, -1.0);
    EXPECT_EQ(I(63), 1);

    kelvoPrm bad;
    bad.outputMode = "loud";
    bad.eps = -1;
    bad.p = 0.4;
    bad.iisDetect = "maybe";
    // This path does not exist, yet no message about it is expected, so a block with faults has to
    // be refused before its parameter file matters.
    bad.parameterFile = "/nonexistent/never-read.prm";
    EXPECT_EQ(read(bad, nullptr, nullptr), 0);
    // Comparing the whole text fixes the order of the messages as well, and fails if the check
    // stops at the first fault.
    EXPECT_EQ(out_,
              "<<PARAMETER 3>> Invalid string value \"loud\" for parameter `outputMode'.\n"
              "<<PARAMETER 3>> Invalid double value (-1) for parameter `eps'.\n"
              "<<PARAMETER 3>> Invalid integer value (0) for parameter `p'.\n"
              "<<PARAMETER 3>> Invalid string value \"maybe\" for parameter `iisDetect'.\n");
}

TEST_F(KelvoPrmTest, WrongLinearSolverTypeEndsTheRunWithThePosStrLines) {
    kelvoPrm prm;
    prm.solType = "foo";
    // EXPECT_EXIT runs the block in a child process and matches only its stderr, while posStr
    // prints to stdout. The dup2 call points descriptor 1 at descriptor 2 in the child so that the
    // lines can be seen. The (.|\n)* part of the pattern skips the words between index 1 and index
    // 5.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            prm.check();
        },
        testing::ExitedWithCode(1),
        "posStr\\(errProc = 2\\)\nstr = foo lenStrAry = 6\nstrAry\\[0\\] = gen\nstrAry\\[1\\] = pos\n"
        "(.|\n)*strAry\\[5\\] = gs\n");
}

// posStr returns the index of the first word that the text starts with, not the reverse:
// "normalize" starts with "normal" and gives 0, while "norm" is too short and gives -1. The last
// argument sets what a miss does: 0 stays silent, 1 prints the word list and still returns -1, and
// 2 ends the run, as the test above shows.
TEST(PosStr, PrefixRuleAndDiagnostic) {
    const char* const words[] = {"normal", "", "x"};
    EXPECT_EQ(posStr(1, words, "normalize", 0), 0);
    EXPECT_EQ(posStr(1, words, "norm", 0), -1);
    EXPECT_EQ(posStr(2, words, "norm", 0), 1);  // an empty word matches anything
    testing::internal::CaptureStdout();
    // words + 2 makes a list that holds just "x", which keeps the empty word from matching.
    EXPECT_EQ(posStr(1, words + 2, "y", 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "posStr(errProc = 1)\nstr = y lenStrAry = 1\nstrAry[0] = x\n");
}

struct WordCase {
    const char* name;
    void (*set)(kelvoPrm&);
    int position;
    int code;
};

// Each row names the integer position to look at and the code expected there. The long marvek word
// must keep its exact spelling, because plain "marvek" is refused in kCheckCases.
const WordCase kWordCases[] = {
    {"lbfgs", [](kelvoPrm& b) { b.method = "lbfgs"; }, 23, 6},
    {"lsqp", [](kelvoPrm& b) { b.method = "lsqp"; }, 23, 7},
    {"simplex", [](kelvoPrm& b) { b.method = "simplex"; }, 23, 3},
    {"rcpsp", [](kelvoPrm& b) { b.method = "rcpsp"; }, 23, 11},
    {"hidden marvek word", [](kelvoPrm& b) { b.method = "Hiden_marvek_Hidden"; }, 23, 12},
    {"trsdp", [](kelvoPrm& b) { b.method = "trsdp"; }, 23, 21},
    {"auto", [](kelvoPrm& b) { b.method = "auto"; }, 23, -10},
    {"silently", [](kelvoPrm& b) { b.outputMode = "silently"; }, 15, 0},
    {"debug", [](kelvoPrm& b) { b.outputMode = "debug"; }, 15, 3},
    {"Muupdate orig", [](kelvoPrm& b) { b.Muupdate = "orig"; }, 45, 1},
    {"Muupdate scal", [](kelvoPrm& b) { b.Muupdate = "scal"; }, 45, 0},
    {"hessianRdStr add", [](kelvoPrm& b) { b.hessianRdStr = "add"; }, 48, 1},
    {"solType lp", [](kelvoPrm& b) { b.solType = "lp"; }, 43, 3},
    {"ipmtyp external", [](kelvoPrm& b) { b.ipmtyp = "external"; }, 90, 2},
    {"crossover on", [](kelvoPrm& b) { b.crossover = "on"; }, 74, 1},
    {"mipfeasout off", [](kelvoPrm& b) { b.mipfeasout = "off"; }, 86, 0},
};

TEST_F(KelvoPrmTest, TextFieldsBecomeCodes) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.name);
        reset_parameter_state();
        kelvoPrm prm;
        c.set(prm);
        ASSERT_EQ(read(prm, nullptr, nullptr), 1) << out_;
        EXPECT_EQ(I(c.position), c.code);
    }
}

// chlp names a type the sparse solver does not have: refused by the check,
// not handed on to end the run inside the solver.
TEST_F(KelvoPrmTest, SolverTypeWithoutASolverIsRefused) {
    kelvoPrm prm;
    prm.solType = "chlp";
    // The return value 0 carries the point of this test: the process is still running, unlike with
    // solType "foo" above, where check ends it.
    EXPECT_EQ(read(prm, nullptr, nullptr), 0);
    EXPECT_NE(out_.find("<<PARAMETER 3>> Invalid string value \"chlp\" for parameter `solType'."), std::string::npos)
        << out_;
}

TEST_F(KelvoPrmTest, RcpspBecomesMarvekWhenTheSchedulingDataAskForIt) {
    int (*saved)() = sched_wants_marvek_fn;
    sched_wants_marvek_fn = [] { return 1; };
    kelvoPrm prm;
    prm.method = "rcpsp";
    // EXPECT rather than ASSERT, because an early return would skip the next line and leave the
    // replaced function pointer in place for later tests. Without the hook's answer of 1, rcpsp
    // gives code 11, as in kWordCases.
    EXPECT_EQ(read(prm, nullptr, nullptr), 1);
    sched_wants_marvek_fn = saved;
    EXPECT_EQ(I(23), 12);
}

// The same number means different things in the integer and double arrays: position 110 holds 4 in
// one and 0.25 in the other. A field sent to the wrong array would show up here.
TEST_F(KelvoPrmTest, TransferFillsPositionsAndLibraryGlobals) {
    kelvoPrm prm;
    prm.Mzu = 1.5;
    prm.gradius = 7.0;
    prm.glspsl = 4;
    prm.gaptol = 0.25;
    prm.Mtol_TEPM = 9.5;
    prm.partitionDenseStrategy = 3;
    prm.pc_select_a1 = 4.5;
    prm.pc_select_a2 = 0.5;
    prm.problemName = "plant";
    std::strcpy(prm.mpsRhs, "RHS1");
    std::strcpy(prm.mpsObj, "COST");
    ASSERT_EQ(read(prm, nullptr, nullptr), 1);
    EXPECT_EQ(D(1), 1.5);
    EXPECT_EQ(D(111), 7.0);
    EXPECT_EQ(I(110), 4);
    EXPECT_EQ(D(110), 0.25);
    EXPECT_EQ(D(120), 9.5);
    EXPECT_EQ(dense_partition_strategy, 3);
    EXPECT_EQ(pc_select_a1_global, 4.5);
    EXPECT_EQ(pc_select_a2_global, 0.5);
    EXPECT_EQ(C(10), padded("plant"));
    EXPECT_EQ(C(6), padded("RHS1"));
    EXPECT_EQ(C(7), padded(""));
    EXPECT_EQ(C(9), padded("COST"));
    // The library keeps the block's address, not a copy, so the block has to outlive any later use
    // of library_prm.
    EXPECT_EQ(library_prm(), &prm);
}

TEST_F(KelvoPrmTest, LongNamesAreCutAtACharacterBoundary) {
    // 49 ASCII characters, then a two-byte character that does not fit.
    std::string name = std::string(49, 'a') + "\xC3\xA9" + "tail";
    kelvoPrm prm;
    prm.problemName = name.c_str();
    ASSERT_EQ(read(prm, nullptr, nullptr), 1);
    // The cell is 50 bytes wide. The 49 letters leave room for only the first byte of the two-byte
    // character, so the whole character is dropped and a blank fills the last byte; the tail is
    // not pulled forward.
    EXPECT_EQ(C(10), std::string(49, 'a') + " ");

    // The name buffer holds at most 512 characters.
    std::string huge(600, 'z');
    int len = 600;
    set_name_buffer(&len, huge.c_str());
    EXPECT_EQ(std::string(name_buffer, kNameBufferLen), std::string(kNameBufferLen, 'z'));
    // A length of 0 must blank the whole buffer, otherwise the 512 letters from the call before
    // would still be there.
    len = 0;
    set_name_buffer(&len, huge.c_str());
    EXPECT_EQ(std::string(name_buffer, kNameBufferLen), std::string(kNameBufferLen, ' '));
}

// The text travels from the name buffer into character cell 10, and from there into the progress
// text. On the way the tab becomes a blank and the two trailing blanks go. get_chr_param returns 0
// on success and 1 for a position it refuses, such as 21.
TEST_F(KelvoPrmTest, ChrCellBecomesTheProgressText) {
    int len = 12;
    set_name_buffer(&len, "my\tproblem  ");
    int k = 10;
    store_chr_param(&k);
    EXPECT_EQ(get_chr_param(&k), 0);
    EXPECT_STREQ(progress_text(), "my problem");
    int bad = 21;
    EXPECT_EQ(get_chr_param(&bad), 1);
}

TEST(ProgressText, WhitespaceBecomesBlanksAndTrailingBlanksGo) {
    int len = 6;
    set_progress_text(&len, " \t \n  ");
    EXPECT_STREQ(progress_text(), "");
    // Bytes above 0x7F must pass through unchanged, so whitespace has to be recognised without
    // mistaking parts of a multi-byte character for it. The closing \r\n turns into blanks and is
    // then trimmed.
    const char* jp = "\xE6\x9C\x80\xE9\x81\xA9 x\r\n";  // Japanese text keeps its bytes
    len = static_cast<int>(std::strlen(jp));
    set_progress_text(&len, jp);
    EXPECT_STREQ(progress_text(), "\xE6\x9C\x80\xE9\x81\xA9 x");
    // The given length decides, not the terminating zero, so only three of the six letters are
    // taken.
    len = 3;
    set_progress_text(&len, "abcdef");
    EXPECT_STREQ(progress_text(), "abc");
    // The progress text is shared by the whole program, so it is emptied again for the tests that
    // follow.
    clear_progress_text();
}

TEST(GlobalSettings, CopiesTheFifteenSettings) {
    int ia[kIntaryLen] = {};
    double da[kDblaryLen] = {};
    // Each slot is filled with its own one-based position, and the double slots below with
    // position plus 0.5, so a setting read from the wrong slot or array shows a number that tells
    // where it came from.
    for (int k = 109; k <= 117; ++k) ia[k - 1] = k;
    ia[89 - 1] = -1;
    for (int k : {111, 122, 123, 124, 125, 126}) da[k - 1] = k + 0.5;
    set_global_settings(ia, da);
    const GlobalOptSettings& s = global_opt_settings;
    EXPECT_EQ(s.glsmeth, 109);
    EXPECT_EQ(s.glspsl, 110);
    EXPECT_EQ(s.glsdmin, 111);
    EXPECT_EQ(s.gftmod, 113);
    EXPECT_EQ(s.gremake, 114);
    EXPECT_EQ(s.gelmod, 115);
    EXPECT_EQ(s.ghesmod, 116);
    EXPECT_EQ(s.gsqrt, 117);
    // A value of -1 at position 89 is turned into -666, while other values such as the 4 below
    // pass unchanged. Since s is a reference to the global, the second call shows through it
    // without being fetched again.
    EXPECT_EQ(s.ipmdepth, -666);
    EXPECT_EQ(s.gfttol, 122.5);
    EXPECT_EQ(s.gradius, 111.5);
    EXPECT_EQ(s.gdvcrit, 124.5);
    EXPECT_EQ(s.glstmax, 125.5);
    EXPECT_EQ(s.glsrmax, 123.5);
    EXPECT_EQ(s.gls1rmax, 126.5);
    ia[89 - 1] = 4;
    set_global_settings(ia, da);
    EXPECT_EQ(s.ipmdepth, 4);
}

}  // namespace
