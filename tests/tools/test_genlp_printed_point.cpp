// The result file's point is the answer: every run of these models ends
// OPTIMAL at the optimum with the printed point holding every row (to 1e-9
// of its own terms, rows of integers over integer columns exactly) and
// VALUE_OF_OBJECTIVE the objective at that point, or NON_OPTIMAL with a
// numbered message naming the row or column it failed on, status 1, the
// file written; never OPTIMAL elsewhere, never "infeasible". Models where
// methods fail: fixed-charge MIPs with big-M rows (M 1e6..1e12), two-column
// integer equalities (coefficients near 1e6, values near 1e9, bounds
// 2^31-1..1e12), an LP with free columns and a ray of zero cost, afiro with
// its columns and objective in units of their own. Optima by exact integer
// arithmetic (the equalities), two peer solvers (the rest) and the
// published figure (afiro).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "tools/kkt_check.h"
#include "tools/mps_read.h"

namespace {


constexpr double kInf = std::numeric_limits<double>::infinity();

struct Model {
    std::string name;
    mpsread::Problem problem;
    double optimum;
};

mpsread::Problem blank(const std::vector<std::string>& cols) {
    mpsread::Problem p;
    p.name = "pp";
    p.objName = "obj";
    p.colNames = cols;
    p.cost.assign(cols.size(), 0.0);
    p.colLower.assign(cols.size(), 0.0);
    p.colUpper.assign(cols.size(), kInf);
    p.isInteger.assign(cols.size(), 0);
    return p;
}

void add_row(mpsread::Problem& p, char type, double lo, double up, const std::vector<std::pair<int, double>>& a) {
    const int i = p.rows();
    p.rowNames.push_back("R" + std::to_string(i));
    p.rowType.push_back(type);
    p.rowLower.push_back(lo);
    p.rowUpper.push_back(up);
    for (const auto& [j, v] : a) p.A.push_back({i, j, v});
}

// Fixed charge: min c.x + f.z; sum x >= demand; x_j - M z_j <= 0;
// 0 <= x <= u continuous; z binary (or, relaxed, continuous in [0, 1]).
Model fixed_charge_of(const char* what, const std::vector<double>& c, const std::vector<double>& f,
                      const std::vector<double>& u, double demand, double M, bool relaxed, double optimum) {
    const int n = static_cast<int>(c.size());
    std::vector<std::string> cols;
    for (int j = 0; j < n; ++j) cols.push_back("X" + std::to_string(j));
    for (int j = 0; j < n; ++j) cols.push_back("Z" + std::to_string(j));
    mpsread::Problem p = blank(cols);
    std::vector<std::pair<int, double>> sum;
    for (int j = 0; j < n; ++j) {
        p.cost[j] = c[j], p.cost[n + j] = f[j];
        p.colUpper[j] = u[j], p.colUpper[n + j] = 1, p.isInteger[n + j] = relaxed ? 0 : 1;
        sum.push_back({j, 1});
    }
    add_row(p, 'G', demand, kInf, sum);
    for (int j = 0; j < n; ++j) add_row(p, 'L', -kInf, 0, {{j, 1}, {n + j, -M}});
    char name[64];
    std::snprintf(name, sizeof name, "%s, M %g%s", what, M, relaxed ? ", as an LP" : "");
    return {name, p, optimum};
}

// min 2x0+5x1+2x2+8x3+8x4 + 35z0+29z1+18z2+11z3+36z4; x0+..+x4 >= 14;
// x <= (5, 11, 11, 14, 5). Optimum 75 at every M (cbc and glpsol). As an
// LP column j costs c_j + f_j / M, so x2 = 11, x0 = 3, z_j = x_j / M:
// 28 + 303 / M (glpsol).
Model fixed_charge(double M, bool relaxed = false) {
    return fixed_charge_of("fixed charge", {2, 5, 2, 8, 8}, {35, 29, 18, 11, 36}, {5, 11, 11, 14, 5}, 14, M,
                           relaxed, relaxed ? 28 + 303 / M : 75);
}

// min 3x0+4x1+6x2+x3 + 20z0+12z1+9z2+40z3; x0+..+x3 >= 17; x <= (6, 9, 4,
// 12): 84 (z1 = z3 = 1; enumeration of z, glpsol); as an LP x3 = 12, x0 = 5:
// 27 + 580 / M (glpsol).
Model fixed_charge_second(double M, bool relaxed = false) {
    return fixed_charge_of("second fixed charge", {3, 4, 6, 1}, {20, 12, 9, 40}, {6, 9, 4, 12}, 17, M, relaxed,
                           relaxed ? 27 + 580 / M : 84);
}

// min 2x0+3x1+x2 + 10z0+20z1+7z2; x0+x1+x2 >= 12 = the sum of x <= (3, 5,
// 4): every x at its bound, so x_j - M z_j <= 0 needs z_j >= x_j / M > 0,
// z_j = 1: 25 + 37 = 62 by hand (cbc agrees; a peer that takes z = 3e-8 as
// 0 gives 25). As an LP 25 + 158 / M (glpsol --exact).
Model fixed_charge_full(double M, bool relaxed = false) {
    return fixed_charge_of("fixed charge at full demand", {2, 3, 1}, {10, 20, 7}, {3, 5, 4}, 12, M, relaxed,
                           relaxed ? 25 + 158 / M : 62);
}

// min c0 x + c1 y; a x + b y = rhs; x, y integer in [0, bound].
Model equality(const char* name, double a, double b, double rhs, double c0, double c1, double bound,
               double optimum) {
    mpsread::Problem p = blank({"X", "Y"});
    p.cost = {c0, c1};
    p.colUpper = {bound, bound};
    p.isInteger = {1, 1};
    add_row(p, 'E', rhs, rhs, {{0, a}, {1, b}});
    return {name, p, optimum};
}

// min c0 x0 + c1 x1 + c2 x2 + P (n0 + p1 + n1 + p2 + n2); x0 + x2 - n0 <= b0;
// 2x0 + 3x1 - 2x2 + p1 - n1 = b1; 2x1 + p2 - n2 = b2; x2 <= u2, the other
// columns <= u; x1 integer; all >= 0: elastic columns of cost P.
Model penalty(double P, double c0, double c1, double c2, double b0, double b1, double b2, double u2, double u,
              double optimum) {
    mpsread::Problem p = blank({"X0", "X1", "X2", "N0", "P1", "N1", "P2", "N2"});
    p.cost = {c0, c1, c2, P, P, P, P, P};
    p.colUpper.assign(8, u);
    p.colUpper[2] = u2;
    p.isInteger[1] = 1;
    add_row(p, 'L', -kInf, b0, {{0, 1}, {2, 1}, {3, -1}});
    add_row(p, 'E', b1, b1, {{0, 2}, {1, 3}, {2, -2}, {4, 1}, {5, -1}});
    add_row(p, 'E', b2, b2, {{1, 2}, {6, 1}, {7, -1}});
    char name[160];
    std::snprintf(name, sizeof name, "penalty %g, c (%g, %g, %g), b (%g, %g, %g)", P, c0, c1, c2, b0, b1, b2);
    return {name, p, optimum};
}

// min c0 x + c1 y; a0 x + a1 y <= cap (or = cap); x, y integer, y bounded
// by 2^53 - 1 and held far below it by the row; the row in units of `unit`.
Model capped(const char* name, char type, double c0, double c1, double a0, double a1, double cap, double ub0,
             double unit, double optimum) {
    mpsread::Problem p = blank({"X", "Y"});
    p.cost = {c0, c1};
    p.colUpper = {ub0, 9007199254740991.0};
    p.isInteger = {1, 1};
    add_row(p, type, type == 'E' ? cap * unit : -kInf, cap * unit, {{0, a0 * unit}, {1, a1 * unit}});
    return {name, p, optimum};
}

// min -12a + 8b; 3a - 2b <= 17; 2a <= 10; a, b free: -68 (clp, glpsol), on
// a face with the ray (2, 3) of zero cost.
Model free_ray() {
    mpsread::Problem p = blank({"A", "B"});
    p.cost = {-12, 8};
    p.colLower = {-kInf, -kInf};
    add_row(p, 'L', -kInf, 17, {{0, 3}, {1, -2}});
    add_row(p, 'L', -kInf, 10, {{0, 2}});
    return {"free columns with a ray of zero cost", p, -68};
}

// afiro with column j in the unit 10^u_j (u_j drawn in [-6, 6]) and the
// objective times o: the published optimum -464.7531428571 times o.
Model afiro_in_units(double o, unsigned seed) {
    mpsread::Problem p;
    std::string error;
    EXPECT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/afiro.mps.gz", p, &error))
        << error;
    std::mt19937 draw(seed);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    std::vector<double> unit(static_cast<size_t>(p.cols()));
    for (double& u : unit) u = std::pow(10.0, exponent(draw));
    for (auto& t : p.A) t.value *= unit[t.col];
    for (int j = 0; j < p.cols(); ++j) {
        p.cost[j] *= unit[j] * o;
        p.colLower[j] /= unit[j];
        p.colUpper[j] /= unit[j];
    }
    p.objConstant *= o;
    char name[48];
    std::snprintf(name, sizeof name, "afiro, objective x %g, seed %u", o, seed);
    return {name, p, -464.7531428571 * o};
}

// The draw of bench/mps_units.py: a Mersenne twister seeded from the
// integer's 32-bit words, each value of 53 random bits, so that the copies
// here are the benchmark's own.
class UnitDraw {
public:
    explicit UnitDraw(uint32_t seed) {
        init(19650218u);
        uint32_t i = 1, j = 0;
        for (int k = kN; k > 0; --k) {
            mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + seed + j;
            if (++i >= kN) mt_[0] = mt_[kN - 1], i = 1;
            j = 0;  // a key of one word
        }
        for (int k = kN - 1; k > 0; --k) {
            mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - i;
            if (++i >= kN) mt_[0] = mt_[kN - 1], i = 1;
        }
        mt_[0] = 0x80000000u;
    }
    double uniform(double a, double b) {
        const uint32_t hi = next() >> 5, lo = next() >> 6;
        return a + (b - a) * ((hi * 67108864.0 + lo) * (1.0 / 9007199254740992.0));
    }

private:
    static constexpr int kN = 624;
    void init(uint32_t s) {
        mt_[0] = s;
        for (int i = 1; i < kN; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + i;
        at_ = kN;
    }
    uint32_t next() {
        if (at_ >= kN) {
            for (int k = 0; k < kN; ++k) {
                const uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % kN] & 0x7fffffffu);
                mt_[k] = mt_[(k + 397) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
            }
            at_ = 0;
        }
        uint32_t y = mt_[at_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }
    uint32_t mt_[kN];
    int at_ = kN;
};

mpsread::Problem read_netlib(const char* name) {
    mpsread::Problem p;
    std::string error;
    EXPECT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + name + ".mps.gz", p,
                                  &error))
        << error;
    return p;
}

