#pragma once
// Angle helpers with the fixed value 3.1415926 for pi.

double RadToDeg360(double x);
double DegToRad180(double x);
double AngleDiff(double a, double b);
float Angle360(float x);
