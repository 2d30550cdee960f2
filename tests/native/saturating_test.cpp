// Pixel arithmetic at the edges of 32 bits.

#include "util/saturating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dz {
namespace {

constexpr int kMax = std::numeric_limits<int32_t>::max();
constexpr int kMin = std::numeric_limits<int32_t>::min();

TEST(Saturating, RoundsTruncatesAndAddsWithinThirtyTwoBits) {
    struct Case {
        double v;
        int rounded, truncated;
    };
    const Case cases[] = {
        {2.5, 3, 2},     {-2.5, -3, -2},  {2.4999, 2, 2},   {-0.5, -1, 0},      {0.0, 0, 0},
        {1e300, kMax, kMax}, {-1e300, kMin, kMin}, {INFINITY, kMax, kMax}, {-INFINITY, kMin, kMin},
        {NAN, 0, 0},     {2147483646.6, kMax, 2147483646},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_sat(c.v), c.rounded) << c.v;
        EXPECT_EQ(trunc_sat(c.v), c.truncated) << c.v;
    }
    EXPECT_EQ(add_sat(kMax, 1), kMax);
    EXPECT_EQ(add_sat(kMin, -1), kMin);
    EXPECT_EQ(add_sat(-5, 3), -2);
    EXPECT_EQ(clamp_i32(int64_t(kMax) * 3), kMax);
    EXPECT_EQ(clamp_i32(-7), -7);
}

}  // namespace
}  // namespace dz