// Column j in the unit unit[j], the objective times o.
void put_columns_in_units(mpsread::Problem& p, const std::vector<double>& unit, double o) {
    for (auto& t : p.A) t.value *= unit[t.col];
    for (int j = 0; j < p.cols(); ++j) {
        p.cost[j] = p.cost[j] * unit[j] * o;
        p.colLower[j] /= unit[j];
        p.colUpper[j] /= unit[j];
    }
    p.objConstant *= o;
}

// Row i in the unit unit[i].
void put_rows_in_units(mpsread::Problem& p, const std::vector<double>& unit) {
    for (auto& t : p.A) t.value *= unit[t.row];
    for (int i = 0; i < p.rows(); ++i) p.rowLower[i] *= unit[i], p.rowUpper[i] *= unit[i];
}

// A Netlib instance with column j in the unit 10^u_j, u_j drawn in [-6, 6]
// as the benchmark draws them, and the objective times o: the published
// optimum times o.
Model netlib_in_units(const char* name, unsigned seed, double o, double published) {
    mpsread::Problem p = read_netlib(name);
    UnitDraw draw(seed);
    std::vector<double> unit(static_cast<size_t>(p.cols()));
    for (double& u : unit) u = std::pow(10.0, draw.uniform(-6.0, 6.0));
    put_columns_in_units(p, unit, o);
    char text[64];
    std::snprintf(text, sizeof text, "%s, objective x %g, seed %u", name, o, seed);
    return {text, p, published * o};
}

