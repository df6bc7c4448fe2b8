/*
 * Checks the fixed-point sine and cosine tables, in which 256 stands for 1.0, and the integer
 * square root. The table tests pass from single entries to what their rounding does to a rotated
 * point's length. The fixture's start values are checked too, since scenes and other tests change
 * those globals. The square root needs no fixture and is compared with the floating-point result.
 */
#include <cmath>

#include "engine_fixture.h"

namespace {

TEST_F(EngineTest, TablesHoldTheCharacteristicEntries) {
  struct Case {
    int angle, sine, cosine;
  } cases[] = {{0, 0, 256},  {1, 4, 256},  {30, 128, 222}, {45, 181, 181}, {87, 256, 13}, {88, 256, 9},
               {89, 256, 4}, {90, 256, 0}, {180, 0, -256}, {270, -256, 0}, {360, 0, 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(SinTable[c.angle], c.sine) << c.angle;
    EXPECT_EQ(CosTable[c.angle], c.cosine) << c.angle;
  }
}

TEST_F(EngineTest, SquaredTableValuesExceedOneButRotationStaysInSixteenBits) {
  int largest = 0;
  for (int i = 0; i <= 360; ++i)
    largest = std::max(largest, SinTable[i] * SinTable[i] + CosTable[i] * CosTable[i]);
  // This is 256 * 256 + 17 * 17, so rounding lifts the sum 289 above the exact 65536.
  EXPECT_EQ(largest, 65825);
  // A point 127 from the origin turns through every angle without wrapping.
  for (int a = 0; a <= 360; ++a) {
    // The arguments are the three sines, then the three cosines; 256 leaves Y and Z unturned.
    RotatedPoint p = RotatePoint(0, 127, 0, SinTable[a], 0, 0, CosTable[a], 256, 256);
    EXPECT_NEAR(std::hypot(p.y, p.z), 127, 2.5) << a;
  }
}

TEST_F(EngineTest, ParametersGetTheirStartValues) {
  EXPECT_TRUE(BackfaceCull);
  EXPECT_TRUE(DepthColour);
  EXPECT_TRUE(Spherify);
  EXPECT_EQ(SubdivisionLevel, 2);
  EXPECT_EQ(ViewDistance, 300);
  EXPECT_EQ(CentreX, 160);
  EXPECT_EQ(CentreY, 100);
  EXPECT_EQ(ObjectAngleX | ObjectAngleY | ObjectAngleZ | LightAngleX | LightAngleY | LightAngleZ, 0);
}

TEST(ISqrtTest, NewtonStopsOneHighForSomeSquaresMinusOne) {
  struct Case {
    int32_t n;
    uint16_t root;
  } cases[] = {{1, 1},       {2, 1},       {3, 1},       {4, 2},      {8, 3},      {15, 3},
               {24, 4},      {48, 7},      {63, 8},      {120, 11},   {9999, 100}, {10001, 100},
               {10200, 101}, {32767, 181}, {32761, 181}, {65536, 256}};
  for (const Case& c : cases) EXPECT_EQ(ISqrt(c.n), c.root) << c.n;
}

TEST(ISqrtTest, IsTheFloorOrOneAboveItOnlyBelowASquare) {
  for (int32_t n = 1; n <= 300000; ++n) {
    uint16_t r = ISqrt(n);
    int32_t f = int32_t(std::sqrt(double(n)));
    if (r != f) {
      ASSERT_EQ(r, f + 1) << n;
      // For n = 48 the result is 7, and 7 * 7 = 49; 15 gives the true floor, 3.
      ASSERT_EQ(int32_t(r) * r, n + 1) << n;
    }
  }
}

}  // namespace
