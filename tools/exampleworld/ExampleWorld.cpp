#include "tools/exampleworld/ExampleWorld.h"

#include <numbers>

#include "platform/codepage/CodePage.h"
#include "worldmodel/Global.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr float CentreAzimuth = 45.0f;  // where the start camera looks
constexpr float CentrePolar = 45.0f;
constexpr float RoadSpacing = 430.0f;  // a road is 400 long: 30 between the ends before they snap
constexpr float Radius = 2000.0f;  // room for the examples, which are large for a world of 1000
constexpr float PyramidDistance = 850.0f;
constexpr float RingDistance = 900.0f;

struct Place {
  float azimuth, polar;
};

// The position distance along heading from the centre.
Place From(float heading, float distance) {
  Place p{CentreAzimuth, CentrePolar};
  SphereMove(p.azimuth, p.polar, heading, WorldRadius, distance);
  return p;
}

TqdWorldUnit* AddUnit(const char16_t* file, Place at) {
  TqdWorldUnit* unit = WorldUnitAdd();
  unit->LoadModel(file, at.azimuth, at.polar);
  return unit;
}

TqdZone* AddZone(int32_t type, Place at, float arcRadius, const char16_t* graph) {
  TqdZone* zone = ZoneAdd();
  zone->ZoneType = type;
  zone->Azimuth = at.azimuth;
  zone->Polar = at.polar;
  zone->RadiusDeg = arcRadius * 180.0f / (std::numbers::pi_v<float> * WorldRadius);
  zone->Graph = graph;
  zone->CalcPosition();
  return zone;
}

void Link(TqdZone* a, TqdZone* b, int32_t type = 0) {
  TqdZoneLink* link = ZoneLinkAdd();
  link->ZoneA = a;
  link->ZoneB = b;
  link->LinkType = type;
}

}  // namespace

void BuildExampleWorld(const char* examplesFolder) {
  WorldClear();
  UnitPath = AnsiToWide(examplesFolder);
  WorldRadius = Radius;
  CamDist = WorldRadius + CamDistAdd;

  // Three roads east to west across the view, each snapped onto the one before.
  TqdWorldUnit* roads[3];
  for (int i = 0; i < 3; ++i) {
    roads[i] = AddUnit(u"road.txt", i == 1 ? Place{CentreAzimuth, CentrePolar}
                                             : From(i == 0 ? 270.0f : 90.0f, RoadSpacing));
  }
  // The outer roads snap onto the middle one: each has only the one end near it.
  roads[0]->SnapPorts();
  roads[2]->SnapPorts();
  roads[0]->UnitType = 1;  // "Exit 1"
  roads[2]->TimeOffset = 600;

  TqdWorldUnit* pyramid = AddUnit(u"pyramid.txt", From(0.0f, PyramidDistance));
  pyramid->TimeLength = 2400;
  TqdWorldUnit* ring = AddUnit(u"lantern_ring.txt", From(180.0f, RingDistance));
  ring->SetKeyGroup(1);  // "night"

  TqdZone* entry = AddZone(1, From(270.0f, 2 * RoadSpacing), 60.0f, u"");
  TqdZone* west = AddZone(0, From(270.0f, RoadSpacing), 50.0f, u"path_stone");
  TqdZone* middle = AddZone(0, Place{CentreAzimuth, CentrePolar}, 50.0f, u"path_stone");
  TqdZone* east = AddZone(0, From(90.0f, RoadSpacing), 50.0f, u"path_sand");
  TqdZone* exit = AddZone(2, From(90.0f, 2 * RoadSpacing), 60.0f, u"exit_gate");
  TqdZone* wall = AddZone(5, From(0.0f, PyramidDistance), 120.0f, u"wall_rock");
  wall->Hitpoints = 500;
  wall->Mass = 40;
  TqdZone* pond = AddZone(9, From(180.0f, RingDistance), 90.0f, u"water");
  pond->Items = 1u << 0 | 1u << 5;  // "Life", "Reload"
  pond->ItemFreq = 1;
  AddZone(10, From(120.0f, 1100.0f), 150.0f, u"");  // "Exclude"
  Link(entry, west);
  Link(west, middle);
  Link(middle, east);
  Link(east, exit);
  Link(middle, pond, 1);  // "StopLine"
  WorldUnitCalcCenterAll();
}
