// The Unit menu (placing unit models on the sphere, reloading placed units
// from their files, the unit-path dialog, bounding boxes) and the Options and
// About boxes.
#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/JX_Str.h"
#include "library/aMyFunction.h"
#include "library/aPathBuild.h"
#include "platform/win32/Drives.h"
#include "worldeditor/Form_About.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/Form_Options.h"
#include "worldeditor/Form_UnitPath.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldUnit.h"

namespace {

constexpr char NoPointsToReload[] = "TFormMain.ReloadUnit. points=0 FileName=";
constexpr float FarAway = 1e20f;

float SquaredDistance(const TVector3& a, const TVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// One point of the old unit and its partner of the same Id in the new one
// (either may be missing), with the place the new point was loaded at.
struct Pair {
  TPointQD* oldPoint;
  TPointQD* newPoint;
  float loadedAzimuth;
  float loadedPolar;
};

// The k-th old point of an Id (in point-list order) pairs with the k-th new
// point of that Id, so that each new point has at most one partner: two old
// points of one Id never weld their sets into one through a shared partner.
// Old points beyond the new model's count of their Id get none; the new
// points left over come last, in point-list order. reference is the pair
// whose old point lies nearest oldCentre.
std::vector<Pair> PairPoints(TqdWorldUnit* oldUnit, TqdWorldUnit* newUnit, const TVector3& oldCentre,
                             size_t& reference) {
  std::unordered_map<WideString, std::vector<TPointQD*>> newById;
  for (TPointQD* q : newUnit->Points) newById[q->Id].push_back(q);
  std::unordered_map<WideString, size_t> taken;
  std::unordered_set<const TPointQD*> paired;
  std::vector<Pair> pairs;
  reference = 0;
  float best = FarAway;
  for (TPointQD* p : PointListOfUnit(oldUnit)) {
    TPointQD* q = nullptr;
    if (const auto it = newById.find(p->Id); it != newById.end()) {
      size_t& k = taken[p->Id];
      if (k < it->second.size()) q = it->second[k++];
    }
    pairs.push_back({p, q, 0, 0});
    if (!q) continue;
    paired.insert(q);
    const float d = SquaredDistance(p->Pos, oldCentre);
    if (d < best) {
      best = d;
      reference = pairs.size() - 1;
    }
  }
  for (TPointQD* q : PointListOfUnit(newUnit))
    if (!paired.contains(q)) pairs.push_back({nullptr, q, 0, 0});
  for (Pair& pair : pairs)
    if (pair.newPoint) {
      pair.loadedAzimuth = pair.newPoint->Azimuth;
      pair.loadedPolar = pair.newPoint->Polar;
    }
  return pairs;
}

// Where the new points are measured from in the model as loaded and laid out
// from in the world: a centre on each side and the bearing from it to the
// reference pair's point there.
struct Frame {
  float azimuth = 0, polar = 0, bearing = 0;
};

TVector3 MeanOf(const std::vector<TVector3>& positions) {
  TVector3 sum{0, 0, 0};
  for (const TVector3& v : positions) sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
  const auto n = static_cast<float>(positions.size());
  return {sum.x / n, sum.y / n, sum.z / n};
}

Frame FrameAt(const TVector3& centre) {
  Frame frame;
  VecToSphere(centre, frame.azimuth, frame.polar);
  return frame;
}

// Both frames stand on the paired points: the centre of the old points on
// the sphere and the centre of their partners as loaded, so that the points a
// new point was made beside place it, whatever the new points do to the
// model's own centre. Measured from the whole old unit and the whole new
// model instead, every new point would be shifted by as far as the new
// points moved the model's centre. Must be called before the partners take
// their old points' places. Without a pair there is no turn to take over:
// the new points keep the model's own orientation around the old centre.
void PairedFrames(const std::vector<Pair>& pairs, const Pair& reference, const TVector3& oldCentre,
                  const TVector3& newCentre, Frame& world, Frame& model) {
  std::vector<TVector3> oldPlaces, loadedPlaces;
  for (const Pair& pair : pairs)
    if (pair.oldPoint && pair.newPoint) {
      oldPlaces.push_back(pair.oldPoint->Pos);
      loadedPlaces.push_back(pair.newPoint->Pos);
    }
  if (oldPlaces.empty()) {
    world = FrameAt(oldCentre);
    model = FrameAt(newCentre);
    return;
  }
  world = FrameAt(MeanOf(oldPlaces));
  model = FrameAt(MeanOf(loadedPlaces));
  world.bearing =
      CourseBetween(world.azimuth, world.polar, reference.oldPoint->Azimuth, reference.oldPoint->Polar).Bearing;
  model.bearing = CourseBetween(model.azimuth, model.polar, reference.loadedAzimuth, reference.loadedPolar).Bearing;
}

// The new points without an old partner keep their place relative to the
// paired points, turned as the old unit was turned.
void PlaceNewPoints(std::vector<Pair>& pairs, const Frame& world, const Frame& model) {
  for (Pair& pair : pairs) {
    if (pair.oldPoint) continue;
    const TCourse toPoint = CourseBetween(model.azimuth, model.polar, pair.loadedAzimuth, pair.loadedPolar);
    float heading = Angle360(static_cast<float>(world.bearing + AngleDiff(model.bearing, toPoint.Bearing)));
    TPointQD* q = pair.newPoint;
    q->Azimuth = world.azimuth;
    q->Polar = world.polar;
    SphereMove(q->Azimuth, q->Polar, heading, WorldRadius, toPoint.Distance);
    q->PosFromAngles();
  }
}

}  // namespace

WideString UnitFileName(const AnsiString& chosenFile) {
  const AnsiString unitPath = WideToAnsi(UnitPath);
  const AnsiString asDrive = DriveFormJX(chosenFile, unitPath);
  // A file inside the unit folder's drive is written as that drive's name, so
  // that it compares with the unit folder as written; any other file is taken
  // relative to the folder the unit folder stands for.
  const WideString base = asDrive != chosenFile ? UnitPath : AnsiToWide(MapDrivePathJX(unitPath));
  return PathRelative(LowerCaseJX(TrimSlashRight(AnsiToWide(asDrive))), base);
}

TqdWorldUnit* TFormMain::AddUnit(const WideString& FileName, float Azimuth, float Polar) {
  TqdWorldUnit* unit = WorldUnitAdd();
  try {
    unit->LoadModel(FileName, Azimuth, Polar);
    if (TqdWorldUnit* selected = WorldUnitSelected(); selected && selected != unit) {
      selected->Selected = false;
      selected->Update();
    }
    unit->Selected = true;
    unit->CalcCenter();
  } catch (const std::exception& e) {
    WorldUnitDelete(unit);
    FUnitErrors.push_back(e.what());
    return nullptr;
  }
  return unit;
}

void TFormMain::ShowUnitErrors() {
  std::vector<AnsiString> shown;
  AnsiString text;
  for (const AnsiString& message : FUnitErrors) {
    if (std::find(shown.begin(), shown.end(), message) != shown.end()) continue;
    shown.push_back(message);
    if (!text.empty()) text += "\n";
    text += ErrorPrefix + message;
  }
  FUnitErrors.clear();
  if (!text.empty()) ShowMessage(text);
}

bool TFormMain::ReloadUnit(TqdWorldUnit* Unit) {
  // A unit without points (as a world file may hold one) has no place to
  // put its model at: it stays, with the selection, and the menu says why.
  if (Unit->PointCount() < 1) {
    FUnitErrors.push_back(AnsiString(NoPointsToReload) + WideToAnsiShown(Unit->FileName));
    return false;
  }
  const TVector3 oldCentre = Unit->CalcCenter();
  float oldAzimuth = 0, oldPolar = 0;
  VecToSphere(oldCentre, oldAzimuth, oldPolar);
  TqdWorldUnit* fresh = AddUnit(Unit->FileName, oldAzimuth, oldPolar);
  if (!fresh) return false;
  if (fresh->PointCount() < 1) {
    WorldUnitDelete(fresh);
    return false;
  }
  const TVector3 newCentre = fresh->CalcCenter();

  size_t reference = 0;
  std::vector<Pair> pairs = PairPoints(Unit, fresh, oldCentre, reference);
  Frame world, model;
  PairedFrames(pairs, pairs[reference], oldCentre, newCentre, world, model);
  for (const Pair& pair : pairs) {
    if (!pair.oldPoint || !pair.newPoint) continue;
    pair.newPoint->Azimuth = pair.oldPoint->Azimuth;
    pair.newPoint->Polar = pair.oldPoint->Polar;
    pair.newPoint->PosFromAngles();
    PointWeld(pair.oldPoint, pair.newPoint);
  }
  if (Unit->PointCount() < fresh->PointCount())
    PlaceNewPoints(pairs, world, model);

  fresh->UnitType = Unit->UnitType;
  fresh->TimeOffset = Unit->TimeOffset;
  fresh->TimeLength = Unit->TimeLength;
  fresh->SetKeyGroup(Unit->KeyGroup);
  fresh->Selected = false;
  fresh->Update();
  fresh->CalcCenter();
  WorldUnitDelete(Unit);
  return true;
}

// ---- Menu commands --------------------------------------------------------------

void TFormMain::MM_Unit_LoadClick(TObject*) {
  if (!OpenDialogUnit->Execute()) return;
  float azimuth = 0, polar = 0;
  if (!ScreenToWorld(ViewCenterX, ViewCenterY, azimuth, polar)) return;
  // The new unit is the selection: the side panel shows it.
  if (AddUnit(UnitFileName(OpenDialogUnit->FileName), azimuth, polar)) FillInfoPanel();
  ShowUnitErrors();
}

void TFormMain::MM_Unit_PathClick(TObject*) { FormUnitPath->ShowModal(); }

void TFormMain::MM_Unit_BBCalcCurrentClick(TObject*) {
  if (TqdWorldUnit* unit = WorldUnitSelected()) {
    unit->CalcBB();
    unit->Update();
  }
}

void TFormMain::MM_Unit_BBCalcAllClick(TObject*) {
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) unit->CalcBB();
  if (TqdWorldUnit* unit = WorldUnitSelected()) unit->Update();
}

