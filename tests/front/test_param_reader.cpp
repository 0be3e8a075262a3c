/*
 * Checks how parameter text, from a file or from memory, ends up as stored values, and which echo,
 * warnings and errors are printed on the way. The first tests go through the whole reader by way
 * of `read`, which returns 1 for accepted text and 0 for refused text and leaves the printed
 * output in `out_`. Later ones call `zzgpia` on text handed over by `read_parameter_text`, or test
 * the number converters, the keyword match and the record reader on their own. The stored values
 * and the memory text outlive a single read, so tests that read repeatedly reset the state in
 * between wherever a leftover could hide a failure.
 */
#include "param_test_util.h"

#include "front/param_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using ParamReaderTest = ParamTest;

// Printed before the echo of memory text. The name in it is fixed, unlike the file notice, which
// carries the path that was read.
const char kMemoryNotice[] = "<reading parameter from Parameter \"kelvo.prm\" >\n";

// The echo shows each line with four blanks in front and its own blanks taken out. This also
// applies to the comment, so "* the line-search method" comes out as "*theline-searchmethod".
TEST_F(ParamReaderTest, ThreeLinesFromAFileAndFromTheMemoryText) {
    const char* text = "begin\n  meth : line   * the line-search method\nend\n";
    kelvoPrm prm;
    ASSERT_EQ(read(prm, text, nullptr), 1);
    EXPECT_EQ(I(23), 0);
    EXPECT_EQ(out_, "<reading parameter file: " + path_ + ">\n"
                    "    begin\n    meth:line*theline-searchmethod\n    end\n");

    // Both reads expect the same method value, so without the reset a 0 left by the first could
    // satisfy the check on the second.
    reset_parameter_state();
    kelvoPrm prm2;
    // The last line has no newline here, yet it must count as the end command and be echoed like
    // the others.
    ASSERT_EQ(read(prm2, nullptr, "begin\nmeth : line\nend"), 1);
    EXPECT_EQ(I(23), 0);
    EXPECT_EQ(out_, std::string(kMemoryNotice) + "    begin\n    meth:line\n    end\n");
}

// Both sources set the method, and simplex from the memory text replaces line from the file. Only
// the file sets maxitn, and its 5 survives, so the second text adds to the first instead of
// starting afresh.
TEST_F(ParamReaderTest, FileAndTextAreBothReadTheTextLast) {
    kelvoPrm prm;
    ASSERT_EQ(read(prm, "begin\nmeth:line\ncrit:maxitn=5\nend\n", "begin\nmeth:simplex\nend\n"), 1);
    EXPECT_EQ(I(23), 3);
    EXPECT_EQ(I(9), 5);
    std::size_t file = out_.find("<reading parameter file: ");
    std::size_t mem = out_.find(kMemoryNotice);
    ASSERT_NE(file, std::string::npos);
    ASSERT_NE(mem, std::string::npos);
    EXPECT_LT(file, mem);

    // The text stays in place for the next solve.
    kelvoPrm next;
    ASSERT_EQ(read(next, nullptr, nullptr), 1);
    EXPECT_EQ(I(23), 3);
}

// A good text: what it sets.
struct SetCase {
    const char* name;
    const char* body;  // between begin and end
    // Called only after the read has returned 1. It looks at the entries the case is about; a
    // change to another entry goes unnoticed.
    std::function<void()> expect;
};

