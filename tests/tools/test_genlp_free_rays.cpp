// LPs whose optimal set is unbounded: free columns give it a direction of
// zero cost, along which an interior point walks while c'x stays put. Every
// interior-point word ends OPTIMAL at the optimum (1e-7 of its size) with the
// printed point inside its rows, or with a numbered end and a result file;
// the default, the higher-order and the trust-region words always end
// OPTIMAL. Optima: clp and glpsol --exact on the
// models as written (the generated ones also hold a planted primal-dual
// pair that proves them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::item;
using testsupport::number;

struct Case {
    const char* name;
    const char* data;
    double optimum;
};

// The ray (-2, -3) costs nothing and keeps r1 while r2 slackens: -68 at
// (5, -1).
constexpr const char* kRay =
    "Row = r1 r2 ; RL = r1 r2 ; Col = a b ; Cnt = a b ; A = [r1 *] a 3 b -2 [r2 *] a 2 ;\n"
    "rup = [r1] 17 [r2] 10 ; cost = [a] -12 [b] 8 ; sense = 1 ;\n";
// The same with a in units 1e-5 and b in units 1e4: -68 at (5e-5, -1e4).
constexpr const char* kRayUnits =
    "Row = r1 r2 ; RL = r1 r2 ; Col = a b ; Cnt = a b ; A = [r1 *] a 300000 b -0.0002 [r2 *] a 200000 ;\n"
    "rup = [r1] 17 [r2] 10 ; cost = [a] -1200000 [b] 0.0008 ; sense = 1 ;\n";
// Bounded, with free columns whose values pass the run-away limit while
// the objective stays bounded: -5.
constexpr const char* kFreeDrift =
    "Row = r0 r1 r2 ; RG = r0 r2 ; RL = r1 ; Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 ; XL = x2 x3 x5 x7 x9 x11 ; XU = x3 x9 x11 ;\n"
    "A = [r0 *] x1 -1 x4 -5 x8 -5 [r1 *] x3 2 x4 -3 x5 -4 x6 4 x8 5 [r2 *] x0 -9 x1 -3 x4 5 x5 -3 x8 -5 x9 2 ;\n"
    "cost = [x3] 1 [x5] 3 [x7] 5 [x9] 2 [x11] 1 ; rlo = [r0] -3 [r2] -28 ; rup = [r1] 41 ;\n"
    "lo = [x3] -2 [x11] -3 ; up = [x3] 6 [x9] 5 [x11] 4 ; sense = 1 ;\n";
// Generated: a third of the columns free, equality rows (both sides), a
// zero-cost ray over the free columns: -311.
constexpr const char* kPlanted =
    "Row = r0 r1 r2 r3 r4 r5 r6 r7 r8 ; RG = r3 r5 r0 r1 r2 r4 r8 ; RL = r6 r7 r0 r1 r2 r4 r8 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 ; Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 x10 ; XU = x3 x6 x7 x8 x9 x10 ;\n"
    "A = [r0 *] x6 9 x10 -9 [r1 *] x0 -2 x1 4 x4 7 x5 3 x7 -8 x8 5 [r2 *] x3 1 x7 9\n"
    " [r3 *] x0 5 x1 -28 x2 -7 x4 7 x6 -7 x8 9 x9 -5 x10 -9 [r4 *] x0 -7 x1 14 x4 3 x6 9 x7 -9 x8 -5 x10 9\n"
    " [r5 *] x0 6 x1 -12 x3 6 x5 1 x8 5 x10 3 [r6 *] x0 6 x1 -12 x2 2 x4 -5 x7 3 x10 6\n"
    " [r7 *] x2 -8 x3 -1 x5 -5 x6 -6 [r8 *] x2 1 x4 -8 ;\n"
    "cost = [x0] -33 [x1] 66 [x2] 1 [x3] 9 [x4] -21 [x6] 6 [x7] -21 [x8] -10 [x9] 3 [x10] -12 ;\n"
    "rlo = [r0] 9 [r1] -8 [r2] 6 [r3] 115 [r4] -79 [r5] 18 [r8] -15 ;\n"
    "rup = [r0] 9 [r1] -8 [r2] 6 [r4] -79 [r6] 25 [r7] 1 [r8] -15 ;\n"
    "lo = [x3] -3 [x4] -2 [x5] -3 [x6] -2 [x7] -1 [x8] -2 [x9] -3 [x10] -2 ;\n"
    "up = [x3] -1 [x6] 6 [x7] 1 [x8] 3 [x9] 4 [x10] 5 ; sense = 1 ;\n";
// Generated likewise, every column in units 10^U(-6, 6): 355.
constexpr const char* kPlantedUnits =
    "Row = r0 r1 r2 r3 r4 ; RG = r1 ; RL = r0 r2 r3 r4 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 ;\n"
    "XL = x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 ; XU = x5 x6 x7 x8 x12 x13 x15 ;\n"
    "A = [r0 *] x0 0.0008016680925589069 x2 31810.02015960985 x4 1672.6337327084082 x6 202.3844469376122"
    " x10 -501.5318963481111 x15 3788.473175051779"
    " [r1 *] x0 -0.002805838323956174 x3 43200.80338011606 x6 -202.3844469376122 x8 0.009048176713838174"
    " x10 1003.0637926962222 x11 -318443.163125976"
    " [r2 *] x3 -60481.1247321625 x6 -168.6537057813435 x12 -1.125936353591332"
    " [r3 *] x0 -0.0032066723702356276 x1 26.705496043770346 x3 -25920.48202806964 x4 -418.15843317710204"
    " x6 -134.9229646250748 x7 -2.8797581390914 x8 -0.009048176713838174 x11 53073.86052099599"
    " x15 1515.3892700207116"
    " [r4 *] x3 -25920.48202806964 x4 2927.1090322397145 x7 0.4799596898485667 x9 -14711.323081745877"
    " x10 376.1489222610833 x11 53073.86052099599 ;\n"
    "cost = [x0] 0.009620017110706883 [x1] -80.11648813131103 [x3] 207363.85622455712 [x4] -12544.752995313062"
    " [x5] 0.0032926324178169596 [x6] 404.7688938752244 [x7] 6.239475968031367 [x8] 0.027144530141514522"
    " [x9] 75395.53079394762 [x10] -1880.7446113054166 [x11] -371517.02364697197 [x12] -0.5004161571517032"
    " [x15] -6819.251715093202 ;\n"
    "rlo = [r1] 31 ; rup = [r0] -11 [r2] -13 [r3] -121 [r4] -3 ;\n"
    "lo = [x4] -0.004782876157260095 [x5] -1214.8334500855187 [x6] -0.0296465469100478 [x7] -2.083508305281872"
    " [x8] -442.0780148869603 [x9] -0.0005437988109938644 [x10] -0.00797556452366415"
    " [x11] -5.652500064157197e-05 [x12] -7.993347022940716 [x13] -37558.84009662592"
    " [x14] -1118.7017879321504 [x15] -0.00395937870136694 ;\n"
    "up = [x5] 6074.167250427593 [x6] 0.0296465469100478 [x7] 2.083508305281872 [x8] 663.1170223304405"
    " [x12] 15.986694045881432 [x13] 37558.84009662592 [x15] 0.0013197929004556466 ; sense = 1 ;\n";

