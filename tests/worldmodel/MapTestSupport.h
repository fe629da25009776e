#pragma once
// What the tests of the map export and the visibility table share: small
// unit files placed on the sphere, readers of the map file and the table as
// the game would read them, and zlib's inflate. Free of GoogleTest.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/JX_Buf.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/UnitBuilder.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/MapExport.h"
#include "worldmodel/QDOpt.h"

// A reader over bytes that fails loudly past the end.
class ByteReader {
public:
  explicit ByteReader(const std::string& bytes) : mBytes(bytes) {}
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  float F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::u16string Str() {
    std::u16string s;
    for (uint16_t c = U16(); c != 0; c = U16()) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  std::string Bytes(size_t n) {
    if (mAt + n > mBytes.size()) throw std::out_of_range("past the end");
    mAt += n;
    return mBytes.substr(mAt - n, n);
  }
  bool AtEnd() const { return mAt == mBytes.size(); }
  size_t At() const { return mAt; }

private:
  uint64_t Take(size_t n) {
    if (mAt + n > mBytes.size()) throw std::out_of_range("past the end");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(mBytes[mAt + i])) << (8 * i);
    mAt += n;
    return v;
  }
  const std::string& mBytes;
  size_t mAt = 0;
};

// The visibility table as the game reads it.
struct OptTableView {
  struct Unit {
    std::vector<uint16_t> triangles;
    std::vector<float> corners;
  };
  struct Cell {
    std::vector<uint16_t> points;
    std::vector<uint16_t> units;
    bool operator==(const Cell&) const = default;
  };
  uint32_t azimuths = 0, polars = 0;
  std::vector<Unit> units;
  std::vector<Cell> cells;

  const Cell& At(int32_t azimuthDeg, int32_t polarDeg) const {
    return cells.at(static_cast<size_t>(azimuthDeg / OptStep * static_cast<int32_t>(polars) + polarDeg / OptStep));
  }
};

// Reads a whole uncompressed table; throws when the bytes do not hold one exactly.
inline OptTableView ReadOptTable(const std::string& bytes) {
  ByteReader in(bytes);
  OptTableView table;
  table.azimuths = in.U32();
  table.polars = in.U32();
  const uint32_t units = in.U32();
  for (uint32_t u = 0; u < units; ++u) {
    OptTableView::Unit& unit = table.units.emplace_back();
    for (uint16_t n = in.U16(); n > 0; --n) unit.triangles.push_back(in.U16());
    for (int k = 0; k < 12; ++k) unit.corners.push_back(in.F32());
  }
  for (uint32_t c = 0; c < table.azimuths * table.polars; ++c) {
    OptTableView::Cell& cell = table.cells.emplace_back();
    for (uint16_t k = in.U16(); k > 0; --k) cell.points.push_back(in.U16());
    for (uint16_t l = in.U16(); l > 0; --l) cell.units.push_back(in.U16());
  }
  if (!in.AtEnd()) throw std::runtime_error("bytes after the last cell");
  return table;
}

// The map file as the game reads it.
struct MapView {
  struct Point {
    float azimuth, polar, radius;
  };
  struct Line {
    int32_t start, end;
    uint8_t show, stop;
    int32_t colorStart = -1, colorEnd = -1;
  };
  struct Zone {
    float azimuth, polar, radiusDeg;
    int32_t type;
    std::u16string graph;
    int32_t hitpoints, mass, damage;
    uint32_t items;
    int32_t itemFreq;
  };
  struct Link {
    int32_t a, b, type;
  };
  struct Triangle {
    int32_t unit;
    int32_t points[3];
    int32_t colors[3];
  };
  uint32_t magic = 0;
  int32_t version = 0;
  float radius = 0;
  std::string pool;
  std::vector<Point> points;
  std::vector<Line> lines;
  std::vector<Zone> zones;
  std::vector<Link> links;
  std::vector<Triangle> triangles;
};

inline MapView ReadMap(const std::string& bytes) {
  ByteReader in(bytes);
  MapView map;
  map.magic = in.U32();
  map.version = in.I32();
  map.radius = in.F32();
  map.pool = in.Bytes(in.U32());
  for (int32_t n = in.I32(); n > 0; --n) map.points.push_back({in.F32(), in.F32(), in.F32()});
  for (int32_t n = in.I32(); n > 0; --n) {
    MapView::Line line{in.I32(), in.I32(), in.U8(), in.U8()};
    if (line.show) {
      line.colorStart = in.I32();
      line.colorEnd = in.I32();
    }
    map.lines.push_back(line);
  }
  for (int32_t n = in.I32(); n > 0; --n) {
    MapView::Zone z{};
    z.azimuth = in.F32();
    z.polar = in.F32();
    z.radiusDeg = in.F32();
    z.type = in.I32();
    z.graph = in.Str();
    z.hitpoints = in.I32();
    z.mass = in.I32();
    z.damage = in.I32();
    z.items = in.U32();
    z.itemFreq = in.I32();
    map.zones.push_back(z);
  }
  for (int32_t n = in.I32(); n > 0; --n) map.links.push_back({in.I32(), in.I32(), in.I32()});
  for (int32_t n = in.I32(); n > 0; --n) {
    MapView::Triangle t{};
    t.unit = in.I32();
    for (int k = 0; k < 3; ++k) {
      t.points[k] = in.I32();
      t.colors[k] = in.I32();
    }
    map.triangles.push_back(t);
  }
  if (!in.AtEnd()) throw std::runtime_error("bytes after the last triangle");
  return map;
}

// zlib's inflate of a whole stream; throws when it is none.
inline std::string Inflate(const std::string& packed, size_t rawSize) {
  std::string raw(rawSize, '\0');
  uLongf length = static_cast<uLongf>(rawSize);
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK)
    throw std::runtime_error("not a zlib stream of that size");
  raw.resize(length);
  return raw;
}

// The table WriteOptTable writes after the map's point and triangle sections
// numbered the world: the raw bytes the table file holds compressed.
inline std::string WrittenOptTable() {
  TBufJX sections, scratch, table;
  MapSaveSections(sections, scratch);
  WriteOptTable(table);
  KeyBlockPoolFree();
  PointResetNumbers();
  return BytesOf(table);
}

// A square tile of side 2 x half around its centre: points 0..3 at the
// corners (0 and 1 with west ports r0, r1; 2 and 3 with east ports), two
// triangles and one line along its top edge, every colour still.
inline UnitBuilder SquareTile(float half = 10.0f) {
  UnitBuilder tile;
  tile.Group("1");
  tile.Point("00000000-0000-4000-8000-000000000000", -half, -half, 0, "w", "r0");
  tile.Point("00000000-0000-4000-8000-000000000001", -half, half, 0, "w", "r1");
  tile.Point("00000000-0000-4000-8000-000000000002", half, half, 0, "e", "r1");
  tile.Point("00000000-0000-4000-8000-000000000003", half, -half, 0, "e", "r0");
  tile.Triangle(0, 1, 2).Triangle(0, 2, 3);
  tile.Line(0, 3);
  return tile;
}

// Welds every point of b's port bPort to the point of a's port aPort with the same link.
inline void WeldPort(TqdWorldUnit& a, const WideString& aPort, TqdWorldUnit& b, const WideString& bPort) {
  for (TPointQD* point : b.Points)
    if (point->PortId == bPort)
      for (TPointQD* partner : a.Points)
        if (partner->PortId == aPort && partner->PortLink == point->PortLink) PointWeld(partner, point);
}
