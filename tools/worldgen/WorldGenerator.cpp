/*
 * Builds a deterministic world from one generated tile unit. GeneratedUnit describes a 10 x 6 grid
 * with edge ports, and BuildLargeWorld writes that file into the folder. It then sets UnitPath and
 * WorldRadius and only then loads the tile into latitude rings sized by RingCounts. Neighbours are
 * welded by matching PortLink texts, east to west within a ring and north to south only between
 * consecutive rings. Zones and links from AddZones come last. Every value comes from indices
 * through fixed arithmetic with no random source, so equal scales give equal worlds.
 */
#include "tools/worldgen/WorldGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr int32_t Columns = 10;
constexpr int32_t Rows = 6;
constexpr float ColumnStep = 14.0f;  // model units
constexpr float RowStep = 16.0f;
constexpr float UnitHeight = RowStep * (Rows - 1);       // 80
constexpr float Gap = 10.0f;                             // between neighbouring units' edges
constexpr double LargeRadius = 1000.0;
constexpr int32_t LargeUnits = 1000;
constexpr int32_t LargeZones = 200;
constexpr int32_t LargeLinks = 300;
// Units in neighbouring rings are welded only when their centres' azimuths differ by less than
// this arc length, measured on the boundary between the two rings.
constexpr float MaxNorthOffset = 20.0f;  // arc length between units whose north and south edges meet
// The golden angle in degrees: stepping each zone's azimuth by it keeps successive zones from
// lining up.
constexpr double GoldenAngle = 137.50776405003785;
constexpr double Pi = std::numbers::pi;

// Points are added row by row, so column 3 of row 2 is point 23.
int32_t PointIndex(int32_t column, int32_t row) { return row * Columns + column; }

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x %02x %02x %02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  return text;
}

// A key text for three groups: still, or of two or three keys; a unit's
// colours repeat, as a designer's few colours do.
std::string KeyText(int32_t k) {
  // The shade repeats every 9 values of k and the key count every 4, so the texts repeat every 36.
  // For k = 5 the shade is 5 and k % 4 = 1 gives three keys, so the text is "3,400,300,300"
  // followed by nine values, group by group.
  const int32_t shade = k % 9;
  const auto color = [shade](int32_t group, int32_t key) {
    // The top byte is always FF. The byte at bit 16 mixes shade, group and key, the byte at bit 8
    // only shade and key, and the low byte only group and key, each taken mod 256.
    return 0xFF000000u | static_cast<uint32_t>((shade * 53 + group * 97 + key * 31) % 256) << 16 |
           static_cast<uint32_t>((shade * 17 + key * 89) % 256) << 8 | static_cast<uint32_t>((group * 71 + key) % 256);
  };
  const int32_t keys = k % 4 == 0 ? 2 : k % 4 == 1 ? 3 : 1;
  const char* durations = keys == 2 ? ",500,500" : keys == 3 ? ",400,300,300" : ",0";
  std::string text = std::to_string(keys) + durations;
  for (int32_t g = 0; g < 3; ++g)
    for (int32_t key = 0; key < keys; ++key) text += "," + Hex(color(g, key));
  return text;
}