// Generated likewise, where the interior point's terms ran far past its
// value (free columns part of the way along the ray) and a gap small beside
// the terms left the value 1e-7..1e-6 off: plain (-1), and every column in
// units 10^U(-6, 6) (-21 and -169; glpsol --exact on the data as written).
constexpr const char* kDriftPlain =
    "Row = r0 r1 r2 r3 r4 r5 r6 r7 r8 ;\n"
    "RG = r3 r4 r5 r7 r0 r6 r8 ;\n"
    "RL = r1 r2 r0 r6 r8 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 ;\n"
    "XU = x3 x6 x8 x9 x11 ;\n"
    "A = [r0 *] x1 16 x2 -8 x4 1 x7 5 x8 4 [r1 *] x1 -4 x5 -7 x6 8 x11 -8 [r2 *] x1 12 x2 -6 x3 -5 x4 -8"
    " x8 -7 x11 -1 x12 -6 [r3 *] x1 4 x3 -2 [r4 *] x3 1 x4 -3 x6 3 x12 -6 [r5 *] x0 6 x1 12 x3 -6 x5 2"
    " x6 -6 x9 -5 x10 -4 [r6 *] x1 18 x2 -9 x5 -3 x8 -9 [r7 *] x7 -7 x9 3 x10 3 x12 2 [r8 *] x3 1 x4 9"
    " x5 -5 x6 7 x7 9 x8 5 x9 -2 x10 -2 x12 5 ;\n"
    "cost = [x0] 24 [x2] 24 [x3] -4 [x4] 51 [x5] 11 [x6] 3 [x7] 20 [x8] 119 [x9] -7 [x10] -4 [x11] 2"
    " [x12] 33 ;\n"
    "rlo = [r0] 33 [r3] -7 [r4] -18 [r5] -6 [r6] 42 [r7] 7 [r8] 13 ;\n"
    "rup = [r0] 33 [r1] -47 [r2] -16 [r6] 42 [r8] 13 ;\n"
    "lo = [x3] -3 [x4] -2 [x5] 0 [x6] 0 [x7] -1 [x8] -1 [x9] -2 [x10] -2 [x11] -2 [x12] 0 ;\n"
    "up = [x3] 5 [x6] 6 [x8] 7 [x9] 2 [x11] 4 ;\n"
    "sense = 1 ;\n";
constexpr const char* kDriftUnitsA =
    "Row = r0 r1 r2 r3 r4 r5 ;\n"
    "RG = r1 r3 r5 r0 ;\n"
    "RL = r2 r4 r0 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "XU = x3 x4 x5 x6 x7 x8 x9 ;\n"
    "A = [r0 *] x1 477.34743157909026 x2 -582292.2738812605 x6 2444.10140052526 x7"
    " -2.1266816438177765e-05 x10 8.230440655470081e-06 [r1 *] x0 -2388158.520822428 x1"
    " -208.83950131585198 x2 -145573.06847031513 x3 0.27588078940879573 x4 -0.3567457040725186 x5"
    " 241903.90021960865 [r2 *] x0 1432895.112493457 x1 417.67900263170395 x6 -2793.2587434574402 x8"
    " 511430.16336824663 x9 0.0069362908846816096 [r3 *] x1 -59.66842894738628 x2 72786.53423515757 x3"
    " -0.1839205262725305 x8 383572.622526185 x9 -0.013872581769363219 [r4 *] x3 -0.735682105090122 x4"
    " -0.3567457040725186 x5 -725711.7006588259 x7 4.253363287635553e-05 x9 -0.020808872654044828 x10"
    " 1.0973920873960107e-05 [r5 *] x2 -291146.13694063027 x4 -1.0702371122175558 x6 -349.15734293218003"
    " x8 255715.08168412332 x9 0.0023120969615605365 ;\n"
    "cost = [x1] -2744.747731579769 [x2] 3348180.574817248 [x3] 0.735682105090122 [x4]"
    " -0.3567457040725186 [x5] 1451423.4013176518 [x6] -11871.34965969412 [x7] -2.1266816438177765e-05"
    " [x8] 2557150.816841233 [x9] -0.03930564834652912 [x10] -5.898482469753558e-05 ;\n"
    "rlo = [r0] 2 [r1] 4 [r3] -5 [r5] -9 ;\n"
    "rup = [r0] 2 [r2] 4 [r4] -28 ;\n"
    "lo = [x3] -21.748524110206514 [x4] 0 [x5] -8.267745985841202e-06 [x6] -0.0028640382917401196 [x7]"
    " -47021.61242172665 [x8] -1.5642409409942712e-05 [x9] 0 [x10] -1458002.129208551 ;\n"
    "up = [x3] 0 [x4] 11.21246858570969 [x5] 4.960647591504721e-05 [x6] 0.014320191458700598 [x7]"
    " 141064.83726517993 [x8] 3.1284818819885424e-05 [x9] 3460.0625030017973 ;\n"
    "sense = 1 ;\n";
constexpr const char* kDriftUnitsB =
    "Row = r0 r1 r2 r3 r4 r5 ;\n"
    "RG = r1 r3 r0 r4 r5 ;\n"
    "RL = r2 r0 r4 r5 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XL = x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XU = x5 x6 x7 x8 x9 x10 x12 x14 ;\n"
    "A = [r0 *] x1 -5.743767181321501 x2 3.849994241166446 x4 73756.2978029056 x5 -1368747.132072603 x10"
    " 644.6428299946836 x11 74.66882547809634 [r1 *] x1 17.231301543964502 x5 -228124.52201210053 x9"
    " 41.659037917257066 x11 29.867530191238533 x12 -71905.48921866574 x14 5.9662788294409375e-06 [r2 *]"
    " x1 -11.487534362643002 x2 -19.24997120583223 x7 -0.003625594098846178 [r3 *] x0"
    " -1068952.6169761631 x1 63.181438994536514 x2 -26.949959688165123 x3 -8.888507519984401e-06 x8"
    " -9.837765541815097e-05 x9 333.27230333805653 x10 -1074.404716657806 x11 -44.8012952868578 x12"
    " -35952.74460933287 x14 8.352790361217312e-06 [r4 *] x0 1870667.0797082854 x1 -40.206370269250506"
    " x4 -27658.611676089597 x12 71905.48921866574 [r5 *] x0 2137905.2339523262 x1 -45.95013745057201 x4"
    " -55317.22335217919 x5 -1140622.6100605025 x8 -0.0002623404144484026 x14 1.0739301892993689e-05 ;\n"
    "cost = [x0] 8017144.627321224 [x1] -137.85041235171602 [x2] -23.099965446998677 [x3]"
    " -8.888507519984401e-06 [x4] -202829.81895799038 [x5] -7528109.226399317 [x7] 0.001812797049423089"
    " [x8] -0.0016068350384964658 [x9] 416.5903791725707 [x10] -429.76188666312237 [x11]"
    " 29.867530191238533 [x12] -215716.4676559972 [x14] 7.398185748506763e-05 ;\n"
    "rlo = [r0] 6 [r1] 14 [r3] 40 [r4] -59 [r5] -54 ;\n"
    "rup = [r0] 6 [r2] -24 [r4] -59 [r5] -54 ;\n"
    "lo = [x4] -0.00021693062798184114 [x5] -4.383570828685206e-06 [x6] -0.16956651386592064 [x7] 0 [x8]"
    " -30494.72959330652 [x9] -0.07201318489300167 [x10] -0.013961219424521054 [x11]"
    " -0.13392469931020198 [x12] -0.00025032859376370717 [x13] -752741.3303748156 [x14]"
    " -838043.3001768572 ;\n"
    "up = [x5] 1.7534283314740824e-05 [x6] 1.1869655970614446 [x7] 8274.505965669821 [x8]"
    " 91484.18877991957 [x9] 0.07201318489300167 [x10] 0.01861495923269474 [x12] -8.344286458790239e-05"
    " [x14] 2514129.9005305716 ;\n"
    "sense = 1 ;\n";