// A Netlib instance with row i in the unit 10^u_i (u_i drawn in [-6, 6] in
// the rows' order, the objective left as it is): the published optimum.
Model netlib_rows_in_units(const char* name, unsigned seed, double published) {
    mpsread::Problem p = read_netlib(name);
    std::vector<double> unit(static_cast<size_t>(p.rows()), 1.0);
    if (seed != 0) {
        UnitDraw draw(seed);
        for (double& u : unit) u = std::pow(10.0, draw.uniform(-6.0, 6.0));
    }
    put_rows_in_units(p, unit);
    char text[64];
    std::snprintf(text, sizeof text, "%s, rows in units of seed %u", name, seed);
    return {text, p, published};
}

// A Netlib instance with columns, rows and objective each in units of their
// own at once, as bench/mps_units.py draws them with "rows" and a drawn
// factor: o = 10^u first, then a unit per row in the rows' order, then one
// per column. The published optimum times o.
Model netlib_in_combined_units(const char* name, unsigned seed, double published) {
    mpsread::Problem p = read_netlib(name);
    UnitDraw draw(seed);
    const double o = std::pow(10.0, draw.uniform(-6.0, 6.0));
    std::vector<double> rowUnit(static_cast<size_t>(p.rows()), 1.0), unit(static_cast<size_t>(p.cols()));
    for (int i = 0; i < p.rows(); ++i)
        if (p.rowType[i] != 'N') rowUnit[i] = std::pow(10.0, draw.uniform(-6.0, 6.0));
    for (double& u : unit) u = std::pow(10.0, draw.uniform(-6.0, 6.0));
    put_columns_in_units(p, unit, o);
    put_rows_in_units(p, rowUnit);
    char text[80];
    std::snprintf(text, sizeof text, "%s, columns, rows and objective in units of seed %u", name, seed);
    return {text, p, published * o};
}

// A copy of a Netlib instance as bench/mps_units.py wrote it (file NAME in
// the Netlib copies), its objective times o: the published optimum times o.
Model netlib_copy(const char* file, double o, double published) {
    return {file, read_netlib(file), published * o};
}

// A column whose range is small only by its unit: min -a x + 3 y with
// a x <= 0.002 (a row on x alone, or x's own bound 0.002 / a) and
// a x + y >= 0.003, x, y >= 0. At a = 236553.754 (scorpion's unit on
// such a column) the range of x is 8.5e-9; the optimum 0.001 takes all of
// it (x at 0.002 / a, y = 0.001; x at 0 would give 0.009).
Model small_unit_range(bool asBound) {
    const double a = 236553.754;
    mpsread::Problem p = blank({"X", "Y"});
    p.cost = {-a, 3};
    if (asBound) p.colUpper[0] = 0.002 / a;
    else add_row(p, 'L', -kInf, 0.002, {{0, a}});
    add_row(p, 'G', 0.003, kInf, {{0, a}, {1, 1}});
    return {asBound ? "a range of 8.5e-9 by its bound" : "a range of 8.5e-9 by a row on the column", p, 0.001};
}

struct Outcome {
    int status = -1;
    bool written = false;
    std::string word, error, out;
    double value = std::nan("");
    std::map<std::string, double> x;  // by the column's name in the data
    // The numbers of the bound cells "[ lo <= name <= up ]" of the BOUNDS
    // and CONSTRAINTS tables, by the column's or row's name in the data.
    std::map<std::string, std::vector<double>> bounds, sides;
    std::string text;  // the result file
};

// "x[NAME]" or "genlp.tvk:30[NAME]<1>": NAME.
std::string inner_name(const std::string& name) {
    const size_t open = name.find('['), close = name.find(']', open);
    return open != std::string::npos && close != std::string::npos ? name.substr(open + 1, close - open - 1) : name;
}

Outcome solve(const mpsread::Problem& p, const std::string& prm) {
    const testsupport::ProgramRun r =
        testsupport::run_program_with(GENLP_BIN, "m.dat", prm, "genlp.sol", [&p](const std::string& path) {
            std::string error;
            const bool ok = mpsread::write_data_file(p, path, "pp", &error);
            EXPECT_TRUE(ok) << error;
            return ok;
        });
    Outcome o;
    o.status = r.run.status;
    o.out = r.run.out + r.run.err;
    o.written = !r.sol.empty();
    o.text = r.sol;
    const testsupport::SolRead sol = testsupport::read_sol(r.sol, [&o](const std::string& key, std::istream& w) {
        if (key != "B#" && key != "C#") return;
        // "B# k [ lo <= x[NAME] <= up ] dual": the numbers inside the brackets.
        std::string token, name;
        std::vector<double> numbers;
        w >> token >> token;
        while (w >> token && token != "]") {
            char* end = nullptr;
            const double v = std::strtod(token.c_str(), &end);
            if (!token.empty() && *end == '\0')
                numbers.push_back(v);
            else if (token.find('[') != std::string::npos)
                name = inner_name(token);
        }
        (key == "B#" ? o.bounds : o.sides)[name] = numbers;
    });
    o.word = sol.word;
    o.error = sol.error;
    o.value = sol.value;
    // "V# k x[NAME] value ...": by the column's name in the data.
    for (const auto& [name, value] : sol.values) o.x[inner_name(name)] = value;
    return o;
}

