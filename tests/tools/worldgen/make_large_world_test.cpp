// make_large_world run as a user runs it: the world and its unit file in the
// folder named, the world reading back with every unit, whose model loads
// from that folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/Global.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldUnit.h"

namespace {

int RunCommand(const std::string& arguments) {
  const int status = std::system((std::string(MAKE_LARGE_WORLD) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(make_large_world, WritesTheLargeWorldAndItsUnitFileIntoTheFolderNamed) {
  TempDir dir;
  const std::string folder = dir.file("new folder");
  ASSERT_EQ(RunCommand("'" + folder + "'"), 0);
  WorldLoadFromFile(folder + "/large.raw");
  EXPECT_EQ(WorldUnitCount(), GeneratedUnitCount(1.0));
  EXPECT_EQ(WorldRadius, 1000.0f);
  ASSERT_NE(WorldUnitFirst, nullptr);
  EXPECT_EQ(WorldUnitFirst->FileName, u"tile.txt");
  UnitPath = AnsiToWide(folder);
  TqdWorldUnit* unit = WorldUnitAdd();
  unit->LoadModel(WorldUnitFirst->FileName, 10.0f, 80.0f);
  EXPECT_EQ(unit->PointCount(), 60);
  WorldClear();
  EXPECT_EQ(RunCommand(""), 2);  // no folder named: the usage
}

}  // namespace