// Equality rows written as a lower and an upper row on one sum, beside
// free columns whose difference alone is held: the barrier problem has no
// interior, and the trust-region method's row multipliers ran away to its
// iteration limit (1.47 for -4); the line-search method's Newton matrix lost
// the pair's second pivot and its steps shrank to nothing (penalty limit
// here, iteration limit on the copy in units and on the column-units model
// above). By hand: c = 6, d = 2, a - b = -3.
constexpr const char* kMeetingSides =
    "Row = e1 g1 l1 ; RG = e1 g1 ; RL = e1 l1 ; Col = a b c d ; Cnt = a b c d ; XL = c d ; XU = c ;\n"
    "A = [e1 *] a 1 b -1 c 1 [g1 *] a 1 b -1 d 2 [l1 *] c 1 d 1 ;\n"
    "cost = [c] -1 [d] 1 ; rlo = [e1] 3 [g1] 1 ; rup = [e1] 3 [l1] 8 ; lo = [c] 0 [d] 0 ; up = [c] 10 ;\n"
    "sense = 1 ;\n";
// The same with a in units 1e-6 and c in units 1e6: -4.
constexpr const char* kMeetingSidesUnits =
    "Row = e1 g1 l1 ; RG = e1 g1 ; RL = e1 l1 ; Col = a b c d ; Cnt = a b c d ; XL = c d ; XU = c ;\n"
    "A = [e1 *] a 1e-6 b -1 c 1000000 [g1 *] a 1e-6 b -1 d 2 [l1 *] c 1000000 d 1 ;\n"
    "cost = [c] -1000000 [d] 1 ; rlo = [e1] 3 [g1] 1 ; rup = [e1] 3 [l1] 8 ; lo = [c] 0 [d] 0 ;\n"
    "up = [c] 1e-5 ; sense = 1 ;\n";
// Generated (planted optimum, glpsol --exact agrees): equality rows as
// meeting lower and upper rows, a zero-cost ray over the free columns: -526.
constexpr const char* kMeetingSidesPlanted =
    "Row = r0 r1 r2 r3 r4 r5 r6 ;\n"
    "RG = r2 r1 r3 r4 r5 ;\n"
    "RL = r0 r6 r1 r3 r4 r5 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 ;\n"
    "XL = x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 ;\n"
    "XU = x4 x5 x7 x8 x9 x10 x12 x13 ;\n"
    "A = [r0 *] x0 -7 x1 -14 x4 -4 x8 -6 x9 -2 x11 4 x12 8 x13 -2 [r1 *] x0 -3 x1 -6 x4 -5 x5 -2 x9 -2"
    " x10 7 [r2 *] x1 2 x2 -2 x13 2 [r3 *] x7 -4 x8 7 x10 2 x11 -4 x12 -8 [r4 *] x0 -9 x1 -20 x2 2 x3 -8"
    " x11 -3 [r5 *] x0 -1 x1 -2 x3 5 x4 7 x8 5 x12 8 x13 -8 [r6 *] x0 -8 x3 -4 x9 -9 x11 1 x12 1 ;\n"
    "cost = [x0] 96 [x1] 206 [x2] -14 [x3] 50 [x4] 67 [x5] 9 [x6] 2 [x8] 48 [x9] 23 [x10] -40 [x11] -9"
    " [x12] -32 [x13] -2 ;\n"
    "rlo = [r1] 38 [r2] 12 [r3] -2 [r4] 20 [r5] -29 ;\n"
    "rup = [r0] 30 [r1] 38 [r3] -2 [r4] 20 [r5] -29 [r6] 33 ;\n"
    "lo = [x4] 0 [x5] -3 [x6] 0 [x7] -3 [x8] -2 [x9] -1 [x10] -2 [x11] -3 [x12] -1 [x13] 0 ;\n"
    "up = [x4] 8 [x5] -1 [x7] 4 [x8] 0 [x9] 5 [x10] 5 [x12] 2 [x13] 5 ;\n"
    "sense = 1 ;\n";
// Generated likewise with true equality rows whose solutions pin every
// bounded column (no interior at all) and free columns along a ray: -375.
constexpr const char* kPinnedEqualities =
    "Row = r0 r1 r2 r3 r4 r5 r6 r7 r8 ;\n"
    "RG = r7 ;\n"
    "RL = r2 r3 ;\n"
    "RR = r0 r1 r4 r5 r6 r8 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XL = x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XU = x5 x6 x8 x9 x10 x11 ;\n"
    "A = [r0 *] x1 5 x2 5 x5 -1 x10 2 x11 3 [r1 *] x1 6 x2 6 x3 -5 x4 5 x8 9 x9 -1 x10 2 x11 -8 [r2 *]"
    " x6 -3 x8 2 x14 -8 [r3 *] x1 5 x2 5 x4 3 x6 -1 x8 7 x10 -1 x14 -3 [r4 *] x0 -5 x1 -15 x3 8 x4 -9 x7"
    " 5 x9 -5 x10 -3 x13 4 x14 8 [r5 *] x0 -5 x1 -15 x4 4 x7 8 x8 6 x10 7 x11 -1 x12 -9 x14 7 [r6 *] x3"
    " 2 x5 2 x6 -5 x7 -8 x8 -7 x9 -7 x10 -8 x13 -5 [r7 *] x5 -2 x6 -2 x7 5 x11 4 x14 -3 [r8 *] x0 8 x1"
    " 24 x3 7 x4 2 x6 4 x7 7 x8 9 x9 6 x11 4 x14 3 ;\n"
    "cost = [x0] -41 [x1] -115 [x2] 8 [x4] -21 [x5] -16 [x6] 44 [x7] 73 [x8] 6 [x9] 24 [x10] 70 [x11] 21"
    " [x12] -25 [x13] 43 [x14] 84 ;\n"
    "rlo = [r0] 37 [r1] -40 [r4] -104 [r5] -67 [r6] 3 [r7] 44 [r8] 96 ;\n"
    "rup = [r0] 37 [r1] -40 [r2] 3 [r3] -10 [r4] -104 [r5] -67 [r6] 3 [r8] 96 ;\n"
    "lo = [x4] -2 [x5] -2 [x6] -3 [x7] -1 [x8] -3 [x9] 0 [x10] -2 [x11] -2 [x12] -3 [x13] -1 [x14] 0 ;\n"
    "up = [x5] 5 [x6] -1 [x8] 3 [x9] 1 [x10] 2 [x11] 6 ;\n"
    "sense = 1 ;\n";
// Generated likewise, every column in units 10^U(-6, 6), meeting sides,
// two free columns in no row: 110.
constexpr const char* kMeetingSidesColumnUnits =
    "Row = r0 r1 r2 r3 r4 ;\n"
    "RG = r0 r4 r1 r3 ;\n"
    "RL = r2 r1 r3 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 ;\n"
    "XL = x2 x3 x4 x5 x6 x7 ;\n"
    "XU = x3 x6 ;\n"
    "A = [r0 *] x4 69.84964403586389 [r1 *] x2 2552.997591803519 x4 -38.805357797702165 x5"
    " -2.3174085319020314e-06 x6 -0.00010034720700224265 [r2 *] x2 -3829.4963877052783 x3"
    " -0.12412236067525609 x4 15.522143119080866 [r3 *] x2 3829.4963877052783 x6 -0.00014048608980313972"
    " x7 0.0369225983550891 [r4 *] x3 0.22342024921546094 x5 8.11092986165711e-06 x6"
    " 0.00016055553120358825 ;\n"
    "cost = [x2] 11488.489163115835 [x3] 1.4149949116979195 [x4] 124.17714495264693 [x5]"
    " 3.1285015180677424e-05 [x6] 0.0009231943044206324 [x7] -0.026373284539349357 ;\n"
    "rlo = [r0] -27 [r1] 12 [r3] -15 [r4] 24 ;\n"
    "rup = [r1] 12 [r2] -17 [r3] -15 ;\n"
    "lo = [x2] 0 [x3] -40.28283036834599 [x4] -0.3865445611453225 [x5] -1726065.9676250387 [x6]"
    " -149480.99153038475 [x7] -379.1715811915593 ;\n"
    "up = [x3] 241.69698221007596 [x6] 99653.99435358983 ;\n"
    "sense = 1 ;\n";