TEST_F(ParamReaderTest, CommandsStoreTheirValues) {
    const SetCase cases[] = {
        {"crit with blanks", "crit: eps = 1.0d-9 , maxitn = 200",
         [] {
             // The exponent letter d is accepted like e, and the blanks around "=" and "," do not
             // matter.
             EXPECT_EQ(D(11), 1e-9);
             EXPECT_EQ(I(9), 200);
         }},
        {"longest item wins", "crit: epsint=0.5",
         [] {
             // "epsint" also begins with the item name "eps". Were the shorter name taken, 0.5
             // would land in entry 11, which must still hold its untouched value of -10.0.
             EXPECT_EQ(D(18), 0.5);
             EXPECT_EQ(D(11), -10.0);
         }},
        {"longer unknown name selects the prefix", "crit: epsx=2",
         [] { EXPECT_EQ(D(11), 2.0); }},
        {"continued command", "para: Mzu=1.0,\nMzl=2.0",
         [] {
             // The comma at the end of the first line carries the command on, so "Mzl=2.0" is read
             // as another item of para and not as a command of its own.
             EXPECT_EQ(D(1), 1.0);
             EXPECT_EQ(D(2), 2.0);
         }},
        {"continued after a colon", "para:\nMzu=3e2",
         [] { EXPECT_EQ(D(1), 300.0); }},
        {"named value by prefix", "out: mode = ver", [] { EXPECT_EQ(I(15), 2); }},
        {"named value longer than the word", "out: mode = verbose", [] { EXPECT_EQ(I(15), 2); }},
        {"method word", "meth: lbfgs", [] { EXPECT_EQ(I(23), 6); }},
        {"method word longer than the name", "meth: wcspxyz", [] { EXPECT_EQ(I(23), 9); }},
        // The file's values are stored as written: a negative eps is the
        // method's default tolerance, a negative maxtim no limit.
        {"negative values stored", "crit: eps = -1, maxtim = -5",
         [] {
             // The stored -1.0 is distinct from the -10.0 that stands there when no eps is read.
             EXPECT_EQ(D(11), -1.0);
             EXPECT_EQ(I(67), -5);
         }},
        {"method marvek", "meth: marvek", [] { EXPECT_EQ(I(23), 12); }},
        {"Muupd orig", "para: Muupd=orig", [] { EXPECT_EQ(I(45), 1); }},
        {"val sections", "maxim\ncross: on\nclean: off",
         [] {
             EXPECT_EQ(I(74), 1);
             EXPECT_EQ(I(3), 0);
         }},
        {"dense with items", "dense: nonz=4, eps=.5",
         [] {
             // The item name eps is looked up within its command: under dense it goes to entry 13,
             // under crit to entry 11. No item here names entry 10; the dense command sets it to
             // 1, with or without a field.
             EXPECT_EQ(I(11), 4);
             EXPECT_EQ(D(13), 0.5);
             EXPECT_EQ(I(10), 1);
         }},
        {"character item", "out: name=plant_01", [] { EXPECT_EQ(C(10), padded("plant_01")); }},
        {"negative integer and real forms", "branch: ipmdepth=-3, gaptol=+1.25E+2, add=-.5",
         [] {
             EXPECT_EQ(I(89), -3);
             EXPECT_EQ(D(110), 125.0);
             EXPECT_EQ(D(9), -0.5);
         }},
        {"name without = is ignored", "crit: maxitn=7, junk", [] { EXPECT_EQ(I(9), 7); }},
        {"comment past column 80",
         "crit: maxitn=8  *                                                                         "
         "a long comment",
         [] { EXPECT_EQ(I(9), 8); }},
        {"blanks past column 80",
         "crit: maxitn=9                                                                                ",
         [] { EXPECT_EQ(I(9), 9); }},
    };
    // Every case starts from reset state, so its checks cannot pass on values from the case
    // before. A read that fails ends the whole test through the ASSERT, and the cases after it do
    // not run.
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_parameter_state();
        kelvoPrm prm;
        std::string text = std::string("begin\n") + c.body + "\nend\n";
        ASSERT_EQ(read(prm, text.c_str(), nullptr), 1) << out_;
        c.expect();
    }
}

