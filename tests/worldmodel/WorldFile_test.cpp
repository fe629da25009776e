// The world file: the empty world, a world saved, opened and saved again to
// the same bytes, every field written back as read (key texts in the form a
// track writes), the older versions, and every malformed file failing with
// its message and leaving an empty world.
#include "worldmodel/WorldFile.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/support/NamedPipe.h"
#include "tests/support/TempDir.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/UnitBuilder.h"

namespace {

// A world of two units, two key-group lists, five points (a welded one, one
// owned by both units), two triangles, two lines, two zones and a link, by
// hand. Its numbers can be changed to make it malformed; bytes that the
// model writes back as it read them (flags, UTF-16 units) are unusual on
// purpose, and so are some key texts (upper-case digits, blanks, a field
// more than the list's groups need), which are written in the track's own
// form: keyTextsAsWritten gives the file with those.
struct HandMadeWorld {
  int32_t magic = WorldFileMagic;
  int32_t version = 3;
  float radius = 1000;
  int32_t ownerOfList2 = 1;
  int32_t keyGroupOfUnit0 = 1;
  int32_t masterOfP4 = 1;
  int32_t ownerOfP5 = 1;
  int32_t triangleList = 1;
  int32_t triangleUnit = 0;
  int32_t trianglePoint = 2;
  int32_t lineList = 2;
  int32_t linePoint = 5;
  int32_t lineUnit = 1;
  int32_t linkZone = 2;
  bool keyTextsAsWritten = false;