// Generated likewise, every column in units 2^k (k about -20..20, so the
// ray costs exactly nothing), meeting sides: -383 and -392 (glpsol --exact
// and clp). Free columns part of the way along the ray made the primal terms
// four times the dual objective's; the trust variant stopped at a gap small
// beside the former and ended on the answer check (gap 3.6e-8 of the
// objective's size).
constexpr const char* kDualTermsA =
    "Row = r0 r1 r2 r3 r4 r5 r6 r7 ;\n"
    "RG = r0 r1 r2 r3 r5 r4 r7 ;\n"
    "RL = r6 r4 r7 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XL = x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XU = x4 x5 x6 x7 x9 x12 x13 ;\n"
    "A = [r0 *] x0 131072 x1 -16 x2 -8192 x4 -262144 x10 -1 x13 -8.58306884765625e-06 [r1 *] x0 786432 x2"
    " 73728 x5 32768 x14 2 [r2 *] x0 -262144 x1 32 x3 0.00390625 x4 262144 x5 16384 x12 -0.000244140625"
    " x14 3 [r3 *] x0 1048576 x1 -128 x4 -262144 x5 28672 x7 -4 x10 -5 x11 4096 x13 -6.67572021484375e-06"
    " [r4 *] x6 -144 x7 14 x10 -6 [r5 *] x5 28672 x8 -1310720 x11 -6144 x13 6.67572021484375e-06 x14 -4"
    " [r6 *] x0 393216 x1 -96 x3 -0.00146484375 x4 98304 x12 0.000244140625 x14 -2 [r7 *] x0 -131072 x1 16"
    " x2 40960 x13 4.76837158203125e-06 ;\n"
    "cost = [x0] 393216 [x1] -48 [x2] -122880 [x3] 0.0234375 [x5] 155648 [x6] 288 [x7] -42 [x8] -1310720"
    " [x9] -1024 [x10] 7 [x11] -2048 [x12] -0.00146484375 [x13] -5.7220458984375e-05 [x14] 14 ;\n"
    "rlo = [r0] -42 [r1] -90 [r2] 8 [r3] -90 [r4] 34 [r5] -18 [r7] -3 ;\n"
    "rup = [r4] 34 [r6] -11 [r7] -3 ;\n"
    "lo = [x4] 0 [x5] -0.000732421875 [x6] -0.125 [x7] -1.5 [x8] 0 [x9] -0.00390625 [x10] -3 [x11]"
    " -0.00048828125 [x12] 0 [x13] -1048576 [x14] -3 ;\n"
    "up = [x4] 0.000244140625 [x5] 0.000244140625 [x6] 0.0625 [x7] 0.5 [x9] 0.015625 [x12] 16384 [x13]"
    " 3145728 ;\n"
    "sense = 1 ;\n";
constexpr const char* kDualTermsB =
    "Row = r0 r1 r2 r3 r4 r5 r6 r7 ;\n"
    "RG = r4 r2 r3 r5 ;\n"
    "RL = r0 r1 r6 r7 r2 r3 r5 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 ;\n"
    "XU = x3 x5 x6 x8 x9 ;\n"
    "A = [r0 *] x7 655360 x8 -0.01171875 x9 -3072 [r1 *] x0 196608 x1 0.000274658203125 x3 147456 x4"
    " 9.1552734375e-05 x7 393216 [r2 *] x0 -131072 x1 -0.00018310546875 x4 -0.0001220703125 x8 0.017578125"
    " [r3 *] x4 -0.000152587890625 x6 18432 x9 -6144 [r4 *] x0 65536 x6 12288 [r5 *] x2 -57344 x4"
    " 0.000274658203125 x5 393216 x6 2048 x9 -3072 [r6 *] x0 -65536 x1 1.52587890625e-05 x4"
    " 0.000274658203125 x5 917504 x6 -14336 x7 917504 [r7 *] x0 -32768 x1 -4.57763671875e-05 x2 8192 x6"
    " -4096 x7 -262144 x9 1024 ;\n"
    "cost = [x0] -131072 [x1] -0.00018310546875 [x2] -163840 [x3] -737280 [x4] 0.001007080078125 [x5]"
    " 786432 [x7] -393216 [x8] -0.09765625 [x9] 1024 ;\n"
    "rlo = [r2] 49 [r3] -10 [r4] -28 [r5] -10 ;\n"
    "rup = [r0] -14 [r1] 18 [r2] 49 [r3] -10 [r5] -10 [r6] 39 [r7] 3 ;\n"
    "lo = [x3] 0 [x4] -98304 [x5] 0 [x6] -0.00146484375 [x7] 0 [x8] -1536 [x9] -0.001953125 ;\n"
    "up = [x3] 0.00018310546875 [x5] 1.52587890625e-05 [x6] 0.00048828125 [x8] 2560 [x9] 0 ;\n"
    "sense = 1 ;\n";

// Generated: free columns on a zero-cost ray, equality rows, each column in
// a unit 10^k, k from -6 to 6. The trust-region word's column factors put
// the objective in a unit of about 1e4, in which the gap stops falling above
// the absolute tolerance: -701 (clp; glpsol's simplex agrees).
constexpr const char* kPlantedDecimalUnits =
    "Row = r0 r1 r2 r3 r4 r5 r6 ;\n"
    "RG = r6 r0 r1 r2 r4 r5 ;\n"
    "RL = r3 r0 r1 r2 r4 r5 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 x10 ;\n"
    "XU = x3 x4 x5 x6 x7 x8 x10 ;\n"
    "A = [r0 *] x4 39957.121997239694 x7 1971.9111362020942 x9 -9.098556742498567e-06 [r1 *] x1 "
    "0.00038060447001914404 x2 -0.00141670531433804 x4 -51373.44256787961 x6 -0.0302863285318193 [r2 "
    "*] x4 -5708.1602853199565 x5 339.9520578284267 x8 -7374.463367604625 [r3 *] x0 "
    "0.0013680567597227262 x1 0.0015224178800765762 x7 246.48889202526178 [r4 *] x1 "
    "0.0005074726266921921 x2 -0.0018889404191173868 x3 0.003912311896699794 x4 -28540.801426599784 "
    "x5 -264.4071560887763 x7 -1971.9111362020942 x9 -4.549278371249284e-06 [r5 *] x1 "
    "-0.00025373631334609604 x2 0.0009444702095586934 x6 -0.0302863285318193 x7 -1725.4222441768325 "
    "[r6 *] x1 0.0005709067050287161 x2 -0.00212505797150706 x3 -0.0022356067981141683 x6 "
    "0.02163309180844236 x9 -6.823917556873926e-06 ;\n"
    "cost = [x0] -0.008208340558336358 [x1] -0.0015224178800765762 [x2] -0.028334106286760804 [x3] "
    "0.0022356067981141683 [x4] -245450.89226875812 [x5] 642.1316647870282 [x6] 0.17306473446753887 "
    "[x7] 246.48889202526178 [x8] -40559.54852182544 [x9] -7.278845393998854e-05 ;\n"
    "rlo = [r0] 67 [r1] -30 [r2] -79 [r4] -58 [r5] -3 [r6] -20 ;\n"
    "rup = [r0] 67 [r1] -30 [r2] -79 [r3] -12 [r4] -58 [r5] -3 ;\n"
    "lo = [x3] -1789.2234016170348 [x4] -0.0005255633776989924 [x5] -0.052948642567372174 [x6] "
    "-693.3821634384327 [x7] -0.00811395590108388 [x8] 0 [x9] 0 [x10] -0.001714877271568228 ;\n"
    "up = [x3] 0 [x4] 0.0008759389628316539 [x5] -0.026474321283686087 [x6] 231.12738781281092 [x7] "
    "0.01622791180216776 [x8] 0.0075937728901065695 [x10] 0.005144631814704684 ;\n"
    "sense = 1 ;\n";

