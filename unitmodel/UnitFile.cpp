#include "unitmodel/UnitFile.h"

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

constexpr bool kAnsiText = true;        // unit files are 8-bit text
constexpr bool kWithoutComments = false;

const WideString kVersionName = u"Version";
const WideString kVersionValue = u"1";

}  // namespace

void UnitClearDocument() {
  // The draw order points into the triangles: a frame drawn before it is
  // rebuilt must find it empty, not read freed triangles.
  DrawList.clear();
  // Lines and triangles refer to points, so they go first.
  LineClearAll();
  TriangleClearAll();
  PointClearAll();
  KeyGroupReset();
}

void UnitSaveBlock(TBlockParJX& root) {
  root.Par_Add(kVersionName, kVersionValue);
  KeyGroupSaveBlock(root);
  PointSaveBlock(root);  // numbers the points for the triangles and lines
  TriangleSaveBlock(root);
  LineSaveBlock(root);
}

void UnitSaveToFile(const AnsiString& fileName) {
  TBlockParJX root;
  UnitSaveBlock(root);
  root.SaveToFile(fileName, kAnsiText);
}

void UnitLoadBlock(TBlockParJX& root) {
  // The group count must be known before any key text is read, and every point
  // must exist before a triangle or line refers to it.
  KeyGroupLoadBlock(root);
  PointLoadBlock(root);
  TriangleLoadBlock(root);
  LineLoadBlock(root);
}

void UnitLoadFromFile(const AnsiString& fileName) {
  UnitClearDocument();
  TBlockParJX root;
  try {
    root.LoadFromFile(fileName, kWithoutComments);
    UnitLoadBlock(root);
  } catch (...) {
    // A half-read unit is never left behind.
    UnitClearDocument();
    throw;
  }
}