// Checks the printed point on the model: rows to 1e-9 of their terms (or
// side), rows of integer coefficients over integer columns exactly, columns
// within their bounds, bound and side cells the data's numbers,
// VALUE_OF_OBJECTIVE the objective at the point.
void expect_point_holds(const mpsread::Problem& p, const Outcome& o) {
    // The result file prints the names the data file gives them.
    const std::vector<std::string> colData = mpsread::data_names(p.colNames);
    const std::vector<std::string> rowData = mpsread::data_names(p.rowNames);
    std::vector<double> x(static_cast<size_t>(p.cols()));
    for (int j = 0; j < p.cols(); ++j) {
        const auto it = o.x.find(colData[j]);
        ASSERT_NE(it, o.x.end()) << p.colNames[j] << "\n" << o.out;
        x[j] = it->second;
        EXPECT_GE(x[j], p.colLower[j]) << p.colNames[j];
        EXPECT_LE(x[j], p.colUpper[j]) << p.colNames[j];
        if (p.isInteger[j]) {
            EXPECT_EQ(x[j], std::nearbyint(x[j])) << p.colNames[j];
        }
    }
    std::vector<long double> value(static_cast<size_t>(p.rows()), 0.0L), size(value);
    std::vector<__int128> exact(static_cast<size_t>(p.rows()), 0);
    std::vector<char> integral(static_cast<size_t>(p.rows()), 1);
    for (const auto& t : p.A) {
        value[t.row] += static_cast<long double>(t.value) * x[t.col];
        size[t.row] += std::fabs(static_cast<long double>(t.value) * x[t.col]);
        if (!p.isInteger[t.col] || t.value != std::nearbyint(t.value) || std::fabs(t.value) > 1e9 ||
            std::fabs(x[t.col]) > 1e15) {
            integral[t.row] = 0;
            continue;
        }
        exact[t.row] += static_cast<__int128>(t.value) * static_cast<__int128>(x[t.col]);
    }
    for (int i = 0; i < p.rows(); ++i) {
        SCOPED_TRACE(p.rowNames[i]);
        const double lo = p.rowLower[i], up = p.rowUpper[i];
        if (integral[i] && lo == std::nearbyint(lo) && (up == kInf || up == std::nearbyint(up))) {
            if (lo > -kInf) {
                EXPECT_TRUE(exact[i] >= static_cast<__int128>(lo)) << static_cast<double>(exact[i]);
            }
            if (up < kInf) {
                EXPECT_TRUE(exact[i] <= static_cast<__int128>(up)) << static_cast<double>(exact[i]);
            }
            continue;
        }
        const long double s = std::max({size[i], static_cast<long double>(lo > -kInf ? std::fabs(lo) : 0.0),
                                        static_cast<long double>(up < kInf ? std::fabs(up) : 0.0)});
        if (lo > -kInf) {
            EXPECT_GE(value[i], lo - 1e-9L * s);
        }
        if (up < kInf) {
            EXPECT_LE(value[i], up + 1e-9L * s);
        }
    }
    // Bound and side cells read back as the data's own numbers.
    auto finite = [](double lo, double up) {
        std::vector<double> v;
        if (lo > -kInf) v.push_back(lo);
        if (up < kInf && up != lo) v.push_back(up);
        return v;
    };
    for (int j = 0; j < p.cols(); ++j) {
        const auto it = o.bounds.find(colData[j]);
        if (it != o.bounds.end()) {
            EXPECT_EQ(it->second, finite(p.colLower[j], p.colUpper[j])) << p.colNames[j];
        }
    }
    // A row with no terms is a constant row of the model, held above at
    // activity 0 and not printed.
    std::vector<char> hasTerms(static_cast<size_t>(p.rows()), 0);
    for (const auto& t : p.A) hasTerms[t.row] = 1;
    for (int i = 0; i < p.rows(); ++i) {
        if (!hasTerms[i]) continue;
        const auto it = o.sides.find(rowData[i]);
        ASSERT_NE(it, o.sides.end()) << p.rowNames[i];
        EXPECT_EQ(it->second, finite(p.rowLower[i], p.rowUpper[i])) << p.rowNames[i];
    }
    // c.x in quadruple precision (each product of two doubles exact): the
    // value is the point's objective rounded once, not a sum that drifts
    // by units in its last places.
    __float128 cx = p.objConstant;
    for (int j = 0; j < p.cols(); ++j) cx += static_cast<__float128>(p.cost[j]) * x[j];
    const double nearest = static_cast<double>(cx);
    EXPECT_LE(std::fabs(static_cast<double>(static_cast<__float128>(o.value) - cx)),
              0.5 * (std::nextafter(std::fabs(nearest), kInf) - std::fabs(nearest)) + 1e-300)
        << std::setprecision(17) << o.value << " against " << nearest << "\n" << o.out;
}

void expect_right_or_refused(const Model& m, const Outcome& o) {
    EXPECT_TRUE(o.written) << o.out;
    EXPECT_EQ(o.out.find("infeasible"), std::string::npos) << o.out;
    if (o.word == "OPTIMAL") {
        EXPECT_EQ(o.status, 0) << o.out;
        // Optima of integer columns alone exactly; others to the answer
        // check's measure of the objective's error, 1e-8 of it.
        bool integer = true;
        for (char c : m.problem.isInteger) integer = integer && c;
        if (integer) {
            EXPECT_EQ(o.value, m.optimum) << o.out;
        } else {
            EXPECT_NEAR(o.value, m.optimum, 1e-8 * std::fabs(m.optimum)) << o.out;
        }
        expect_point_holds(m.problem, o);
        return;
    }
    EXPECT_EQ(o.word, "NON_OPTIMAL") << o.out;
    EXPECT_EQ(o.status, 1) << o.out;
    // A refusal names the row or column; a search that found no integer
    // point within its time limit says so.
    EXPECT_TRUE(std::regex_search(o.error, std::regex("<<KELVO [0-9]+>> .*(row|col) [^ ]+ ")) ||
                std::regex_search(o.error, std::regex("<<KELVO 22>> B & B itr. timeout")))
        << o.error;
}