// Generated: free columns on a zero-cost ray that slackens inequality rows.
// The barrier drives those rows' slacks along the ray without end; the
// trust-region word's slack pivots fell below the factorisation's tiny-pivot
// level, its directions missed their rows, and it stepped backwards along an
// uphill direction until its iteration limit. 32 (glpsol --exact, clp).
constexpr const char* kSlackWalk =
    "Row = r0 r1 r2 r3 r4 r5 ;\n"
    "RG = r2 r0 r5 ;\n"
    "RL = r1 r3 r4 r0 r5 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 ;\n"
    "XU = x4 x5 x6 x7 x8 ;\n"
    "A = [r0 *] x0 3 x1 -9 x5 1 x6 -9 [r1 *] x0 -5 x1 33 [r2 *] x0 5 x1 -15 x5 3 x7 -7 [r3 *] x4 7 x6 9 "
    "x8 6 x9 1 [r4 *] x4 -3 x5 6 x6 4 x8 -4 [r5 *] x0 -7 x1 21 x2 -8 x4 8 x6 2 ;\n"
    "cost = [x0] 6 [x1] -18 [x2] -8 [x4] -18 [x5] -11 [x6] -60 [x7] -16 [x8] -18 [x9] -5 ;\n"
    "rlo = [r0] 20 [r2] -62 [r5] -24 ;\n"
    "rup = [r0] 20 [r1] 16 [r3] -27 [r4] -17 [r5] -24 ;\n"
    "lo = [x3] -3 [x4] -3 [x5] -2 [x6] -3 [x7] 0 [x8] -2 [x9] -2 ;\n"
    "up = [x4] 2 [x5] 0 [x6] -2 [x7] 7 [x8] 0 ;\n"
    "sense = 1 ;\n";

// The same family, each column in a unit 10^k, k from -6 to 6: -236 (clp,
// glpsol --exact).
constexpr const char* kSlackWalkUnits =
    "Row = r0 r1 r2 r3 r4 r5 ;\n"
    "RG = r1 r3 r4 r5 ;\n"
    "RL = r0 r2 r5 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 ;\n"
    "XL = x3 x4 x5 x6 x7 x8 x9 x10 x11 ;\n"
    "XU = x3 x4 x5 x6 x7 x9 x10 x11 ;\n"
    "A = [r0 *] x0 3027.3353825750455 x1 35441.534335105025 x3 -0.00788056647521346 x4 "
    "-0.03990648552301276 x8 -712.76195497341 x10 -0.3746035940968856 [r1 *] x0 2522.7794854792046 x1 "
    "85650.37464317048 x4 -0.029929864142259566 x5 -66948.44176940397 x11 -0.056228126599005675 [r2 *] "
    "x2 0.00603822831845032 x4 0.01995324276150638 x6 0.059930784414636694 x8 267.28573311502873 x10 "
    "0.998942917591695 x11 0.16868437979701703 [r3 *] x2 -0.01207645663690064 x3 0.0052537109834756394 "
    "x4 -0.07981297104602551 x5 -16737.110442350993 x6 -0.10787541194634605 x7 208261.6712106584 [r4 *] "
    "x0 2522.7794854792046 x1 29534.611945920857 x3 -0.0052537109834756394 x8 801.8571993450862 x9 "
    "-151046.51078188382 x11 0.4498250127920454 [r5 *] x2 0.00603822831845032 x6 0.047944627531709354 x7 "
    "624785.0136319752 x10 0.8740750528927331 ;\n"
    "cost = [x0] -1009.1117941916818 [x1] -11813.844778368342 [x2] -0.03622936991070192 [x3] "
    "0.01576113295042692 [x4] -0.029929864142259566 [x5] 50211.331327052976 [x6] -0.33561239272196547 "
    "[x7] 416523.3424213168 [x8] 2227.381109291906 [x9] -264331.3938682967 [x10] -3.4963002115709325 "
    "[x11] 0.39359688619303973 ;\n"
    "rlo = [r1] -110 [r3] -31 [r4] -38 [r5] 60 ;\n"
    "rup = [r0] -83 [r2] 66 [r5] 60 ;\n"
    "lo = [x3] -1522.7331737817692 [x4] 0 [x5] -5.9747469758557326e-05 [x6] -166.8591542338921 [x7] 0 "
    "[x8] -0.033671830872195385 [x9] -0.00010592763723688085 [x10] 0 [x11] -53.354080625781535 ;\n"
    "up = [x3] 761.3665868908846 [x4] 701.640338231572 [x5] 0.00011949493951711465 [x6] "
    "250.28873135083813 [x7] 1.920660665377052e-05 [x9] 0.0002648190930922021 [x10] 56.05925925678296 "
    "[x11] 35.56938708385436 ;\n"
    "sense = 1 ;\n";

// Generated: free columns on a zero-cost ray, rows with both sides (one of
// them left slack). An interior point ends with a multiplier on each side
// of such a row; the row's multiplier is their difference, and the larger
// side's alone missed the columns' equations by the other's (the answer
// check then failed, at a column far along the ray): -87 (planted; clp,
// glpsol --exact).
constexpr const char* kTwoSidedRows =
    "Row = r0 r1 r2 r3 ;\n"
    "RG = r2 ;\n"
    "RL = r1 ;\n"
    "RR = r0 r3 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 ;\n"
    "XL = x1 x4 x5 x6 x7 x8 x9 x10 x11 ;\n"
    "XU = x4 x5 x6 x7 x9 x10 x11 ;\n"
    "A = [r0 *] x0 -18.0 x1 5.0 x3 -6.0 x4 3.0 x7 -4.0 x9 -1.0 x10 -6.0 [r1 *] x0 9.0 x1 7.0 x2 3.0 x4 "
    "7.0 x5 -6.0 x6 -3.0 x7 -3.0 [r2 *] x0 -8.0 x4 -1.0 x6 -9.0 x11 -6.0 x12 -4.0 [r3 *] x1 7.0 x8 -7.0 "
    "x10 7.0 ;\n"
    "cost = [x0] -36.0 [x1] 10.0 [x3] -12.0 [x4] 6.0 [x5] 7.0 [x7] -8.0 [x9] -4.0 [x10] -8.0 [x11] 7.0 ;\n"
    "rlo = [r0] -20.0 [r2] 32.0 [r3] -19.0 ;\n"
    "rup = [r0] -17.0 [r1] 32.0 [r3] -12.0 ;\n"
    "lo = [x1] 0.0 [x4] 0.0 [x5] -2.0 [x6] -2.0 [x7] 0.0 [x8] -2.0 [x9] 0.0 [x10] -2.0 [x11] -3.0 ;\n"
    "up = [x4] 4.0 [x5] 0.0 [x6] 5.0 [x7] 9.0 [x9] 2.0 [x10] 3.0 [x11] -1.0 ;\n"
    "sense = 1 ;\n";

