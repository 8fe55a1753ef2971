/*
 * Pins how doubles become integers: the fraction is cut toward zero and the range check applies to
 * the cut value, so 2147483647.9 still fits an int while 2147483648.0 does not. One table runs its
 * values through checked_trunc for int and long long; the lines after it cover unsigned targets,
 * clamping and rounding.
 */
#include "core/base/checked_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace brelvik;

TEST(CheckedNumber, CastsOnlyWhatFits) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        double v;
        std::optional<int> as_int;
        std::optional<long long> as_long;
    };
    const Case cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {2147483647.0, 2147483647, 2147483647LL},
        {2147483647.9, 2147483647, 2147483647LL},
        {2147483648.0, std::nullopt, 2147483648LL},
        {-2147483648.0, -2147483647 - 1, -2147483648LL},
        {-2147483649.0, std::nullopt, -2147483649LL},
        {9.2233720368547758e18, std::nullopt, std::nullopt},  // 2^63
        {-9.2233720368547758e18, std::nullopt, std::numeric_limits<long long>::min()},
        {1e300, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {nan, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(checked_trunc<int>(c.v), c.as_int);
        EXPECT_EQ(checked_trunc<long long>(c.v), c.as_long);
    }
    // -0.5 is cut to zero before the range check and so fits unsigned, while -1.0 stays negative.
    EXPECT_EQ(checked_trunc<unsigned>(-0.5), 0u);
    EXPECT_EQ(checked_trunc<unsigned>(-1.0), std::nullopt);
    // Too large or too small goes to the nearer bound. NaN has none and takes the last argument,
    // set to 100 below to tell it from the bound 72.
    EXPECT_EQ(clamped_trunc<int>(1e300, 72, 2400, 72), 2400);
    EXPECT_EQ(clamped_trunc<int>(-inf, 72, 2400, 72), 72);
    EXPECT_EQ(clamped_trunc<int>(nan, 72, 2400, 100), 100);
    EXPECT_EQ(clamped_trunc<int>(99.9, 72, 2400, 72), 99);
    // A tie goes to the even neighbour; rounding away from zero would give 3.
    EXPECT_EQ(checked_round<int>(2.5), 2);
}
