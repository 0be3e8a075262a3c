#include "tools/kkt_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace kktcheck {
namespace {

// Relative precision of a value printed with 10 significant digits, with
// room for the rounding of a sum of such values.
constexpr double kPrinted = 1e-9;
// The rounding the solves leave on a multiplier, of the multipliers' size.
constexpr double kSolveRounding = 1e-11;
// The rounding a solve leaves on every multiplier, of the largest one: a
// few ulps (a multiplier whose true value is zero keeps that much).
constexpr double kUlps = 8.0 * std::numeric_limits<double>::epsilon();
// Significant digits of the printed values of variables.
constexpr int kValueDigits = 6;
// Feasibility tolerance of rows and bounds beyond the printed precision,
// relative to the size of the limit and the row's terms.
constexpr double kFeasible = 1e-9;

std::vector<std::string> fields_of(const std::string& line) {
    std::istringstream w(line);
    std::vector<std::string> f;
    std::string s;
    while (w >> s) f.push_back(s);
    return f;
}

// The element of the first "x[NAME]" or "genlp.tvk:30[NAME]<1>" of a V# or
// F# line that is a name of `names`; names may hold blanks and brackets.
// *after is set to the position behind that field (the value follows).
int element_of(const std::string& line, const std::unordered_map<std::string, int>& names, size_t* after = nullptr) {
    const size_t open = line.find('[');
    if (open == std::string::npos) return -1;
    for (size_t close = line.find(']', open); close != std::string::npos; close = line.find(']', close + 1)) {
        const char next = close + 1 < line.size() ? line[close + 1] : ' ';
        if (next != ' ' && next != '<') continue;
        const auto it = names.find(line.substr(open + 1, close - open - 1));
        if (it != names.end()) {
            if (after) *after = line.find(' ', close);
            return it->second;
        }
    }
    return -1;
}

bool number(const std::string& text, double* v) {
    char* end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

std::string format(const char* fmt, const std::string& a, double b, double c) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a.c_str(), b, c);
    return buf;
}

// Half a unit in the last digit of a printed value: the table prints values
// with 6 significant digits (%g drops trailing zeros, so a shorter text
// still stands for 6 digits); a text with more digits is read as such.
double printed_error(const std::string& text, double v) {
    if (v == 0.0 || !std::isfinite(v)) return 0.0;
    int digits = 0;
    bool leading = true;
    for (char ch : text) {
        if (ch == 'e' || ch == 'E') break;
        if (ch < '0' || ch > '9') continue;
        if (ch == '0' && leading) continue;
        leading = false;
        ++digits;
    }
    digits = std::max(digits, kValueDigits);
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) - digits + 1);
}

}  // namespace