// Units per ring, in proportion to the ring's length, summing to total.
std::vector<int32_t> RingCounts(int32_t rings, int32_t total) {
  std::vector<double> weights(static_cast<size_t>(rings));
  double sum = 0;
  // Each ring's weight is the sine of its centre polar angle, which is in proportion to its
  // circumference.
  for (int32_t k = 0; k < rings; ++k) sum += weights[k] = std::sin((k + 0.5) * Pi / rings);
  std::vector<int32_t> counts(static_cast<size_t>(rings));
  std::vector<std::pair<double, int32_t>> remainders;
  int32_t given = 0;
  for (int32_t k = 0; k < rings; ++k) {
    const double exact = total * weights[k] / sum;
    // Every ring gets at least one unit even when its share rounds below one.
    counts[k] = std::max(1, static_cast<int32_t>(exact));
    given += counts[k];
    remainders.push_back({exact - std::floor(exact), k});
  }
  // Largest fractional parts come first and ties go to the lower ring, so the result does not
  // depend on how std::sort orders equal keys.
  std::sort(remainders.begin(), remainders.end(), [](auto a, auto b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  // The units still missing go one each to the rings with the largest remainders, cycling if more
  // remain. For total 10 over 3 rings, weights of about 0.5, 1 and 0.5 give shares near 2.5, 5 and
  // 2.5 and floors 2, 5, 2; the tenth unit goes to the outer ring with the larger remainder.
  for (size_t i = 0; given < total; i = (i + 1) % remainders.size(), ++given) ++counts[remainders[i].second];
  return counts;
}

bool PortIs(const TPointQD& point, const char16_t* id) { return point.PortId == id; }

// Welds every point of unit b's port bPort to the point of unit a's port aPort
// with the same PortLink.
void WeldPorts(TqdWorldUnit& a, const char16_t* aPort, TqdWorldUnit& b, const char16_t* bPort) {
  // Each point of b's port is welded to at most one partner: the first point of a with the right
  // port and the same link. A point without a partner stays unwelded.
  for (TPointQD* point : b.Points) {
    if (!PortIs(*point, bPort)) continue;
    for (TPointQD* partner : a.Points) {
      if (PortIs(*partner, aPort) && partner->PortLink == point->PortLink) {
        PointWeld(partner, point);
        break;
      }
    }
  }
}

void SetUnitFields(TqdWorldUnit& unit, int32_t i) {
  // Every tenth unit gets type 1, 2 or 3 in turn (unit 0 gets 1, unit 10 gets 2, unit 20 gets 3,
  // unit 30 gets 1) and the rest get 0. Offsets cycle through -500, -250, 0 and 250, every third
  // unit gets length 1500, and key groups cycle through 0, 1 and 2.
  unit.UnitType = i % 10 == 0 ? 1 + (i / 10) % 3 : 0;
  unit.TimeOffset = (i % 4) * 250 - 500;
  unit.TimeLength = i % 3 == 0 ? 1500 : 0;
  unit.SetKeyGroup(i % 3);
}

void AddZones(int32_t zones, int32_t links) {
  std::vector<TqdZone*> made;
  for (int32_t i = 0; i < zones; ++i) {
    TqdZone* zone = ZoneAdd();
    // Polar angles equally spaced in cosine, with the azimuth stepped by the golden angle, give
    // each zone about the same area. With 200 zones, zone 0 sits at acos(0.995), about 5.7
    // degrees.
    zone->Polar = static_cast<float>(std::acos(1.0 - 2.0 * (i + 0.5) / zones) * 180.0 / Pi);
    zone->Azimuth = static_cast<float>(std::fmod(i * GoldenAngle, 360.0));
    zone->RadiusDeg = 1.5f + static_cast<float>(i % 4) * 0.5f;
    zone->ZoneType = i % 11;
    zone->Graph = Utf8ToWide("graph" + std::to_string(i % 7));
    zone->Hitpoints = 100 + i;
    zone->Mass = i % 13;
    zone->Damage = i % 5;
    zone->Items = static_cast<TZoneItems>(i % 256);
    zone->ItemFreq = i % 3;
    zone->CalcPosition();
    made.push_back(zone);
  }
  // With fewer than two zones no link is made; zones - 1 would otherwise be a zero modulus below.
  for (int32_t i = 0; i < links && zones > 1; ++i) {
    const int32_t a = i % zones;
    // The first zones links join each zone to the next one, and each later pass raises the step by
    // one, up to zones - 1. At scale 1, links 0 to 199 use step 1 and links 200 to 299 use step 2,
    // and no link joins a zone to itself.
    const int32_t step = 1 + (i / zones) % (zones - 1);
    TqdZoneLink* link = ZoneLinkAdd();
    link->ZoneA = made[static_cast<size_t>(a)];
    link->ZoneB = made[static_cast<size_t>((a + step) % zones)];
    link->LinkType = i % 2;
  }
}

}  // namespace

// Rounded to the nearest whole number, so scale 0.25 gives 250 units, 50 zones and 75 links.
int32_t GeneratedUnitCount(double scale) { return static_cast<int32_t>(std::lround(LargeUnits * scale)); }
int32_t GeneratedZoneCount(double scale) { return static_cast<int32_t>(std::lround(LargeZones * scale)); }
int32_t GeneratedLinkCount(double scale) { return static_cast<int32_t>(std::lround(LargeLinks * scale)); }

UnitBuilder GeneratedUnit() {
  UnitBuilder unit;
  unit.Group("1").Group("2").Group("3");
  for (int32_t row = 0; row < Rows; ++row) {
    for (int32_t column = 0; column < Columns; ++column) {
      std::string port, link;
      // Corner points take the west or east port, so the north and south ports cover only columns
      // 1 to 8.
      if (column == 0 || column == Columns - 1) {
        port = column == 0 ? "w" : "e";
        link = "r" + std::to_string(row);
      } else if (row == 0 || row == Rows - 1) {
        port = row == 0 ? "n" : "s";
        link = "c" + std::to_string(column);
      }
      char id[40];
      std::snprintf(id, sizeof id, "7E1E0000-0000-4000-8000-%012d", PointIndex(column, row));
      // Centred on the origin: x runs from -63 to 63 in steps of 14 and y from -40 to 40 in steps
      // of 16. z is a small bump from 0 to 4.
      unit.Point(id, (column - (Columns - 1) / 2.0f) * ColumnStep, (row - (Rows - 1) / 2.0f) * RowStep,
                 static_cast<float>((column * 7 + row * 3) % 5), port, link);
    }
  }
  int32_t corner = 0;
  for (int32_t row = 0; row + 1 < Rows; ++row) {
    for (int32_t column = 0; column + 1 < Columns; ++column) {
      // In each of the 5 rows, 3 of the 9 cells have (column + 2 row) divisible by 3 and are
      // skipped. That leaves 30 cells and 60 triangles.
      if ((column + 2 * row) % 3 == 0) continue;
      const int32_t a = PointIndex(column, row), b = PointIndex(column + 1, row);
      const int32_t c = PointIndex(column + 1, row + 1), d = PointIndex(column, row + 1);
      const bool backFace = (column + row) % 4 == 0;
      // Each kept cell splits along its a-c diagonal, and both halves share the cell's backFace.
      for (const auto& t : {std::vector<int32_t>{a, b, c}, std::vector<int32_t>{a, c, d}}) {
        // corner counts every triangle corner made so far, so each corner gets its own key text.
        unit.Triangle(t[0], t[1], t[2], "", backFace, {KeyText(corner), KeyText(corner + 1), KeyText(corner + 2)});
        corner += 3;
      }
    }
  }
  const char* types[] = {"", "stop", "", "hide", "", "Stop, Hide", "", "stop", "", ""};
  for (int32_t column = 0; column + 1 < Columns; ++column)
    unit.Line(PointIndex(column, 2), PointIndex(column + 1, 2), types[column], KeyText(column), KeyText(column + 5));
  unit.Line(PointIndex(0, 0), PointIndex(Columns - 1, Rows - 1), "", KeyText(1), KeyText(2));
  return unit;
}

void BuildLargeWorld(double scale, const std::string& unitFolder) {
  WorldClear();
  // The tile file is written before any unit loads it.
  GeneratedUnit().Write(unitFolder + "/" + GeneratedUnitName);
  UnitPath = Utf8ToWide(unitFolder);
  // The radius grows with the square root of scale, so the sphere's area grows in step with the
  // unit count; scale 0.25 gives radius 500.
  WorldRadius = static_cast<float>(LargeRadius * std::sqrt(scale));
  CamDist = WorldRadius + CamDistAdd;

  const int32_t total = GeneratedUnitCount(scale);
  // Each ring is about one tile height plus a gap tall: a radius of 1000 gives round(3141.6 / 90),
  // which is 35 rings.
  const int32_t rings = std::max(1, static_cast<int32_t>(std::lround(Pi * WorldRadius / (UnitHeight + Gap))));
  const std::vector<int32_t> counts = RingCounts(rings, total);
  std::vector<std::vector<TqdWorldUnit*>> ringUnits(static_cast<size_t>(rings));
  int32_t i = 0;
  for (int32_t k = 0; k < rings; ++k) {
    const float polar = static_cast<float>((k + 0.5) * 180.0 / rings);
    for (int32_t j = 0; j < counts[k]; ++j, ++i) {
      // Odd rings are shifted by half a step, so their units sit between those of the ring above.
      const float azimuth = static_cast<float>((j + 0.5 * (k % 2)) * 360.0 / counts[k]);
      TqdWorldUnit* unit = WorldUnitAdd();
      unit->LoadModel(Utf8ToWide(GeneratedUnitName), azimuth, polar);
      SetUnitFields(*unit, i);
      ringUnits[k].push_back(unit);
    }
  }
  for (int32_t k = 0; k < rings; ++k) {
    const auto& ring = ringUnits[k];
    // A single-unit ring is not welded to itself. The last unit's east port wraps round to the
    // first unit's west port.
    for (size_t j = 0; ring.size() > 1 && j < ring.size(); ++j)
      WeldPorts(*ring[j], u"e", *ring[(j + 1) % ring.size()], u"w");
    if (k == 0) continue;
    // A unit's north edge meets the south edge of the unit of the ring above
    // whose centre is at nearly the same azimuth.
    const double metresPerDegree = 2 * Pi * WorldRadius * std::sin(k * Pi / rings) / 360.0;
    const auto& north = ringUnits[k - 1];
    for (size_t j = 0; j < ring.size(); ++j) {
      // Recomputed from j and the ring's size exactly as the placement loop set it, so it matches
      // the unit's own centre.
      const double az = (j + 0.5 * (k % 2)) * 360.0 / ring.size();
      for (size_t n = 0; n < north.size(); ++n) {
        const double above = (n + 0.5 * ((k - 1) % 2)) * 360.0 / north.size();
        // std::remainder maps the difference into -180 to 180, so units on either side of azimuth
        // 0 still count as close.
        if (std::fabs(std::remainder(az - above, 360.0)) * metresPerDegree < MaxNorthOffset)
          WeldPorts(*north[n], u"s", *ring[j], u"n");
      }
    }
  }
  // Runs once every unit is loaded and welded, before the zones are added.
  WorldUnitCalcCenterAll();
  AddZones(GeneratedZoneCount(scale), GeneratedLinkCount(scale));
}
