#pragma once
// A deterministic large world, built through the world model's own calls:
// one generated unit file (60 points on a 10 x 6 grid with ports on its four
// edges, 60 triangles, 10 lines, three key groups) placed in latitude rings
// over the whole sphere, each unit welded at its east and west ports to its
// neighbours in the ring and at its north port to the unit just north of it
// where their edges meet; then zones spread evenly over the sphere and links
// between them. Scale 1 is the large world: 1,000 units on a sphere of radius
// 1000 (about 60,000 points, 60,000 triangles, 10,000 lines), 200 zones and
// 300 links; scale 0.25 is a quarter of it on a sphere of radius 500, at the
// same density.
#include <cstdint>
#include <string>

#include "tools/worldgen/UnitBuilder.h"

// The generated unit file's name in its folder.
inline constexpr char GeneratedUnitName[] = "tile.txt";

// The generated unit.
UnitBuilder GeneratedUnit();

// Writes the generated unit into unitFolder, sets UnitPath to it, clears the
// world and builds the world of the given scale. The camera globals are left
// as they were, apart from WorldRadius and CamDist (WorldRadius + CamDistAdd).
void BuildLargeWorld(double scale, const std::string& unitFolder);

// The number of units, zones and links BuildLargeWorld makes for scale.
int32_t GeneratedUnitCount(double scale);
int32_t GeneratedZoneCount(double scale);
int32_t GeneratedLinkCount(double scale);
