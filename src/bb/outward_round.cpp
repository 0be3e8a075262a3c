// Directed arithmetic by error-free residuals.
#include "bb/outward_round.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Below this magnitude a residual may underflow: step outward regardless.
constexpr double kTiny = 1e-290;

double stepDown(double x) { return std::nextafter(x, -kInf); }
double stepUp(double x) { return std::nextafter(x, kInf); }

// Rounding error of s = fl(a + b): a + b = s + e exactly.
double twoSumError(double a, double b, double s) {
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb);
}

}  // namespace

double addDown(double a, double b) {
    const double s = a + b;
    if (!std::isfinite(s)) return s;
    return twoSumError(a, b, s) < 0.0 ? stepDown(s) : s;
}

double addUp(double a, double b) {
    const double s = a + b;
    if (!std::isfinite(s)) return s;
    return twoSumError(a, b, s) > 0.0 ? stepUp(s) : s;
}

double subDown(double a, double b) { return addDown(a, -b); }
double subUp(double a, double b) { return addUp(a, -b); }

double mulDown(double a, double b) {
    const double p = a * b;
    if (!std::isfinite(p) || a == 0.0 || b == 0.0) return p;
    if (std::fabs(p) < kTiny) return stepDown(p);
    // a*b - p exactly; negative means p lies above the true product.
    return std::fma(a, b, -p) < 0.0 ? stepDown(p) : p;
}

double mulUp(double a, double b) {
    const double p = a * b;
    if (!std::isfinite(p) || a == 0.0 || b == 0.0) return p;
    if (std::fabs(p) < kTiny) return stepUp(p);
    return std::fma(a, b, -p) > 0.0 ? stepUp(p) : p;
}

double divDown(double a, double b) {
    const double q = a / b;
    if (!std::isfinite(q) || a == 0.0) return q;
    if (std::fabs(q) < kTiny || std::fabs(a) < kTiny) return stepDown(q);
    // q - a/b has the sign of (q*b - a)/b.
    const double r = std::fma(q, b, -a);
    if (r == 0.0) return q;
    return ((r > 0.0) == (b > 0.0)) ? stepDown(q) : q;
}

double divUp(double a, double b) {
    const double q = a / b;
    if (!std::isfinite(q) || a == 0.0) return q;
    if (std::fabs(q) < kTiny || std::fabs(a) < kTiny) return stepUp(q);
    const double r = std::fma(q, b, -a);
    if (r == 0.0) return q;
    return ((r > 0.0) == (b > 0.0)) ? q : stepUp(q);
}

double widenDown(double x) {
    if (!std::isfinite(x)) return x;
    for (int i = 0; i < 4; ++i) x = stepDown(x);
    return x;
}

double widenUp(double x) {
    if (!std::isfinite(x)) return x;
    for (int i = 0; i < 4; ++i) x = stepUp(x);
    return x;
}
