// The continuous methods on the tarnel2 model (integer variables and "!="
// rows) end to end. They stop near x = y = 1; the integrality check rounds
// that point, and two of the "!=" rows of examples/small.dat fail there
// (cost 1 + 1 + 1 == 3). No method may call that point optimal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kSmall = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";

// The costs of examples/small.dat.
const std::map<std::string, double> kCost = {{"a,p", 0}, {"a,q", 1}, {"b,p", 2},
                                             {"b,q", 3}, {"c,p", 1}, {"c,q", 0}};

struct Case {
    const char* method;
    const char* message;  // the run's closing message
};

// The methods that reach the rounded point report the broken rows (the
// message goes on to name one); lipm ends earlier at its iteration limit.
const Case kCases[] = {
    {"tsqp", "<<KELVO 36>> Equality constraint violated"},
    {"line", "<<KELVO 36>> Equality constraint violated"},
    {"trust", "<<KELVO 36>> Equality constraint violated"},
    {"bfgs", "<<KELVO 36>> Equality constraint violated"},
    {"lbfgs", "<<KELVO 36>> Equality constraint violated"},
    {"tipm", "<<KELVO 36>> Equality constraint violated"},
    {"lepm", "<<KELVO 36>> Equality constraint violated"},
    {"tepm", "<<KELVO 36>> Equality constraint violated"},
    {"lsqp", "<<KELVO 36>> Equality constraint violated"},
    {"lipm", "<<KELVO 10>> IPM iteration limit exceeded."},
};

// Values of the "V# k name value" lines of a result file, by name.
std::map<std::string, double> variable_values(const std::string& sol) {
    std::map<std::string, double> values;
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("V# ", 0) != 0) continue;
        std::istringstream words(line.substr(3));
        int k = 0;
        std::string name;
        double v = 0.0;
        if (words >> k >> name >> v) values[name] = v;
    }
    return values;
}

// Status word of each "!=" row "F# k tarnel2.tvk:33[i,j] value STATUS", by
// "i,j".
std::map<std::string, std::string> row_statuses(const std::string& sol) {
    std::map<std::string, std::string> statuses;
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("tarnel2.tvk:33[");
        if (line.rfind("F# ", 0) != 0 || at == std::string::npos) continue;
        const size_t close = line.find(']', at);
        std::istringstream rest(line.substr(close + 1));
        double value = 0.0;
        std::string status;
        rest >> value >> status;
        statuses[line.substr(at + 15, close - at - 15)] = status;
    }
    return statuses;
}

TEST(ContinuousMethodsOnNotEqualRows, NoMethodCallsTheRoundedPointOptimal) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.method);
        TempDir dir;
        write_file(dir.path() + "/kelvo.prm", std::string("begin\nmeth: ") + c.method + "\nend\n");
        const auto r = run_in(dir.path(), std::string("'") + TARNEL2_BIN + "' '" + kSmall + "'");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" OPTIMAL\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" NON_OPTIMAL\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        if (std::string(c.message).find("KELVO 36") == std::string::npos) continue;
        // The rows reported broken are exactly those the reported point
        // breaks: cost(i, j) + x(i) + y(j) == 3.
        const std::string sol = read_file(dir.path() + "/tarnel2.sol");
        const auto x = variable_values(sol);
        const auto rows = row_statuses(sol);
        ASSERT_EQ(x.size(), 5u) << sol;
        ASSERT_EQ(rows.size(), kCost.size()) << sol;
        int broken = 0;
        for (const auto& [ij, cost] : kCost) {
            const std::string i = ij.substr(0, 1), j = ij.substr(2, 1);
            ASSERT_TRUE(x.count("x[" + i + "]") && x.count("y[" + j + "]")) << sol;
            const bool breaks = cost + x.at("x[" + i + "]") + x.at("y[" + j + "]") == 3.0;
            broken += breaks;
            EXPECT_EQ(rows.at(ij), breaks ? "INFS" : "EQUAL") << ij << "\n" << sol;
        }
        EXPECT_GE(broken, 1) << sol;
    }
}

}  // namespace
