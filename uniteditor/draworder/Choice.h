#pragma once
// The choice loop: DrawList made from the sample lists. Again and again it
// takes the front triangle of the first list whose front nothing covers in
// any list, else the front of the last non-empty list (triangles that cover
// each other), with front pointers into the lists and a set of the lists
// whose front nothing covers. Then the triangles no list holds but that show
// on screen go in one after the other, each before the first listed triangle
// that lies farther, placed by the running maximum of the listed depths.
// Arrays come from the kept memory.
#include "uniteditor/draworder/Cast.h"
#include "uniteditor/draworder/KeptMemory.h"

class TTriangleQD;

namespace draworder {

// Fills DrawList (cleared by the caller) from lists, whose triangle numbers
// count in triangles.
void ChooseOrder(SampleLists& lists, const Array<TTriangleQD*>& triangles);

}  // namespace draworder
