// The program's maths functions: their precision against the C library's long double functions over
// the ranges the program uses, their special values, and a fingerprint of their bits over a grid of
// arguments that every build (Linux, Windows x64, Windows x86) must reproduce exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/maths.h"

namespace {

// Distance in units in the last place between a result and a reference of higher precision.
template <typename T> double ulpError(T got, long double reference) {
    const long double ulp = std::ldexp(static_cast<long double>(1.0), std::ilogb(static_cast<T>(reference)) -
                                                                          std::numeric_limits<T>::digits + 1);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - reference) / ulp);
}

struct Accuracy {
    const char* name;
    double from, to;
    std::function<float(float)> single;
    std::function<double(double)> wide;
    std::function<long double(long double)> reference;
};

const Accuracy accuracyCases[] = {
    {"exp2", -140.0, 127.0, [](float x) { return maths::exp2(x); }, [](double x) { return maths::exp2(x); },
     [](long double x) { return exp2l(x); }},
    {"exp", -100.0, 88.0, [](float x) { return maths::exp(x); }, [](double x) { return maths::exp(x); },
     [](long double x) { return expl(x); }},
    {"log", 1e-30, 1e30, [](float x) { return maths::log(x); }, [](double x) { return maths::log(x); },
     [](long double x) { return logl(x); }},
    {"log2", 1e-6, 1e6, [](float x) { return maths::log2(x); }, [](double x) { return maths::log2(x); },
     [](long double x) { return log2l(x); }},
    {"sin", -40.0, 40.0, [](float x) { return maths::sin(x); }, [](double x) { return maths::sin(x); },
     [](long double x) { return sinl(x); }},
    {"cos", -40.0, 40.0, [](float x) { return maths::cos(x); }, [](double x) { return maths::cos(x); },
     [](long double x) { return cosl(x); }},
    {"sinh", -20.0, 20.0, [](float x) { return maths::sinh(x); }, [](double x) { return maths::sinh(x); },
     [](long double x) { return sinhl(x); }},
    {"pitch", -150.0, 150.0, [](float x) { return maths::pow(1.0594631f, x); },
     [](double x) { return maths::pow(static_cast<double>(1.0594631f), x); },
     [](long double x) { return powl(static_cast<long double>(1.0594631f), x); }},
    {"half", -300.0, 300.0, [](float x) { return maths::pow(0.5f, x); },
     [](double x) { return maths::pow(0.5, x); }, [](long double x) { return powl(0.5L, x); }},
};

// Float results are the correctly rounded ones but in rare cases (never more than one unit off); double
// results stay within a few units (pow with a large exponent within more: the rounding of y log2 x grows
// with it). The arguments step unevenly through each range (and for log over
// decades); results very close to zero (sin and cos near their roots) are measured in absolute terms.
TEST(Maths, PrecisionAgainstTheCLibrary) {
    constexpr int points = 200000;
    for (const Accuracy& c : accuracyCases) {
        SCOPED_TRACE(c.name);
        double worstSingle = 0.0, worstWide = 0.0;
        int notNearest = 0;
        const bool logarithmic = c.from > 0.0;
        for (int i = 0; i <= points; ++i) {
            const double t = (i + 0.5 * std::sin(i * 1.7)) / points; // uneven steps
            const double x = logarithmic ? c.from * std::pow(c.to / c.from, t) : c.from + (c.to - c.from) * t;
            const float xf = static_cast<float>(x);
            const long double refSingle = c.reference(static_cast<long double>(xf));
            const long double refWide = c.reference(static_cast<long double>(x));
            if (std::fabs(refSingle) > 1e-3L && std::isfinite(static_cast<float>(refSingle))) {
                const float got = c.single(xf);
                worstSingle = std::max(worstSingle, ulpError<float>(got, refSingle));
                notNearest += got != static_cast<float>(refSingle) ? 1 : 0;
            }
            if (std::fabs(refWide) > 1e-3L && std::isfinite(static_cast<double>(refWide)))
                worstWide = std::max(worstWide, ulpError<double>(c.wide(x), refWide));
        }
        EXPECT_LE(worstSingle, 1.0);
        EXPECT_LE(notNearest, points / 100000);
        EXPECT_LE(worstWide, 16.0);
    }
}

