// The example data: the generator reproduces the committed file, and the
// planted choice of sites is feasible with the model's target objective.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Checks the example data and the README's sample parameters against what the model needs. parse
// turns a data file into an Example, and the tests then work out sizes, coverage and feasibility
// from it without starting the solver. The other two tests run real commands: the generator
// script, whose output must equal the committed file, and the program itself on the small example.
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";

struct Example {
    std::vector<std::string> city, city2;
    std::map<std::pair<std::string, std::string>, int> cost;
    // Counts repeated cost keys, which the map alone would hide by overwriting the earlier value.
    int duplicates = 0;
    std::set<std::string> off1, off2;  // cities the planted choice leaves out
};

// Reads the layout the generator writes (statements City, City2, cost;
// comments with the planted choice).
Example parse(const std::string& text) {
    Example ex;
    std::istringstream in(text);
    std::string line, body;
    while (std::getline(in, line)) {
        if (line.rfind("//", 0) == 0) {
            // The two keys cannot be confused, as "city2" breaks the match for "city except".
            // Names are taken up to the end of the line, so each list needs a comment line of its
            // own.
            for (const char* key : {"every city except", "every city2 except"}) {
                std::size_t at = line.find(key);
                if (at == std::string::npos) continue;
                std::istringstream names(line.substr(at + std::string(key).size()));
                std::string n;
                while (names >> n) {
                    while (!n.empty() && (n.back() == ';' || n.back() == '.')) n.pop_back();
                    (std::string(key) == "every city except" ? ex.off1 : ex.off2).insert(n);
                }
            }
            continue;
        }
        body += line + "\n";
    }
    std::istringstream tok(body);
    std::string word, stmt;
    while (tok >> word) {
        // An empty stmt means that the next word names a statement; the word after it, the equals
        // sign, is dropped. Words are split at white space only, so the closing semicolon must
        // stand alone to be recognised.
        if (stmt.empty()) {
            stmt = word;
            tok >> word;  // "="
            continue;
        }
        if (word == ";") {
            stmt.clear();
            continue;
        }
        if (stmt == "City") ex.city.push_back(word);
        if (stmt == "City2") ex.city2.push_back(word);
        if (stmt == "cost") {
            std::string second, value;
            tok >> second >> value;
            // An entry arrives as three words: "[a", "p]" and "2" become the key (a, p) with value
            // 2, one bracket being cut from each name.
            auto key = std::make_pair(word.substr(1), second.substr(0, second.size() - 1));
            ex.duplicates += ex.cost.count(key) ? 1 : 0;
            ex.cost[key] = std::stoi(value);
        }
    }
    return ex;
}

TEST(Examples, GeneratorReproducesTheMainExample) {
    testsupport::TempDir dir;
    auto r = testsupport::run_in(dir.path(), "sh '" + kExamples + "/gen_tarnel2.sh'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files in full.
    EXPECT_TRUE(r.out == testsupport::read_file(kExamples + "/tarnel2.dat"));
}

TEST(Examples, PlantedChoiceMeetsTheTarget) {
    Example ex = parse(testsupport::read_file(kExamples + "/tarnel2.dat"));
    EXPECT_GE(ex.city.size(), 200u);
    EXPECT_GE(ex.city2.size(), 200u);
    EXPECT_EQ(ex.duplicates, 0);
    // With no duplicates, this size together with the lookup of every pair below means that each
    // pair has exactly one cost.
    ASSERT_EQ(ex.cost.size(), ex.city.size() * ex.city2.size());
    std::set<int> values;
    long sx = 0, sy = 0;
    for (const auto& i : ex.city) sx += ex.off1.count(i) ? 0 : 1;
    for (const auto& j : ex.city2) sy += ex.off2.count(j) ? 0 : 1;
    int violated = 0;
    for (const auto& i : ex.city)
        for (const auto& j : ex.city2) {
            auto it = ex.cost.find({i, j});
            ASSERT_NE(it, ex.cost.end()) << i << " " << j;
            values.insert(it->second);
            int x = ex.off1.count(i) ? 0 : 1, y = ex.off2.count(j) ? 0 : 1;
            // x and y are 1 for chosen cities, and a pair fails when the sum is exactly 3: cost 3
            // with neither chosen, 2 with one, 1 with both. Cost 0 never fails, since x + y is at
            // most 2.
            violated += it->second + x + y == 3;
        }
    EXPECT_EQ(values, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(violated, 0);
    EXPECT_GE(sx, 1);
    EXPECT_GE(sy, 1);
    EXPECT_EQ(sx * sy, 80000);
}

TEST(Examples, SmallHasThreeCitiesAndTwo) {
    Example ex = parse(testsupport::read_file(kExamples + "/small.dat"));
    EXPECT_EQ(ex.city, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ex.city2, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(ex.cost.size(), 6u);
}

// The README's parameter file for small runs, taken from the README as
// written, ends a run on examples/small.dat by its iteration limit.
TEST(Examples, ReadmeParameterFileEndsASmallRun) {
    const std::string readme = testsupport::read_file(std::string(KELVO_SOURCE_DIR) + "/README.md");
    std::size_t at = readme.find("For small runs");
    ASSERT_NE(at, std::string::npos);
    // Finds the first indented block after the phrase. Adding 2 skips the two newlines, so the
    // text starts at the four spaces; the loop then strips them from each line and stops at the
    // first line without them.
    at = readme.find("\n\n    ", at);
    ASSERT_NE(at, std::string::npos);
    std::istringstream block(readme.substr(at + 2));
    std::string line, prm;
    while (std::getline(block, line) && line.rfind("    ", 0) == 0) prm += line.substr(4) + "\n";
    ASSERT_NE(prm.find("begin"), std::string::npos) << prm;

    testsupport::TempDir tmp;
    testsupport::write_file(tmp.path() + "/kelvo.prm", prm);
    // The time limit turns a run that never stops into a failure, because timeout then exits with
    // 124 and the status check below catches it.
    auto r = testsupport::run_in(tmp.path(), "timeout 120 '" + std::string(TARNEL2_BIN) + "' '" + kExamples +
                                                 "/small.dat'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("End_by_Iteration_limit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SOLUTION_FILE"), std::string::npos) << r.out;
}

}  // namespace