// The same family, each column in a unit 10^k, k from -6 to 6: -43 (planted;
// clp, glpsol).
constexpr const char* kTwoSidedRowsUnits =
    "Row = r0 r1 r2 r3 ;\n"
    "RL = r0 ;\n"
    "RR = r1 r2 r3 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 ;\n"
    "XL = x0 x1 x3 x4 x5 x6 x7 x8 x11 x12 x14 ;\n"
    "XU = x0 x1 x4 x11 x14 ;\n"
    "A = [r0 *] x1 0.00011753309415030225 x3 8.83638604018867e-06 x8 0.011604401652379926 x9 "
    "-33117.32029428704 x10 8926.639370923334 x11 -0.004507074583372764 x13 1338959.2771202675 x14 "
    "0.0002196774949739921 [r1 *] x0 1958378.8784587393 x2 77.84132601906121 x4 23.44488285716326 x6 "
    "-0.03203272963591346 x9 -5519.553382381173 x10 -17853.27874184667 x12 156.89495755341193 x13 "
    "-1647949.879532637 x14 -0.001977097454765929 [r2 *] x5 -24956.289599715652 x6 0.06406545927182691 "
    "[r3 *] x5 -43673.50679950239 x7 0.03873460643196079 ;\n"
    "cost = [x0] 734392.0794220272 [x1] -0.0005171456142613298 [x3] -3.976373718084901e-05 [x5] "
    "-193411.2443977963 [x6] -0.5125236741746153 [x7] 0.3486114578876471 [x8] -0.058022008261899634 [x9] "
    "165586.6014714352 [x10] -44633.196854616675 [x11] 0.022535372916863822 [x13] -6694796.385601338 "
    "[x14] -0.0010983874748699606 ;\n"
    "rlo = [r1] 38.0 [r2] -8.0 [r3] -20.0 ;\n"
    "rup = [r0] -17.0 [r1] 41.0 [r2] -8.0 [r3] -20.0 ;\n"
    "lo = [x0] -4.085011377520609e-06 [x1] -127623.62897396271 [x3] 0.0 [x4] -0.08530646163535544 [x5] "
    "-0.0001602802365318591 [x6] 0.0 [x7] -154.90024432129678 [x8] -1034.0903701432069 [x11] "
    "-4659.341577677008 [x12] 0.0 [x14] -4552.127654762229 ;\n"
    "up = [x0] 2.8595079642644262e-05 [x1] 42541.209657987565 [x4] 0.4265323081767772 [x11] "
    "1553.1138592256693 [x14] 13656.382964286688 ;\n"
    "sense = 1 ;\n";

// The same family in column units: the interior point's value and every
// measure were right with free columns far along the ray, a row's terms
// three million times its side (tipm). -441 (planted; clp, glpsol).
constexpr const char* kRowTermsPastSides =
    "Row = r0 r1 r2 r3 r4 ;\n"
    "RG = r1 r2 r4 ;\n"
    "RL = r0 ;\n"
    "RR = r3 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 ;\n"
    "XL = x0 x2 x3 x4 x5 x6 x7 x10 x12 x13 x14 ;\n"
    "XU = x0 x2 x3 x4 x5 x6 x7 x10 x13 ;\n"
    "A = [r0 *] x4 32.43499960799678 x5 1153.1352408514222 x6 1.8751548196324666e-05 x8 "
    "-0.0003491674302938606 x9 5.732495112717574e-06 x10 6105.814106455206 [r1 *] x4 -20.271874754997988 "
    "x6 7.500619278529866e-06 x8 0.002560561155488311 x9 1.1464990225435148e-05 x12 -368.29414030894515 "
    "x13 0.028752540348919563 x15 -0.6402476249852118 [r2 *] x0 0.37183506046113773 x5 1025.009102979042 "
    "x6 3.3752786753384397e-05 x7 0.672728306792925 x8 -0.0003491674302938606 x9 1.7197485338152722e-05 "
    "x10 3489.0366322601176 x11 1.5885071451250544e-05 [r3 *] x1 0.034920138732138804 x2 "
    "-358.3291574696634 x3 -814464.1713147528 x8 -0.0011638914343128687 x11 -3.177014290250109e-05 [r4 *] "
    "x14 -0.0001772956776097734 ;\n"
    "cost = [x1] 0.24444097112497162 [x2] -2508.3041022876437 [x3] -5701249.19920327 [x5] "
    "640.6306893619012 [x7] 0.22424276893097497 [x8] -0.00814724004019008 [x10] 2616.777474195088 [x11] "
    "-0.0002223910003175076 [x14] -0.0007091827104390936 ;\n"
    "rlo = [r1] 57.0 [r2] -7.0 [r3] -48.0 [r4] -24.0 ;\n"
    "rup = [r0] -19.0 [r3] -48.0 ;\n"
    "lo = [x0] -21.514915753449017 [x2] 0.0 [x3] -3.683403279922351e-06 [x4] -0.2466471434156459 [x5] 0.0 "
    "[x6] -266644.6496924456 [x7] 0.0 [x10] -0.0034393448005235407 [x12] -0.016291326261576883 [x13] "
    "-173.897677885978 [x14] 0.0 ;\n"
    "up = [x0] 86.05966301379607 [x2] 0.175816002372996 [x3] 3.683403279922351e-06 [x4] "
    "1.2332357170782295 [x5] 0.015609617469248122 [x6] 266644.6496924456 [x7] 35.67562083780062 [x10] "
    "0.0011464482668411802 [x13] 173.897677885978 ;\n"
    "sense = 1 ;\n";

// Generated likewise: free columns on the ray parallel in two rows. The
// higher-order method's Newton matrix lost a pivot there, its multipliers
// took a direction of 1e30, the penalty weights followed to their limit,
// and the default ended as infeasible unconfirmed. 1097 (planted; clp,
// glpsol --exact).
constexpr const char* kParallelFreeColumns =
    "Row = r0 r1 r2 r3 r4 r5 r6 r7 r8 ;\n"
    "RG = r1 r3 r4 r7 ;\n"
    "RL = r0 r4 r5 r6 ;\n"
    "RR = r2 r8 ;\n"
    "Col = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 ;\n"
    "Cnt = x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 ;\n"
    "XL = x0 x1 x2 x4 x5 x6 x8 x9 x12 x13 ;\n"
    "XU = x0 x1 x2 x4 x5 x8 x12 ;\n"
    "A = [r0 *] x2 -1.0 x4 -7.0 x8 8.0 [r1 *] x0 9.0 x1 -7.0 x4 5.0 x6 -9.0 x10 9.0 x12 -5.0 [r2 *] x0 "
    "3.0 x13 4.0 [r3 *] x2 9.0 x13 -4.0 [r4 *] x4 -9.0 x9 -3.0 [r5 *] x6 7.0 x7 4.0 x8 -4.0 x11 -2.0 x13 "
    "3.0 [r6 *] x2 -8.0 x4 -6.0 x8 -4.0 [r7 *] x2 -6.0 x3 -1.0 x4 -1.0 x5 1.0 x6 -6.0 [r8 *] x1 5.0 x2 "
    "5.0 x4 -6.0 x7 18.0 x11 -9.0 ;\n"
    "cost = [x0] 106.0 [x1] -43.0 [x2] 12.0 [x3] -5.0 [x4] 132.0 [x5] 5.0 [x6] -111.0 [x7] 72.0 [x8] "
    "-40.0 [x9] 27.0 [x10] 81.0 [x11] -36.0 [x12] -44.0 [x13] 28.0 ;\n"
    "rlo = [r1] 66.0 [r2] 27.0 [r3] 33.0 [r4] -21.0 [r7] -11.0 [r8] 7.0 ;\n"
    "rup = [r0] -10.0 [r2] 27.0 [r4] -21.0 [r5] -20.0 [r6] -64.0 [r8] 7.0 ;\n"
    "lo = [x0] 0.0 [x1] 0.0 [x2] -3.0 [x4] -1.0 [x5] -2.0 [x6] -3.0 [x8] 0.0 [x9] -2.0 [x12] -3.0 [x13] "
    "-1.0 ;\n"
    "up = [x0] 5.0 [x1] 9.0 [x2] 5.0 [x4] 3.0 [x5] 0.0 [x8] 5.0 [x12] 6.0 ;\n"
    "sense = 1 ;\n";