TEST_F(ParamReaderTest, EmptyArgumentWarns) {
    kelvoPrm prm;
    prm.scaling = "off";
    // Blanks are dropped before the command word is looked up, so "scal on" becomes "scalon". That
    // still matches scal by its prefix but has no colon and hence no field. The result is a
    // warning, not an error: the read returns 1 and "on" is not applied.
    ASSERT_EQ(read(prm, nullptr, "begin\nscal on\nend\n"), 1);
    EXPECT_EQ(out_, std::string(kMemoryNotice) +
                        "    begin\n    scalon\n +warning+ parameter field is empty.\n    end\n");
    EXPECT_EQ(I(2), 0);

    reset_parameter_state();
    kelvoPrm prm2;
    ASSERT_EQ(read(prm2, nullptr, "begin\ndense\nend\n"), 1);
    EXPECT_NE(out_.find("    dense\n +warning+ parameter field is empty.\n"), std::string::npos);
    EXPECT_EQ(I(10), 1);
}

// A faulty text: what is printed, in order, after the echo of its lines.
struct ErrorCase {
    const char* name;
    const char* text;
    const char* output;  // everything after the reading notice
};

// Each expected text follows one pattern: the echoed line, the error, usually the offending word
// on an indented line, the echo of what follows, a summary line, then the numbered PARAMETER line.
// Reading goes on after a fault, which is why "end" is still echoed. Text without any command
// skips the summary and gets number 2 instead of 1. In the integer case, 2147483648 is one more
// than a 32-bit int can hold.
const ErrorCase kErrorCases[] = {
    {"capital command word", "begin\nMeth: line\nend\n",
     "    begin\n    Meth:line\n +error+ undefined command. check the command name.\n         Meth\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"unknown named value", "begin\nout: mode = v\nend\n",
     "    begin\n    out:mode=v\n +error+ undefined parameter name\n         v\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"no method is named baz", "begin\nmeth: baz\nend\n",
     "    begin\n    meth:baz\n +error+ undefined parameter name\n         baz\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"unknown item", "begin\ncrit: tol=1, maxitn=3\nend\n",
     "    begin\n    crit:tol=1,maxitn=3\n +error+ undefined parameter name in parameter field\n"
     "         tol\n    end\n ---- input data error occurred ----\n"
     "<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"integer out of range", "begin\ncrit: maxitn=2147483648\nend\n",
     "    begin\n    crit:maxitn=2147483648\n"
     " +error+ illegally formatted integer data in parameter field\n         2147483648\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"time limit in whole seconds only", "begin\ncrit: maxtim = 0.5\nend\n",
     "    begin\n    crit:maxtim=0.5\n"
     " +error+ illegally formatted integer data in parameter field\n         0.5\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"bad real", "begin\ncrit: eps=1.0e\nend\n",
     "    begin\n    crit:eps=1.0e\n +error+ illegally formatted numerical data in parameter field\n"
     "         1.0e\n    end\n ---- input data error occurred ----\n"
     "<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"character value too long", "begin\nout: name=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nend\n",
     "    begin\n    out:name=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
     " +error+ illegally formatted character data in parameter field\n"
     "         aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"no end command", "begin\nmeth: line\n",
     "    begin\n    meth:line\n +error+ last command must be end-command\n         end\n"
     " ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"first command not begin", "meth: simplex\nend\n",
     "    meth:simplex\n +error+ first command must be begin-command\n         begin\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    // The iteration limit takes -1 (none) and more.
    {"iteration limit below -1", "begin\ncrit: maxitn = -5\nend\n",
     "    begin\n    crit:maxitn=-5\n +error+ integer value below the least, -1, in parameter field\n         -5\n"
     "    end\n ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    // Commands after the end would not be read: the first is refused.
    {"second begin/end block", "begin\nmeth: line\nend\n* more\nbegin\nmeth: simplex\nend\n",
     "    begin\n    meth:line\n    end\n    begin\n +error+ command after the end-command\n"
     " ---- input data error occurred ----\n<<PARAMETER 1>> Syntax error in parameter file.\n"},
    {"comments only", "* nothing here\n\n   \n*meth:line\n",
     "<<PARAMETER 2>> Parameter file is empty.\n"},
    {"empty text", "", "<<PARAMETER 2>> Parameter file is empty.\n"},
};

// The output is compared as a whole, so an extra, missing or reordered message fails the case.
// EXPECT is used throughout, so a failing case does not stop the others.
TEST_F(ParamReaderTest, FaultsAreReportedBeforeTheParameterLine) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        reset_parameter_state();
        kelvoPrm prm;
        EXPECT_EQ(read(prm, nullptr, c.text), 0);
        EXPECT_EQ(out_, std::string(kMemoryNotice) + c.output);
    }
}

