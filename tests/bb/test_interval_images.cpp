// Outward-rounded images of bound triples.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bb/interval_images.h"

namespace {

// Checks that scaling, shifting and multiplying bounds give an interval that holds the images,
// with inexact ends rounded outward. The code of a triple says which ends count and whether the
// values are integers, so an operation can change the code along with the numbers. scaleBounds and
// shiftBounds rewrite a triple in place, while productBounds fills one from two others. Tables pin
// exact results, then random points test containment.
struct Triple {
    int code;
    double l, u;
};

TEST(IntervalImages, ScaleAndShift) {
    // A negative factor swaps the ends: lower 3 by -2 becomes upper -6, and code 11 turns into 12.
    // The end that the new code leaves open keeps its old number, here the 3, and the loop below
    // compares that too.
    struct {
        const char* what;
        Triple in;
        double c;
        Triple out;
    } scale[] = {
        {"int lower by -2", {11, 3, 0}, -2.0, {12, 3, -6}},
        {"int lower by 0.5", {11, 3, 0}, 0.5, {2, 1.5, 0}},
        {"int upper by -0.5", {12, 0, 3}, -0.5, {2, -1.5, 3}},
        {"int box by 2", {10, 1, 3}, 2.0, {10, 2, 6}},
        {"binary by -1", {8, 0, 1}, -1.0, {9, -1, 0}},
        {"int box by -1", {10, 1, 4}, -1.0, {10, -4, -1}},
        {"int box by 0.5", {10, 1, 4}, 0.5, {1, 0.5, 2}},
        {"int fixed by 3", {6, 1, 1}, 3.0, {7, 3, 3}},
        {"int free by 0.5", {13, 0, 0}, 0.5, {4, 0, 0}},
        {"by zero", {10, 1, 4}, 0.0, {5, 0, 0}},
        {"cont lower by -1", {2, 2, 0}, -1.0, {3, 2, -2}},
        {"cont box by -2", {1, -1, 3}, -2.0, {1, -6, 2}},
    };
    for (const auto& c : scale) {
        Triple t = c.in;
        scaleBounds(t.code, t.l, t.u, c.c);
        EXPECT_EQ(t.code, c.out.code) << c.what;
        EXPECT_EQ(t.l, c.out.l) << c.what;
        EXPECT_EQ(t.u, c.out.u) << c.what;
    }
    // Inexact scaling widens outward.
    Triple t{1, 0.1, 1.0};
    // The double 0.1 times 3 lies between two doubles and plain rounding goes up, so a lower end
    // must come out strictly below 0.1 * 3.0.
    scaleBounds(t.code, t.l, t.u, 3.0);
    EXPECT_LE(t.l, 0.3);
    EXPECT_LT(t.l, 0.1 * 3.0);

    Triple s{1, 0.1, 1.0};
    shiftBounds(s.code, s.l, s.u, 0.2);
    EXPECT_EQ(s.l, 0.29999999999999998890);
    EXPECT_EQ(s.u, std::nextafter(1.2, 2.0));  // 1 + fl(0.2) lies above fl(1.2)
    // A shift of 0.5 takes the box off the integers, so code 10 becomes 1; the shift by -3 below
    // keeps it.
    Triple i{10, 2, 4};
    shiftBounds(i.code, i.l, i.u, 0.5);
    EXPECT_EQ(i.code, 1);
    EXPECT_EQ(i.l, 2.5);
    EXPECT_EQ(i.u, 4.5);
    Triple k{10, 2, 4};
    shiftBounds(k.code, k.l, k.u, -3.0);
    EXPECT_EQ(k.code, 10);
    EXPECT_EQ(k.l, -1.0);
    EXPECT_EQ(k.u, 1.0);
}

TEST(IntervalImages, Products) {
    // Open ends decide the code: [-2, -1] times (-inf, 3] is least at -2 * 3 = -6 and has no upper
    // end, hence code 2.
    struct {
        const char* what;
        Triple x, y, out;
    } cases[] = {
        {"box box", {1, -1, 2}, {1, -3, 4}, {1, -6, 8}},
        {"pos box, lower 3", {1, 1, 2}, {2, 3, 0}, {2, 3, 0}},
        {"lower -1, lower 2", {2, -1, 0}, {2, 2, 0}, {4, 0, 0}},
        {"lower 1, lower 2", {2, 1, 0}, {2, 2, 0}, {2, 2, 0}},
        {"upper -1, lower 2", {3, 0, -1}, {2, 2, 0}, {3, 0, -2}},
        {"neg box, upper 3", {1, -2, -1}, {3, 0, 3}, {2, -6, 0}},
        {"fixed 2, int box", {0, 2, 2}, {10, 1, 3}, {10, 2, 6}},
        {"free", {4, 0, 0}, {1, 1, 2}, {4, 0, 0}},
    };
    for (const auto& c : cases) {
        Triple t{-1, 0, 0};
        productBounds(t.code, t.l, t.u, c.x.code, c.x.l, c.x.u, c.y.code, c.y.l, c.y.u);
        EXPECT_EQ(t.code, c.out.code) << c.what;
        // Unlike in the scaling table, an end that the code leaves open is not compared.
        if (c.out.code != 4 && c.out.code != 3) {
            EXPECT_EQ(t.l, c.out.l) << c.what;
        }
        if (c.out.code != 4 && c.out.code != 2) {
            EXPECT_EQ(t.u, c.out.u) << c.what;
        }
    }
    Triple t{-1, 0, 0};
    // The double 1.0 / 3.0 is below one third, so its product with 3 is just under 1 and must not
    // round up to 1.
    productBounds(t.code, t.l, t.u, 1, 1.0 / 3.0, 1.0, 0, 3.0, 3.0);
    EXPECT_EQ(t.l, std::nextafter(1.0, 0.0));
    EXPECT_EQ(t.u, 3.0);
}

TEST(IntervalImages, RandomPointsStayInside) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-10.0, 10.0), w(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        double a1 = u(rng), b1 = u(rng), a2 = u(rng), b2 = u(rng);
        if (a1 > b1) std::swap(a1, b1);
        if (a2 > b2) std::swap(a2, b2);
        const double x = a1 + w(rng) * (b1 - a1), y = a2 + w(rng) * (b2 - a2);
        if (x < a1 || x > b1 || y < a2 || y > b2) continue;
        Triple t{-1, 0, 0};
        productBounds(t.code, t.l, t.u, 1, a1, b1, 1, a2, b2);
        // Two 53-bit significands multiply to at most 106 bits, which fit the 113 of __float128.
        const __float128 p = static_cast<__float128>(x) * y;  // exact
        EXPECT_LE(static_cast<__float128>(t.l), p);
        EXPECT_GE(static_cast<__float128>(t.u), p);
        const double c = u(rng);
        Triple s{1, a1, b1};
        scaleBounds(s.code, s.l, s.u, c);
        const __float128 q = static_cast<__float128>(x) * c;
        EXPECT_LE(static_cast<__float128>(s.l), q);
        EXPECT_GE(static_cast<__float128>(s.u), q);
    }
}

}  // namespace
