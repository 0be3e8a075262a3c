// A value as the trace records write it under 1PDw.d: one digit before the
// point, d decimals, exponent letter D (dropped for a three-digit
// exponent), right-justified in w columns; w asterisks when it does not fit.
#pragma once
#include <string>

std::string ipm_dfmt(double v, int w, int d);