TEST(Maths, SpecialValues) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float got, expected;
    };
    const Case cases[] = {
        {"exp2(0)", maths::exp2(0.0f), 1.0f},
        {"exp2(10)", maths::exp2(10.0f), 1024.0f},
        {"exp2(-149)", maths::exp2(-149.0f), std::ldexp(1.0f, -149)},
        {"exp2(-200)", maths::exp2(-200.0f), 0.0f},
        {"exp2(128)", maths::exp2(128.0f), inf},
        {"exp2(inf)", maths::exp2(inf), inf},
        {"exp2(-inf)", maths::exp2(-inf), 0.0f},
        {"exp(0)", maths::exp(0.0f), 1.0f},
        {"exp(89)", maths::exp(89.0f), inf},
        {"exp(-104)", maths::exp(-104.0f), 0.0f},
        {"log(1)", maths::log(1.0f), 0.0f},
        {"log(0)", maths::log(0.0f), -inf},
        {"log(inf)", maths::log(inf), inf},
        {"log2(1024)", maths::log2(1024.0f), 10.0f},
        {"log2(2^-149)", maths::log2(std::ldexp(1.0f, -149)), -149.0f},
        {"pow(2, 3)", maths::pow(2.0f, 3.0f), 8.0f},
        {"pow(x, 0)", maths::pow(0.0f, 0.0f), 1.0f},
        {"pow(0, 2)", maths::pow(0.0f, 2.0f), 0.0f},
        {"pow(0, -1)", maths::pow(0.0f, -1.0f), inf},
        {"pow(-2, 3)", maths::pow(-2.0f, 3.0f), -8.0f},
        {"pow(-2, 2)", maths::pow(-2.0f, 2.0f), 4.0f},
        {"pow(1, nan)", maths::pow(1.0f, nan), 1.0f},
        {"pow(-1, inf)", maths::pow(-1.0f, inf), 1.0f},
        {"pow(-inf, 3)", maths::pow(-inf, 3.0f), -inf},
        {"pow(-0.5, -2)", maths::pow(-0.5f, -2.0f), 4.0f},
        {"pow(0.5, 200)", maths::pow(0.5f, 200.0f), 0.0f},
        {"sin(0)", maths::sin(0.0f), 0.0f},
        {"cos(0)", maths::cos(0.0f), 1.0f},
        {"sin(1e-30)", maths::sin(1e-30f), 1e-30f},
        {"sinh(0)", maths::sinh(0.0f), 0.0f},
        {"sinh(100)", maths::sinh(100.0f), inf},
        {"sinh(-100)", maths::sinh(-100.0f), -inf},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_TRUE(std::signbit(maths::sin(-0.0f)));
    EXPECT_NEAR(maths::sinh(710.0) / std::sinh(710.0), 1.0, 1e-14); // finite although e^710 is not
    for (float bad : {nan, -1.0f})
        for (float got : {maths::log(bad), maths::log2(bad), maths::pow(-2.0f, 0.5f)})
            EXPECT_TRUE(std::isnan(got));
    for (float got : {maths::sin(nan), maths::sin(inf), maths::cos(-inf), maths::exp2(nan), maths::exp(nan),
                      maths::sinh(nan), maths::pow(nan, 2.0f)})
        EXPECT_TRUE(std::isnan(got));
    // Phases far beyond a turn still give a sine (reduced by 2 pi), bounded and the same for both signs.
    EXPECT_LE(std::fabs(maths::sin(3e9f)), 1.0f);
    EXPECT_EQ(maths::sin(-3e9f), -maths::sin(3e9f));
}

// Double arguments at the edges: subnormal arguments of log, log2 and pow (scaled into the normal range
// and back), and the powers of minus infinity, against the C library.
TEST(Maths, DoubleEdgeArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Near {
        const char* what;
        double got;
        long double reference;
        double units; // tolerance in units in the last place (pow's bound 3 (|y log2 x| + 1))
    };
    const double tiny = 1e-310, least = std::numeric_limits<double>::denorm_min();
    const double largestSubnormal = 0x0.fffffffffffffp-1022;
    const Near near[] = {
        {"log2(1e-310)", maths::log2(tiny), log2l(tiny), 4.0},
        {"log2(3 least)", maths::log2(3.0 * least), log2l(3.0L * least), 4.0},
        {"log2(largest subnormal)", maths::log2(largestSubnormal), log2l(largestSubnormal), 4.0},
        {"log(1e-310)", maths::log(tiny), logl(tiny), 4.0},
        {"pow(1e-310, 0.25)", maths::pow(tiny, 0.25), powl(tiny, 0.25L), 3.0 * 259.0},
        {"pow(1e-310, -0.5)", maths::pow(tiny, -0.5), powl(tiny, -0.5L), 3.0 * 516.0},
        {"pow(-largest subnormal, -1)", maths::pow(-largestSubnormal, -1.0), powl(-largestSubnormal, -1.0L),
         3.0 * 1023.0},
        {"pow(3 least, 0.01)", maths::pow(3.0 * least, 0.01), powl(3.0L * least, 0.01L), 3.0 * 12.0},
    };
    for (const Near& c : near)
        EXPECT_LE(ulpError<double>(c.got, c.reference), c.units) << c.what << " " << c.got;
    EXPECT_EQ(maths::log2(least), -1074.0);
    EXPECT_EQ(maths::log2(0x1p-1040), -1040.0);

    struct Exact {
        const char* what;
        double got, expected;
    };
    const Exact exact[] = {
        {"pow(-inf, 0.5)", maths::pow(-inf, 0.5), inf},   {"pow(-inf, 2.5)", maths::pow(-inf, 2.5), inf},
        {"pow(-inf, -0.5)", maths::pow(-inf, -0.5), 0.0}, {"pow(-inf, 1e300)", maths::pow(-inf, 1e300), inf},
        {"pow(-inf, 3)", maths::pow(-inf, 3.0), -inf},    {"pow(-inf, 4)", maths::pow(-inf, 4.0), inf},
        {"pow(-inf, -3)", maths::pow(-inf, -3.0), -0.0},  {"pow(-inf, -4)", maths::pow(-inf, -4.0), 0.0},
    };
    for (const Exact& c : exact) {
        EXPECT_EQ(c.got, c.expected) << c.what;
        EXPECT_EQ(std::signbit(c.got), std::signbit(c.expected)) << c.what;
    }
    EXPECT_EQ(maths::pow(-std::numeric_limits<float>::infinity(), 0.5f),
              std::numeric_limits<float>::infinity());
}

