/*
 * Collects key groups, points, triangles and lines in four vectors through chainable calls, then
 * turns them into a TBlockParJX tree whose blocks are numbered from 0 in the order they were
 * added. Build is the one place that shapes the tree. Text and Write each build a fresh tree from
 * the same specs, so a builder can be written more than once and extended between writes. Empty
 * key texts become StillKey of opaque white, whose length depends on how many groups exist when
 * Build runs.
 */
#include "tools/worldgen/UnitBuilder.h"

#include <cstdio>

#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr uint32_t OpaqueWhite = 0xFFFFFFFFu;
// Coordinates and UVs are written in fixed point with this many decimals.
constexpr int32_t PosDecimals = 4;

WideString W(const std::string& text) { return Utf8ToWide(text); }

// Joins the values with single commas and no spaces, with no comma before the first value.
WideString Coordinates(std::initializer_list<float> values) {
  WideString text;
  for (float v : values) {
    if (!text.empty()) text += u",";
    text += FormatFixedW(v, PosDecimals);
  }
  return text;
}

}  // namespace

UnitBuilder& UnitBuilder::Group(const std::string& name) {
  mGroups.push_back(name);
  return *this;
}

UnitBuilder& UnitBuilder::Point(const std::string& id, float x, float y, float z, const std::string& portId,
                                const std::string& portLink, const std::string& portType) {
  mPoints.push_back({id, portId, portLink, portType, x, y, z});
  return *this;
}

UnitBuilder& UnitBuilder::Triangle(int32_t a, int32_t b, int32_t c, const std::string& texture, bool backFace,
                                   const std::vector<std::string>& diffuse) {
  mTriangles.push_back({{a, b, c}, texture, backFace, diffuse});
  return *this;
}

UnitBuilder& UnitBuilder::Line(int32_t a, int32_t b, const std::string& type, const std::string& diffuseStart,
                               const std::string& diffuseEnd) {
  mLines.push_back({a, b, type, diffuseStart, diffuseEnd});
  return *this;
}

// The bytes are written low byte first. For 0xFF102030 the value text is ",30 20 10 ff", repeated
// once per group after "1,0". With no groups the result is just "1,0".
std::string UnitBuilder::StillKey(uint32_t argb) const {
  std::string text = "1,0";
  char value[16];
  std::snprintf(value, sizeof value, ",%02x %02x %02x %02x", argb & 0xFF, (argb >> 8) & 0xFF,
                (argb >> 16) & 0xFF, argb >> 24);
  for (size_t g = 0; g < mGroups.size(); ++g) text += value;
  return text;
}

void UnitBuilder::Build(TBlockParJX& root) const {
  // A non-empty key text is passed through as given, so its values must already match the number
  // of groups.
  const auto key = [this](const std::string& text) { return W(text.empty() ? StillKey(OpaqueWhite) : text); };
  root.Par_Add(u"Version", u"1");
  TBlockParJX* groups = root.Block_Add(u"KeyGroup");
  for (size_t i = 0; i < mGroups.size(); ++i) {
    TBlockParJX* group = groups->Block_Add(IntToStrW(static_cast<int64_t>(i)));
    // A group with an empty name still gets its numbered block, which keeps the group numbering;
    // only its Name entry is left out.
    if (!mGroups[i].empty()) group->Par_Add(u"Name", W(mGroups[i]));
  }
  TBlockParJX* points = root.Block_Add(u"Point");
  for (size_t i = 0; i < mPoints.size(); ++i) {
    const PointSpec& p = mPoints[i];
    TBlockParJX* point = points->Block_Add(IntToStrW(static_cast<int64_t>(i)));
    point->Par_Add(u"Id", W(p.id));
    point->Par_Add(u"Pos", Coordinates({p.x, p.y, p.z}));
    // The port entries come out in the order PortId, PortType, PortLink, not in the order of the
    // arguments.
    if (!p.portId.empty()) point->Par_Add(u"PortId", W(p.portId));
    if (!p.portType.empty()) point->Par_Add(u"PortType", W(p.portType));
    if (!p.portLink.empty()) point->Par_Add(u"PortLink", W(p.portLink));
  }
  TBlockParJX* polygons = root.Block_Add(u"Polygon");
  for (size_t i = 0; i < mTriangles.size(); ++i) {
    const TriangleSpec& t = mTriangles[i];
    TBlockParJX* triangle = polygons->Block_Add(IntToStrW(static_cast<int64_t>(i)));
    if (!t.texture.empty()) triangle->Par_Add(u"Texture", W(t.texture));
    if (t.backFace) triangle->Par_Add(u"BackFace", u"1");
    for (int32_t c = 0; c < 3; ++c) {
      TBlockParJX* corner = triangle->Block_Add(IntToStrW(c));
      corner->Par_Add(u"Point", IntToStrW(t.corners[c]));
      // Corner 0 gets UV (0,0), corner 1 gets (1,0) and corner 2 gets (0,1), whatever the
      // triangle's shape.
      corner->Par_Add(u"UV", Coordinates({c == 1 ? 1.0f : 0.0f, c == 2 ? 1.0f : 0.0f}));
      // Corners past the end of diffuse get the default key, so an empty vector gives all three
      // corners the still white key.
      corner->Par_Add(u"Diffuse", key(static_cast<size_t>(c) < t.diffuse.size() ? t.diffuse[c] : ""));
    }
  }
  TBlockParJX* lines = root.Block_Add(u"Line");
  for (size_t i = 0; i < mLines.size(); ++i) {
    const LineSpec& l = mLines[i];
    TBlockParJX* line = lines->Block_Add(IntToStrW(static_cast<int64_t>(i)));
    if (!l.type.empty()) line->Par_Add(u"Type", W(l.type));
    // Point numbers are written as given; nothing checks them against the points added.
    line->Par_Add(u"PointStart", IntToStrW(l.a));
    line->Par_Add(u"PointEnd", IntToStrW(l.b));
    line->Par_Add(u"DiffuseStart", key(l.diffuseStart));
    line->Par_Add(u"DiffuseEnd", key(l.diffuseEnd));
  }
}

// Builds a fresh tree and copies the saved buffer's Len bytes into the string, so neither the tree
// nor the buffer outlives the call.
std::string UnitBuilder::Text() const {
  TBlockParJX root;
  Build(root);
  TBufJX buf;
  root.SaveToBufA(buf, 0);
  return std::string(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len));
}

// Builds its own tree, as Text does, and saves it straight to path.
void UnitBuilder::Write(const std::string& path) const {
  TBlockParJX root;
  Build(root);
  root.SaveToFile(path, true);
}
