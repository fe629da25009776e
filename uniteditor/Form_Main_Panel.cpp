/*
 * Builds the side panel of element pages and carries its edits back into the model. BuildInfoPanel
 * creates a notebook with the pages "Main", "Point", "Triangle", "TriPoint", "Line" and
 * "LinePoint" and wires each control to a TFormMain handler. UpdateInfo picks the page from what
 * is selected and fills it while FUpdating is set, and most change handlers return while that flag
 * is set so that filling never writes back. Typed texts pass through typedText before they are
 * stored, and edits end by updating the elements, the draw order and the frame as each case needs.
 * The two colour pages share takeColour, EditTrackKeys and PasteCopiedTrack, and a triangle paste
 * settles its whole corner pairing in planTrianglePaste before it copies any track.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "uniteditor/Form_Key.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/UnitText.h"

namespace {

constexpr WORD KeyEnter = VK_RETURN;
// Every multi-value box holds comma-separated fields, read by index from 0: a position
// "1.00,2.00,3.00" has fields 0, 1 and 2.
constexpr const char16_t* FieldSeparator = u",";
constexpr const char* TextureFilter = "*.bmp;*.jpg;*.png;*.psd;*.gi|*.bmp;*.jpg;*.png;*.psd;*.gi";
// The number of rows the texture combo's drop-down shows at once.
constexpr int TextureListRows = 20;
constexpr int CornerCount = 3;

// The six corner orders of a paste between triangles that share no point, in
// lexicographic order; TrianglePasteRotation picks one.
constexpr int PasteOrderCount = 6;
// Row r sends the k-th free corner of the target the source's free corner at PasteOrders[r][k];
// row 1 gives target 0 from source 0, target 1 from source 2 and target 2 from source 1.
constexpr std::array<std::array<int, 3>, PasteOrderCount> PasteOrders{{
    {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};

// Layout of the pages (pixels).
constexpr int Margin = 8;
constexpr int RowHeight = 24;
constexpr int LabelWidth = 30;
constexpr int FieldWidth = 155;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
constexpr int BarWidth = 110;
constexpr int BarHeight = 16;

// Sets FUpdating for one fill of the panel, also when the fill raises.
class UpdatingScope {
public:
  // On exit the flag becomes false, not the value it had before, so a scope nested inside another
  // clears the guard for the rest of the outer fill.
  explicit UpdatingScope(bool& flag) : mFlag(flag) { mFlag = true; }
  ~UpdatingScope() { mFlag = false; }
  // Not copyable, so only one scope ends the guard.
  UpdatingScope(const UpdatingScope&) = delete;
  UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
  // A reference to the form's own flag, so the scope must end before the form does.
  bool& mFlag;
};

// The caption is placed 3 pixels below y, while a field of the same row keeps y as its top.
TLabel* addLabel(TComponent* owner, TWinControl* parent, const AnsiString& caption, int x, int y) {
  auto* label = new TLabel(owner);
  label->SetParent(parent);
  label->SetCaption(caption);
  label->SetLeft(x);
  label->SetTop(y + 3);
  return label;
}

// Every edit is 21 pixels high; the name given is the one the form's controls use.
TEdit* addEdit(TComponent* owner, TWinControl* parent, const AnsiString& name, int x, int y, int width) {
  auto* edit = new TEdit(owner);
  edit->Name = name;
  edit->SetParent(parent);
  edit->SetBounds(x, y, width, 21);
  return edit;
}

// Used with both TButton and TSpeedButton, which are the two kinds the pages create.
template <class TButtonKind>
TButtonKind* addButton(TComponent* owner, TWinControl* parent, const AnsiString& name,
                       const AnsiString& caption, int x, int y, int width = ButtonWidth) {
  auto* button = new TButtonKind(owner);
  button->Name = name;
  button->SetParent(parent);
  button->SetCaption(caption);
  button->SetBounds(x, y, width, ButtonHeight);
  return button;
}

TCheckBox* addCheckBox(TComponent* owner, TWinControl* parent, const AnsiString& name,
                       const AnsiString& caption, int x, int y) {
  auto* box = new TCheckBox(owner);
  box->Name = name;
  box->SetParent(parent);
  box->SetCaption(caption);
  box->SetBounds(x, y, FieldWidth, 17);
  return box;
}

// Every group starts at half a margin and is FieldWidth + Margin wide, so a field of FieldWidth at
// x Margin / 2 inside it leaves half a margin on the right.
TGroupBox* addGroup(TComponent* owner, TWinControl* parent, const AnsiString& name,
                    const AnsiString& caption, int y, int height) {
  auto* group = new TGroupBox(owner);
  group->Name = name;
  group->SetParent(parent);
  group->SetCaption(caption);
  group->SetBounds(Margin / 2, y, FieldWidth + Margin, height);
  return group;
}

// The label goes 2 pixels above y and addLabel adds 3, so its top lies 1 pixel below the bar's.
// The 0 to 255 range matches the byte that barsColour makes of each bar's position.
TScrollBar* addBar(TComponent* owner, TWinControl* parent, const AnsiString& name,
                   const AnsiString& caption, int y) {
  addLabel(owner, parent, caption, Margin, y - 2);
  auto* bar = new TScrollBar(owner);
  bar->Name = name;
  bar->SetParent(parent);
  bar->SetKind(sbHorizontal);
  bar->SetParams(0, 0, 255);
  bar->SetBounds(Margin + LabelWidth, y, BarWidth, BarHeight);
  return bar;
}

// A colour page's box: the typed colour with its "K" button, the A, R, G, B
// bars and Copy and Paste. tag names its controls ("TP": GroupBoxTPColor,
// EditTPColor, ButtonTPColorKey, ScrollBarTPA..B, ButtonTPCopy, ButtonTPPaste);
// the box fills the form's fields for them and wires their events.
struct ColourBox {
  // Each member refers to one of the form's pointer fields, so assigning through it in
  // addColourBox sets that field.
  TGroupBox*& group;
  TEdit*& edit;
  TSpeedButton*& key;
  TScrollBar*& a;
  TScrollBar*& r;
  TScrollBar*& g;
  TScrollBar*& b;
  TButton*& copy;
  TButton*& paste;
};

// One bar handler serves all four bars, since it reads the four of them together.
struct ColourBoxEvents {
  TKeyEvent onEditKeyDown;
  TNotifyEvent onKeyClick, onBarChange, onCopyClick, onPasteClick;
};

// The group is 6 * 24 + 28 = 172 pixels high. The edit and the "K" button share the row at 18, the
// bars follow from 46, and Copy and Paste sit on the last row.
void addColourBox(TComponent* owner, TWinControl* page, const AnsiString& tag, const AnsiString& caption,
                  int y, const ColourBox& box, const ColourBoxEvents& events) {
  // 18 + 24 + 4 = 46, so the four bars stand at 46, 70, 94 and 118.
  constexpr int barsTop = 18 + RowHeight + 4;
  // 18 + 120 + 4 = 142, one row below the last bar.
  constexpr int buttonsTop = 18 + 5 * RowHeight + 4;
  box.group = addGroup(owner, page, "GroupBox" + tag + "Color", caption, y, 6 * RowHeight + 28);
  box.edit = addEdit(owner, box.group, "Edit" + tag + "Color", Margin / 2, 18, FieldWidth - 28);
  box.edit->OnKeyDown = events.onEditKeyDown;
  box.key =
      addButton<TSpeedButton>(owner, box.group, "Button" + tag + "ColorKey", "K", FieldWidth - 20, 18, 22);
  box.key->OnClick = events.onKeyClick;
  box.a = addBar(owner, box.group, "ScrollBar" + tag + "A", "A :", barsTop);
  box.r = addBar(owner, box.group, "ScrollBar" + tag + "R", "R :", barsTop + RowHeight);
  box.g = addBar(owner, box.group, "ScrollBar" + tag + "G", "G :", barsTop + 2 * RowHeight);
  box.b = addBar(owner, box.group, "ScrollBar" + tag + "B", "B :", barsTop + 3 * RowHeight);
  for (TScrollBar* bar : {box.a, box.r, box.g, box.b}) bar->OnChange = events.onBarChange;
  box.copy = addButton<TButton>(owner, box.group, "Button" + tag + "Copy", "Copy", Margin / 2, buttonsTop);
  box.copy->OnClick = events.onCopyClick;
  box.paste = addButton<TButton>(owner, box.group, "Button" + tag + "Paste", "Paste",
                                 Margin / 2 + ButtonWidth + 4, buttonsTop);
  box.paste->OnClick = events.onPasteClick;
}

// A linear search by page name. BuildInfoPanel uses the result without a check, so the names asked
// for must be among the pages it added.
TPage* pageNamed(TNotebook* notebook, const AnsiString& name) {
  for (int i = 0; i < notebook->PageCount(); ++i)
    if (notebook->Pages(i)->Name == name) return notebook->Pages(i);
  return nullptr;
}

int32_t fieldCount(const WideString& text) { return GetCountParJX(text, FieldSeparator); }
WideString field(const WideString& text, int32_t n) { return GetStrParJX(text, n, FieldSeparator); }
float floatField(const WideString& text, int32_t n) { return StrToFloatJX(field(text, n)); }
// The cast keeps the low 8 bits, so a typed 300 becomes 44.
uint8_t colourField(const WideString& text, int32_t n) {
  return static_cast<uint8_t>(DigitsToIntJX(field(text, n)));
}

// What the user typed into edit, trimmed as the panel stores its texts. Nothing
// when the unit file could not hold it unchanged, since changing it would make
// it name another port, point or type: then a message says why and the page
// shows the stored texts again, with the caret where the user was typing.
std::optional<WideString> typedText(TFormMain& form, TEdit* edit) {
  AnsiString message;
  try {
    // The conversion of the box's text can throw for a character the code page refuses, which the
    // catch below turns into the message.
    const WideString text = TrimJX(AnsiToWide(edit->Text()));
    const AnsiString fault = UnitTextFault(text);
    if (fault.empty()) return text;
    message = UnitTextRefusal(text, fault);
  } catch (const Exception& e) {
    message = e.what();  // the code page refused a typed character
  }
  // The caret and the typed length are read before UpdateInfo replaces the text, because the
  // caret's new place is worked out from both.
  const int caret = edit->SelStart();
  const int typedLength = edit->GetTextLen();
  ShowMessage(message);
  // UpdateInfo runs under FUpdating, so the change events its SetText calls raise do not run this
  // check again.
  form.UpdateInfo();
  const int shownLength = edit->GetTextLen();
  // The caret moves back by however much shorter the shown text is, clamped to it. If "abcX" was
  // typed with the caret at 4 and "abc" is shown, the caret goes to 4 - (4 - 3) = 3.
  edit->SetSelStart(std::clamp(caret - (typedLength - shownLength), 0, shownLength));
  return std::nullopt;
}

// The Pos box's text for a point: its position to two decimals.
AnsiString positionText(const TPointQD& point) {
  // EditPointPosKeyDown compares the box with this exact text to tell an untouched box from a new
  // position.
  return FormatFixed(point.Pos.x, 2) + "," + FormatFixed(point.Pos.y, 2) + "," + FormatFixed(point.Pos.z, 2);
}

// Decimal A,R,G,B, which is the order that typedColour reads back.
AnsiString colourText(TColorARGB colour) {
  return IntToStr(ColorA(colour)) + "," + IntToStr(ColorR(colour)) + "," + IntToStr(ColorG(colour)) +
         "," + IntToStr(ColorB(colour));
}

// A, R, G, B typed as decimal numbers; each keeps its low 8 bits.
TColorARGB typedColour(const WideString& text) {
  // The caller makes sure four fields are present, and any fields after the fourth are ignored.
  return ColorARGB(colourField(text, 0), colourField(text, 1), colourField(text, 2), colourField(text, 3));
}

TColorARGB barsColour(const TScrollBar* a, const TScrollBar* r, const TScrollBar* g, const TScrollBar* b) {
  return ColorARGB(static_cast<uint8_t>(a->Position()), static_cast<uint8_t>(r->Position()),
                   static_cast<uint8_t>(g->Position()), static_cast<uint8_t>(b->Position()));
}

// When called from FillInfoPanel under UpdateInfo, any OnChange these positions raise finds
// FUpdating set, so takeColour does nothing.
void showColour(TColorARGB colour, TEdit* edit, TScrollBar* a, TScrollBar* r, TScrollBar* g, TScrollBar* b) {
  edit->SetText(colourText(colour));
  a->SetPosition(ColorA(colour));
  r->SetPosition(ColorR(colour));
  g->SetPosition(ColorG(colour));
  b->SetPosition(ColorB(colour));
}

// Four decimals per value. EditTPTexSelect parses these entries back when one is chosen.
AnsiString texCoordText(const TTriPoint& corner) {
  return FormatFixed(corner.U, 4) + "," + FormatFixed(corner.V, 4);
}

// Only the file's title is shown, so two textures with the same title in different folders share
// one list entry.
AnsiString textureTitle(const WideString& texture) { return WideToAnsiShown(FileTitleJX(texture)); }

int32_t selectedPointCount() {
  int32_t n = 0;
  for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) ++n;
  return n;
}

// A linear walk over the triangle list, used to check that a pointer kept in a combo entry still
// names a triangle in the list.
bool isLiveTriangle(const TTriangleQD* triangle) {
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next)
    if (t == triangle) return true;
  return false;
}

// The selected triangle's current corner, or nullptr when there is none.
TTriPoint* currentCorner() {
  // The range check keeps a negative or out-of-range CurrentCorner from indexing Corners.
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle || triangle->CurrentCorner < 0 || triangle->CurrentCorner >= CornerCount) return nullptr;
  return &triangle->Corners[triangle->CurrentCorner];
}

TKeyQD* cornerTrack() {
  const TTriPoint* corner = currentCorner();
  return corner ? corner->Diffuse : nullptr;
}

// SelectedEnd 1 picks the end track and any other non-negative value picks the start track; a
// negative value means no end is chosen.
TKeyQD* lineEndTrack() {
  const TLineQD* line = LineFirstSelected();
  if (!line || line->SelectedEnd < 0) return nullptr;
  return line->SelectedEnd == 1 ? line->DiffuseEnd : line->DiffuseStart;
}

// The colour typed into a colour page's field, "A,R,G,B"; none while it has
// fewer than four fields.
std::optional<TColorARGB> typedColourIn(const TEdit* edit) {
  // Extra fields after the fourth are ignored.
  const WideString text = AnsiToWide(edit->Text());
  if (fieldCount(text) < 4) return std::nullopt;
  return typedColour(text);
}

// These run only from takeColour after a track was found. cornerTrack and lineEndTrack find one
// only with a selected triangle or line, so the pointer these dereference is not null there.
void updateSelectedTriangle() { TriangleFirstSelected()->Update(); }
void updateSelectedLine() { LineFirstSelected()->Update(); }

// The triangle colour page asks for Rebuild and the line colour page asks for Keep.
enum class DrawOrder { Keep, Rebuild };

// What both colour pages do with a new colour of track (none: the typed text
// was short, the track keeps its value): the track takes it, the element it
// colours is updated, and the panel and the frame are redrawn, the draw order
// rebuilt first when asked. Nothing happens while the panel fills or without
// a track.
void takeColour(TFormMain& form, TKeyQD* track, std::optional<TColorARGB> colour, void (*updateElement)(),
                DrawOrder order) {
  if (form.FUpdating || !track) return;
  // Without a colour the track keeps its value, yet UpdateInfo below still rewrites the box with
  // the stored colour, which replaces a short text.
  if (colour) {
    track->SetValue(*colour);
    track->Update();
  }
  updateElement();
  form.UpdateInfo();
  if (order == DrawOrder::Rebuild) form.BuildDrawOrder();
  form.RenderFrame();
}

// The corner of triangle that uses point; a corner without a point uses none.
int32_t cornerUsing(const TTriangleQD& triangle, const TPointQD* point) {
  // A corner without a point yields -1 here rather than calling CornerOfPoint with null.
  return point ? triangle.CornerOfPoint(point) : -1;
}

// Which track of src each corner of dst receives in a triangle paste, in the
// order they are copied, and the pairing counter afterwards. Raises the paste
// messages through RaiseError before anything is copied.
struct TrianglePastePlan {
  // The shared corners come first, in the source's corner order, and then the free ones.
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (dst corner, src corner)
  // The value TrianglePasteRotation takes after this paste.
  int32_t rotation = 0;
};

// Source corners whose point the target also uses are paired with that target corner, and the
// remaining free corners are paired by the rotation. Take a source on points P, Q, R and a target
// on Q, S, T: the pair (0, 1) is shared, srcFree is {0, 2}, dstFree is {1, 2} and one point is
// shared. Rotation 0 gives (1, 0) and (2, 2) and leaves 1. The next paste then crosses them as (1,
// 2) and (2, 0) and leaves 0.
TrianglePastePlan planTrianglePaste(const TTriangleQD& src, const TTriangleQD& dst, int32_t rotation) {
  TrianglePastePlan plan;
  plan.rotation = rotation;
  int32_t shared = 0;
  std::vector<int32_t> srcFree, dstFree;
  for (int32_t i = 0; i < CornerCount; ++i) {
    const int32_t j = cornerUsing(dst, src.Corners[i].Point);
    if (j >= 0) {
      ++shared;
      plan.pairs.emplace_back(j, i);
    } else {
      srcFree.push_back(i);
    }
  }
  // These are the target corners whose point the source lacks, in corner order.
  for (int32_t i = 0; i < CornerCount; ++i)
    if (cornerUsing(src, dst.Corners[i].Point) < 0) dstFree.push_back(i);

  // The free corners of the two triangles have to pair off one to one.
  if (srcFree.size() != dstFree.size()) RaiseError("Paste triangle");
  switch (shared) {
    case 2:
      if (srcFree.size() != 1) RaiseError("Paste triangle 2");
      plan.pairs.emplace_back(dstFree[0], srcFree[0]);
      break;
    case 1:
      if (srcFree.size() != 2) RaiseError("Paste triangle 1");
      // With one shared point the pastes alternate between the straight and the crossed pairing of
      // the two free corners.
      if (rotation == 1) {
        plan.pairs.emplace_back(dstFree[0], srcFree[1]);
        plan.pairs.emplace_back(dstFree[1], srcFree[0]);
        plan.rotation = 0;
      } else {
        plan.pairs.emplace_back(dstFree[0], srcFree[0]);
        plan.pairs.emplace_back(dstFree[1], srcFree[1]);
        plan.rotation = 1;
      }
      break;
    case 0: {
      if (srcFree.size() != 3) RaiseError("Paste triangle 0");
      // A counter out of the table's range starts the cycle again at row 0.
      const int32_t r = rotation >= 0 && rotation < PasteOrderCount ? rotation : 0;
      for (int32_t k = 0; k < CornerCount; ++k) plan.pairs.emplace_back(dstFree[k], srcFree[PasteOrders[r][k]]);
      // After row 5 the next paste uses row 0.
      plan.rotation = (r + 1) % PasteOrderCount;
      break;
    }
    // Three shared points leave only the pairs by point, and the counter stays as it was.
    default:
      break;
  }
  return plan;
}

// All keys, durations and the values of every group, through the key text.
void copyTrack(const TKeyQD& source, TKeyQD& target) { target.Load(source.SaveToStr()); }

}  // namespace

// ---- Building the pages ---------------------------------------------------------

void TFormMain::BuildInfoPanel() {
  // The notebook fills Panel1. "Main" has no controls and is shown when nothing else applies.
  NInfo = new TNotebook(this);
  NInfo->Name = "NInfo";
  NInfo->SetParent(Panel1);
  NInfo->SetAlign(alClient);
  // Each page's Name is the string FillInfoPanel compares and passes to SetActivePage.
  for (const char* page : {"Main", "Point", "Triangle", "TriPoint", "Line", "LinePoint"})
    NInfo->AddPage(page)->Name = page;
  NInfo->SetActivePage("Main");
  OpenDialogTexture->Filter = TextureFilter;

  // fieldX is 8 + 30 = 38 and shortField is 155 - 30 = 125, so a labelled field ends where a
  // full-width one does.
  const int fieldX = Margin + LabelWidth;
  const int shortField = FieldWidth - LabelWidth;

  // "Point"
  TPage* page = pageNamed(NInfo, "Point");
  int y = Margin;
  addLabel(this, page, "Pos:", Margin, y);
  EditPointPos = addEdit(this, page, "EditPointPos", fieldX, y, shortField);
  // The position is applied only on Enter, not on every change.
  EditPointPos->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { EditPointPosKeyDown(s, k, sh); };
  y += RowHeight + 4;
  // The port group is 2 * 24 + 24 = 72 pixels high. Its rows start at 18, 42 and 66, and the last
  // of these is the hidden type row.
  GroupBoxPort = addGroup(this, page, "GroupBoxPort", " Port ", y, 2 * RowHeight + 24);
  addLabel(this, GroupBoxPort, "Id:", Margin / 2, 18);
  EditPointPortId = addEdit(this, GroupBoxPort, "EditPointPortId", LabelWidth + 4, 18, shortField);
  addLabel(this, GroupBoxPort, "Link:", Margin / 2, 18 + RowHeight);
  EditPointPortLink = addEdit(this, GroupBoxPort, "EditPointPortLink", LabelWidth + 4, 18 + RowHeight, shortField);
  LabelPointPortType = addLabel(this, GroupBoxPort, "Type:", Margin / 2, 18 + 2 * RowHeight);
  EditPointPortType =
      addEdit(this, GroupBoxPort, "EditPointPortType", LabelWidth + 4, 18 + 2 * RowHeight, shortField);
  // The port type and the bounding-box flag are kept and written back but not offered.
  LabelPointPortType->Hide();
  EditPointPortType->Hide();
  // All three port boxes share one handler, which checks and stores the three texts together.
  for (TEdit* edit : {EditPointPortId, EditPointPortType, EditPointPortLink})
    edit->OnChange = [this](TObject* s) { EditPointPortIdChange(s); };
  // 48 + 32 = 80 pixels carries y past the 72-pixel group with a gap of 8.
  y += 2 * RowHeight + 32;
  addLabel(this, page, "Id:", Margin, y);
  EditPointId = addEdit(this, page, "EditPointId", fieldX, y, shortField);
  EditPointId->OnChange = [this](TObject* s) { EditPointIdChange(s); };
  y += RowHeight + 4;
  CheckBoxBoundingBox = addCheckBox(this, page, "CheckBoxBoundingBox", "BoundingBox", Margin, y);
  CheckBoxBoundingBox->OnClick = [this](TObject* s) { CheckBoxBoundingBoxClick(s); };
  CheckBoxBoundingBox->Hide();
  y += RowHeight;
  ButtonPointDelete = addButton<TButton>(this, page, "ButtonPointDelete", "Delete", Margin, y);
  ButtonPointDelete->OnClick = [this](TObject* s) { ButtonPointDeleteClick(s); };

  // "Triangle"
  page = pageNamed(NInfo, "Triangle");
  y = Margin;
  GroupBoxTexture = addGroup(this, page, "GroupBoxTexture", " Texture ", y, 2 * RowHeight + 28);
  // A drop-down list allows only listed entries. OnSelect copies the chosen entry's texture.
  EditTriTexture = new TComboBox(this);
  EditTriTexture->Name = "EditTriTexture";
  EditTriTexture->SetParent(GroupBoxTexture);
  EditTriTexture->SetStyle(csDropDownList);
  EditTriTexture->SetDropDownCount(TextureListRows);
  EditTriTexture->SetBounds(Margin / 2, 18, FieldWidth, 21);
  EditTriTexture->OnSelect = [this](TObject* s) { EditTriTextureSelect(s); };
  ButtonTriLoad = addButton<TButton>(this, GroupBoxTexture, "ButtonTriLoad", "Load", Margin / 2, 18 + RowHeight);
  ButtonTriLoad->OnClick = [this](TObject* s) { ButtonTriLoadClick(s); };
  ButtonTriClear = addButton<TButton>(this, GroupBoxTexture, "ButtonTriClear", "Clear",
                                      Margin / 2 + ButtonWidth + 4, 18 + RowHeight);
  ButtonTriClear->OnClick = [this](TObject* s) { ButtonTriClearClick(s); };
  // 48 + 36 = 84 pixels carries y past the 76-pixel texture group.
  y += 2 * RowHeight + 36;
  EditTriBackFace = addCheckBox(this, page, "EditTriBackFace", "Back face", Margin, y);
  EditTriBackFace->OnClick = [this](TObject* s) { EditTriBackFaceClick(s); };
  y += RowHeight + 4;
  ButtonTriInvert = addButton<TButton>(this, page, "ButtonTriInvert", "Invert", Margin, y);
  ButtonTriInvert->OnClick = [this](TObject* s) { ButtonTriInvertClick(s); };
  ButtonTriDelete = addButton<TButton>(this, page, "ButtonTriDelete", "Delete", Margin + ButtonWidth + 4, y);
  ButtonTriDelete->OnClick = [this](TObject* s) { ButtonTriDeleteClick(s); };
  y += RowHeight + 4;
  ButtonTriCopy = addButton<TButton>(this, page, "ButtonTriCopy", "Copy", Margin, y);
  ButtonTriCopy->OnClick = [this](TObject* s) { ButtonTriCopyClick(s); };
  ButtonTriPaste = addButton<TButton>(this, page, "ButtonTriPaste", "Paste", Margin + ButtonWidth + 4, y);
  ButtonTriPaste->OnClick = [this](TObject* s) { ButtonTriPasteClick(s); };

  // "TriPoint"
  page = pageNamed(NInfo, "TriPoint");
  y = Margin;
  addLabel(this, page, "Tex UV :", Margin, y);
  // An editable drop-down, so coordinates can be chosen from the list or typed and applied with
  // Enter through OnKeyDown.
  EditTPTex = new TComboBox(this);
  EditTPTex->Name = "EditTPTex";
  EditTPTex->SetParent(page);
  EditTPTex->SetStyle(csDropDown);
  EditTPTex->SetBounds(Margin, y + 18, FieldWidth, 21);
  EditTPTex->OnSelect = [this](TObject* s) { EditTPTexSelect(s); };
  EditTPTex->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { EditTPTexKeyDown(s, k, sh); };
  y += RowHeight + 22;
  // The box's references fill the form's TP fields, which are the ones FillInfoPanel and the TP
  // handlers use.
  addColourBox(this, page, "TP", " Color ", y,
               {GroupBoxTPColor, EditTPColor, ButtonTPColorKey, ScrollBarTPA, ScrollBarTPR, ScrollBarTPG,
                ScrollBarTPB, ButtonTPCopy, ButtonTPPaste},
               {[this](TObject* s, WORD& k, TShiftState sh) { EditTPColorKeyDown(s, k, sh); },
                [this](TObject* s) { ButtonTPColorKeyClick(s); },
                [this](TObject* s) { ScrollBarTPAChange(s); },
                [this](TObject* s) { ButtonTPCopyClick(s); },
                [this](TObject* s) { ButtonTPPasteClick(s); }});

  // "Line"
  page = pageNamed(NInfo, "Line");
  y = Margin;
  addLabel(this, page, "Type:", Margin, y);
  EditLineType = addEdit(this, page, "EditLineType", fieldX, y, shortField);
  EditLineType->OnChange = [this](TObject* s) { EditLineTypeChange(s); };
  y += RowHeight + 4;
  ButtonLineDelete = addButton<TButton>(this, page, "ButtonLineDelete", "Delete", Margin, y);
  ButtonLineDelete->OnClick = [this](TObject* s) { ButtonLineDeleteClick(s); };

  // "LinePoint"
  page = pageNamed(NInfo, "LinePoint");
  y = Margin;
  // The line colour box is the only content of its page, so it starts at the top margin.
  addColourBox(this, page, "LP", "Color", y,
               {GroupBoxLPColor, EditLPColor, ButtonLPColorKey, ScrollBarLPA, ScrollBarLPR, ScrollBarLPG,
                ScrollBarLPB, ButtonLPCopy, ButtonLPPaste},
               {[this](TObject* s, WORD& k, TShiftState sh) { EditLPColorKeyDown(s, k, sh); },
                [this](TObject* s) { ButtonLPColorKeyClick(s); },
                [this](TObject* s) { ScrollBarLPAChange(s); },
                [this](TObject* s) { ButtonLPCopyClick(s); },
                [this](TObject* s) { ButtonLPPasteClick(s); }});
}

// ---- Choosing and filling the page ---------------------------------------------

void TFormMain::UpdateInfo() {
  // The scope covers the whole fill even when it throws, so handlers raised by the fill's SetText
  // calls return early.
  UpdatingScope updating(FUpdating);
  FillInfoPanel();
}

void TFormMain::FillInfoPanel() {
  // Exactly one selected point comes first, then a selected line, then a selected triangle, and
  // "Main" is used otherwise. With two points and a triangle selected, the "Triangle" page is
  // shown.
  AnsiString page = selectedPointCount() == 1 ? "Point" : "Main";
  TLineQD* line = LineFirstSelected();
  TTriangleQD* triangle = TriangleFirstSelected();
  if (page == "Main" && line) page = line->SelectedEnd < 0 ? "Line" : "LinePoint";
  if (page == "Main" && triangle) page = triangle->CurrentCorner < 0 ? "Triangle" : "TriPoint";
  // The page is switched only when it differs from the active one.
  if (NInfo->ActivePage() != page) NInfo->SetActivePage(page);

  if (page == "Point") {
    // The count above was exactly 1, so this point is not null.
    const TPointQD* point = PointNextSelected(nullptr);
    EditPointId->SetText(WideToAnsiShown(point->Id));
    EditPointPos->SetText(positionText(*point));
    EditPointPortId->SetText(WideToAnsiShown(point->PortId));
    EditPointPortType->SetText(WideToAnsiShown(point->PortType));
    EditPointPortLink->SetText(WideToAnsiShown(point->PortLink));
    CheckBoxBoundingBox->SetChecked(point->BoundingBox);
  } else if (page == "Triangle") {
    EditTriTexture->Items.Clear();
    // For each title the entry keeps the first triangle in list order that uses it.
    for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
      if (t->Texture.empty()) continue;
      const AnsiString title = textureTitle(t->Texture);
      // The triangle travels as the entry's object, as the glue's combo keeps it.
      if (EditTriTexture->Items.IndexOf(title) < 0)
        EditTriTexture->Items.AddObject(title, reinterpret_cast<TObject*>(t));
    }
    // Adding to an empty list chooses its first entry: the choice is made afterwards.
    EditTriTexture->SetItemIndex(
        triangle->Texture.empty() ? -1 : EditTriTexture->Items.IndexOf(textureTitle(triangle->Texture)));
    EditTriBackFace->SetChecked(triangle->BackFace);
  } else if (page == "TriPoint") {
    // This page is chosen only when CurrentCorner is not negative.
    const TTriPoint& corner = triangle->Corners[triangle->CurrentCorner];
    EditTPTex->Items.Clear();
    // Four fixed corner coordinates are listed first, then "---" followed by the coordinates that
    // the other triangles sharing the corner's point give it.
    for (const char* entry : {"0,0", "1,0", "0,1", "1,1"}) EditTPTex->Items.Add(entry);
    if (corner.Point) {
      const auto sharing = TriangleListByPoints(corner.Point, nullptr);
      if (sharing && sharing->size() > 1) {
        EditTPTex->Items.Add("---");
        // The selected triangle is skipped, so only the others' values for this point are listed.
        for (TTriangleQD* t : *sharing)
          if (t != triangle) EditTPTex->Items.Add(texCoordText(t->Corner(t->CornerOfPoint(corner.Point))));
      }
    }
    // The text is set after the items are added, so the box shows the corner's own coordinates.
    EditTPTex->SetText(texCoordText(corner));
    showColour(corner.Diffuse->GetValue(), EditTPColor, ScrollBarTPA, ScrollBarTPR, ScrollBarTPG, ScrollBarTPB);
  } else if (page == "Line") {
    EditLineType->SetText(WideToAnsiShown(line->Type));
  } else if (page == "LinePoint") {
    // The "LinePoint" page is chosen only with a selected line whose SelectedEnd is not negative,
    // so lineEndTrack returns a track here.
    showColour(lineEndTrack()->GetValue(), EditLPColor, ScrollBarLPA, ScrollBarLPR, ScrollBarLPG, ScrollBarLPB);
  }
}

// ---- "Point" --------------------------------------------------------------------

void TFormMain::EditPointPosKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key != KeyEnter) return;
  TPointQD* point = PointNextSelected(nullptr);
  // The box shows two decimals: the text the panel shows for the point would
  // move it to them, so only another text moves it.
  if (!point || EditPointPos->Text() == positionText(*point)) return;
  const WideString text = AnsiToWide(EditPointPos->Text());
  // Text with fewer than three fields leaves the point where it is.
  if (fieldCount(text) < 3) return;
  point->SetPos({floatField(text, 0), floatField(text, 1), floatField(text, 2)});
  // The triangles and lines that use the point are updated to its new position.
  TriangleUpdateAll();
  LineUpdateAll();
}

void TFormMain::EditPointPortIdChange(TObject*) {
  if (FUpdating) return;
  TPointQD* point = PointNextSelected(nullptr);
  if (!point) return;
  // All three texts are checked before any is stored, so one refused text leaves the whole port
  // unchanged. Checking stops at the first refusal, in the order id, type, link.
  const std::optional<WideString> id = typedText(*this, EditPointPortId);
  if (!id) return;
  const std::optional<WideString> type = typedText(*this, EditPointPortType);
  if (!type) return;
  const std::optional<WideString> link = typedText(*this, EditPointPortLink);
  if (!link) return;
  point->PortId = *id;
  point->PortType = *type;
  point->PortLink = *link;
}

void TFormMain::EditPointIdChange(TObject*) {
  if (FUpdating) return;
  TPointQD* point = PointNextSelected(nullptr);
  if (!point) return;
  // A refused id is not stored, and typedText has already shown the stored one again.
  if (const std::optional<WideString> id = typedText(*this, EditPointId)) point->Id = *id;
}

void TFormMain::CheckBoxBoundingBoxClick(TObject*) {
  if (TPointQD* point = PointNextSelected(nullptr)) point->BoundingBox = CheckBoxBoundingBox->Checked();
}

void TFormMain::ButtonPointDeleteClick(TObject*) {
  TPointQD* point = PointNextSelected(nullptr);
  if (!point) return;
  // The triangles and lines that use the point are deleted before the point, so none is left with
  // a pointer to it.
  if (const auto triangles = TriangleListByPoints(point, nullptr))
    for (TTriangleQD* t : *triangles) TriangleDelete(t);
  if (const auto lines = LineListByPoint(point))
    for (TLineQD* l : *lines) LineDelete(l);
  PointDelete(point);
  BuildDrawOrder();
  RenderFrame();
  UpdateInfo();
}

// ---- "Triangle" -----------------------------------------------------------------

void TFormMain::EditTriTextureSelect(TObject*) {
  if (FUpdating) return;
  TTriangleQD* triangle = TriangleFirstSelected();
  const int entry = EditTriTexture->ItemIndex();
  // This is the triangle the entry was stored with at the last fill.
  const auto* source = reinterpret_cast<const TTriangleQD*>(EditTriTexture->Items.Objects(entry));
  // An entry outlives its triangle only until the next fill; a freed one is ignored.
  if (!triangle || !source || !isLiveTriangle(source)) return;
  // The full texture name is copied from that triangle, although the list shows only titles.
  triangle->Texture = source->Texture;
  triangle->Update();
  RenderFrame();
}

void TFormMain::ButtonTriLoadClick(TObject*) {
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle || !OpenDialogTexture->Execute()) return;
  // The name is stored as chosen: trimmed or without a character it would name another file.
  const WideString name = AnsiToWide(OpenDialogTexture->FileName);
  if (const AnsiString fault = UnitTextFault(name); !fault.empty()) {
    ShowMessage(UnitTextRefusal(name, fault) + " The texture stays as it was.");
    return;
  }
  triangle->Texture = name;
  triangle->Update();
  // UpdateInfo rebuilds the texture list so that the new title appears in it.
  UpdateInfo();
  RenderFrame();
}

void TFormMain::ButtonTriClearClick(TObject*) {
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle) return;
  triangle->Texture.clear();
  triangle->Update();
  UpdateInfo();
  BuildDrawOrder();
}

void TFormMain::EditTriBackFaceClick(TObject*) {
  if (FUpdating) return;
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle) return;
  triangle->BackFace = EditTriBackFace->Checked();
  triangle->Update();
  RenderFrame();
}

void TFormMain::ButtonTriInvertClick(TObject*) {
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle) return;
  // Only the points change places: each corner keeps its U, V and colour.
  std::swap(triangle->Corners[0].Point, triangle->Corners[1].Point);
  triangle->Update();
  RenderFrame();
  UpdateInfo();
}

void TFormMain::ButtonTriDeleteClick(TObject*) {
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle) return;
  TriangleDelete(triangle);
  BuildDrawOrder();
  RenderFrame();
  UpdateInfo();
}

void TFormMain::ButtonTriCopyClick(TObject*) {
  // Only the pointer is kept, and a later paste reads the triangle's tracks through it.
  if (TTriangleQD* triangle = TriangleFirstSelected()) TriangleCopied = triangle;
}

void TFormMain::ButtonTriPasteClick(TObject*) {
  TTriangleQD* dst = TriangleFirstSelected();
  const TTriangleQD* src = TriangleCopied;
  // Nothing is pasted without a copy or a target, and a triangle is never pasted onto itself.
  if (!src || !dst || src == dst) return;
  // The whole pairing is settled first, so a paste that fails copies nothing.
  const TrianglePastePlan plan = planTrianglePaste(*src, *dst, TrianglePasteRotation);
  // The tracks are copied in the plan's order, shared corners first.
  for (const auto& [dstCorner, srcCorner] : plan.pairs)
    copyTrack(*src->Corners[srcCorner].Diffuse, *dst->Corners[dstCorner].Diffuse);
  // The counter is stored only after every copy has completed.
  TrianglePasteRotation = plan.rotation;
  SetTime(KeyTime);
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  UpdateInfo();
  DrawTimeLine();
  RenderFrame();
}

// ---- "TriPoint" -----------------------------------------------------------------

void TFormMain::EditTPTexSelect(TObject*) {
  if (FUpdating) return;
  TTriangleQD* triangle = TriangleFirstSelected();
  TTriPoint* corner = currentCorner();
  if (!corner) return;
  const WideString text = AnsiToWide(EditTPTex->Text());
  // With fewer than two fields U and V stay as they were, and the refill below shows them again.
  if (fieldCount(text) >= 2) {
    corner->U = floatField(text, 0);
    corner->V = floatField(text, 1);
  }
  // currentCorner found a corner, so a triangle is selected and this pointer is not null.
  triangle->Update();
  UpdateInfo();
  RenderFrame();
}

void TFormMain::EditTPTexKeyDown(TObject* Sender, WORD& Key, TShiftState) {
  // Enter takes the same path as choosing an entry.
  if (Key == KeyEnter) EditTPTexSelect(Sender);
}

void TFormMain::EditTPColorKeyDown(TObject*, WORD& Key, TShiftState) {
  // The colour is taken only on Enter, so a partly typed colour is not applied.
  if (Key == KeyEnter)
    takeColour(*this, cornerTrack(), typedColourIn(EditTPColor), updateSelectedTriangle, DrawOrder::Rebuild);
}

void TFormMain::ScrollBarTPAChange(TObject*) {
  // This handler serves all four bars and reads them together.
  takeColour(*this, cornerTrack(), barsColour(ScrollBarTPA, ScrollBarTPR, ScrollBarTPG, ScrollBarTPB),
             updateSelectedTriangle, DrawOrder::Rebuild);
}

void TFormMain::ButtonTPColorKeyClick(TObject*) { EditTrackKeys(cornerTrack()); }

void TFormMain::ButtonTPCopyClick(TObject*) {
  // Only the pointer is kept, and PasteCopiedTrack copies from it later.
  if (TKeyQD* track = cornerTrack()) KeyCopied = track;
}

void TFormMain::ButtonTPPasteClick(TObject*) { PasteCopiedTrack(cornerTrack()); }

// ---- "Line" ---------------------------------------------------------------------

void TFormMain::EditLineTypeChange(TObject*) {
  // Guarded like the other text fields, so showing a line never rewrites its type.
  if (FUpdating) return;
  TLineQD* line = LineFirstSelected();
  if (!line) return;
  if (const std::optional<WideString> type = typedText(*this, EditLineType)) line->Type = *type;
}

void TFormMain::ButtonLineDeleteClick(TObject*) {
  TLineQD* line = LineFirstSelected();
  if (!line) return;
  LineDelete(line);
  RenderFrame();
  UpdateInfo();
}

// ---- "LinePoint" ----------------------------------------------------------------

void TFormMain::EditLPColorKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == KeyEnter)
    takeColour(*this, lineEndTrack(), typedColourIn(EditLPColor), updateSelectedLine, DrawOrder::Keep);
}

void TFormMain::ScrollBarLPAChange(TObject*) {
  takeColour(*this, lineEndTrack(), barsColour(ScrollBarLPA, ScrollBarLPR, ScrollBarLPG, ScrollBarLPB),
             updateSelectedLine, DrawOrder::Keep);
}

void TFormMain::ButtonLPColorKeyClick(TObject*) { EditTrackKeys(lineEndTrack()); }

void TFormMain::ButtonLPCopyClick(TObject*) {
  if (TKeyQD* track = lineEndTrack()) KeyCopied = track;
}

void TFormMain::ButtonLPPasteClick(TObject*) { PasteCopiedTrack(lineEndTrack()); }

// ---- Shared by both colour pages ------------------------------------------------

void TFormMain::EditTrackKeys(TKeyQD* track) {
  if (!track) return;
  // The dialog edits the track through FKey, which is set before it opens. Afterwards the time
  // moves to the start of the track's current key.
  FormKey->FKey = track;
  FormKey->ShowModal();
  SetTime(track->KeyStart(track->CurrentKey));
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  RenderFrame();
  UpdateInfo();
  DrawTimeLine();
}

void TFormMain::PasteCopiedTrack(TKeyQD* track) {
  // Nothing is pasted without a target or a copy, and a track is never pasted onto itself.
  if (!track || !KeyCopied || KeyCopied == track) return;
  copyTrack(*KeyCopied, *track);
  // This is the global CurrentKey, not a member of the form, and its current key moves to the one
  // nearest KeyTime.
  if (TKeyQD* current = ::CurrentKey()) current->CurrentKey = current->NearestKey(KeyTime);
  SetTime(KeyTime);
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  UpdateInfo();
  DrawTimeLine();
  RenderFrame();
}
