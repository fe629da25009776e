#pragma once
// Unit files written the way QDUnit writes them, from a few calls: key
// groups, points with ports, triangles and lines, numbered in the order they
// are added. The world model's tests, benchmarks and the large-world
// generator place such files.
#include <cstdint>
#include <string>
#include <vector>

#include "library/JX_BlockPar.h"

class UnitBuilder {
public:
  // A key group; a unit has none until one is added.
  UnitBuilder& Group(const std::string& name);
  // A point at the model position (x, y, z); the port texts are written when not empty.
  UnitBuilder& Point(const std::string& id, float x, float y, float z, const std::string& portId = "",
                     const std::string& portLink = "", const std::string& portType = "");
  // A triangle on points a, b, c with one key text per corner (an empty text:
  // one key of opaque white in every group).
  UnitBuilder& Triangle(int32_t a, int32_t b, int32_t c, const std::string& texture = "", bool backFace = false,
                        const std::vector<std::string>& diffuse = {});
  // A line from a to b; type is written when not empty.
  UnitBuilder& Line(int32_t a, int32_t b, const std::string& type = "", const std::string& diffuseStart = "",
                    const std::string& diffuseEnd = "");

  // The unit file's tree and text (8-bit, as QDUnit writes it).
  void Build(TBlockParJX& root) const;
  std::string Text() const;
  // Writes the text to path.
  void Write(const std::string& path) const;

  // One key of duration 0 whose value is argb in every group: "1,0,bb gg rr aa,...".
  std::string StillKey(uint32_t argb) const;

private:
  struct PointSpec {
    std::string id, portId, portLink, portType;
    float x, y, z;
  };
  struct TriangleSpec {
    int32_t corners[3];
    std::string texture;
    bool backFace;
    std::vector<std::string> diffuse;
  };
  struct LineSpec {
    int32_t a, b;
    std::string type, diffuseStart, diffuseEnd;
  };
  std::vector<std::string> mGroups;
  std::vector<PointSpec> mPoints;
  std::vector<TriangleSpec> mTriangles;
  std::vector<LineSpec> mLines;
};