TEST(GenlpPrintedPoint, OptimalOnlyWhereThePrintedPointHolds) {
    const std::vector<Model> models = {
        fixed_charge(1e6), fixed_charge(1e9), fixed_charge(1e10), fixed_charge(1e12),
        equality("-1000003x + 7y, bound 1e10", -1000003, 7, -54887246516157.0, 2, 2, 1e10, 109815618),
        equality("65537x + 17y, bound 1e12", 65537, 17, 226725843836301.0, 1, 2, 1e12, 3459541392.0),
        equality("999983x + 1000003y, bound 2^31-1", 999983, 1000003, 1234546909345891.0, 1, 2, 2147483647.0,
                 1234567904),
        equality("1000003x - 999979y, bound 2^31+1", 1000003, -999979, 887683383962963.0, 3, 1, 2147483649.0,
                 2667028903.0),
        free_ray(),
        afiro_in_units(1e6, 1),
        afiro_in_units(1e-6, 2),
    };
    for (const Model& m : models)
        for (const char* prm : {"branch: maxtim = 10\n", "meth: simplex\nbranch: maxtim = 10\n"}) {
            SCOPED_TRACE(m.name + (std::string(prm).find("meth:") != std::string::npos ? " by the simplex"
                                                                                    : " by the default method"));
            expect_right_or_refused(m, solve(m.problem, prm));
        }
}

// Big-M rows must not hide the rows beside them: the search and the LP reach
// the optimum at every M, not a refusal. The exterior interior point at M
// 1e6 scales the objective up by about 16 at its start; a fixed floor of
// 1e-8 on each bound's product in the point's own units held the mean
// product above what its stopping test accepts, to the iteration limit.
TEST(GenlpPrintedPoint, FixedChargeReachesItsOptimumAtEveryM) {
    for (double M : {1e6, 1e8, 1e9, 1e10, 1e11, 1e12}) {
        const Model mip = fixed_charge(M), lp = fixed_charge(M, true), mip2 = fixed_charge_second(M),
                    lp2 = fixed_charge_second(M, true), mip3 = fixed_charge_full(M), lp3 = fixed_charge_full(M, true);
        std::vector<std::pair<const Model*, const char*>> runs = {
            {&mip, "branch: maxtim = 10\n"},  {&mip, "meth: simplex\nbranch: maxtim = 10\n"},
            {&mip2, "branch: maxtim = 10\n"}, {&mip3, "branch: maxtim = 10\n"},
            {&mip3, "meth: simplex\nbranch: maxtim = 10\n"},
            {&lp, "meth: simplex\n"},         {&lp, "meth: asqp\n"},
            {&lp2, "meth: simplex\n"},        {&lp2, "meth: asqp\n"},
            {&lp3, "meth: simplex\n"},        {&lp3, "meth: asqp\n"}};
        // Presolve fixes every x of the third at its bound and takes out 25:
        // the z left cost 158 / M, and the error is relative to 25 + 158 / M.
        // On the first two the z columns' scaled boxes are capped: at M 1e11
        // and 1e12 the barrier words stepped zero at the rows' slacks.
        for (const char* prm : {"meth: lipm\n", "meth: tipm\n"})
            runs.insert(runs.end(), {{&lp, prm}, {&lp2, prm}, {&lp3, prm}});
        // The default and the trust word: the trust word's least slack
        // diagonal is held to each row's own size, so that the big-M rows
        // keep their own diagonals.
        for (const char* prm : {"", "meth: trust\n"})
            runs.insert(runs.end(), {{&lp, prm}, {&lp2, prm}, {&lp3, prm}});
        // glpsol --exact: 28.000303 and 27.00058.
        if (M == 1e6) runs.insert(runs.end(), {{&lp, "meth: tepm\n"}, {&lp2, "meth: tepm\n"}});
        // At M 1e8 the second's exterior runs rested with x1 crossed by 1:
        // the crossing saves its cost 4 for 3 on x0, and its weight stayed
        // below that multiplier of 1.
        if (M == 1e8) runs.insert(runs.end(), {{&lp2, "meth: tepm\n"}, {&lp2, "meth: lepm\n"}});
        // At M 1e12 the z columns' boxes set the data's size, about 1e11
        // times the x columns' own: x1 rested crossed by 2 (saving 5 for 2
        // on x0), its weight never raised for a crossing that small beside
        // the data; and the rows' unit multiplier near 4e8 left one ulp of
        // the demand row's y - w above the dual residual's tolerance.
        if (M == 1e12) runs.insert(runs.end(), {{&lp, "meth: tepm\n"}, {&lp2, "meth: tepm\n"}});
        for (const auto& [m, prm] : runs) {
            SCOPED_TRACE(m->name + " with " + prm);
            const Outcome o = solve(m->problem, prm);
            EXPECT_EQ(o.word, "OPTIMAL") << o.out;
            expect_right_or_refused(*m, o);
        }
    }
}

// Coefficients 1e6 on columns bounded by 1e9: min -x - 2y - 3w;
// 1e6 x + 3e6 y + 2w <= 3e15; 2e6 x + 1e6 y - w <= 2.5e15; x, y <= 1e9,
// w <= 5. Both rows hold with w = 5: x = 9e8 + 5e-6, y = 7e8 - 5e-6, by
// hand (glpsol --exact agrees): -2300000015 + 5e-6. Equilibrated, x and y
// took boxes near 1e15, and the barrier words ended at their limits.
TEST(GenlpPrintedPoint, BarrierWordsSolveColumnsWhoseScaledBoxesWouldBeHuge) {
    mpsread::Problem p = blank({"X", "Y", "W"});
    p.cost = {-1, -2, -3};
    p.colUpper = {1e9, 1e9, 5};
    add_row(p, 'L', -kInf, 3e15, {{0, 1e6}, {1, 3e6}, {2, 2}});
    add_row(p, 'L', -kInf, 2.5e15, {{0, 2e6}, {1, 1e6}, {2, -1}});
    const Model m{"coefficients 1e6 on values 1e9", p, -2300000015.0 + 5e-6};
    for (const char* prm : {"meth: lipm\n", "meth: tipm\n"}) {
        SCOPED_TRACE(prm);
        const Outcome o = solve(m.problem, prm);
        EXPECT_EQ(o.word, "OPTIMAL") << o.out;
        expect_right_or_refused(m, o);
    }
}