  std::string Bytes() const {
    RawWriter w;
    w.Int(magic).Int(version).Single(radius);
    w.Int(2);  // units: file name, type, offset, key group (and the length from version 3 on)
    w.Str(u"a.txt").Int(1).Int(-250).Int(keyGroupOfUnit0);
    if (version > 2) w.Int(1500);
    w.Str(u"b\\c.txt").Int(0).Int(0).Int(0);
    if (version > 2) w.Int(0);
    w.Int(2);  // lists: owner, names
    w.Int(0).Int(2).Str(u"day").Str(u"n\xD800");
    w.Int(ownerOfList2).Int(1).Str(u"1");
    w.Int(5);  // points: id, angles, radius, master, six port texts, owners
    Point(w, u"P1", 0, {0}, u"e");
    Point(w, u"P\xDC00", 0, {0}, u"");
    Point(w, u"P3", 0, {0, 1}, u"");
    Point(w, u"P4", masterOfP4, {1}, u"w");
    Point(w, u"P5", 0, {ownerOfP5}, u"");
    w.Int(2);  // triangles: list, texture, back face, unit, three corners
    w.Int(triangleList).Str(u"stone.png").Byte(7).Int(triangleUnit);
    Corner(w, 1, Key(u"1,0,FF FF FF FF,00 00 00 00", u"1,0,ff ff ff ff,00 00 00 00"));
    Corner(w, trianglePoint, Key(u"1,0, ff 00 00 ff ,00 00 00 00,extra", u"1,0,ff 00 00 ff,00 00 00 00"));
    Corner(w, 3, u"2,500,500,01 02 03 04,05 06 07 08,09 0a 0b 0c,0d 0e 0f 10");
    w.Int(2).Str(u"").Byte(0).Int(1);
    Corner(w, 3, u"1,0,00 00 00 00");
    Corner(w, 4, u"1,0,00 00 00 01");
    Corner(w, 5, u"1,0,00 00 00 02");
    w.Int(2);  // lines: list, ends, key texts, show, stop, unit
    w.Int(1).Int(1).Int(2).Str(u"1,0,01 01 01 01,02 02 02 02").Str(u"1,0,03 03 03 03,04 04 04 04").Byte(5).Byte(9)
        .Int(0);
    w.Int(lineList).Int(0).Int(linePoint);
    w.Str(Key(u"1,0,05 05 05 05,07 07 07 07", u"1,0,05 05 05 05"));
    w.Str(Key(u"1,0,06 06 06 06,08 08 08 08", u"1,0,06 06 06 06")).Byte(1).Byte(0).Int(lineUnit);
    w.Int(2);  // zones
    Zone(w, 10, u"graph\xDFFF");
    Zone(w, 20, u"");
    w.Int(1).Int(1).Int(linkZone).Int(1);  // links
    return w.Bytes();
  }

private:
  const char16_t* Key(const char16_t* asRead, const char16_t* written) const {
    return keyTextsAsWritten ? written : asRead;
  }
  static void Point(RawWriter& w, const std::u16string& id, int32_t master, const std::vector<int32_t>& owners,
                    const std::u16string& port) {
    w.Str(id).Single(12.5f).Single(80).Single(998.5f).Int(master);
    w.Str(port).Str(u"type").Str(port.empty() ? u"" : u"link").Str(u"").Str(u"t2").Str(u"");
    w.Int(static_cast<int32_t>(owners.size()));
    for (int32_t owner : owners) w.Int(owner);
  }
  static void Corner(RawWriter& w, int32_t point, const std::u16string& key) {
    w.Int(point).Single(0.25f).Single(-1).Str(key);
  }
  void Zone(RawWriter& w, float azimuth, const std::u16string& graph) const {
    w.Single(azimuth).Single(45).Single(2.5f).Int(10).Str(graph).Int(100).Int(-2).Int(3);
    if (version > 1) w.Int(static_cast<int32_t>(0x80000001u)).Int(2);
  }
};

class WorldFileTest : public testing::Test {
protected:
  void SetUp() override { ResetWorldGlobals(); }
  void TearDown() override { ClearWholeModel(); }
  TempDir folder;
};

TEST_F(WorldFileTest, AnEmptyWorldIsTheHeaderAndSevenZeros) {
  WorldRadius = 750;
  EXPECT_EQ(SavedWorld(), RawWriter().Header(3, 750).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Bytes());
  EXPECT_EQ(SavedWorld().size(), 40u);
}

// Read and written again, the file is the same but for its key texts, which
// are written in the track's form; a file in that form is written back byte
// for byte.
TEST_F(WorldFileTest, EveryRecordIsWrittenBackAsItWasReadWithKeyTextsInTheTracksForm) {
  const std::string file = HandMadeWorld().Bytes();
  const std::string written = HandMadeWorld{.keyTextsAsWritten = true}.Bytes();
  ASSERT_NE(written, file);
  ASSERT_EQ(LoadWorldBytes(file), "");
  EXPECT_EQ(WorldUnitCount(), 2);
  EXPECT_EQ(PointCount(), 5);
  EXPECT_EQ(TriangleCount(), 2);
  EXPECT_EQ(LineCount(), 2);
  EXPECT_EQ(ZoneCount(), 2);
  EXPECT_EQ(ZoneLinkCount(), 1);
  const std::vector<TPointQD*> points = ListOf(PointFirst);
  EXPECT_EQ(points[3]->Master, points[0]);
  EXPECT_EQ(points[1]->Id, u"P\xDC00");  // a lone surrogate, as read
  EXPECT_EQ(LineLast->PointStart, nullptr);
  EXPECT_EQ(TriangleFirst->BackFace, 7);
  EXPECT_EQ(LineFirst->Show, 5);
  EXPECT_EQ(KeyGroupLists[0]->CurrentGroup, 1);
  EXPECT_EQ(WorldUnitFirst->Center.x, points[0]->Pos.x);  // the centres are computed after the read
  for (const TPointQD* p : points) EXPECT_EQ(p->Number, -1);
  EXPECT_EQ(SavedWorld(), written);
  EXPECT_EQ(SavedWorld(), written);  // twice without a change: the same bytes
  ASSERT_EQ(LoadWorldBytes(written), "");
  EXPECT_EQ(SavedWorld(), written);
}

// A world made through the editor's calls: placed unit files, welded ports,
// unit fields, zones and links. Saved, opened and saved again, the bytes
// are the same.
TEST_F(WorldFileTest, APlacedWorldSurvivesSaveOpenSave) {
  UnitPath = Utf8ToWide(folder.path());
  UnitBuilder tile;
  tile.Group("day").Group("night")
      .Point("W0", -20, -5, 0, "w", "a")
      .Point("W1", -20, 5, 0, "w", "b")
      .Point("E0", 20, -5, 2, "e", "a")
      .Point("E1", 20, 5, 0, "e", "b")
      .Triangle(0, 2, 3, "stone.png", true, {"2,300,700,00 00 ff ff,00 ff 00 ff,ff 00 00 ff,ff ff ff ff"})
      .Triangle(0, 3, 1)
      .Line(0, 1, "stop")
      .Line(2, 3, "hide");
  tile.Write(folder.file("tile.txt"));
  const float step = static_cast<float>(50 * 180 / (3.1415926 * 1000));
  for (int i = 0; i < 3; ++i) {
    TqdWorldUnit* unit = PlaceUnit(u"tile.txt", step * i, 80);
    ASSERT_NE(unit, nullptr);
    unit->SnapPorts();
    unit->UnitType = i;
    unit->TimeOffset = -100 * i;
    unit->TimeLength = 700 * i;
    unit->SetKeyGroup(i);
  }
  TqdZone* a = ZoneAdd();
  a->Azimuth = 3;
  a->Polar = 80;
  a->RadiusDeg = 1;
  a->Graph = u"road";
  TqdZone* b = ZoneAdd();
  b->ZoneType = 10;
  TqdZoneLink* link = ZoneLinkAdd();
  link->ZoneA = b;
  link->ZoneB = a;
  EXPECT_EQ(PointCountRoots(), 12 - 4);

  const std::string path = folder.file("world.raw");
  WorldSaveToFile(path);
  const std::string saved = readFileBytes(path);
  WorldLoadFromFile(path);
  EXPECT_EQ(PointCountRoots(), 8);
  EXPECT_EQ(WorldUnitLast->TimeLength, 1400);
  EXPECT_EQ(WorldUnitLast->KeyGroup, 1);  // held within its two groups
  EXPECT_EQ(SavedWorld(), saved);

  // Another unit loaded after the save: its elements join its own points.
  TqdWorldUnit* fourth = PlaceUnit(u"tile.txt", 0, 100);
  ASSERT_NE(fourth, nullptr);
  for (const TTriangleQD* t : fourth->Triangles)
    for (const TTriPoint& corner : t->Corners) EXPECT_EQ(corner.Point->Units, std::vector<TqdWorldUnit*>{fourth});
  ASSERT_EQ(LoadWorldBytes(SavedWorld()), "");
  EXPECT_EQ(PointCount(), 16);
}

// Version 1 lacks every unit's TimeLength and every zone's Items and
// ItemFreq, version 2 the TimeLength; both are read and written as version 3.
TEST_F(WorldFileTest, OlderVersionsAreReadAndWrittenAsTheCurrentOne) {
  for (int32_t version : {1, 2}) {
    HandMadeWorld old;
    old.version = version;
    ASSERT_EQ(LoadWorldBytes(old.Bytes()), "") << version;
    EXPECT_EQ(LoadVersion, version);
    EXPECT_EQ(WorldUnitFirst->TimeLength, 0);
    EXPECT_EQ(ZoneFirst->Items, version == 1 ? 0u : 0x80000001u);
    EXPECT_EQ(ZoneLast->ItemFreq, version == 1 ? 0 : 2);
    const std::string saved = SavedWorld();
    ASSERT_EQ(LoadWorldBytes(saved), "");
    EXPECT_EQ(SavedWorld(), saved);
  }
}

TEST_F(WorldFileTest, BytesAfterTheLastLinkAreIgnored) {
  EXPECT_EQ(LoadWorldBytes(HandMadeWorld().Bytes() + "trailing"), "");
  EXPECT_EQ(SavedWorld(), HandMadeWorld{.keyTextsAsWritten = true}.Bytes());
}

// Each malformed file fails with its message and leaves an empty world: no
// element, no list, no 3D object, no dangling reference.
TEST_F(WorldFileTest, AMalformedFileFailsAndLeavesAnEmptyWorld) {
  const auto with = [](auto change) {
    HandMadeWorld w;
    change(w);
    return w.Bytes();
  };
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty file", "", "TBufJX.TestGet. len=4"},
      {"wrong magic", with([](HandMadeWorld& w) { w.magic = 0x57445152; }), "Incorrect format"},
      {"version 4", with([](HandMadeWorld& w) { w.version = 4; }), "Incorrect version"},
      {"list owner past the units", with([](HandMadeWorld& w) { w.ownerOfList2 = 2; }), "KeyGroupListLoadRaw. owner=2"},
      {"key group past the groups", with([](HandMadeWorld& w) { w.keyGroupOfUnit0 = 2; }),
       "KeyGroupListLoadRaw. KeyGroup=2"},
      {"master past the points", with([](HandMadeWorld& w) { w.masterOfP4 = 6; }), "PointLoadRaw. master=6"},
      {"point owner past the units", with([](HandMadeWorld& w) { w.ownerOfP5 = 7; }), "PointLoadRaw. owner=7"},
      {"triangle list no list has", with([](HandMadeWorld& w) { w.triangleList = 3; }), "TriangleLoadRaw. list=3"},
      {"triangle unit past the units", with([](HandMadeWorld& w) { w.triangleUnit = 2; }), "TriangleLoadRaw. unit=2"},
      {"triangle list of another unit", with([](HandMadeWorld& w) { w.triangleUnit = 1; }), "TriangleLoadRaw. list=1"},
      {"triangle point past the points", with([](HandMadeWorld& w) { w.trianglePoint = 6; }),
       "TriangleLoadRaw. point=6"},
      {"negative triangle point", with([](HandMadeWorld& w) { w.trianglePoint = -1; }), "TriangleLoadRaw. point=-1"},
      {"triangle point of another unit", with([](HandMadeWorld& w) { w.trianglePoint = 4; }),
       "TriangleLoadRaw. point=4"},
      {"line list of another unit", with([](HandMadeWorld& w) { w.lineList = 1; }), "LineLoadRaw. list=1"},
      {"line point of another unit", with([](HandMadeWorld& w) { w.linePoint = 1; }), "LineLoadRaw. point=1"},
      {"line unit past the units", with([](HandMadeWorld& w) { w.lineUnit = -1; }), "LineLoadRaw. unit=-1"},
      {"link zone past the zones", with([](HandMadeWorld& w) { w.linkZone = 3; }), "ZoneLoadRaw. zone=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(LoadWorldBytes(HandMadeWorld().Bytes()), "");  // a world open before
    EXPECT_EQ(LoadWorldBytes(c.bytes), c.message);
    EXPECT_TRUE(WorldIsEmpty());
    EXPECT_EQ(Obj3DFirst, nullptr);
    EXPECT_TRUE(PointIndexTable.empty());
    EXPECT_EQ(WorldUnitFromTable(0), nullptr);
  }
}

// Every position, the camera and the side panel are made from the world
// radius: one that is no finite number above 0 fails the open. A failed open
// leaves the radius and the camera distance as they were before it, also
// when it fails after the radius was read.
TEST_F(WorldFileTest, ARadiusThatIsNoPositiveNumberFailsTheOpen) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const struct {
    float radius;
    int32_t masterOfP4;
    std::string message;
  } cases[] = {
      {0.0f, 1, "WorldLoadFromBuf. radius=0"},
      {-0.0f, 1, "WorldLoadFromBuf. radius=-0"},
      {-1.0f, 1, "WorldLoadFromBuf. radius=-1"},
      {std::numeric_limits<float>::quiet_NaN(), 1, "WorldLoadFromBuf. radius=nan"},
      {inf, 1, "WorldLoadFromBuf. radius=inf"},
      {-inf, 1, "WorldLoadFromBuf. radius=-inf"},
      {1500.0f, 6, "PointLoadRaw. master=6"},
      {1500.0f, 1, ""},
      {1e-45f, 1, ""},  // the smallest above 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.empty() ? "read" : c.message);
    WorldClear();
    WorldRadius = 750;
    CamDist = 1234;
    EXPECT_EQ(LoadWorldBytes(HandMadeWorld{.radius = c.radius, .masterOfP4 = c.masterOfP4}.Bytes()), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(WorldRadius, c.radius);
      EXPECT_EQ(CamDist, c.radius + CamDistAdd);
      EXPECT_EQ(WorldUnitCount(), 2);
      continue;
    }
    EXPECT_TRUE(WorldIsEmpty());
    EXPECT_EQ(WorldRadius, 750);
    EXPECT_EQ(CamDist, 1234);
  }
}

