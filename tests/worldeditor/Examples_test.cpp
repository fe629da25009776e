// The example world of examples/: it is what its builder makes, and a new user
// opens it from the top of the repository (where ./tools/run starts QDWorld)
// without a message, with its units welded, textured and reloadable.
#include <filesystem>
#include <string>

#include "library/Global.h"
#include "library/JX_Buf.h"
#include "tests/worldeditor/WorldEditorTestSupport.h"
#include "tools/exampleworld/ExampleWorld.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

namespace fs = std::filesystem;

int WeldedPoints() {
  int n = 0;
  for (const TPointQD* p = PointFirst; p; p = p->Next) n += p->Master != nullptr;
  return n;
}

class ExamplesTest : public WorldEditorTest {};

TEST_F(ExamplesTest, TheExampleWorldIsWhatItsBuilderMakes) {
  BuildExampleWorld(ExamplesDir.c_str());
  TBufJX buf;
  WorldSaveToBuf(buf);
  const std::string built(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len));
  EXPECT_EQ(built, readFileBytes(ExamplesDir + "world.raw"))
      << "examples/world.raw is out of date: ./build/bin/make_example_world examples examples/world.raw";
}

TEST_F(ExamplesTest, TheExampleWorldOpensAndSavesToTheSameBytes) {
  const std::string file = readFileBytes(ExamplesDir + "world.raw");
  WorldLoadFromFile(ExamplesDir + "world.raw");
  ASSERT_EQ(WorldUnitCount(), 5);
  TBufJX buf;
  WorldSaveToBuf(buf);
  EXPECT_EQ(std::string(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len)), file);
}

TEST_F(ExamplesTest, ANewUserOpensTheExampleWorldFromTheRepository) {
  fs::current_path(ExamplesDir + "..");
  RegWriteStr(u"", u"SarvensPath", AnsiToWide(ExamplesDir));
  StartEditor();
  OpenThroughMenu(ExamplesDir + "world.raw");
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [world]");
  EXPECT_EQ(WorldUnitCount(), 5);
  EXPECT_EQ(ZoneCount(), 8);
  EXPECT_EQ(ZoneLinkCount(), 5);
  // The outer roads' inner ends are welded to the middle road's: two corners each.
  EXPECT_EQ(WeldedPoints(), 4);
  EXPECT_EQ(FormMain->ComboBoxZoneGraph->Items.Count(), 6);
  FormMain->MM_View_Background->Click();
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_TRUE(mMessages.empty()) << mMessages.front();
  Snapshot("WorldExamples_world");

  // With the unit folder at the examples, every unit reloads and keeps its welds.
  UnitPath = AnsiToWide(ExamplesDir);
  FormMain->MM_Unit_ReloadAll->Click();
  EXPECT_TRUE(mMessages.empty()) << mMessages.front();
  EXPECT_EQ(WorldUnitCount(), 5);
  EXPECT_EQ(WeldedPoints(), 4);
}

}  // namespace