// A return of 0 does not mean that nothing was stored: the missing begin is reported, and the
// method is still set to 3. Callers cannot take the values as unchanged after a failure.
TEST_F(ParamReaderTest, FirstCommandNotBeginStillAppliesTheCommands) {
    kelvoPrm prm;
    EXPECT_EQ(read(prm, nullptr, "meth: simplex\nend\n"), 0);
    EXPECT_EQ(I(23), 3);
}

// A command that begins with the end word ends the commands: one after it
// is refused at its line, not applied.
TEST_F(ParamReaderTest, ReadingStopsAtACommandThatBeginsWithTheEndWord) {
    kelvoPrm prm;
    ASSERT_EQ(read(prm, nullptr, "begin\nendx\n"), 1);
    // No reset is needed before this read: the first text names no method, so entry 23 still has
    // its starting value of -10, and the last check shows that simplex was not applied.
    ASSERT_EQ(read(prm, nullptr, "begin\nendx\nmeth: simplex\n"), 0);
    EXPECT_EQ(I(23), -10);
    EXPECT_NE(out_.find("    endx\n    meth:simplex\n +error+ command after the end-command\n"), std::string::npos)
        << out_;
}

// A NUL byte inside a command is refused at its line, not read as a blank
// (which would join "rc" and "psp" into a method name).
TEST_F(ParamReaderTest, NulByteInALineIsAnError) {
    kelvoPrm prm;
    const std::string path = dir_ + "/nul.prm";
    {
        // The text goes through a file opened in binary because a C string would end at the NUL.
        // The length 23 is needed for the same reason: 6 for the begin line, 8 for "meth: rc", 1
        // for the NUL, 4 for "psp" and 4 for "end", each with its newline. The inner block closes
        // the file, and so flushes it, before the reader opens it.
        std::ofstream f(path, std::ios::binary);
        f << std::string("begin\nmeth: rc\0psp\nend\n", 23);
    }
    prm.parameterFile = path.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_parameters(&prm, nullptr, nullptr, nullptr), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The echo leaves the NUL out and shows "rcpsp", so the error line is the only sign of it in
    // the output.
    EXPECT_NE(out.find("    meth:rcpsp\n +error+ NUL byte in a parameter line.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<<PARAMETER 1>> Syntax error in parameter file.\n"), std::string::npos) << out;
}

TEST_F(ParamReaderTest, MissingFileAndOverlongName) {
    kelvoPrm prm;
    std::string missing = dir_ + "/absent.prm";
    prm.parameterFile = missing.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_parameters(&prm, nullptr, nullptr, nullptr), 0);
    // The notice is printed even though the file cannot be read, and neither an echo nor the
    // syntax error line follows it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<reading parameter file: " + missing + ">\n<<PARAMETER 4>> Internal error [nupmfl].\n");

    // A name longer than the name buffer is not cut into another name.
    std::string longName = dir_ + "/" + std::string(600, 'n');
    prm.parameterFile = longName.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_parameters(&prm, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("<<PARAMETER 4>> Internal error [nupmfl].\n"),
              std::string::npos);
}