Report check(const mpsread::Problem& p, const std::string& result, double objectiveTolerance) {
    Report r;
    const std::vector<std::string> colNames = mpsread::data_names(p.colNames);
    const std::vector<std::string> rowNames = mpsread::data_names(p.rowNames);
    std::unordered_map<std::string, int> colOf, rowOf;
    for (int j = 0; j < p.cols(); ++j) colOf[colNames[j]] = j;
    for (int i = 0; i < p.rows(); ++i) rowOf[rowNames[i]] = i;
    const size_t nr = static_cast<size_t>(p.rows()), nc = static_cast<size_t>(p.cols());

    // File numbers of variables and functions to the problem's columns and
    // rows; the variables' printed values with their precision.
    std::unordered_map<std::string, int> varAt, fncAt;
    std::vector<std::pair<std::string, double>> bounds, rows;
    std::vector<double> x(nc, 0.0), xErr(nc, 0.0);
    std::vector<char> haveX(nc, 0);
    bool haveObjective = false;
    std::istringstream in(result);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fields_of(line);
        if (f.empty()) continue;
        if (f[0] == "STATUS" && f.size() >= 2) r.status = f[1];
        if (f[0] == "VALUE_OF_OBJECTIVE" && f.size() >= 2) haveObjective = number(f[1], &r.objective);
        if (f.size() < 3) continue;
        if (f[0] == "V#") {
            size_t after = std::string::npos;
            const int j = element_of(line, colOf, &after);
            if (j < 0) continue;
            varAt[f[1]] = j;
            const std::vector<std::string> rest =
                fields_of(after == std::string::npos ? std::string() : line.substr(after));
            double v = 0.0;
            if (!rest.empty() && number(rest[0], &v)) {
                x[static_cast<size_t>(j)] = v;
                xErr[static_cast<size_t>(j)] = printed_error(rest[0], v);
                haveX[static_cast<size_t>(j)] = 1;
            }
        } else if (f[0] == "F#") {
            const int i = element_of(line, rowOf);
            if (i >= 0) fncAt[f[1]] = i;
        } else if (f[0] == "B#") {
            double v = 0.0;
            if (number(f.back(), &v)) bounds.emplace_back(f[1], v);
        } else if (f[0] == "C#") {
            double v = 0.0;
            if (number(f.back(), &v)) rows.emplace_back(f[1], v);
        }
    }
    if (!haveObjective) {
        r.firstFault = "no VALUE_OF_OBJECTIVE";
        return r;
    }
    std::vector<double> y(nr, 0.0), z(nc, 0.0);
    for (const auto& [at, v] : rows) {
        const auto it = fncAt.find(at);
        if (it != fncAt.end()) y[static_cast<size_t>(it->second)] = v;
    }
    for (const auto& [at, v] : bounds) {
        const auto it = varAt.find(at);
        if (it != varAt.end()) z[static_cast<size_t>(it->second)] = v;
    }
    auto fault = [&](const std::string& text) {
        if (r.firstFault.empty()) r.firstFault = text;
    };
    const double s = p.sense;  // 1 minimise, -1 maximise
    // Each term of the gap c'x - b'y may be as large as the objective
    // tolerance allows the whole gap.
    const double termTol = objectiveTolerance * std::max(1.0, std::fabs(r.objective));

    // Row activities from the printed values, with the bound of their error
    // and the size of their terms; the size of each column's terms in
    // stationarity.
    std::vector<double> act(nr, 0.0), actErr(nr, 0.0), actScale(nr, 0.0);
    std::vector<double> g(nc), scale(nc);
    for (size_t j = 0; j < nc; ++j) {
        g[j] = s * p.cost[j] - z[j];
        scale[j] = std::fabs(p.cost[j]) + std::fabs(z[j]);
    }
    for (const mpsread::Triplet& t : p.A) {
        const size_t i = static_cast<size_t>(t.row), j = static_cast<size_t>(t.col);
        act[i] += t.value * x[j];
        actErr[i] += std::fabs(t.value) * xErr[j];
        actScale[i] += std::fabs(t.value * x[j]);
        const double term = y[i] * t.value;
        g[j] -= term;
        scale[j] += std::fabs(term);
    }

    // Signs, each judged against the terms it meets in stationarity, at
    // least the smallest nonzero cost (the finest unit of the objective's
    // data) and at least 1, as there: a column's bound multiplier against
    // its own column, a row's multiplier against the column where it weighs
    // most. The solvers' dual tolerances are relative to the costs' size,
    // so a column without cost whose rows' multipliers are tiny may keep a
    // reduced cost of 1e-10 of the cheapest cost with either sign.
    double costUnit = 0.0;
    for (size_t j = 0; j < nc; ++j)
        if (p.cost[j] != 0.0 && (costUnit == 0.0 || std::fabs(p.cost[j]) < costUnit)) costUnit = std::fabs(p.cost[j]);
    costUnit = std::max(costUnit, 1.0);
    // A row multiplier that should be zero keeps the rounding of the
    // solves, relative to the multipliers of the row's own size: the
    // largest a column of the row off its bounds gives it. A column's
    // reduced cost takes that rounding through its coefficients.
    // (Sizes beyond the largest double stay there.)
    const double big = std::numeric_limits<double>::max();
    std::vector<double> natural(nr, 0.0), rounding(nc, 0.0);
    // Only a column whose stationarity holds without its bound multiplier
    // determines a row multiplier: one off its bounds, or one on a bound
    // whose multiplier is nothing beside its terms (dual degenerate); a
    // penalty column held at its bound by a large multiplier determines
    // nothing.
    auto determines = [&](size_t j) {
        return (x[j] != p.colLower[j] && x[j] != p.colUpper[j]) || std::fabs(z[j]) <= kPrinted * scale[j];
    };
    for (const mpsread::Triplet& t : p.A)
        if (t.value != 0.0 && p.rowType[static_cast<size_t>(t.row)] != 'N' && determines(static_cast<size_t>(t.col)))
            natural[static_cast<size_t>(t.row)] = std::min(
                big, std::max(natural[static_cast<size_t>(t.row)], scale[static_cast<size_t>(t.col)] / std::fabs(t.value)));
    // Every multiplier may also keep a few ulps of the largest one (a row
    // in a region without costs, all of whose multipliers are that
    // rounding, has no size of its own).
    double largest = 0.0;
    for (size_t i = 0; i < nr; ++i)
        if (p.rowType[i] != 'N') largest = std::max(largest, std::fabs(y[i]));
    const double ulps = std::min(big, kUlps * largest);
    for (size_t i = 0; i < nr; ++i)
        if (p.rowType[i] != 'N') natural[i] = std::max(natural[i], ulps / kSolveRounding);
    for (const mpsread::Triplet& t : p.A)
        rounding[static_cast<size_t>(t.col)] =
            std::min(big, rounding[static_cast<size_t>(t.col)] + std::fabs(t.value) * natural[static_cast<size_t>(t.row)]);
    std::vector<double> rowTol(nr, std::numeric_limits<double>::infinity());
    // A row's multiplier is judged against the allowance each of its columns
    // has in stationarity (its printed precision and the rounding of the
    // solves), so that setting a wrong sign to zero keeps every column there.
    for (const mpsread::Triplet& t : p.A) {
        const size_t i = static_cast<size_t>(t.row), j = static_cast<size_t>(t.col);
        const double allowance = kPrinted * std::max(scale[j], costUnit) + kSolveRounding * rounding[j];
        rowTol[i] = std::min(rowTol[i], allowance / std::fabs(t.value));
    }
    double dual = 0.0;
    for (size_t i = 0; i < nr; ++i) {
        if (p.rowType[i] == 'N') continue;
        const double v = y[i], lo = p.rowLower[i], up = p.rowUpper[i];
        const double tol = std::isfinite(rowTol[i]) ? rowTol[i] : kPrinted;
        const bool hasLo = std::isfinite(lo), hasUp = std::isfinite(up);
        if ((v > tol && !hasLo) || (v < -tol && !hasUp)) {
            ++r.signFaults;
            fault(format("row %s: multiplier %.10g against its limits (%g)", p.rowNames[i], v, v > 0 ? lo : up));
        }
        if (v > 0 && hasLo) dual += v * lo;
        if (v < 0 && hasUp) dual += v * up;
    }
    for (size_t j = 0; j < nc; ++j) {
        const double v = z[j], lo = p.colLower[j], up = p.colUpper[j];
        const double tol = kPrinted * std::max(scale[j], costUnit) + kSolveRounding * rounding[j];
        const bool hasLo = std::isfinite(lo), hasUp = std::isfinite(up);
        if ((v > tol && !hasLo) || (v < -tol && !hasUp)) {
            ++r.signFaults;
            fault(format("column %s: bound multiplier %.10g against its bounds (%g)", p.colNames[j], v,
                         v > 0 ? lo : up));
        }
        if (v > 0 && hasLo) dual += v * lo;
        if (v < 0 && hasUp) dual += v * up;
    }

    // Stationarity per column: s c - A'y - z, to the printed precision and
    // the rounding of the solves its rows' multipliers may carry.
    for (size_t j = 0; j < nc; ++j) {
        const double e = std::fabs(g[j]), sc = std::max(scale[j], 1.0);
        if (e / sc > r.worstStationarity) {
            r.worstStationarity = e / sc;
            r.worstColumn = p.colNames[j];
        }
        if (e > kPrinted * sc + kSolveRounding * rounding[j]) {
            ++r.stationarityFaults;
            fault(format("column %s: c - A'y - z = %.3e (scale %.3e)", p.colNames[j], g[j], sc));
        }
    }

    // Feasibility and complementarity of the printed point: a limit may be
    // missed by the printed precision and the feasibility tolerance; a
    // multiplier's limit must hold to the printed precision, unless the
    // product with the distance stays within the term tolerance.
    auto judge = [&](const std::string& what, double value, double err, double size, double lo, double up,
                     double m) {
        auto finite = [](double b) { return std::isfinite(b) ? std::fabs(b) : 0.0; };
        const double tol = err + kFeasible * std::max({1.0, size, finite(lo), finite(up)});
        const double below = lo - value, above = value - up;
        if (below > tol || above > tol) {
            ++r.feasibilityFaults;
            fault(format("%s: value %.10g outside its limits by %.3e", what, value, std::max(below, above)));
        }
        double gap = 0.0;
        if (m > 0 && std::isfinite(lo)) gap = std::max(0.0, value - lo - tol);
        if (m < 0 && std::isfinite(up)) gap = std::max(0.0, up - value - tol);
        if (std::fabs(m) * gap > termTol) {
            ++r.complementarityFaults;
            fault(format("%s: multiplier %.10g with its limit %.10g away", what, m, gap));
        }
    };
    for (size_t j = 0; j < nc; ++j) {
        if (!haveX[j]) {
            ++r.feasibilityFaults;
            fault("column " + p.colNames[j] + ": no value");
            continue;
        }
        judge("column " + p.colNames[j], x[j], xErr[j], std::fabs(x[j]), p.colLower[j], p.colUpper[j], z[j]);
    }
    for (size_t i = 0; i < nr; ++i) {
        if (p.rowType[i] == 'N') continue;
        judge("row " + p.rowNames[i], act[i], actErr[i], actScale[i], p.rowLower[i], p.rowUpper[i], y[i]);
    }

    // The objective from the printed point.
    double cx = p.objConstant, cxErr = 0.0;
    for (size_t j = 0; j < nc; ++j) {
        cx += p.cost[j] * x[j];
        cxErr += std::fabs(p.cost[j]) * xErr[j];
    }
    r.primalObjective = cx;
    if (std::fabs(cx - r.objective) > cxErr + termTol) {
        r.primalObjectiveFault = true;
        fault(format("%sc'x = %.10g against the objective %.10g", "", cx, r.objective));
    }

    r.dualObjective = s * dual + p.objConstant;
    r.objectiveGap = std::fabs(r.dualObjective - r.objective) / std::max(1.0, std::fabs(r.objective));
    if (r.objectiveGap > objectiveTolerance)
        fault(format("%sdual objective %.10g against the objective %.10g", "", r.dualObjective, r.objective));
    r.ok = r.status == "OPTIMAL" && r.signFaults == 0 && r.stationarityFaults == 0 && r.feasibilityFaults == 0 &&
           r.complementarityFaults == 0 && !r.primalObjectiveFault && r.objectiveGap <= objectiveTolerance;
    if (r.status != "OPTIMAL") fault("status " + r.status);
    return r;
}

}  // namespace kktcheck