// A file cut anywhere fails (the buffer's message or a count the bytes left
// cannot hold) and leaves an empty world.
TEST_F(WorldFileTest, AFileCutAnywhereFails) {
  const std::string file = HandMadeWorld().Bytes();
  for (size_t length = 0; length < file.size(); ++length) {
    const std::string message = LoadWorldBytes(file.substr(0, length));
    EXPECT_TRUE(message.rfind("TBufJX.TestGet.", 0) == 0 || message.find(". count=") != std::string::npos)
        << length << ": " << message;
    ASSERT_TRUE(WorldIsEmpty()) << length;
  }
}

TEST_F(WorldFileTest, FilesAreReadWholeAndReplacedOnlyWhenWritten) {
  const std::string path = folder.write("world.raw", HandMadeWorld().Bytes());
  WorldLoadFromFile(path);
  EXPECT_EQ(WorldUnitCount(), 2);
  const std::string missing = folder.file("missing.raw");
  EXPECT_EQ(MessageOf([&] { WorldLoadFromFile(missing); }), "TFileJX.Open. FileName=" + missing);
  EXPECT_TRUE(WorldIsEmpty());  // the world open before is gone
  // A named pipe would keep the open waiting for its other end: refused at once.
  WorldLoadFromFile(path);
  const NamedPipe pipe(folder.file("x.raw"));
  ASSERT_TRUE(pipe.made());
  EXPECT_EQ(MessageOf([&] { WorldLoadFromFile(pipe.path()); }), "TFileJX.Open. FileName=" + pipe.path());
  EXPECT_TRUE(WorldIsEmpty());

  ASSERT_EQ(LoadWorldBytes(HandMadeWorld().Bytes()), "");
  const std::string unwritable = folder.file("no folder/world.raw");
  EXPECT_EQ(MessageOf([&] { WorldSaveToFile(unwritable); }), "TFileJX.CreateNew. FileName=" + unwritable);
  for (const TPointQD* p = PointFirst; p; p = p->Next) EXPECT_EQ(p->Number, -1);
  WorldClear();
  WorldSaveToFile(path);  // the empty world replaces the file
  EXPECT_EQ(readFileBytes(path).size(), 40u);
}

}  // namespace
