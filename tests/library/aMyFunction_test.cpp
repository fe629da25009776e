#include "library/aMyFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct DoubleCase {
  double input;
  double expected;
};

// Expected values come from exact rational arithmetic with pi = 3.1415926 and the
// factors rounded to 64-bit mantissas. Some of them (0.1, 0.3, 2.5; 30, 60) differ
// in the last bit when a factor is only rounded to a double.
TEST(RadToDeg360, ConvertsWithTheExtendedFactorAndFoldsNegativesOnce) {
  const DoubleCase cases[] = {
      {0.0, 0.0},
      {0.1, 5.729578049044298},
      {0.3, 17.18873414713289},
      {1.0, 57.295780490442965},
      {2.5, 143.23945122610743},
      {3.1415926, 180.0},
      {-0.1, 354.2704219509557},
      {-1.5, 274.05632926433555},
      {7.0, 401.07046343310077},  // no fold above 360
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(RadToDeg360(c.input), c.expected);
  }
}

TEST(RadToDeg360, BelowMinusOneTurnStaysNegative) {
  EXPECT_LT(RadToDeg360(-2 * 3.1415926 - 0.01), 0.0);
  EXPECT_GE(RadToDeg360(-2 * 3.1415926 + 0.01), 0.0);
}

TEST(DegToRad180, ConvertsWithTheExtendedFactorAndFoldsAbove180Once) {
  const DoubleCase cases[] = {
      {0.0, 0.0},
      {1.0, 0.017453292222222222},
      {30.0, 0.5235987666666667},
      {60.0, 1.0471975333333334},
      {90.0, 1.5707963},
      {180.0, 3.1415926},  // exactly 180 stays positive
      {181.0, -3.124139307777778},
      {270.0, -1.5707963},
      {-90.0, -1.5707963},
      {359.0, -0.017453292222222222},
      {720.0, 6.2831852},  // folded once only
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DegToRad180(c.input), c.expected);
  }
  EXPECT_EQ(DegToRad180(270.0), DegToRad180(-90.0));
}

TEST(AngleDiff, TakesTheShorterWayForAnglesInOneTurn) {
  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {
      {350, 10, 20},   {10, 350, -20}, {0, 180, 180},   {180, 0, -180}, {179, 0, -179},
      {0, 181, -179},  {200, 10, 170}, {190, 5, 175},   {90, 90, 0},    {10, 190, 180},
      {190, 10, -180}, {0, 359, -1},   {359, 0, 1},     {100, 300, -160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " -> " << c.b);
    EXPECT_EQ(AngleDiff(c.a, c.b), c.expected);
  }
}

TEST(Angle360, FoldsIntoOneTurn) {
  struct Case {
    float input, expected;
  };
  const Case cases[] = {
      {0.0f, 0.0f},     {359.5f, 359.5f}, {360.0f, 0.0f},   {-0.5f, 359.5f}, {-360.0f, 0.0f},
      {-720.0f, 0.0f},  {725.0f, 5.0f},   {1080.25f, 0.25f}, {-370.0f, 350.0f},
      {-0.1f, 360.0f + -0.1f},  // the step is rounded to a float
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Angle360(c.input), c.expected);
  }
}

// A step of 360 no longer changes floats this large; they must still come back.
TEST(Angle360, HugeValuesFoldByTheExactRemainder) {
  EXPECT_EQ(Angle360(1e10f), 280.0f);
  EXPECT_EQ(Angle360(-1e10f), 80.0f);
  EXPECT_EQ(Angle360(std::numeric_limits<float>::max()), std::fmod(std::numeric_limits<float>::max(), 360.0f));
  EXPECT_TRUE(std::isnan(Angle360(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(Angle360(-std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(Angle360(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
