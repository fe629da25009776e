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
// A new point's frame is turned by the bearing between two paired points at
// least this share of the world radius apart: nearer, the Singles of the
// bearing between them are coarse (5 units on a sphere of 1000 keep it to
// well under a degree).
constexpr float MinReferenceShare = 0.005f;

float SquaredDistance(const TVector3& a, const TVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

float Coordinate(const TVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// One point of the old unit and its partner of the same Id in the new one
// (either may be missing), with the place the new point was loaded at.
struct Pair {
  TPointQD* oldPoint;
  TPointQD* newPoint;
  float loadedAzimuth;
  float loadedPolar;
  TVector3 loadedPos;
};

// The k-th old point of an Id (in point-list order) pairs with the k-th new
// point of that Id, so that each new point has at most one partner: two old
// points of one Id never weld their sets into one through a shared partner.
// Old points beyond the new model's count of their Id get none; the new
// points left over come last, in point-list order.
std::vector<Pair> PairPoints(TqdWorldUnit* oldUnit, TqdWorldUnit* newUnit) {
  std::unordered_map<WideString, std::vector<TPointQD*>> newById;
  for (TPointQD* q : newUnit->Points) newById[q->Id].push_back(q);
  std::unordered_map<WideString, size_t> taken;
  std::unordered_set<const TPointQD*> paired;
  std::vector<Pair> pairs;
  for (TPointQD* p : PointListOfUnit(oldUnit)) {
    TPointQD* q = nullptr;
    if (const auto it = newById.find(p->Id); it != newById.end()) {
      size_t& k = taken[p->Id];
      if (k < it->second.size()) q = it->second[k++];
    }
    pairs.push_back({p, q, 0, 0, {}});
    if (q) paired.insert(q);
  }
  for (TPointQD* q : PointListOfUnit(newUnit))
    if (!paired.contains(q)) pairs.push_back({nullptr, q, 0, 0, {}});
  for (Pair& pair : pairs)
    if (pair.newPoint) {
      pair.loadedAzimuth = pair.newPoint->Azimuth;
      pair.loadedPolar = pair.newPoint->Polar;
      pair.loadedPos = pair.newPoint->Pos;
    }
  return pairs;
}

// The pairs of both points, found by where their new point was loaded: in
// the order of the axis along which those places spread most, searched
// outwards from a place until no nearer one can follow.
class PairsByPlace {
public:
  explicit PairsByPlace(const std::vector<Pair>& pairs) {
    TVector3 low{FarAway, FarAway, FarAway}, high{-FarAway, -FarAway, -FarAway};
    for (const Pair& pair : pairs) {
      if (!pair.oldPoint || !pair.newPoint) continue;
      mSorted.push_back(&pair);
      const TVector3& v = pair.loadedPos;
      low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
      high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    const float spread[] = {high.x - low.x, high.y - low.y, high.z - low.z};
    mAxis = static_cast<int>(std::max_element(spread, spread + 3) - spread);
    std::sort(mSorted.begin(), mSorted.end(), [this](const Pair* a, const Pair* b) { return Key(a) < Key(b); });
  }

  // The pair loaded nearest pos; with awayFrom, the nearest of those loaded
  // at least minDistance from it. nullptr when there is none.
  const Pair* Nearest(const TVector3& pos, const Pair* awayFrom = nullptr, float minDistance = 0) const {
    const float key = Coordinate(pos, mAxis);
    const auto start = std::lower_bound(mSorted.begin(), mSorted.end(), key,
                                        [this](const Pair* a, float k) { return Key(a) < k; });
    const Pair* nearest = nullptr;
    float best = FarAway;
    const auto consider = [&](const Pair* pair) {
      const float gap = Key(pair) - key;
      if (gap * gap >= best) return false;  // every pair further along this side is farther
      if (awayFrom && SquaredDistance(pair->loadedPos, awayFrom->loadedPos) < minDistance * minDistance) return true;
      if (const float d = SquaredDistance(pair->loadedPos, pos); d < best) {
        best = d;
        nearest = pair;
      }
      return true;
    };
    for (auto it = start; it != mSorted.end() && consider(*it); ++it) {
    }
    for (auto it = start; it != mSorted.begin() && consider(*(it - 1)); --it) {
    }
    return nearest;
  }

private:
  float Key(const Pair* pair) const { return Coordinate(pair->loadedPos, mAxis); }

  std::vector<const Pair*> mSorted;
  int mAxis = 0;
};

// Where a new point is measured from in the model as loaded (modelAzimuth,
// modelPolar) and laid out from in the world (azimuth, polar); a bearing of
// modelBearing there in the model is a bearing of bearing in the world.
struct Frame {
  float azimuth = 0, polar = 0, bearing = 0;
  float modelAzimuth = 0, modelPolar = 0, modelBearing = 0;
};

// A new point keeps its place beside the points it was made beside: it is
// measured in the model as loaded from its nearest paired point and laid out
// from that point's old place, turned as the bearing from there to the next
// nearest paired point was turned. Frames on the whole old unit and the
// whole new model would shift it by as far as the new points moved the
// model's centre, and frames on the centres of all pairs by as far as welds
// (a snap) pulled the unit's far side out of its model's shape. With one
// pair there is no turn to take over; without a pair, the new point keeps
// the model's own layout around the old centre.
Frame FrameOf(const Pair& point, const PairsByPlace& paired, const TVector3& oldCentre, const TVector3& newCentre) {
  Frame frame;
  const Pair* anchor = paired.Nearest(point.loadedPos);
  if (!anchor) {
    VecToSphere(oldCentre, frame.azimuth, frame.polar);
    VecToSphere(newCentre, frame.modelAzimuth, frame.modelPolar);
    return frame;
  }
  frame.azimuth = anchor->oldPoint->Azimuth;
  frame.polar = anchor->oldPoint->Polar;
  frame.modelAzimuth = anchor->loadedAzimuth;
  frame.modelPolar = anchor->loadedPolar;
  if (const Pair* toward = paired.Nearest(point.loadedPos, anchor, MinReferenceShare * WorldRadius)) {
    frame.bearing =
        CourseBetween(frame.azimuth, frame.polar, toward->oldPoint->Azimuth, toward->oldPoint->Polar).Bearing;
    frame.modelBearing =
        CourseBetween(frame.modelAzimuth, frame.modelPolar, toward->loadedAzimuth, toward->loadedPolar).Bearing;
  }
  return frame;
}

void PlaceNewPoints(const std::vector<Pair>& pairs, const TVector3& oldCentre, const TVector3& newCentre) {
  const PairsByPlace paired(pairs);
  for (const Pair& pair : pairs) {
    if (pair.oldPoint) continue;
    const Frame frame = FrameOf(pair, paired, oldCentre, newCentre);
    const TCourse toPoint = CourseBetween(frame.modelAzimuth, frame.modelPolar, pair.loadedAzimuth, pair.loadedPolar);
    float heading = Angle360(static_cast<float>(frame.bearing + AngleDiff(frame.modelBearing, toPoint.Bearing)));
    TPointQD* q = pair.newPoint;
    q->Azimuth = frame.azimuth;
    q->Polar = frame.polar;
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

  const std::vector<Pair> pairs = PairPoints(Unit, fresh);
  for (const Pair& pair : pairs) {
    if (!pair.oldPoint || !pair.newPoint) continue;
    pair.newPoint->Azimuth = pair.oldPoint->Azimuth;
    pair.newPoint->Polar = pair.oldPoint->Polar;
    pair.newPoint->PosFromAngles();
    PointWeld(pair.oldPoint, pair.newPoint);
  }
  if (Unit->PointCount() < fresh->PointCount())
    PlaceNewPoints(pairs, oldCentre, newCentre);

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