// The printed point: each variable's value, and each row's value, side
// and the sum of its terms' magnitudes, from the model data.
struct Model {
    std::map<std::string, std::map<std::string, double>> a;  // row -> column -> coefficient
    std::map<std::string, double> lo, up;                     // row sides
};

// A name as the result file prints it: without the data file's quotes.
std::string unquoted(std::string name) {
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    return name;
}

// Where the section key starts (a name of its own, not the end of another).
std::size_t find_key(const std::string& data, const std::string& key) {
    for (std::size_t at = data.find(key + " ="); at != std::string::npos; at = data.find(key + " =", at + 1))
        if (at == 0 || std::isspace(static_cast<unsigned char>(data[at - 1])) || data[at - 1] == ';') return at;
    return std::string::npos;
}

std::map<std::string, double> read_map(const std::string& data, const std::string& key) {
    std::map<std::string, double> m;
    const std::size_t at = find_key(data, key);
    if (at == std::string::npos) return m;
    const std::size_t from = at + key.size() + 2;
    std::istringstream in(data.substr(from, data.find(';', from) - from));
    std::string name;
    double v = 0.0;
    while (in >> name >> v) m[unquoted(name.substr(1, name.size() - 2))] = v;
    return m;
}

Model model_of(const std::string& data) {
    Model m;
    const std::size_t at = find_key(data, "A");
    std::istringstream in(data.substr(at + 3, data.find(';', at) - at - 3));
    std::string word, row;
    while (in >> word) {
        if (word[0] == '[') {
            row = unquoted(word.substr(1));
            in >> word;  // "*]"
            continue;
        }
        double v = 0.0;
        in >> v;
        m.a[row][unquoted(word)] = v;
    }
    m.lo = read_map(data, "rlo");
    m.up = read_map(data, "rup");
    return m;
}

std::map<std::string, double> printed_point(const std::string& sol) {
    std::map<std::string, double> x;
    static const std::regex line(R"(^V#\s*\d+\s+x\[(\w+)\]\s+(\S+))");
    std::istringstream in(sol);
    std::string s;
    std::smatch m;
    while (std::getline(in, s))
        if (std::regex_search(s, m, line)) x[m[1]] = std::stod(m[2]);
    return x;
}

// Every row holds at the printed point within 1e-9 of its side and terms.
// With modelWide, a row's terms are weighed against the largest side of
// the model (a large model whose rows of side 0 carry flows of its size).
void expect_rows_hold(const std::string& data, const std::string& sol, bool modelWide = false) {
    const Model m = model_of(data);
    double largestSide = 1.0;
    for (const auto* sides : {&m.lo, &m.up})
        for (const auto& [row, v] : *sides) largestSide = std::max(largestSide, modelWide ? std::fabs(v) : 0.0);
    const std::map<std::string, double> x = printed_point(sol);
    for (const auto& [row, cols] : m.a) {
        double value = 0.0, terms = 0.0;
        for (const auto& [col, v] : cols) {
            const auto it = x.find(col);
            ASSERT_NE(it, x.end()) << col << "\n" << sol;
            value += v * it->second;
            terms += std::fabs(v * it->second);
        }
        const auto lo = m.lo.find(row), up = m.up.find(row);
        const double side = std::max(lo != m.lo.end() ? std::fabs(lo->second) : 0.0,
                                     up != m.up.end() ? std::fabs(up->second) : 0.0);
        const double tol = 1e-9 * std::max({1.0, side, terms});
        if (lo != m.lo.end()) {
            EXPECT_GE(value, lo->second - tol) << row << "\n" << sol;
        }
        if (up != m.up.end()) {
            EXPECT_LE(value, up->second + tol) << row << "\n" << sol;
        }
        // A point walked far along the ray: its terms dwarf the side.
        EXPECT_LE(terms, 1e6 * std::max(largestSide, side)) << row << "\n" << sol;
    }
}

TEST(GenlpFreeRays, InteriorPointWordsEndAtABoundedOptimum) {
    const Case cases[] = {{"ray", kRay, -68.0},
                          {"ray in column units", kRayUnits, -68.0},
                          {"free columns past the run-away limit", kFreeDrift, -5.0},
                          {"planted, equality rows", kPlanted, -311.0},
                          {"planted, column units", kPlantedUnits, 355.0},
                          {"terms past the value", kDriftPlain, -1.0},
                          {"terms past the value, column units", kDriftUnitsA, -21.0},
                          {"terms past the value, other column units", kDriftUnitsB, -169.0},
                          {"meeting sides", kMeetingSides, -4.0},
                          {"meeting sides, column units", kMeetingSidesUnits, -4.0},
                          {"meeting sides, planted", kMeetingSidesPlanted, -526.0},
                          {"pinned equalities", kPinnedEqualities, -375.0},
                          {"meeting sides, planted column units", kMeetingSidesColumnUnits, 110.0},
                          {"primal terms past the dual ones, column units 2^k", kDualTermsA, -383.0},
                          {"primal terms past the dual ones, other units 2^k", kDualTermsB, -392.0},
                          {"planted, equality rows, column units 10^k", kPlantedDecimalUnits, -701.0},
                          {"slacks walking along the ray", kSlackWalk, 32.0},
                          {"slacks walking along the ray, column units 10^k", kSlackWalkUnits, -236.0},
                          {"rows with both sides", kTwoSidedRows, -87.0},
                          {"rows with both sides, column units 10^k", kTwoSidedRowsUnits, -43.0},
                          {"row terms far past their sides, column units 10^k", kRowTermsPastSides, -441.0},
                          {"free columns parallel in two rows", kParallelFreeColumns, 1097.0}};
    // Every word ends OPTIMAL on every case.
    const struct {
        const char* prm;
        bool mustSolve;
    } words[] = {{"", true}, {"meth: higher\n", true}, {"meth: tipm\n", true}, {"meth: lipm\n", true},
                 {"meth: trust\n", true}};
    for (const Case& c : cases) {
        for (const auto& w : words) {
            SCOPED_TRACE(std::string(c.name) + " " + w.prm);
            TempDir dir;
            testsupport::write_file(dir.path() + "/kelvo.prm", std::string("begin\n") + w.prm + "end\n");
            testsupport::write_file(dir.path() + "/problem.dat", c.data);
            const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " problem.dat");
            const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
            EXPECT_EQ(r.out.find("<<TALVIK 233>>"), std::string::npos) << r.out;
            const std::string status = item(sol, "STATUS");
            ASSERT_FALSE(status.empty()) << r.out << r.err;
            if (w.mustSolve) {
                EXPECT_EQ(status, "OPTIMAL") << sol;
            }
            if (status == "OPTIMAL") {
                EXPECT_EQ(r.status, 0);
                EXPECT_NEAR(number(sol, "VALUE_OF_OBJECTIVE"), c.optimum, 1e-7 * std::fabs(c.optimum)) << sol;
                expect_rows_hold(c.data, sol);
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(std::regex_search(item(sol, "ERROR_TYPE"), std::regex("^<<KELVO [0-9]+>> "))) << sol;
                EXPECT_EQ(item(sol, "ERROR_TYPE").find("KELVO 11>"), std::string::npos) << sol;
            }
        }
    }
}

// An MPS copy with each column in units 2^k, k from -20 to 20 by its name
// (about 1e-6 to 1e6; powers of two keep the data exact, so the optimum is
// the model's own).
std::string mps_in_column_units(const std::string& mps) {
    const auto unit = [](const std::string& name) {
        int h = 0;
        for (std::size_t i = 0; i < name.size(); ++i) h += static_cast<unsigned char>(name[i]) * static_cast<int>(i + 1);
        return std::ldexp(1.0, h % 41 - 20);
    };
    std::istringstream in(mps);
    std::ostringstream out;
    out.precision(17);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            std::istringstream(line) >> section;
            out << line << "\n";
            continue;
        }
        std::istringstream f(line);
        std::vector<std::string> w;
        for (std::string t; f >> t;) w.push_back(t);
        if (section == "COLUMNS") {
            out << " " << w[0];
            for (std::size_t i = 1; i + 1 < w.size(); i += 2) out << " " << w[i] << " " << std::stod(w[i + 1]) * unit(w[0]);
        } else if (section == "BOUNDS" && w.size() >= 4) {
            out << " " << w[0] << " " << w[1] << " " << w[2] << " " << std::stod(w[3]) / unit(w[2]);
        } else {
            out << line;
        }
        out << "\n";
    }
    return out.str();
}