TEST_F(ParamReaderTest, FileTextPastColumn80IsAnError) {
    kelvoPrm prm;
    // The first part is 15 characters long and 70 blanks follow, so "eps" starts in column 86. The
    // maxitn before the limit is still stored, while eps keeps its -10.0. Blanks or a comment out
    // there are accepted; only text that would be lost is an error.
    std::string line = "crit: maxitn=4," + std::string(70, ' ') + "eps=1e-3";
    std::string text = "begin\n" + line + "\nend\n";
    EXPECT_EQ(read(prm, text.c_str(), nullptr), 0);
    EXPECT_NE(out_.find(" +error+ text past column 80 of a parameter line is not read.\n"),
              std::string::npos);
    EXPECT_NE(out_.find("<<PARAMETER 1>> Syntax error in parameter file.\n"), std::string::npos);
    EXPECT_EQ(I(9), 4);
    EXPECT_EQ(D(11), -10.0);
}

TEST_F(ParamReaderTest, CommandOver800CharactersIsAnError) {
    kelvoPrm prm;
    std::string text = "begin\ncrit:";
    // Each added line has 7 items of 9 characters, 63 in all, which stays within the 80 columns.
    // With "crit:" the command reaches 5 + 12 * 63 = 761 characters after twelve lines and 824
    // after the thirteenth, so that one passes the limit of 800. The comma at each line's end
    // keeps it one command.
    for (int i = 0; i < 13; ++i) text += "\nmaxitn=1,maxitn=2,maxitn=3,maxitn=4,maxitn=5,maxitn=6,maxitn=7,";
    text += "\nmaxitn=9\nend\n";
    EXPECT_EQ(read(prm, text.c_str(), nullptr), 0);
    EXPECT_NE(out_.find(" +error+ command longer than 800 characters; this line is not read.\n"),
              std::string::npos);
    EXPECT_NE(out_.find("<<PARAMETER 1>> Syntax error in parameter file.\n"), std::string::npos);
}

TEST_F(ParamReaderTest, CarriageReturnsAndTabsAreBlank) {
    kelvoPrm prm;
    // A carriage return left in place would stick to the value, and "31\r" is not an integer.
    ASSERT_EQ(read(prm, "begin\r\n\tcrit:\tmaxitn = 31\r\nend\r\n", nullptr), 1) << out_;
    EXPECT_EQ(I(9), 31);
}

TEST_F(ParamReaderTest, ReaderStatusValues) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"begin\nend\n", kReaderGood},
        {"meth:line\nend\n", kReaderNoBegin},
        {"begin\nfoo\nend\n", kReaderCommandError},
        {"meth:line\nfoo\nend\n", kReaderCommandError},  // the last one set wins
        {"begin\nmeth:line\n", kReaderNoEnd},
        {"*\n\n", kReaderEmpty},
    };
    const char* const* sections;
    const char* const* items;
    prmKeywordTable(&sections, &items);
    // The targets are the shared arrays with their lengths; the character cells are passed as one
    // flat block with a cell count and a cell length.
    ParamTargets t{intary, kIntaryLen, relary, kRelaryLen, dblary, kDblaryLen,
                   &chrary[0][0], kChraryCells, kChrCellLen};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        read_parameter_text(c.text);
        int status = -1;
        testing::internal::CaptureStdout();
        // The status is taken directly from the reader here, which tells apart cases that the full
        // read reports with the same return value of 0.
        zzgpia(&status, nullptr, sections, items, kPrmSections, ":", "=,:", '*', t);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(ParamReaderTest, TraceLineSetsSwitchesWithoutCountingAsACommand) {
    kelvoPrm prm;
    // The zzflag line stands before begin and the read still returns 1, so it is not taken as the
    // first command. A switch without parentheses gets 1, and "17(2)" sets switch 17 to 2.
    ASSERT_EQ(read(prm, nullptr, "zzflag:5,17(2)\nbegin\ncrit:maxitn=3\nend\n"), 1) << out_;
    EXPECT_NE(out_.find(" ++trace++ switches: 5=1 17=2\n"), std::string::npos);
    EXPECT_NE(out_.find(" ++trace++ item maxitn = 3\n"), std::string::npos);
    EXPECT_EQ(I(9), 3);
}

