// The draw order's convex screen polygons: cuts, hulls and whole rows.
#include "uniteditor/draworder/ScreenPolygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using draworder::PixelBox;
using draworder::PolygonRows;
using draworder::ScreenPoint;
using draworder::ScreenPolygon;

struct Line {
  double a, b, c;  // keeps a x + b y + c >= 0
};

ScreenPolygon Cut(const PixelBox& box, const std::vector<Line>& lines) {
  ScreenPolygon polygon(box);
  for (const Line& l : lines) polygon.Cut(l.a, l.b, l.c);
  return polygon;
}

TEST(ScreenPolygon, CutsAndHulls) {
  const PixelBox box{0, 0, 10, 10};
  struct Case {
    const char* name;
    std::vector<Line> lines, joined;  // the second polygon of a join, when there is one
    bool empty;
    PixelBox bounds;
    int32_t corners;
  };
  const Case cases[] = {
      {"the box", {}, {}, false, {0, 0, 10, 10}, 4},
      {"x >= 3", {{1, 0, -3}}, {}, false, {3, 0, 10, 10}, 4},
      {"a corner cut off", {{-1, -1, 15}}, {}, false, {0, 0, 10, 10}, 5},
      {"a strip along the diagonal", {{1, -1, 0.5}, {-1, 1, 0.5}}, {}, false, {0, 0, 10, 10}, 6},
      {"nothing left", {{1, 0, -11}}, {}, true, {}, 0},
      {"the hull of two corners", {{-1, -1, 2}}, {{1, 1, -18}}, false, {0, 0, 10, 10}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenPolygon polygon = Cut(box, c.lines);
    if (!c.joined.empty()) polygon.Join(Cut(box, c.joined));
    ASSERT_EQ(c.empty, polygon.Empty());
    EXPECT_FALSE(polygon.Lost());
    if (c.empty) continue;
    EXPECT_EQ(c.corners, polygon.Count());
    const PixelBox bounds = polygon.Box();
    EXPECT_DOUBLE_EQ(c.bounds.left, bounds.left);
    EXPECT_DOUBLE_EQ(c.bounds.top, bounds.top);
    EXPECT_DOUBLE_EQ(c.bounds.right, bounds.right);
    EXPECT_DOUBLE_EQ(c.bounds.bottom, bounds.bottom);
  }
}

// Random polygons (thin strips among them, and hulls of two) row by row:
// every whole row from the top to the bottom, each with the x range that
// Within finds edge by edge.
TEST(ScreenPolygon, RowsFollowTheEdges) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1, 1);
  const PixelBox box{-300.5, -200, 700, 500.25};
  const auto randomLine = [&]() {
    const double angle = unit(rng) * 3.2, at = unit(rng) * 300 + 200;
    return Line{std::cos(angle), std::sin(angle), -at * (unit(rng) > 0 ? 1 : -1)};
  };
  int rowsSeen = 0;
  for (int k = 0; k < 400; ++k) {
    SCOPED_TRACE(k);
    std::vector<Line> lines;
    for (int n = 0; n < 1 + k % 4; ++n) lines.push_back(randomLine());
    if (k % 3 == 0) {  // a strip a tenth of a pixel wide, as a triangle without area gives
      const Line l = randomLine();
      lines = {l, {-l.a, -l.b, -l.c + 0.1}};
    }
    ScreenPolygon polygon = Cut(box, lines);
    if (k % 5 == 0) polygon.Join(Cut(box, {randomLine(), randomLine()}));
    if (polygon.Empty()) continue;
    const PixelBox bounds = polygon.Box();
    auto expected = static_cast<int64_t>(std::ceil(bounds.top));
    PolygonRows(polygon).ForEach([&](int64_t y, double left, double right) {
      ASSERT_EQ(expected, y);
      ++expected;
      ++rowsSeen;
      double l = 0, r = 0;
      ASSERT_TRUE(polygon.Within(static_cast<double>(y), static_cast<double>(y), l, r));
      EXPECT_NEAR(l, left, 1e-9);
      EXPECT_NEAR(r, right, 1e-9);
    });
    EXPECT_EQ(static_cast<int64_t>(std::floor(bounds.bottom)) + 1, expected);
  }
  EXPECT_GT(rowsSeen, 20000);
}

}  // namespace