// The published finnis (172791.0656; clp agrees) under the interior-point
// words, and a copy with each column in units 2^k (the same optimum:
// glpsol --exact and clp agree on the copy) under those words, the default
// and the higher-order method. Each ends OPTIMAL at the optimum, the
// printed point inside its rows. The words ended at their iteration limit
// when the scaling forced the columns' boxes to order one (plain model),
// and when its row and column passes, begun with the rows, settled on
// factors that depend on the columns' units (the copy). On the copy the
// interior point's columns pass the data's size, and the simplex that
// follows the default used to end on a point outside a row. The trust
// variant stalled at its iteration limit on the plain model once the
// barrier parameter fell below the point's products z * gap: the bounds'
// multipliers were held still, the dual residual rose and stayed. On the
// copy (glpsol --exact 172791.065593, clp 172791.0656) it took no step from
// its start: its rows-first scaling leaves the columns' units in the costs,
// and the smallest of them lifted the whole objective 1024-fold.
void expect_finnis_solved(bool inColumnUnits, const std::vector<std::string>& words) {
    TempDir dir;
    ASSERT_EQ(testsupport::run_in(dir.path(), "(gzip -dc '" + std::string(KELVO_TEST_DATA_DIR) +
                                                  "/bench/netlib/finnis.mps.gz' > own.mps)").status,
              0);
    if (inColumnUnits)
        testsupport::write_file(dir.path() + "/own.mps", mps_in_column_units(testsupport::read_file(dir.path() + "/own.mps")));
    const RunResult conv = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " own.mps p.dat");
    ASSERT_EQ(conv.status, 0) << conv.out << conv.err;
    const std::string data = testsupport::read_file(dir.path() + "/p.dat");
    for (const std::string& prm : words) {
        SCOPED_TRACE(prm);
        testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " p.dat");
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(item(sol, "STATUS"), "OPTIMAL") << r.out;
        EXPECT_NEAR(number(sol, "VALUE_OF_OBJECTIVE"), 172791.0656, 1e-7 * 172791.0656);
        expect_rows_hold(data, sol, true);
    }
}

const std::vector<std::string> kInteriorPointWords = {"meth: tipm\n", "meth: lipm\n", "meth: lepm\n",
                                                      "meth: tepm\n", "meth: trust\n"};

TEST(GenlpFreeRays, NetlibModelUnderTheInteriorPointWords) { expect_finnis_solved(false, kInteriorPointWords); }

TEST(GenlpFreeRays, NetlibModelInColumnUnits) {
    std::vector<std::string> words = {"", "meth: higher\n"};
    words.insert(words.end(), kInteriorPointWords.begin(), kInteriorPointWords.end());
    expect_finnis_solved(true, words);
}

// The copy without scaling: the interior point's trace there is that of an
// infeasible LP (no step, penalty weights to their limit), and the simplex
// too ends its first phase short. The infeasibility analysis finds no IIS
// (its elastic rows all reach zero), so no word may say "infeasible": the
// run solves again with scaling.
TEST(GenlpFreeRays, NetlibModelInColumnUnitsWithoutScaling) {
    std::vector<std::string> words;
    for (const char* w : {"", "meth: higher\n", "meth: simplex\n", "meth: tipm\n", "meth: lipm\n", "meth: trust\n"})
        words.push_back(std::string(w) + "scal: off\n");
    expect_finnis_solved(true, words);
}

// Convex QPs with every column in units 1e-6, planted optima (asqp agrees
// in both units). The automatic choice, the interior point, used to end
// these at its iteration limit; it now goes on with crossover.
TEST(GenlpFreeRays, DefaultQpGoesOnWithCrossover) {
    const Case cases[] = {
        {"four rows",
         "Row = r0 r1 r2 r3 ; RG = r0 r1 ; rlo = [r0] 3 [r1] 3 ; RL = r2 r3 ; rup = [r2] -1 [r3] 7 ;\n"
         "Col = x0 x1 x2 x3 x4 ; Cnt = x0 x1 x2 x3 x4 ; XL = x0 x1 x2 x3 x4 ;\n"
         "lo = [x0] 0 [x1] 0 [x2] 0 [x3] 0 [x4] 0 ; XU = x0 x1 x4 ; up = [x0] 5e6 [x1] 2e6 [x4] 6e6 ;\n"
         "A = [r0 *] x1 3e-06 x2 7e-06 x4 -1e-06 [r1 *] x1 3e-06 [r2 *] x1 -1e-06 x3 3e-06 x4 7e-06\n"
         " [r3 *] x1 2e-06 x2 -7e-06 x3 -4e-06 x4 4e-06 ;\n"
         "cost = [x0] 4e-06 [x1] 3e-06 [x2] 1.7e-05 [x3] 1e-06 [x4] 1e-06 ;\n"
         "Qd = [x0] 4e-12 [x1] 3e-12 [x2] 1e-12 [x3] 4e-12 ; sense = 1 ;\n",
         4.5},
        {"six rows",
         "Row = r0 r1 r2 r3 r4 r5 ; RG = r3 r4 r5 ; rlo = [r3] -101 [r4] -92 [r5] 9 ;\n"
         "RL = r0 r1 r2 ; rup = [r0] -21 [r1] -46 [r2] 44 ;\n"
         "Col = x0 x1 x2 x3 x4 x5 x6 x7 ; Cnt = x0 x1 x2 x3 x4 x5 x6 x7 ; XL = x0 x1 x2 x3 x4 x5 x6 x7 ;\n"
         "lo = [x0] 0 [x1] 0 [x2] 0 [x3] 0 [x4] 0 [x5] 0 [x6] 0 [x7] 0 ; XU = x2 ; up = [x2] 7e6 ;\n"
         "A = [r0 *] x4 -8e-06 x5 6e-06 [r1 *] x2 -6e-06 x3 4e-06 x4 -8e-06 x5 6e-06\n"
         " [r2 *] x1 5e-06 x2 8e-06 x3 2e-06 x6 5e-06 [r3 *] x0 -8e-06 x4 -8e-06 x5 -3e-06 x6 -8e-06 x7 -6e-06\n"
         " [r4 *] x0 -5e-06 x3 -7e-06 x4 -2e-06 x6 -9e-06 x7 -7e-06 [r5 *] x0 1e-06 x3 2e-06 x5 -2e-06 ;\n"
         "cost = [x0] -1.7e-05 [x1] -1e-06 [x2] 7e-06 [x3] -2.2e-05 [x4] 4e-05 [x5] -3.6e-05 [x6] -3e-06"
         " [x7] -1.2e-05 ;\n"
         "Qd = [x0] 4e-12 [x1] 1e-12 [x2] 3e-12 [x3] 3e-12 [x5] 1e-12 [x6] 3e-12 [x7] 2e-12 ; sense = 1 ;\n",
         83.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/problem.dat", c.data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " problem.dat");
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(item(sol, "STATUS"), "OPTIMAL") << sol;
        EXPECT_NEAR(number(sol, "VALUE_OF_OBJECTIVE"), c.optimum, 1e-7 * c.optimum) << sol;
        expect_rows_hold(c.data, sol);
    }
}

}  // namespace
