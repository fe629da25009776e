#pragma once
// Angle helpers with the fixed value 3.1415926 for pi. The conversion factors are
// the extended-precision quotients; each result is rounded once to its type.
// Nothing here throws.

// x * (180 / 3.1415926); a negative result gets 360 added once, so only
// x in (-2pi, 0) lands in [0, 360) and nothing above 360 is folded.
double RadToDeg360(double x);
// x above 180 loses 360 once, then x * (3.1415926 / 180).
double DegToRad180(double x);
// b - a, brought to the shorter way round for a and b in [0, 360): with a below
// 180 a difference above 180 loses 360, otherwise one below -180 gains 360.
double AngleDiff(double a, double b);
// Folded into [0, 360) by steps of 360, each rounded to a float. Magnitudes so
// large that a step of 360 no longer changes the float are folded exactly by
// the remainder instead; infinities and NaN give NaN.
float Angle360(float x);
