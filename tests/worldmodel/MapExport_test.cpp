// The map export: the map file's header, pool and sections, the compressed
// table beside it, the same bytes as the plain algorithm, repeated exports,
// and failures that leave the previous files as they were.
#include "worldmodel/MapExport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "tests/support/TempDir.h"
#include "tests/worldmodel/MapTestSupport.h"
#include "tests/worldmodel/MapExportLiteral.h"
#include "tools/exampleworld/ExampleWorld.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/KeyBlockPool.h"

namespace fs = std::filesystem;

namespace {

// The names whose flush fails while a FailingFlush lives.
std::string FailingFlushPrefix;

}  // namespace

// This binary's fsync: the system's own, except for a file whose name begins
// with FailingFlushPrefix, whose flush fails as on a full disk that took the
// bytes but cannot keep them.
int fsync(int fd) {
  if (!FailingFlushPrefix.empty()) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n > 0 && std::string(path, static_cast<size_t>(n)).starts_with(FailingFlushPrefix)) {
      errno = ENOSPC;
      return -1;
    }
  }
  static const auto systemFsync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return systemFsync(fd);
}

namespace {

// While it lives, the flush of a file whose name begins with prefix fails.
class FailingFlush {
public:
  explicit FailingFlush(const std::string& prefix) { FailingFlushPrefix = prefix; }
  ~FailingFlush() { FailingFlushPrefix.clear(); }
  FailingFlush(const FailingFlush&) = delete;
  FailingFlush& operator=(const FailingFlush&) = delete;
};

const std::string ExamplesDir = SARVENS_TEST_DATA "/../../examples/";
constexpr char TwoKeys[] = "2,500,500,00 00 ff ff,ff 00 00 ff";

std::string Listing(const std::string& folder) {
  std::string names;
  std::vector<std::string> sorted;
  for (const auto& entry : fs::directory_iterator(folder)) sorted.push_back(entry.path().filename().string());
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) names += name + ";";
  return names;
}

bool EveryNumberIsReset() {
  for (const TPointQD* point = PointFirst; point; point = point->Next)
    if (point->Number != -1) return false;
  return true;
}

// The files this process has open.
size_t OpenFileCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// While it lives, a write past bytes in any file fails, as on a full disk.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) : mHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &mOld);
    rlimit limit = mOld;
    limit.rlim_cur = std::min(bytes, mOld.rlim_max);
    mSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &mOld);
    std::signal(SIGXFSZ, mHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return mSet; }

private:
  void (*mHandler)(int);
  rlimit mOld{};
  bool mSet = false;
};

// Runs action where folder permissions hold: as this user, or, for root,
// in a child process of the user nobody. Returns action's result.
int WithoutPrivileges(const std::function<int()>& action) {
  if (geteuid() != 0) return action();
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    _exit(dropped ? action() : 100);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 101;
  return WEXITSTATUS(status);
}

class MapExportTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    UnitPath = Utf8ToWide(units.path());
    SquareTile().Write(units.file("square.txt"));
    UnitBuilder lined = SquareTile();
    lined.Line(1, 2, "", TwoKeys, TwoKeys).Line(0, 2, "", TwoKeys, TwoKeys);
    lined.Write(units.file("lined.txt"));
    fs::create_directories(game.file("DATA"));
  }
  void TearDown() override {
    ClearOptTable();
    ClearWholeModel();
    ResetWorldGlobals();
  }

  std::string MapName() const { return game.file("DATA/edit.map"); }
  std::string TableName() const { return game.file("DATA/edit.opt"); }

  // Exports to the test names; the estimate when the table was built, else -1.
  int32_t Export() {
    int32_t estimate = -1;
    MapExport(Utf8ToWide(MapName()), Utf8ToWide(TableName()), [&](int32_t e) { estimate = e; });
    return estimate;
  }

  // What a failed export leaves: the previous files as they were and nothing
  // beside them, no pool, every Number -1.
  void ExpectPreviousFilesKept(const std::string& oldMap, const std::string& oldTable) {
    EXPECT_EQ(readFileBytes(MapName()), oldMap);
    EXPECT_EQ(readFileBytes(TableName()), oldTable);
    EXPECT_EQ(Listing(game.file("DATA")), "edit.map;edit.opt;");
    EXPECT_TRUE(EveryNumberIsReset());
    EXPECT_EQ(KeyBlockPool, nullptr);
  }

  // Exports the world, holds both files against the plain algorithm's and
  // returns the plain table. Sampling, on whatever thread and shared however,
  // leaves each list at its own group and each track at the last sample its
  // own sampling gives.
  std::string ExpectThePlainAlgorithmsFiles() {
    std::vector<int32_t> groups;
    for (const auto& list : KeyGroupLists) groups.push_back(list->CurrentGroup);
    const int32_t estimate = Export();
    EXPECT_TRUE(EveryNumberIsReset());
    std::vector<int32_t> groupsAfter;
    for (const auto& list : KeyGroupLists) groupsAfter.push_back(list->CurrentGroup);
    EXPECT_EQ(groupsAfter, groups);
    const std::vector<TKeyQD*> tracks = MapExportTracks();
    TBufJX scratch;
    size_t otherCurrent = 0;
    for (TKeyQD* track : tracks) {
      const uint32_t current = track->GetCurrent();
      KeyBuildBlock(*track, scratch);
      otherCurrent += track->GetCurrent() != current ? 1 : 0;
    }
    EXPECT_EQ(otherCurrent, 0u) << "of " << tracks.size() << " tracks";

    TBufJX map, table;
    EXPECT_EQ(estimate, LiteralMapExport(map, table));
    EXPECT_EQ(readFileBytes(MapName()), BytesOf(map));
    EXPECT_EQ(Inflate(readFileBytes(TableName()), static_cast<size_t>(table.Len)), BytesOf(table));
    return BytesOf(table);
  }

  TempDir units;
  TempDir game;
};

TEST_F(MapExportTest, AnEmptyWorldWritesTheHeaderAndFiveZeroCounts) {
  WorldRadius = 750.0f;
  EXPECT_EQ(Export(), 21312);
  const RawWriter expected = RawWriter().Int(0x6D776471).Int(1).Single(750.0f).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
  EXPECT_EQ(readFileBytes(MapName()), expected.Bytes());
  EXPECT_EQ(readFileBytes(MapName()).substr(0, 4), "qdwm");

  const std::string packed = readFileBytes(TableName());
  EXPECT_LT(packed.size(), 10668u);
  const std::string raw = Inflate(packed, 10668);
  EXPECT_EQ(raw.size(), 10668u);
  EXPECT_EQ(raw, WrittenOptTable());
  EXPECT_EQ(KeyBlockPool, nullptr);
}

TEST_F(MapExportTest, LinesWithTheSameColoursShareOneKeyBlock) {
  ASSERT_NE(PlaceUnit(u"lined.txt", 90, 90), nullptr);
  Export();
  const MapView map = ReadMap(readFileBytes(MapName()));
  ASSERT_EQ(map.lines.size(), 3u);
  // The tile's own line and the triangles are still white; the two added lines share their block.
  const MapView::Line& added = map.lines[1];
  EXPECT_EQ(added.colorStart, map.lines[2].colorStart);
  EXPECT_EQ(added.colorStart, added.colorEnd);
  EXPECT_EQ(map.lines[2].colorEnd, added.colorStart);
  EXPECT_EQ(map.lines[0].colorStart, 0);
  EXPECT_EQ(map.triangles[0].colors[0], 0);
  const int32_t still = 32 + 4 * 1;       // one sample
  const int32_t animated = 32 + 4 * 50;  // 1000 ms in 20 ms steps
  EXPECT_EQ(added.colorStart, still);
  ASSERT_EQ(map.pool.size(), static_cast<size_t>(still + animated));
  ByteReader pool(map.pool);
  pool.Bytes(static_cast<size_t>(still) + 12);
  EXPECT_EQ(pool.I32(), animated);
}

