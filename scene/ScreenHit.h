#pragma once
// The hit test both programs' lines share: does a pixel lie near the segment
// between two projected points?
#include "scene/VOper.h"

// (px, py), a pixel relative to the view centre, projects onto the segment
// from s to e (their x and y) at a parameter within 0..1 and lies less than
// 3 pixels from the segment's line. Never for ends that coincide on the screen.
bool ScreenSegmentHit(double px, double py, const TVector3& s, const TVector3& e);
