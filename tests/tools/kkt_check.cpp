#include "tools/kkt_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace kktcheck {
namespace {

// Relative precision of a value printed with 10 significant digits, with
// room for the rounding of a sum of such values.
constexpr double kPrinted = 1e-9;

std::vector<std::string> fields_of(const std::string& line) {
    std::istringstream w(line);
    std::vector<std::string> f;
    std::string s;
    while (w >> s) f.push_back(s);
    return f;
}

// The element of the first "x[NAME]" or "genlp.tvk:30[NAME]<1>" of a V# or
// F# line that is a name of `names`; names may hold blanks and brackets.
int element_of(const std::string& line, const std::unordered_map<std::string, int>& names) {
    const size_t open = line.find('[');
    if (open == std::string::npos) return -1;
    for (size_t close = line.find(']', open); close != std::string::npos; close = line.find(']', close + 1)) {
        const char next = close + 1 < line.size() ? line[close + 1] : ' ';
        if (next != ' ' && next != '<') continue;
        const auto it = names.find(line.substr(open + 1, close - open - 1));
        if (it != names.end()) return it->second;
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

}  // namespace

Report check(const mpsread::Problem& p, const std::string& result, double objectiveTolerance) {
    Report r;
    const std::vector<std::string> colNames = mpsread::data_names(p.colNames);
    const std::vector<std::string> rowNames = mpsread::data_names(p.rowNames);
    std::unordered_map<std::string, int> colOf, rowOf;
    for (int j = 0; j < p.cols(); ++j) colOf[colNames[j]] = j;
    for (int i = 0; i < p.rows(); ++i) rowOf[rowNames[i]] = i;

    // File numbers of variables and functions to the problem's columns and rows.
    std::unordered_map<std::string, int> varAt, fncAt;
    std::vector<std::pair<std::string, double>> bounds, rows;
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
            const int j = element_of(line, colOf);
            if (j >= 0) varAt[f[1]] = j;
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
    std::vector<double> y(static_cast<size_t>(p.rows()), 0.0), z(static_cast<size_t>(p.cols()), 0.0);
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

    // Signs, judged against the largest multiplier.
    double largest = 1.0;
    for (double v : y) largest = std::max(largest, std::fabs(v));
    for (double v : z) largest = std::max(largest, std::fabs(v));
    const double signTol = kPrinted * largest;
    const double s = p.sense;  // 1 minimise, -1 maximise
    double dual = 0.0;
    for (int i = 0; i < p.rows(); ++i) {
        const double v = y[static_cast<size_t>(i)], lo = p.rowLower[i], up = p.rowUpper[i];
        if (p.rowType[i] == 'N') continue;
        const bool hasLo = std::isfinite(lo), hasUp = std::isfinite(up);
        if ((v > signTol && !hasLo) || (v < -signTol && !hasUp)) {
            ++r.signFaults;
            fault(format("row %s: multiplier %.10g against its limits (%g)", p.rowNames[i], v, v > 0 ? lo : up));
        }
        if (v > 0 && hasLo) dual += v * lo;
        if (v < 0 && hasUp) dual += v * up;
    }
    for (int j = 0; j < p.cols(); ++j) {
        const double v = z[static_cast<size_t>(j)], lo = p.colLower[j], up = p.colUpper[j];
        const bool hasLo = std::isfinite(lo), hasUp = std::isfinite(up);
        if ((v > signTol && !hasLo) || (v < -signTol && !hasUp)) {
            ++r.signFaults;
            fault(format("column %s: bound multiplier %.10g against its bounds (%g)", p.colNames[j], v,
                         v > 0 ? lo : up));
        }
        if (v > 0 && hasLo) dual += v * lo;
        if (v < 0 && hasUp) dual += v * up;
    }

    // Stationarity per column: s c - A'y - z.
    std::vector<double> g(static_cast<size_t>(p.cols())), scale(static_cast<size_t>(p.cols()));
    for (int j = 0; j < p.cols(); ++j) {
        g[static_cast<size_t>(j)] = s * p.cost[j] - z[static_cast<size_t>(j)];
        scale[static_cast<size_t>(j)] = std::fabs(p.cost[j]) + std::fabs(z[static_cast<size_t>(j)]);
    }
    for (const mpsread::Triplet& t : p.A) {
        const double term = y[static_cast<size_t>(t.row)] * t.value;
        g[static_cast<size_t>(t.col)] -= term;
        scale[static_cast<size_t>(t.col)] += std::fabs(term);
    }
    for (int j = 0; j < p.cols(); ++j) {
        const double e = std::fabs(g[static_cast<size_t>(j)]), sc = std::max(scale[static_cast<size_t>(j)], 1.0);
        if (e / sc > r.worstStationarity) {
            r.worstStationarity = e / sc;
            r.worstColumn = p.colNames[j];
        }
        if (e > kPrinted * sc) {
            ++r.stationarityFaults;
            fault(format("column %s: c - A'y - z = %.3e (scale %.3e)", p.colNames[j], g[static_cast<size_t>(j)], sc));
        }
    }

    r.dualObjective = s * dual + p.objConstant;
    r.objectiveGap = std::fabs(r.dualObjective - r.objective) / std::max(1.0, std::fabs(r.objective));
    if (r.objectiveGap > objectiveTolerance)
        fault(format("%sdual objective %.10g against the objective %.10g", "", r.dualObjective, r.objective));
    r.ok = r.status == "OPTIMAL" && r.signFaults == 0 && r.stationarityFaults == 0 &&
           r.objectiveGap <= objectiveTolerance;
    if (r.status != "OPTIMAL") fault("status " + r.status);
    return r;
}

}  // namespace kktcheck
