// The three small nonlinear models solved by the interior point: by the
// automatic choice (tipm) and by "meth: lipm".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kelvo/kelvo_result.h"
#include "models/small_nlp_models.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"

namespace {

struct Case {
    const char* label;
    int problem;
    const char* prm;  // "" : no parameter file
    double optimum;
    int nx;       // variables checked
    double x[4];  // the optimal point
};

class SmallNlp : public DriverRun, public testing::WithParamInterface<Case> {};

// Runs the model in a fresh directory; gives back standard output and the
// solution file.
std::string solve(const Case& c, std::string* solution) {
    GenlpRun how;
    how.prm = c.prm;
    how.prmFile = *c.prm != 0;
    solution->clear();
    how.after = [solution] {
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            if (e.path().extension() != ".sol") continue;
            std::stringstream text;
            text << std::ifstream(e.path()).rdbuf();
            *solution += text.str();
        }
    };
    const std::string out = run_model(how, [&c] { System_smallnlp model(c.problem); });
    if (std::getenv("SMALLNLP_SHOW")) std::fputs(out.c_str(), stdout);
    return out;
}

std::string field(const std::string& out, const std::string& key) {
    const size_t at = out.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t start = out.find_first_not_of(' ', at + 1 + key.size());
    return out.substr(start, out.find('\n', start) - start);
}

// The value of variable name in the solution file ("V# k name value ...").
double variable_value(const std::string& sol, const std::string& name) {
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, k, n;
        double v = 0.0;
        if (words >> tag >> k >> n >> v && tag == "V#" && n == name) return v;
    }
    return NAN;
}

TEST_P(SmallNlp, ReachesTheKnownOptimum) {
    const Case& c = GetParam();
    std::string sol;
    const std::string out = solve(c, &sol);
    EXPECT_EQ(field(out, "STATUS"), "OPTIMAL") << out;
    const double v = std::atof(field(out, "VALUE_OF_OBJECTIVE").c_str());
    EXPECT_LE(std::fabs(v - c.optimum), 1e-6 * std::fabs(c.optimum)) << v;
    for (int k = 0; k < c.nx; ++k) {
        const std::string name = "x" + std::to_string(k + 1);
        // The file shows six digits; an interior point stops just inside a bound.
        EXPECT_NEAR(variable_value(sol, name), c.x[k], 1e-4) << name << "\n" << sol;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, SmallNlp,
    testing::Values(Case{"p76", 76, "", -4.6818182, 4, {0.2727273, 2.0909091, 0.0, 0.5454545}},
                    Case{"p76_lipm", 76, "meth: lipm\n", -4.6818182, 4, {0.2727273, 2.0909091, 0.0, 0.5454545}},
                    Case{"p71", 71, "", 17.0140173, 4, {1.0, 4.7429994, 3.8211503, 1.3794082}},
                    Case{"p71_lipm", 71, "meth: lipm\n", 17.0140173, 4, {1.0, 4.7429994, 3.8211503, 1.3794082}},
                    Case{"p71_bfgs", 71, "meth: bfgs\n", 17.0140173, 4, {1.0, 4.7429994, 3.8211503, 1.3794082}},
                    // The limited-memory matrix in the Hessian products.
                    Case{"p71_lbfgs", 71, "meth: lbfgs\n", 17.0140173, 4, {1.0, 4.7429994, 3.8211503, 1.3794082}},
                    Case{"p21", 21, "", -99.96, 2, {2.0, 0.0, 0.0, 0.0}},
                    Case{"p21_lipm", 21, "meth: lipm\n", -99.96, 2, {2.0, 0.0, 0.0, 0.0}}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.label); });

}  // namespace
