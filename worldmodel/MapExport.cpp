#include "worldmodel/MapExport.h"

#include "library/JX_File.h"
#include "platform/win32/Win32.h"
#include "worldmodel/Global.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDOpt.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr char FolderSeparators[] = "\\/";
constexpr int32_t SectionsGrowStep = 0x80000;  // a large world's sections take MBs

// Frees the pool and resets the point numbers however the export ends.
class ExportState {
public:
  ExportState() = default;
  ~ExportState() {
    KeyBlockPoolFree();
    PointResetNumbers();
  }
  ExportState(const ExportState&) = delete;
  ExportState& operator=(const ExportState&) = delete;
};

// A game folder may lack its data folder: the file's own folder is made,
// never its parents, so a mistyped game folder still fails on the file.
void MakeFolderOf(const AnsiString& fileName) {
  const size_t cut = fileName.find_last_of(FolderSeparators);
  if (cut == AnsiString::npos || cut == 0) return;
  // An existing folder refuses harmlessly; any other failure shows when the file is made.
  CreateDirectoryA(fileName.substr(0, cut).c_str(), nullptr);
}

void Write(TFileJX& file, const TBufJX& buf) { file.Write(buf.Buf, static_cast<uint32_t>(buf.Len)); }

void BeginFile(TFileJX& file, const AnsiString& name) {
  MakeFolderOf(name);
  file.Init(name);
  file.CreateReplacement();
}

}  // namespace

std::vector<TKeyQD*> MapExportTracks() {
  std::vector<TKeyQD*> tracks;
  for (const TLineQD* line = LineFirst; line; line = line->Next)
    if (line->Show) tracks.insert(tracks.end(), {line->DiffuseStart, line->DiffuseEnd});
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next)
    for (const TTriPoint& corner : t->Corners) tracks.push_back(corner.Diffuse);
  return tracks;
}

void MapSaveSections(TBufJX& sections, TBufJX& scratch) {
  if (!KeyBlockPool) KeyBlockPoolCreate();
  KeyBlockPoolPrebuild(MapExportTracks());
  sections.GrowStep = SectionsGrowStep;
  WorldUnitRenumber();
  PointSaveMap(sections);
  LineSaveMap(sections, scratch);
  ZoneSaveMap(sections);
  TriangleSaveMap(sections, scratch);
}

void MapExport(const WideString& mapFileName, const WideString& tableFileName,
               const std::function<void(int32_t estimate)>& onTableBuilt) {
  ExportState state;
  if (OptCells.empty()) {
    const int32_t estimate = BuildOptTable();
    if (onTableBuilt) onTableBuilt(estimate);
  }

  KeyBlockPoolCreate();
  TBufJX sections, table, scratch;
  MapSaveSections(sections, scratch);
  WriteOptTable(table);
  table.Compress();  // a table that does not shrink is stored as it is
  TBufJX header;
  header.AddDWORD(MapFileMagic);
  header.AddInteger(MapFileVersion);
  header.AddSingle(WorldRadius);
  header.AddInteger(KeyBlockPool->Len);

  TFileJX mapFile, tableFile;
  BeginFile(mapFile, WideToAnsi(mapFileName));
  Write(mapFile, header);
  Write(mapFile, *KeyBlockPool);
  Write(mapFile, sections);
  BeginFile(tableFile, WideToAnsi(tableFileName));
  Write(tableFile, table);
  // The game reads the two files together: both are complete on the disk
  // before either replaces its old one.
  mapFile.FinishReplacement();
  tableFile.FinishReplacement();
  mapFile.CommitReplacement();
  tableFile.CommitReplacement();
}