namespace {

// Each reload appends the new unit and deletes the old one, so the units are
// collected before any is reloaded.
std::vector<TqdWorldUnit*> UnitsWhere(bool (*keep)(const TqdWorldUnit&, const TqdWorldUnit*),
                                      const TqdWorldUnit* like) {
  std::vector<TqdWorldUnit*> units;
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next)
    if (keep(*unit, like)) units.push_back(unit);
  return units;
}

}  // namespace

void TFormMain::MM_Unit_ReloadCurClick(TObject*) {
  TqdWorldUnit* unit = WorldUnitSelected();
  if (!unit) return;
  ReloadUnit(unit);
  FillInfoPanel();
  ShowUnitErrors();
}

void TFormMain::MM_Unit_ReloadCurTypeClick(TObject*) {
  const TqdWorldUnit* selected = WorldUnitSelected();
  if (!selected) return;
  const auto sameFile = [](const TqdWorldUnit& unit, const TqdWorldUnit* like) {
    return unit.FileName == like->FileName;
  };
  for (TqdWorldUnit* unit : UnitsWhere(sameFile, selected)) ReloadUnit(unit);
  FillInfoPanel();
  ShowUnitErrors();
}

void TFormMain::MM_Unit_ReloadAllClick(TObject*) {
  const auto every = [](const TqdWorldUnit&, const TqdWorldUnit*) { return true; };
  for (TqdWorldUnit* unit : UnitsWhere(every, nullptr)) ReloadUnit(unit);
  FillInfoPanel();
  ShowUnitErrors();
}

void TFormMain::MM_Options_OptionsClick(TObject*) {
  FormOptions->ShowModal();
  FreeGrid();
  if (MM_View_WorldLine->Checked()) BuildGrid();
}

void TFormMain::About1Click(TObject*) { FormAbout->ShowModal(); }