// pow's error grows with |y log2 x|, the exponent whose rounding 2^(y log2 x) carries: within
// 3 (|y log2 x| + 1) units in the last place, for bases and exponents of every size whose result is a
// normal double.
TEST(Maths, PowErrorStaysWithinItsStatedBound) {
    uint64_t seed = 12345;
    const auto uniform = [&seed] { // 0..1, a fixed sequence
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) * 0x1p-53;
    };
    double worst = 0.0;
    int measured = 0;
    for (int i = 0; i < 200000; ++i) {
        const double x = std::exp2((uniform() * 2.0 - 1.0) * 60.0) * (1.0 + uniform() * 0.3);
        const double product = (uniform() * 2.0 - 1.0) * 1020.0;
        const double y = product / std::log2(x);
        const long double reference = powl(static_cast<long double>(x), static_cast<long double>(y));
        if (!(std::fabs(reference) >= 0x1p-1022L) || !std::isfinite(static_cast<double>(reference))) continue;
        ++measured;
        const double bound = 3.0 * (std::fabs(y * std::log2(x)) + 1.0);
        worst = std::max(worst, ulpError<double>(maths::pow(x, y), reference) / bound);
    }
    EXPECT_GT(measured, 150000);
    EXPECT_LE(worst, 1.0);
}

// The power of two that exp2, exp and pow scale by: the float-built one within the float's exponent range,
// the double-built ones beyond it, all the exact product that ldexp gives (rounded once in the subnormal
// range).
TEST(Maths, ScaleByPowerOfTwoIsExactAcrossItsBuilds) {
    for (double p : {1.0, 0.7071067811865476, 1.4142135623730951, 1.0000000000000002})
        for (int32_t k = -1099; k < 1024; ++k)
            ASSERT_EQ(maths::detail::scaleByPowerOfTwo(p, k), std::ldexp(p, k)) << p << " 2^" << k;
}

// Every build must compute the same bits: the fingerprint below is the one the Linux build computes,
// and the Windows suites run this test too. It changes only when a function's arithmetic changes (then
// every module's output changes with it).
TEST(Maths, SameBitsOnEveryBuild) {
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (bits >> (8 * i)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    };
    const auto single = [&mix](float v) { mix(std::bit_cast<uint32_t>(v)); };
    const auto wide = [&mix](double v) { mix(std::bit_cast<uint64_t>(v)); };
    for (int i = -3000; i <= 3000; ++i) {
        const float x = static_cast<float>(i) * 0.0517f;
        const double d = static_cast<double>(i) * 0.0517;
        single(maths::exp2(x));
        single(maths::exp(x));
        single(maths::log(std::fabs(x) + 1e-3f));
        single(maths::log2(std::fabs(x) + 1e-3f));
        single(maths::pow(1.0594631f, x));
        single(maths::pow(0.5f, x));
        single(maths::sin(x));
        single(maths::cos(x));
        single(maths::sinh(x * 0.1f));
        wide(maths::exp2(d));
        wide(maths::exp(d));
        wide(maths::log(std::fabs(d) + 1e-3));
        wide(maths::log2(std::fabs(d) + 1e-3));
        wide(maths::pow(2.0, d));
        wide(maths::sin(d));
        wide(maths::cos(d));
        wide(maths::sinh(d * 0.1));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(std::string(text), "3020fb41aa919a15");
}

} // namespace
