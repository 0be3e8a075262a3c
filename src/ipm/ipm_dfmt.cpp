/*
 * Lets snprintf round the digits in E form, then cuts the text at the E and rebuilds the exponent;
 * non-finite values become words and meet the same width check.
 */
#include "ipm/ipm_dfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string ipm_dfmt(double v, int w, int d) {
    char buf[64];
    std::string s;
    if (!std::isfinite(v)) {
        s = std::isnan(v) ? "NaN" : (v < 0.0 ? "-Infinity" : "Infinity");
    } else {
        std::snprintf(buf, sizeof buf, "%.*E", d, v);
        char* e = std::strchr(buf, 'E');
        const int ex = std::atoi(e + 1);
        *e = '\0';
        const int mag = ex < 0 ? -ex : ex;
        char tail[16];
        // With d = 2, 1.5e-7 gives 1.50D-07 and 1.5e120 gives 1.50+120, both eight characters.
        if (mag < 100) std::snprintf(tail, sizeof tail, "D%c%02d", ex < 0 ? '-' : '+', mag);
        else std::snprintf(tail, sizeof tail, "%c%03d", ex < 0 ? '-' : '+', mag > 999 ? 999 : mag);
        s = std::string(buf) + tail;
    }
    if (static_cast<int>(s.size()) > w) return std::string(w, '*');
    return std::string(w - s.size(), ' ') + s;
}