TEST(ParamConverters, IntegersAndReals) {
    const struct {
        const char* text;
        int ok;
        // Looked at only where ok is 1. The least int is written as -2147483647 - 1 because
        // 2147483648 by itself does not fit an int.
        int value;
    } ints[] = {{"0", 1, 0},          {"+12", 1, 12},       {"-2147483648", 1, -2147483647 - 1},
                {"2147483647", 1, 2147483647}, {"2147483648", 0, 0}, {"-2147483649", 0, 0},
                {"", 0, 0},           {"-", 0, 0},          {"1.0", 0, 0},
                {"12a", 0, 0}};
    for (const auto& c : ints) {
        int v = 0;
        // The converter returns 0 for success, hence the comparison with 0 before it is matched
        // against ok.
        EXPECT_EQ(zzcsit(c.text, &v) == 0, c.ok == 1) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    const struct {
        const char* text;
        int ok;
        // Compared exactly, so the converter must round to the same double as the literal. A lone
        // "." counts as 0.0, but an empty text is refused, as is an exponent letter with no digits
        // before or after it.
        double value;
    } reals[] = {{"1.0d-9", 1, 1e-9}, {".", 1, 0.0},    {"-.25", 1, -0.25}, {"3E2", 1, 300.0},
                 {"2.5D+1", 1, 25.0}, {"7.", 1, 7.0},   {"", 0, 0},          {"e5", 0, 0},
                 {"1e", 0, 0},        {"1e+", 0, 0},    {"1.5x", 0, 0},      {"--1", 0, 0}};
    for (const auto& c : reals) {
        double v = 0;
        EXPECT_EQ(parse_real(c.text, &v) == 0, c.ok == 1) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The first argument is the name from the table, the second the word as typed. The typed word may
// be longer than the name but not shorter, blanks in it are skipped, and case matters.
TEST(ParamConverters, KeywordMatchIsAPrefixRuleOnBlankFreeText) {
    EXPECT_TRUE(keyword_match("scal", "scalon"));
    EXPECT_TRUE(keyword_match("scal", " s c a l"));
    EXPECT_FALSE(keyword_match("scal", "sca"));
    EXPECT_FALSE(keyword_match("Meth", "meth"));
    std::string far = std::string(80, 'x') + "end";
    // The first argument has 81 characters and is a true prefix of the second, yet it does not
    // match; the next check shows that 80 characters still do.
    EXPECT_FALSE(keyword_match((std::string(80, 'x') + "e").c_str(), far.c_str()));
    EXPECT_TRUE(keyword_match(std::string(80, 'x').c_str(), far.c_str()));
}

TEST(MemoryText, RecordsOf79CharactersThenABlank) {
    std::string text = std::string(100, 'a') + "\nxy";
    read_parameter_text(text.c_str());
    rewind_memory_text();
    // Filled to all 80 characters with no terminator, so the strings below are built with an
    // explicit length.
    char rec[80];
    int eof = 0;
    // The line of 100 characters is spread over two records: 79 and a blank, then the remaining 21
    // padded with 59 blanks. A newline starts a new record, so "xy" is not joined to them.
    read_memory_line(rec, &eof, 80);
    EXPECT_EQ(eof, 0);
    EXPECT_EQ(std::string(rec, 80), std::string(79, 'a') + " ");
    read_memory_line(rec, &eof, 80);
    EXPECT_EQ(std::string(rec, 80), std::string(21, 'a') + std::string(59, ' '));
    read_memory_line(rec, &eof, 80);
    EXPECT_EQ(std::string(rec, 80), "xy" + std::string(78, ' '));
    // The end is flagged by the read after the last record, not along with it, and that read
    // returns a blank record.
    read_memory_line(rec, &eof, 80);
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(std::string(rec, 80), std::string(80, ' '));

    // A multi-byte character is not split between records.
    std::string jp = std::string(78, 'b') + "\xE3\x81\x82";
    read_parameter_text(jp.c_str());
    // No rewind comes first: handing over a new text starts at its beginning even though the old
    // one was read to its end. The three-byte character would begin at position 79, the last one
    // usable, so it moves whole to the next record and two blanks take its place.
    read_memory_line(rec, &eof, 80);
    EXPECT_EQ(std::string(rec, 80), std::string(78, 'b') + "  ");
    read_memory_line(rec, &eof, 80);
    EXPECT_EQ(std::string(rec, 3), "\xE3\x81\x82");
    // There is no fixture here to clean up, and a held text would be read by a later solve.
    reset_parameter_state();
}

}  // namespace

namespace {

// A table of its own drives the array and flags fields, which the parameter
// file's table does not use, against arrays with guard cells.
TEST(ParamReaderTable, ArrayAndFlagFieldsStayInsideTheirArrays) {
    // The number in the brackets is the first position used. Thus "arr:7,8,9" fills positions 3 to
    // 5, and flag n of flg goes to position 2 + n - 1: flag 3 with (-4) puts -4 in position 4,
    // while flag 5 would need position 6. The kind "what" is not a known one and brings out the
    // system data error.
    const char* const sections[] = {"begin,none,begin", "end,none,end", "arr,(array,i,3)",
                                    "flg,(flags,2)", "bad,(what,i,1)"};
    const char* const items[] = {"", "", "", "", ""};
    int ia[7] = {};  // positions 1-5 in use, 6 and 7 are guards
    double da[1] = {};
    float ra[1] = {};
    char ca[2][4];
    // The reader is told of 5 integers although the array has 7, so a write just past the end
    // would show up in the guards.
    ParamTargets t{ia, 5, ra, 1, da, 1, &ca[0][0], 2, 4};
    const struct {
        const char* text;
        int status;
        const char* output;  // expected somewhere in the output
        // The whole array after the read, guards included. Values ahead of a fault stay stored:
        // "7,8,9,10" leaves 7, 8 and 9 in place and refuses only the 10, which would go to
        // position 6.
        int cells[7];
    } cases[] = {
        {"begin\narr:7,8,9\nend\n", kReaderGood, "    arr:7,8,9\n", {0, 0, 7, 8, 9, 0, 0}},
        {"begin\narr:7,8,9,10\nend\n", kReaderCommandError, "position out of range",
         {0, 0, 7, 8, 9, 0, 0}},
        {"begin\narr:1,x\nend\n", kReaderCommandError,
         " +error+ illegally formatted integer data in parameter field\n         x\n",
         {0, 0, 1, 0, 0, 0, 0}},
        {"begin\nflg:1,3(-4)\nend\n", kReaderGood, "    flg:1,3(-4)\n", {0, 1, 0, -4, 0, 0, 0}},
        {"begin\nflg:5\nend\n", kReaderCommandError, "illegally formatted integer data",
         {0, 0, 0, 0, 0, 0, 0}},
        {"begin\nbad:1\nend\n", kReaderCommandError, " +++system data error+++ zzcdst",
         {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared in place because the targets keep pointing at this array; values from the
        // previous case would otherwise be counted in this one.
        std::fill(std::begin(ia), std::end(ia), 0);
        read_parameter_text(c.text);
        int status = -1;
        testing::internal::CaptureStdout();
        zzgpia(&status, nullptr, sections, items, 5, ":", "=,:", '*', t);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status);
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
        for (int k = 0; k < 7; ++k) EXPECT_EQ(ia[k], c.cells[k]) << "cell " << k;
    }
    reset_parameter_state();
}

}  // namespace
