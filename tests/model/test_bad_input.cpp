// Bad input as a user gives it: each case ends with status 1 and a message
// that says what is wrong and where.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace {

using testsupport::run_in;
using testsupport::write_file;

const std::string kBin = TARNEL2_BIN;

std::string small_with_cost(const std::string& first) {
    return "City = a b c ;\nCity2 = p q ;\ncost = [a p] " + first + " [a q] 1 [b p] 2 [b q] 3 [c p] 1 [c q] 0 ;\n";
}

TEST(BadInput, EndsWithAMessageAndStatus1) {
    const std::string small = small_with_cost("0");
    const struct {
        const char* name;
        std::string data;     // bad.dat
        std::string prm;      // kelvo.prm ("" for none)
        std::string args;     // after the program name
        std::string expected; // in standard output or error
        long addressSpaceKb = 0;  // ulimit -v for the run (0: none)
        std::string special = "";  // "NAME": a link to /dev/zero; "NAME/": a directory; "NAME|": a pipe
        std::string feed = "";     // the line a generator repeats into the pipe, or into stdin ("" none)
    } cases[] = {
        // Text where a number is needed: named at the data line, not the model's.
        {"text cost", small_with_cost("abc"), "", "bad.dat",
         "<<TALVIK 377>> bad.dat:3: text \"abc\" of the data \"cost\" where a number is needed\n"},
        {"inf cost", small_with_cost("inf"), "", "bad.dat", "<<TALVIK 377>> bad.dat:3: text \"inf\""},
        {"hex cost", small_with_cost("0x1"), "", "bad.dat", "<<TALVIK 377>> bad.dat:3: text \"0x1\""},
        {"text cost on a later line", "City = a b c ;\nCity2 = p q ;\ncost = [a p] 0 [a q] 1\n[b p] 2\n[b q] x3 ;\n",
         "", "bad.dat", "<<TALVIK 377>> bad.dat:5: text \"x3\" of the data \"cost\" where a number is needed\n"},
        {"text cost in a CSV table", "City = a b c ;\nCity2 = p q ;\n", "", "bad.dat c.csv",
         "<<TALVIK 377>> c.csv:3: text \"abc\" of the data \"cost\" where a number is needed\n"},
        {"number beyond a double", small_with_cost("1e400"), "", "bad.dat",
         "<<TALVIK 123>> データファイル bad.dat の 3 行目"},
        {"byte that is no UTF-8", "// comment \xFF\n" + small, "", "bad.dat",
         "bad.dat: line 1, byte offset 11: the text is neither valid UTF-8 nor valid Shift_JIS"},
        {"text as a range end", "City2 = p q ;\nCity = 1 ..\n nan ;\n", "", "bad.dat",
         "<<TALVIK 377>> bad.dat:3: text \"nan\" in a range where a number is needed\n"},
        {"text as a range start", "City2 = p q ;\nCity = a .. 3 ;\n", "", "bad.dat",
         "<<TALVIK 377>> bad.dat:2: text \"a\" in a range where a number is needed\n"},
        {"range beyond memory", "City = 1 .. 2000000000 7 ;\n", "", "bad.dat",
         "Block<T>: Out of memory (bad.dat, line 1: a range of 2000000000 elements)"},
        // Written out as items a term costs more than 48 bytes: this range
        // would need about 2.8 GB.
        {"range beyond an address-space limit", "City = 1 .. 20000000 7 ;\n", "", "bad.dat",
         "Block<T>: Out of memory (bad.dat, line 1: a range of 20000000 elements)", 2000000},
        // A range that passes the size check can still exhaust memory in
        // the expansion: the message names the statement being expanded.
        {"range expanded beyond an address-space limit", "City = 1 .. 3000000 ;\nCity2 = p q ;\n", "", "bad.dat",
         "Out of memory\n  while expanding objective 1 at tarnel2.tvk:19", 400000},
        // So are CSV cells: past a double they would read as +-inf.
        {"number beyond a double in a CSV table", "City = a b c ;\nCity2 = p q ;\n", "", "bad.dat big.csv",
         "<<TALVIK 123>> データファイル big.csv の 3 行目に記述エラーです．\nオブジェクト 1e400 の定義の付近です"},
        {"negative number beyond a double in a CSV table", "City = a b c ;\nCity2 = p q ;\n", "",
         "bad.dat neg.csv", "<<TALVIK 123>> データファイル neg.csv の 6 行目に記述エラーです．\nオブジェクト -1e400 の"},
        {"parameter beyond a double", small, "begin\ncrit: eps = 1e400\nend\n", "bad.dat",
         "<<PARAMETER 3>> Invalid double value (1e400) for parameter `eps'."},
        {"-data text", small, "", "-data 'z 1 ;' bad.dat", "<<TALVIK 122>> データファイル -data の 1 行目"},
        {"CSV fields without a comma", small, "", "t.csv bad.dat", "不適切な文字 \"1\" が 2行目"},
        // A quoted item is text, even where it reads as a number.
        {"quoted number as a cost", small_with_cost("\"1\""), "", "bad.dat", "<<TALVIK 377>> bad.dat:3: text \"1\""},
        // A byte-order mark is named, not shown as an invisible name.
        {"byte-order mark before a name", "\xEF\xBB\xBF" + small, "", "bad.dat",
         "データファイル bad.dat の 1 行目に記述エラーです．\nオブジェクト <byte-order mark> の定義の付近です"},
        {"byte-order mark on a line of its own", "\xEF\xBB\xBF\n" + small, "", "bad.dat",
         "データファイル bad.dat の 1 行目に記述エラーです．\nオブジェクト <byte-order mark> の定義の付近です"},
        // Faults named by their file and line (message 377 and PARAMETER 5).
        {"range past a set's size", small + "City3 = 1 .. 9223372036854775807 ;\n", "", "bad.dat",
         "<<TALVIK 377>> bad.dat:4: range 1 .. 9.2233720368547758e+18 has more than 2147483646 elements\n"},
        {"token of 16384 bytes", "City = a\n" + std::string(16384, 'x') + " ;\n", "", "bad.dat",
         "<<TALVIK 377>> bad.dat:2: token longer than 16382 bytes\n"},
        // Names cut to 99 bytes would make these two one element.
        {"names that differ after byte 99",
         "City2 = p q ;\nCity = " + std::string(121, 'n') + "X " + std::string(121, 'n') + "Y c ;\n", "", "bad.dat",
         "<<TALVIK 377>> bad.dat:2: name or text longer than 99 bytes: \"" + std::string(99, 'n') + "...\"\n"},
        {"quoted text longer than 99 bytes", "City = a \"" + std::string(100, 'q') + "\" ;\n", "", "bad.dat",
         "<<TALVIK 377>> bad.dat:1: name or text longer than 99 bytes"},
        {"data file without line ends", small, "", "zero.dat", "<<TALVIK 377>> zero.dat:1: line longer than 67108864 bytes\n",
         0, "zero.dat"},
        {"CSV file without line ends", small, "", "zero.csv bad.dat",
         "<<TALVIK 377>> zero.csv:1: line longer than 67108864 bytes\n", 0, "zero.csv"},
        {"kelvo.prm without line ends", small, "", "bad.dat",
         "<<PARAMETER 5>> kelvo.prm:1: file longer than 1048576 bytes.\n", 0, "kelvo.prm"},
        {"kelvo.prm that is a directory", small, "", "bad.dat", "<<PARAMETER 5>> kelvo.prm:0: is a directory.\n", 0,
         "kelvo.prm/"},
        // Endless streams of short lines stop at the bound on one input.
        {"endless data file", small, "", "z.dat", "<<TALVIK 377>> z.dat:13421773: input longer than 67108864 bytes\n",
         0, "z.dat|", "// c"},
        {"endless CSV file", small, "", "bad.dat z.csv",
         "<<TALVIK 377>> z.csv:13421773: input longer than 67108864 bytes\n", 0, "z.csv|", "// c"},
        {"endless standard input", small, "", "stdin",
         "<<TALVIK 377>> stdin:13421773: input longer than 67108864 bytes\n", 0, "", "// c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer reserves its shadow memory at start-up.
        if (c.addressSpaceKb) continue;
#endif
        testsupport::TempDir tmp;
        write_file(tmp.path() + "/bad.dat", c.data);
        write_file(tmp.path() + "/t.csv", "a,b\n\"x\n1,2\n");
        write_file(tmp.path() + "/c.csv", "i,j,cost\na,p,0\na,q,abc\nb,p,2\nb,q,3\nc,p,1\nc,q,0\n");
        write_file(tmp.path() + "/big.csv", "i,j,cost\na,p,0\na,q,1e400\nb,p,2\nb,q,3\nc,p,1\nc,q,0\n");
        write_file(tmp.path() + "/neg.csv", "i,j,cost\na,p,0\na,q,1\nb,p,2\n\nb,q,-1e400\nc,p,1\nc,q,0\n");
        if (!c.prm.empty()) write_file(tmp.path() + "/kelvo.prm", c.prm);
        std::string feed;
        if (!c.special.empty() && c.special.back() == '/') {
            ASSERT_EQ(::mkdir((tmp.path() + "/" + c.special).c_str(), 0700), 0);
        } else if (!c.special.empty() && c.special.back() == '|') {
            const std::string name = c.special.substr(0, c.special.size() - 1);
            ASSERT_EQ(::mkfifo((tmp.path() + "/" + name).c_str(), 0600), 0);
            feed = "(timeout 60 yes '" + c.feed + "' >" + name + " 2>/dev/null &); ";
        } else if (!c.special.empty()) {
            ASSERT_EQ(::symlink("/dev/zero", (tmp.path() + "/" + c.special).c_str()), 0);
        }
        std::string limit = c.addressSpaceKb ? "ulimit -v " + std::to_string(c.addressSpaceKb) + "; " : "";
        if (c.special.empty() && !c.feed.empty()) feed = "yes '" + c.feed + "' 2>/dev/null | ";
        auto r = run_in(tmp.path(), limit + feed + "timeout 60 '" + kBin + "' " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("STATUS"), std::string::npos) << r.out;
    }
}

// Standard output that cannot be written fails the run.
TEST(BadInput, StandardOutputThatCannotBeWrittenFailsTheRun) {
    testsupport::TempDir tmp;
    write_file(tmp.path() + "/small.dat", small_with_cost("0"));
    write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n");
    auto r = run_in(tmp.path(), "{ timeout 60 '" + kBin + "' small.dat >/dev/full; echo \"exit $?\"; }");
    EXPECT_EQ(r.out, "exit 1\n") << r.err;
    EXPECT_NE(r.err.find("tarnel2: cannot write the standard output"), std::string::npos) << r.err;
}

}  // namespace