// x - M z = 0 with x fixed at 3 holds at z = 3 / M alone, which no integer
// z is: infeasible at every M (cbc agrees). z = 3e-8 or 3e-12 taken for the
// integer 0 ended OPTIMAL with the row broken by 3.
TEST(GenlpPrintedPoint, IntegerColumnBetweenIntegersOnItsEqualityIsInfeasible) {
    for (double M : {1e8, 1e12}) {
        mpsread::Problem p = blank({"X", "Z"});
        p.cost = {1, 1};
        p.colLower[0] = p.colUpper[0] = 3;
        p.colUpper[1] = 10, p.isInteger[1] = 1;
        add_row(p, 'E', 0, 0, {{0, 1}, {1, -M}});
        for (const char* prm : {"", "meth: simplex\n"}) {
            SCOPED_TRACE(testing::Message() << "M " << M << " with " << prm);
            const Outcome o = solve(p, prm);
            EXPECT_EQ(o.word, "NON_OPTIMAL") << o.out;
            EXPECT_NE(o.error.find("<<KELVO 2>> infeasible(linear constraints and variable bounds)."),
                      std::string::npos)
                << o.out;
        }
    }
}

// Models in range that must end OPTIMAL: penalty costs 1e9..1e15 on
// elastic columns (a degenerate basic column a few ulps above zero, or a
// nonbasic one left on a rounded bound the rows imply, must not carry the
// penalty into the answer), and integer columns bounded by 2^53 - 1 in the
// data that a row caps near 5e9 (and in the row's units 1e-3, 1e3). Optima:
// the penalty models by a peer solver and by hand (x1 the integers nearest
// b2 / 2, each leaving an LP in x0, x2 without other penalties), the capped
// ones by a peer solver and enumeration over x.
TEST(GenlpPrintedPoint, PenaltiesAndRowCappedIntegersEndOptimal) {
    const std::vector<Model> models = {
        penalty(1e9, -2, 2, 1, 2, 7, 2, 3, kInf, -2),
        penalty(1e12, -2, 2, 1, 2, 7, 2, 3, kInf, -2),
        penalty(1e15, -2, 2, 1, 2, 7, 2, 3, kInf, -2),
        penalty(1e15, -3, 1, 2, 4, 8, 4, 3, kInf, -2.5),
        // Bounded elastic columns: the node's tightening left a nonbasic
        // column on a bound the rows imply, a rounded 1 - 3e-11.
        penalty(1e11, -3, 1, 1, 4, 4, 3, 5, 1e6, 99999999996.0),
        penalty(1e12, -2, 1, 1, 3, 5, 3, 5, 1e6, 999999999998.0),
        capped("78540x + 9732y, 81617x + 9848y <= 5326980225", 'L', -78540, -9732, 81617, 9848, 5326980225.0,
               1e6, 1.0, -5264233440.0),
        capped("the same row in units 1e-3", 'L', -78540, -9732, 81617, 9848, 5326980225.0, 1e6, 1e-3,
               -5264233440.0),
        capped("the same row in units 1e3", 'L', -78540, -9732, 81617, 9848, 5326980225.0, 1e6, 1e3,
               -5264233440.0),
        capped("65537x + 4099y, 65539x + 4111y <= 3999999999", 'L', -65537, -4099, 65539, 4111, 3999999999.0,
               1e6, 1.0, -3999875290.0),
        capped("5x + 2y, x + 17y = 1546378046", 'E', 5, 2, 1, 17, 1546378046.0, 9007199254740991.0, 1.0,
               181926868),
    };
    for (const Model& m : models)
        for (const char* prm : {"branch: maxtim = 10\n", "meth: simplex\nbranch: maxtim = 10\n"}) {
            SCOPED_TRACE(m.name + (std::string(prm).find("meth:") != std::string::npos ? " by the simplex"
                                                                                    : " by the default method"));
            const Outcome o = solve(m.problem, prm);
            EXPECT_EQ(o.word, "OPTIMAL") << o.out;
            expect_right_or_refused(m, o);
            // To the round-off of the objective's terms at the optimum, not
            // a penalty times the rows' tolerance.
            EXPECT_NEAR(o.value, m.optimum, 1e-12 * std::max(1.0, std::fabs(m.optimum))) << o.out;
        }
}

