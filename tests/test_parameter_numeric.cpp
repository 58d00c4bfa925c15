/*
 * Checks numeric helpers: four double-to-int32 conversions that differ in rounding, all saturating
 * at the int32 limits with NaN giving 0, then float rounding, clamping to 0..1 and bit casts. It
 * also checks a wrap to uint32 that must match truncation to int64 taken modulo 2^32.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numeric.h"

TEST(Numeric, RoundingRulesAndSaturation) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int32_t truncated, halfAway, halfUp, castHalfUp;
    };
    // saturateToInt truncates toward zero and roundHalfAway sends ties away from zero. roundHalfUp
    // sends ties toward plus infinity, so -2.5 gives -2. truncHalfUp adds 0.5 and truncates, so
    // -2.6 becomes -2.1 and then -2. At -2147483647.5 only the half-away rule reaches INT32_MIN.
    const Case cases[] = {
        {2.5, 2, 3, 3, 3},
        {-2.5, -2, -3, -2, -2},
        {-2.6, -2, -3, -3, -2},
        {-0.5, 0, -1, 0, 0},
        {0.49, 0, 0, 0, 0},
        {nan, 0, 0, 0, 0},
        {inf, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-inf, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {2147483647.4, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {2147483647.5, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-2147483648.5, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {-2147483647.5, -2147483647, INT32_MIN, -2147483647, -2147483647},
        {1e300, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-1e300, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturateToInt(c.x), c.truncated) << c.x;
        EXPECT_EQ(roundHalfAway(c.x), c.halfAway) << c.x;
        EXPECT_EQ(roundHalfUp(c.x), c.halfUp) << c.x;
        EXPECT_EQ(truncHalfUp(c.x), c.castHalfUp) << c.x;
    }
}

TEST(Numeric, FloatHelpers) {
    // The float version keeps the half-up tie rule, so -2.5 goes to -2.
    EXPECT_EQ(roundHalfUpFloat(2.5f), 3.0f);
    EXPECT_EQ(roundHalfUpFloat(-2.5f), -2.0f);
    // Floats near 3e9 are 256 apart, so adding 0.5 rounds straight back to x.
    EXPECT_EQ(roundHalfUpFloat(3e9f), 3e9f); // outside the int32 range: x + 0.5 itself
    EXPECT_EQ(roundHalfUpFloat(-3e9f), -3e9f);
    EXPECT_TRUE(std::isnan(roundHalfUpFloat(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(roundHalfUpFloat(std::numeric_limits<float>::infinity()),
              std::numeric_limits<float>::infinity());

    // NaN and negatives clamp to 0, and values above 1 clamp to 1.
    EXPECT_EQ(limitNormalized(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(limitNormalized(-1.0f), 0.0f);
    EXPECT_EQ(limitNormalized(0.25f), 0.25f);
    EXPECT_EQ(limitNormalized(7.0f), 1.0f);

    EXPECT_EQ(floatToBits(1.0f), 0x3F800000u);
    EXPECT_EQ(bitsToFloat(0xC0000000u), -2.0f);
}

TEST(Numeric, WrapToUint32AgreesWithTheSixtyFourBitConversion) {
    // Around the edges of the 32-bit paths (+-2^31, 2^32) and beyond them, against truncation to int64
    // taken modulo 2^32; NaN and the ends of the int64 range as they are defined.
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,           -0.0,          0.99,          -0.99,         1.5,
                             -1.5,          2147483647.5,  2147483648.0,  2147483648.5,  -2147483648.0,
                             -2147483648.5, -2147483649.0, -2147483650.5, 4294967295.5,  4294967296.0,
                             4294967297.5,  -4294967296.5, 1.0e12 + 0.5,  -1.0e12 - 0.5, 9.2e18};
    // -1.5 truncates to -1 and wraps to 4294967295; 4294967297.5 truncates to 4294967297 and wraps
    // to 1.
    for (double x : values)
        EXPECT_EQ(wrapToUint32(x), static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))))
            << x;
    // NaN gives 0. At and past the ends of the int64 range the result pins to all ones or to 0.
    EXPECT_EQ(wrapToUint32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(wrapToUint32(inf), 0xFFFFFFFFu);
    EXPECT_EQ(wrapToUint32(9223372036854775808.0), 0xFFFFFFFFu);
    EXPECT_EQ(wrapToUint32(-inf), 0u);
    EXPECT_EQ(wrapToUint32(-9223372036854775808.0), 0u);
}