TEST_F(MapExportTest, WeldedPointsAreExportedAsTheirRoots) {
  TqdWorldUnit* west = PlaceUnit(u"square.txt", 0, 90);
  TqdWorldUnit* east = PlaceUnit(u"square.txt", 1.15f, 90);
  WeldPort(*west, u"e", *east, u"w");
  Export();
  const MapView map = ReadMap(readFileBytes(MapName()));
  ASSERT_EQ(map.points.size(), 6u);
  // West's points are roots 0..3; east's 0 and 1 are welded to west's 3 and 2.
  EXPECT_EQ(map.triangles[2].unit, 1);
  EXPECT_EQ((std::vector<int32_t>{map.triangles[2].points[0], map.triangles[2].points[1], map.triangles[2].points[2]}),
            (std::vector<int32_t>{3, 2, 4}));
  EXPECT_EQ((std::vector<int32_t>{map.triangles[3].points[0], map.triangles[3].points[1], map.triangles[3].points[2]}),
            (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(map.lines[1].start, 3);
  EXPECT_EQ(map.lines[1].end, 5);
  EXPECT_EQ(map.points[3].azimuth, west->Points[3]->Azimuth);

  const OptTableView table = ReadOptTable(Inflate(readFileBytes(TableName()), 1 << 20));
  EXPECT_EQ(table.At(0, 90).points, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(table.units[1].triangles, (std::vector<uint16_t>{2, 3}));
  EXPECT_TRUE(EveryNumberIsReset());
}

TEST_F(MapExportTest, TheFilesAreThoseOfThePlainAlgorithm) {
  BuildLargeWorld(0.03, units.path());
  ASSERT_GT(PointCountRoots(), 1000);
  const std::string table = ExpectThePlainAlgorithmsFiles();
  // The table is worth compressing: far fewer bytes than it holds.
  EXPECT_LT(readFileBytes(TableName()).size() * 2, table.size());
  const OptTableView view = ReadOptTable(table);
  size_t filled = 0;
  for (const auto& cell : view.cells) filled += cell.units.empty() ? 0 : 1;
  EXPECT_GT(filled, view.cells.size() / 2);
}

// Units of a designer's own: textures, an exit unit, an offset and a window
// of their own, another key group, zones of every kind of use.
TEST_F(MapExportTest, TheExampleWorldsFilesAreThoseOfThePlainAlgorithm) {
  BuildExampleWorld(ExamplesDir.c_str());
  ASSERT_NE(WorldUnitFirst, nullptr);
  const OptTableView view = ReadOptTable(ExpectThePlainAlgorithmsFiles());
  EXPECT_FALSE(view.units.empty());
  EXPECT_FALSE(ReadMap(readFileBytes(MapName())).zones.empty());
}

// Ticks from a few sides of a world whose tracks fill several of the
// prebuild's chunks, a unit's line tracks in one and its triangle tracks in
// another, then exports: the threads change nothing they share (the
// ThreadSanitizer build checks it), the next tick shows every track of a unit
// in front as its own evaluation gives it, and the files are the plain
// algorithm's.
TEST_F(MapExportTest, AnExportAfterTicksOnAWorldOfManyChunksLeavesEveryTrackToTheTick) {
  BuildLargeWorld(0.05, units.path());
  const std::vector<TKeyQD*> tracks = MapExportTracks();
  ASSERT_GT(tracks.size(), 2 * KeyPrebuildChunkTracks);
  std::map<const TKeyGroupList*, std::set<size_t>> chunksOfList;
  for (size_t i = 0; i < tracks.size(); ++i) chunksOfList[tracks[i]->Groups].insert(i / KeyPrebuildChunkTracks);
  EXPECT_TRUE(std::any_of(chunksOfList.begin(), chunksOfList.end(),
                          [](const auto& list) { return list.second.size() > 1; }));
  const auto tick = [] {
    WorldSetTime(KeyTime + 20);
    UpdateCamera(ViewWidth);
    WorldUpdateScreen();
  };
  for (const float azimuth : {0.0f, 120.0f, 240.0f}) {
    ViewAngles = {azimuth, 60.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i) tick();
  }

  Export();
  tick();
  size_t stale = 0, inFront = 0;
  for (TKeyQD* track : tracks) {
    if (!track->Groups->Unit->Visible) continue;
    ++inFront;
    const uint32_t shown = track->GetCurrent();
    track->Update();
    stale += track->GetCurrent() != shown ? 1 : 0;
  }
  EXPECT_GT(inFront, tracks.size() / 4);
  EXPECT_EQ(stale, 0u) << "of " << inFront << " tracks in front";
  tick();
  ClearOptTable();  // built again after the ticks
  ExpectThePlainAlgorithmsFiles();
}

TEST_F(MapExportTest, AnotherExportReusesTheTableAndWritesTheSameBytes) {
  PlaceUnit(u"lined.txt", 90, 90);
  PlaceUnit(u"square.txt", 200, 60);
  const int32_t estimate = Export();
  EXPECT_GT(estimate, 21312);
  const std::string map = readFileBytes(MapName()), table = readFileBytes(TableName());
  EXPECT_EQ(Export(), -1) << "the table built before is used again";
  EXPECT_EQ(readFileBytes(MapName()), map);
  EXPECT_EQ(readFileBytes(TableName()), table);
  ClearOptTable();
  EXPECT_EQ(Export(), estimate);
  EXPECT_EQ(readFileBytes(TableName()), table);
}

TEST_F(MapExportTest, AMissingDataFolderIsMade) {
  PlaceUnit(u"square.txt", 90, 90);
  fs::remove(game.file("DATA"));
  Export();
  EXPECT_EQ(Listing(game.file("DATA")), "edit.map;edit.opt;");
  EXPECT_EQ(ReadMap(readFileBytes(MapName())).points.size(), 4u);
}

TEST_F(MapExportTest, AFailedExportLeavesThePreviousFiles) {
  PlaceUnit(u"lined.txt", 90, 90);
  Export();
  const std::string oldMap = readFileBytes(MapName()), oldTable = readFileBytes(TableName());
  PlaceUnit(u"square.txt", 200, 60);
  ClearOptTable();
  TPointQD* lineEnd = nullptr;

  struct Case {
    const char* what;
    std::function<void()> before;
    std::function<std::string()> message;
    std::function<void()> after;
    bool asUser = false;  // folder permissions must hold
  } cases[] = {
      {"an unwritable data folder", [&] { fs::permissions(game.file("DATA"), fs::perms(0555)); },
       [&] { return "TFileJX.CreateNew. FileName=" + MapName(); },
       [&] { fs::permissions(game.file("DATA"), fs::perms(0755)); }, true},
      {"a line without its end point", [&] { std::swap(LineFirst->PointEnd, lineEnd); },
       [] { return std::string("TLineQD.SaveMap. point=none FileName=lined.txt"); },
       [&] { std::swap(LineFirst->PointEnd, lineEnd); }},
      {"more root points than the table can name", [] { for (int i = 0; i < 65536; ++i) PointAdd(); },
       [] { return "BuildOptTable. points=" + std::to_string(PointCountRoots()); },
       [] { while (PointLast->Units.empty()) PointDelete(PointLast); }},
  };
  fs::permissions(game.path(), fs::perms(0755));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearOptTable();  // as a new showing of the dialog would: the world changed since the table was built
    c.before();
    const auto attempt = [&] {
      const size_t open = OpenFileCount();
      const std::string message = MessageOf([&] { Export(); });
      if (message != c.message()) {
        std::fprintf(stderr, "raised: %s\n", message.c_str());
        return 1;
      }
      if (OpenFileCount() != open) return 3;
      return EveryNumberIsReset() && !KeyBlockPool ? 0 : 2;
    };
    const int result = c.asUser ? WithoutPrivileges(attempt) : attempt();
    c.after();
    EXPECT_EQ(result, 0);
    ExpectPreviousFilesKept(oldMap, oldTable);
  }
  Export();
  EXPECT_NE(readFileBytes(MapName()), oldMap) << "the export works again once the fault is gone";
}

// A write that fails part way, in the map file or in the table file after the
// whole map was written: the temporary files go, the old files stay, nothing
// is left open.
TEST_F(MapExportTest, AWriteThatFailsPartWayLeavesThePreviousFiles) {
  PlaceUnit(u"lined.txt", 90, 90);
  Export();
  const std::string oldMap = readFileBytes(MapName()), oldTable = readFileBytes(TableName());
  PlaceUnit(u"square.txt", 200, 60);
  for (int i = 0; i < 40; ++i) PlaceUnit(u"square.txt", static_cast<float>(9 * i), 120);
  // What the export writes now, made elsewhere.
  TempDir elsewhere;
  ClearOptTable();
  MapExport(Utf8ToWide(elsewhere.file("edit.map")), Utf8ToWide(elsewhere.file("edit.opt")));
  const std::string newMap = readFileBytes(elsewhere.file("edit.map"));
  const std::string newTable = readFileBytes(elsewhere.file("edit.opt"));
  const size_t pool = ReadMap(newMap).pool.size();
  ASSERT_GT(pool, 4u);
  ASSERT_GT(newTable.size(), newMap.size()) << "the table's write must come to the limit after the whole map";

  struct Case {
    const char* what;
    size_t limit;
    std::string message;
  } cases[] = {
      {"within the map's pool", 16 + pool / 2, "TFileJX.Write. FileName=" + MapName() + " kolbyte=" + std::to_string(pool)},
      {"within the table", newMap.size(),
       "TFileJX.Write. FileName=" + TableName() + " kolbyte=" + std::to_string(newTable.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t open = OpenFileCount();
    std::string message;
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Set());
      message = MessageOf([&] { Export(); });
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(OpenFileCount(), open);
    ExpectPreviousFilesKept(oldMap, oldTable);
  }
  Export();
  EXPECT_EQ(readFileBytes(MapName()), newMap);
  EXPECT_EQ(readFileBytes(TableName()), newTable);
}

// The table's flush fails once the whole map is written and flushed: neither
// file is put in place, so the game never finds a new map beside the old table.
TEST_F(MapExportTest, ATableWhoseFlushFailsLeavesBothOldFiles) {
  PlaceUnit(u"lined.txt", 90, 90);
  Export();
  const std::string oldMap = readFileBytes(MapName()), oldTable = readFileBytes(TableName());
  PlaceUnit(u"square.txt", 200, 60);
  ClearOptTable();
  std::string message;
  {
    // The temporary files are hidden beside their targets (JX_File.cpp).
    const FailingFlush failing(fs::canonical(game.file("DATA")).string() + "/.edit.opt.");
    message = MessageOf([&] { Export(); });
  }
  EXPECT_EQ(message, "TFileJX.CreateNew. FileName=" + TableName());
  ExpectPreviousFilesKept(oldMap, oldTable);
  Export();
  EXPECT_NE(readFileBytes(MapName()), oldMap) << "the export works again once the disk keeps the bytes";
}

// The map's temporary file is written before the table's file fails, made
// or renamed into place: it goes, and the old map stays.
TEST_F(MapExportTest, ATableThatCannotBeMadeTakesTheNewMapWithIt) {
  PlaceUnit(u"square.txt", 90, 90);
  Export();
  const std::string oldMap = readFileBytes(MapName());
  PlaceUnit(u"lined.txt", 200, 60);
  const struct {
    const char* what;
    std::string table;
  } cases[] = {
      {"in a folder that cannot be made", game.file("Missing/x/edit.opt")},
      {"where a folder of that name stands", game.file("DATA/folder.opt")},
  };
  fs::create_directories(game.file("DATA/folder.opt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearOptTable();
    EXPECT_EQ(MessageOf([&] { MapExport(Utf8ToWide(MapName()), Utf8ToWide(c.table)); }),
              "TFileJX.CreateNew. FileName=" + c.table);
    EXPECT_EQ(readFileBytes(MapName()), oldMap);
    EXPECT_EQ(Listing(game.file("DATA")), "edit.map;edit.opt;folder.opt;");
    EXPECT_TRUE(fs::is_directory(game.file("DATA/folder.opt")));
    EXPECT_TRUE(EveryNumberIsReset());
    EXPECT_EQ(KeyBlockPool, nullptr);
  }
}

TEST_F(MapExportTest, AMissingGameFolderIsNotMade) {
  const std::string name = game.file("Missing/DATA/edit.map");
  EXPECT_EQ(MessageOf([&] { MapExport(Utf8ToWide(name), Utf8ToWide(game.file("Missing/DATA/edit.opt"))); }),
            "TFileJX.CreateNew. FileName=" + name);
  EXPECT_FALSE(fs::exists(game.file("Missing")));
}

}  // namespace