// Columns and the objective in units of their own end OPTIMAL at the
// optimum, with the printed point holding and the printed point and
// multipliers passing the KKT check on the data as read: the small
// fixtures and the Netlib copies (the benchmark's draws that were refused
// or wrong) by the simplex, and those marked so by the default method.
// Their faults: a
// forcing row whose tiny coefficient kept the row while its other columns
// were fixed (agg, vtpbase), a column whose range the unit made small
// fixed at one end (scorpion: a wrong value), a row multiplier at the
// rounding of the solves taken for a wrong sign (sctap1; sctap2 and sctap3,
// where the row's multiplier is set by a column on its bound with no
// multiplier of its own; cycle, whose rows without costs all keep a few
// ulps of the largest multiplier and were refused as dual infeasible;
// ganges, a column's reduced cost carrying that rounding through a
// coefficient 914.9). Optima: published, glpsol --exact agreeing; clp
// agrees on the seed-1 copies of sctap2, sctap3, cycle and ganges and stops
// on the seed-2 copies of agg, vtpbase and scorpion at wrong values. The
// cycle and ganges copies once printed columns past their bounds: ganges
// about 40 an ulp above their upper bound (x / scale landing past it),
// cycle columns at -5e-18 below 0 and others at 1e-14..1e-11 where every
// value is 0 (the rounding of the simplex's solves), leaving rows at side
// 0 off by their whole terms.
//
// Under the default method, the agg copies with the printed point holding
// every row: their forcing rows (equalities at 0 with only negative
// coefficients over columns >= 0, one coefficient -4.4e-7 by its column's
// unit) must print their columns exactly 0; a coefficient taken for tiny
// beside the row's largest once kept them at 1e-7..1e-15 and the rows off
// by their whole size. The scorpion and bore3d copies, too: the interior
// point left columns at 1e-11..1e-17 in rows at side 0 (30 of scorpion's,
// 12 of bore3d's), rows tiny beside the largest that its measures passed.
// Under every method, vtpbase's copy: a singleton row's bound from the
// rounding of its fixed terms (5e-15 above a lower bound of 0) fixed a
// column there, and two rows missed by their whole size.
// modszk1's copy under the default method: no column was measured basic
// in a predictor direction, and the higher-order step divided its
// corrector's mean basic step by that 0; the trapped division ended the
// run with no answer. Its optimum published; clp's barrier agrees, its
// simplex stops on this copy at wrong values.
// finnis's copies and beaconfd's seed-2 copy under the exterior interior
// point as well: bound multipliers larger than the fixed weight of a
// crossing made crossing pay less than it gained, and the point ran away
// (1e12..1e23 off the optimum) to the iteration limit. Optima published;
// clp agrees on finnis's seed-1 copy and ends the seed-2 copies at wrong
// values (finnis 0.173069, its barrier 0.172889, for 0.1727911; beaconfd
// 0.0336346 for 0.0335925). finnis's seed-2 copy once printed two columns
// the cleaning removed (2E22INV, 2S06INV) at -5e-21 and -3e-17 below their
// bound of 0, the rounding of the rows their values were set from.
// blend's seed-1 copy under the exterior interior point: its products
// stopped at their floor, the tolerance on their mean, and with 157 of them
// beside an objective of 0.6 in the run's units their sum, the gap as
// printed, was 2.2e-8 of the objective. Optimum published; held to the
// run's gap tolerance, 1e-8 of it.
// agg as published under the exterior interior point: it stopped with
// I00604 3.2e-8 below its bound of 0, less than the tolerance in the run's
// units but about 1e-3 of the column's own size (its row INV00605 sums
// terms of 1e-6..1e-5 at the point), and the answer was refused as out of
// bound. Optimum published.
// degen2 and forplan as published under the exterior interior point: near
// the optimum its trust region cut the primal step to 1e-2 of Newton's, the
// row multipliers moved by that share while the bound multipliers took
// their whole step, and the dual residual rose from 1e-14 to 1e-1 and
// stayed, to the iteration limit. Optima published; clp agrees. forplan's
// names hold blanks ("DEDO3 11"), which the point reader here does not
// take apart: its value is checked, not its printed point.
// grow7 as published under the exterior interior point: the multipliers of
// its crossed bounds passed their fixed weight, and the point rested at the
// optimum of the crossed problem (-5.38e7, bounds crossed by 3.7e4) to the
// iteration limit. Optimum published, glpsol --exact agreeing. Two columns
// then printed 9e-12 of their values past their upper bounds (the crossing
// the exterior run ended with, within its tolerance).
// boeing1 as published and its seed-2 copy under the trust word: its
// Newton solves were refined only after a modified pivot, and near the
// optimum they missed the rows by up to 1e-4 of their right-hand side; the
// printed multipliers' dual objective was 4.8e-6 of the objective off the
// primal one. Optimum published; clp agrees.
// scfxm1 as published and in two column-unit copies under the trust word:
// near the optimum a full step left a bound multiplier 1e-18 (far below
// mu/g), its column's diagonal fell to 1e-22 beside entries of 1e10, the
// rows' pivots after it were rounding noise, and every later step was 0 up
// to the iteration limit. Optimum published; clp agrees.
// The same three under tipm: the same collapse, and with the column's
// diagonal held its solves, refined only after a modified pivot, still
// missed the rows by 1e-4..3e-3 and the steps stalled likewise. boeing1's
// two under tipm: its unrefined solves left the printed multipliers' dual
// objective 1.9e-5 (7e-6 in the copy) of the objective off.
TEST(GenlpPrintedPoint, ColumnsInUnitsOfTheirOwnEndOptimalAndRight) {
    const struct {
        Model model;
        bool byDefault;
        bool pointExact = true;  // the point as printed, beyond the printed precision
        const char* also = nullptr;  // a further method run on the copy
        double within = 1e-9;        // of the optimum's size
    } cases[] = {
        {small_unit_range(false), true},
        {small_unit_range(true), true},
        {netlib_in_units("agg", 1, 1e6, -3.5991767287e7), true},
        {netlib_in_units("agg", 2, 1e-6, -3.5991767287e7), true},
        {netlib_in_units("vtpbase", 2, 1e-6, 1.2983146246e5), false},
        {netlib_in_units("scorpion", 2, 1e-6, 1.8781248227e3), true},
        {netlib_in_units("sctap1", 1, 1e6, 1.41225e3), false},
        {netlib_in_units("bore3d", 1, 1e6, 1.3730803942e3), true},
        {netlib_in_units("modszk1", 2, 1e-6, 3.2061972906e2), true},
        {netlib_in_units("sctap2", 1, 1e6, 1.7248071429e3), false},
        {netlib_in_units("sctap3", 1, 1e6, 1.424e3), false},
        {netlib_in_units("cycle", 1, 1e6, -5.2263930249), false},
        {netlib_in_units("ganges", 1, 1e6, -1.0958573613e5), false},
        {netlib_in_units("finnis", 1, 1e6, 1.7279106559e5), false, true, "meth: tepm\n"},
        {netlib_in_units("finnis", 2, 1e-6, 1.7279106559e5), false, true, "meth: tepm\n"},
        {netlib_in_units("beaconfd", 2, 1e-6, 3.3592485807e4), false, true, "meth: tepm\n"},
        {netlib_in_units("blend", 1, 1e6, -3.0812149846e1), false, true, "meth: tepm\n", 1e-8},
        {netlib_in_combined_units("recipe", 1, -2.66616e2), true},
        {netlib_in_combined_units("recipe", 2, -2.66616e2), true},
        {netlib_in_combined_units("agg", 2, -3.5991767287e7), true},
        {netlib_in_combined_units("scorpion", 2, 1.8781248227e3), true},
        {netlib_in_combined_units("bore3d", 1, 1.3730803942e3), true},
        // The default's interior point stops 1.5e-9 of the objective above
        // the optimum here (a feasible point): held to its gap tolerance.
        {netlib_in_combined_units("vtpbase", 2, 1.2983146246e5), true, true, nullptr, 1e-8},
        {netlib_in_combined_units("sctap2", 2, 1.7248071429e3), true},
        {netlib_in_combined_units("cycle", 1, -5.2263930249), true},
        {netlib_in_combined_units("ganges", 2, -1.0958573613e5), true},
        {netlib_in_combined_units("finnis", 1, 1.7279106559e5), true},
        // The default's bound multipliers kept the interior point's dual
        // residual, small beside the run's largest terms but not beside a
        // column's own: c - A'y - z missed by 1.3e-9 of ETO...BW's terms
        // (kb2) and by far more than the terms of A..1X1S1 (standgub).
        // kb2's interior point stops 2.6e-9 of the objective above the
        // optimum: held to its gap tolerance.
        {netlib_in_combined_units("kb2", 2, -1.7499001299e3), true, true, nullptr, 1e-8},
        {netlib_in_combined_units("standgub", 2, 1.2576995e3), true},
        // The default's interior point left row multipliers that columns
        // well between their bounds (RGAP1P28 a quarter of its range off
        // either) missed by 1e-5 of their own terms, with bound
        // multipliers of the other sign beside them: c - A'y - z = 2.2e-5
        // on RGAP1P28's terms of 2. The benchmark's own copy: this
        // program's draw of it differs in the last bits and ends well.
        {netlib_copy("nesm-combined-2", 296764.03176586155, 1.407603649e7), true},
        {netlib_rows_in_units("agg", 0, -3.5991767287e7), false, true, "meth: tepm\n"},
        {netlib_rows_in_units("degen2", 0, -1.435178e3), false, true, "meth: tepm\n"},
        {netlib_rows_in_units("forplan", 0, -6.642189613e2), false, false, "meth: tepm\n"},
        {netlib_rows_in_units("grow7", 0, -4.7787811815e7), false, true, "meth: tepm\n"},
        {netlib_rows_in_units("boeing1", 0, -3.352135675e2), false, true, "meth: trust\n"},
        {netlib_in_units("boeing1", 2, 1e6, -3.352135675e2), false, true, "meth: trust\n"},
        {netlib_rows_in_units("scfxm1", 0, 1.8416759028e4), false, true, "meth: trust\n"},
        {netlib_in_units("scfxm1", 1, 1e6, 1.8416759028e4), false, true, "meth: trust\n"},
        {netlib_in_units("scfxm1", 2, 1e6, 1.8416759028e4), false, true, "meth: trust\n"},
        {netlib_rows_in_units("scfxm1", 0, 1.8416759028e4), false, true, "meth: tipm\n"},
        {netlib_in_units("scfxm1", 1, 1e6, 1.8416759028e4), false, true, "meth: tipm\n"},
        {netlib_in_units("scfxm1", 2, 1e6, 1.8416759028e4), false, true, "meth: tipm\n"},
        {netlib_rows_in_units("boeing1", 0, -3.352135675e2), false, true, "meth: tipm\n"},
        {netlib_in_units("boeing1", 2, 1e6, -3.352135675e2), false, true, "meth: tipm\n"},
    };
    for (const auto& c : cases)
        for (const char* prm : {"", "meth: simplex\n", c.also}) {
            if (!prm || (!c.byDefault && !*prm)) continue;
            const Model& m = c.model;
            SCOPED_TRACE(m.name + (!*prm ? " by the default method" : " by " + std::string(prm)));
            const Outcome o = solve(m.problem, prm);
            EXPECT_EQ(o.word, "OPTIMAL") << o.error << "\n" << o.out;
            if (o.word != "OPTIMAL") continue;
            EXPECT_EQ(o.status, 0);
            EXPECT_NEAR(o.value, m.optimum, c.within * std::fabs(m.optimum));
            if (c.pointExact) expect_point_holds(m.problem, o);
            const kktcheck::Report k = kktcheck::check(m.problem, o.text);
            EXPECT_TRUE(k.ok) << k.firstFault;
        }
}

// The higher-order interior point, alone and with the crossover: brandy
// (whose paired columns' cost shift, 1e-8 of |f| per unit of their values,
// moved the printed dual by 4e-8 of the objective) and finnis with its rows
// in units of their own (a row whose activity could reach 2e-10 beyond its
// limit, its terms being that small, was taken for forced and its columns
// fixed; the optimum moved). Optima published, glpsol --exact agreeing.
TEST(GenlpPrintedPoint, HigherOrderAnswersEndOptimalAndRight) {
    const struct {
        Model model;
        const char* prm;
    } cases[] = {
        {netlib_rows_in_units("brandy", 0, 1518.5098965), "meth: higher\n"},
        {netlib_rows_in_units("finnis", 1, 172791.06559), "meth: higher\ncross: on\n"},
    };
    for (const auto& c : cases) {
        const Model& m = c.model;
        SCOPED_TRACE(m.name + " by " + c.prm);
        const Outcome o = solve(m.problem, c.prm);
        EXPECT_EQ(o.word, "OPTIMAL") << o.error << "\n" << o.out;
        if (o.word != "OPTIMAL") continue;
        EXPECT_EQ(o.status, 0);
        EXPECT_NEAR(o.value, m.optimum, 1e-8 * std::fabs(m.optimum));
        const kktcheck::Report k = kktcheck::check(m.problem, o.text);
        EXPECT_TRUE(k.ok) << k.firstFault;
    }
}

}  // namespace
